/*
 * Maps the 16-bit zone ids of WITH TIME ZONE values to a name and to a UTC offset. Ids up to twice
 * kOneDay are fixed offsets in minutes, and ids counting down from 65535 index the region names in
 * TimeZoneNames.inc. A region's offset comes from its TZif file under /usr/share/zoneinfo.
 * LoadZone reads that file, Zone caches the result per name, and TimeZoneOffsetMinutes searches it
 * by transition time.
 */
#include "records/TimeZones.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace morvane {

namespace {

const char* const kRegions[] = {
#include "records/TimeZoneNames.inc"
};

constexpr int kOneDay = 24 * 60 - 1; // offsets are stored as minutes plus this

// Id 65535 is the first name and 65534 the second; ids past the table give nullptr.
const char* RegionName(uint16_t id) {
    const size_t index = 65535u - id;
    return index < std::size(kRegions) ? kRegions[index] : nullptr;
}

// A region's offsets from the system's time zone data: transition moments (seconds since
// 1970) and the offset (seconds) that holds from each.
struct TZone {
    std::vector<int64_t> At;
    std::vector<int32_t> Offset;
    int32_t Before = 0; // before the first transition
    bool Loaded = false;
};

// A 4-byte field is sign-extended as a 32-bit integer, so TZif's signed counts, offsets and times
// come out negative when their top bit is set.
int64_t BigEndian(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    if (n == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
}

// Reads the 64-bit part of a TZif file; nothing when the file is absent or not understood.
TZone LoadZone(const std::string& name) {
    TZone zone;
    std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
    const std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (f.size() < 44 || f[0] != 'T' || f[1] != 'Z' || f[2] != 'i' || f[3] != 'f') return zone;
    auto counts = [&](size_t base, int64_t c[6]) {
        for (int i = 0; i < 6; ++i)
            c[i] = BigEndian(&f[base + 20 + 4 * size_t(i)], 4);
    };
    int64_t c[6]; // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    counts(0, c);
    size_t base = 44;
    int width = 4;
    // A version byte of '2' or later means a second header and body, with 8-byte times, follow the
    // first body.
    if (f[4] >= '2') {
        // Skip the 32-bit body to the 64-bit header that follows it.
        base = 44 + size_t(c[3]) * 5 + size_t(c[4]) * 6 + size_t(c[5]) + size_t(c[2]) * 8 + size_t(c[1]) +
               size_t(c[0]);
        if (f.size() < base + 44) return zone;
        counts(base, c);
        base += 44;
        width = 8;
    }
    const size_t times = base, indices = times + size_t(c[3]) * size_t(width), types = indices + size_t(c[3]);
    // Negative transition counts, no local time types, or a file too short for the times, indices
    // and 6-byte type records all leave the zone unloaded.
    if (c[3] < 0 || c[4] <= 0 || f.size() < types + size_t(c[4]) * 6) return zone;
    auto typeOffset = [&](size_t t) { return static_cast<int32_t>(BigEndian(&f[types + 6 * t], 4)); };
    for (int64_t i = 0; i < c[3]; ++i) {
        const size_t type = f[indices + size_t(i)];
        if (type >= size_t(c[4])) return zone;
        zone.At.push_back(BigEndian(&f[times + size_t(i) * size_t(width)], width));
        zone.Offset.push_back(typeOffset(type));
    }
    // Moments before the first transition take type 0's offset.
    zone.Before = typeOffset(0);
    zone.Loaded = true;
    return zone;
}

// Failed loads are cached too, so each file is read once. References into the map stay valid as
// later names are inserted.
const TZone& Zone(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, TZone> zones;
    const std::lock_guard<std::mutex> guard(lock);
    auto it = zones.find(name);
    if (it == zones.end()) it = zones.emplace(name, LoadZone(name)).first;
    return it->second;
}

} // namespace

std::string TimeZoneName(uint16_t id) {
    // Id 1439 gives "+00:00", 1499 gives "+01:00" and 1379 gives "-01:00".
    if (id <= 2 * kOneDay) {
        const int minutes = int(id) - kOneDay;
        char b[16];
        std::snprintf(b, sizeof b, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                      std::abs(minutes) % 60);
        return b;
    }
    const char* region = RegionName(id);
    return region ? region : "zone " + std::to_string(id);
}

int64_t TimeZoneOffsetMinutes(uint16_t id, int64_t utcTicks) {
    if (id <= 2 * kOneDay) return int64_t(id) - kOneDay;
    const char* region = RegionName(id);
    if (!region) return 0;
    const TZone& zone = Zone(region);
    if (!zone.Loaded) return 0;
    constexpr int64_t kUnixEpochDay = 40587; // 1970-01-01 in days since 1858-11-17
    const int64_t seconds = utcTicks / 10000 - kUnixEpochDay * 86400;
    // The transition before the first later one rules: with At {100, 200}, second 150 takes
    // Offset[0], 200 takes Offset[1] and 50 takes Before.
    const auto next = std::upper_bound(zone.At.begin(), zone.At.end(), seconds);
    const int32_t offset =
        next == zone.At.begin() ? zone.Before : zone.Offset[size_t(next - zone.At.begin()) - 1];
    return offset / 60;
}

} // namespace morvane
