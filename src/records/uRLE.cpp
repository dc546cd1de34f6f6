/*
 * Decodes run-length packed record images. A control byte n of 0 or more copies the next n bytes,
 * and a negative one -n repeats the following byte n times. With long runs, -1 and -2 instead read
 * a 2- or 4-byte little-endian count first. UnpackRecord builds the bytes, PackedLengthOf walks
 * the same format only to measure, and UnpackStoredRecord chooses between unpacking and a plain
 * copy by the record's flags. TRLERecord holds one packed buffer and its decoded bytes for reads
 * by offset.
 */
#include "records/uRLE.h"

#include "core/ByteReader.h"
#include "core/OdsVersion.h"
#include "core/uBaseTools.h"

#include <algorithm>

namespace morvane {

bool UnpackRecord(const uint8_t* image, size_t size, bool longRuns, std::vector<uint8_t>& out, size_t limit) {
    out.clear();
    size_t at = 0;
    while (at < size) {
        const auto control = static_cast<int8_t>(image[at++]);
        if (control >= 0) {
            const size_t count = static_cast<size_t>(control);
            if (count > size - at) {
                // A literal run cut off by the image's end keeps its partial bytes in out before
                // damage is reported.
                out.insert(out.end(), image + at, image + size);
                return false;
            }
            if (out.size() + count > limit) return false;
            out.insert(out.end(), image + at, image + at + count);
            at += count;
            continue;
        }
        // Example: the control byte 0xFD reads as -3, so the next byte is written three times.
        size_t count = static_cast<size_t>(-int(control));
        if (longRuns && (control == -1 || control == -2)) {
            const size_t width = control == -1 ? 2 : 4;
            if (width > size - at) return false;
            count = 0;
            for (size_t k = 0; k < width; ++k)
                count |= size_t(image[at + k]) << (8 * k);
            at += width;
        }
        if (at >= size) return false;
        // The room left is limit minus what is already out, or 0 once out is full; written as a
        // subtraction so a huge 4-byte count cannot wrap the sum.
        if (count > limit - std::min(limit, out.size())) return false;
        out.insert(out.end(), count, image[at++]);
    }
    return true;
}

size_t PackedLengthOf(const uint8_t* image, size_t size, size_t unpacked, bool longRuns) {
    size_t at = 0, made = 0;
    while (made < unpacked && at < size) {
        const auto control = static_cast<int8_t>(image[at++]);
        size_t count;
        if (control >= 0) {
            count = static_cast<size_t>(control);
            if (count > size - at) return 0;
            at += count;
        } else {
            count = static_cast<size_t>(-int(control));
            if (longRuns && (control == -1 || control == -2)) {
                const size_t width = control == -1 ? 2 : 4;
                if (width > size - at) return 0;
                count = 0;
                for (size_t k = 0; k < width; ++k)
                    count |= size_t(image[at + k]) << (8 * k);
                at += width;
            }
            if (at >= size) return 0;
            ++at;
        }
        made += count;
    }
    // Only an exact match counts: a run ending past `unpacked` gives 0. Example without long runs:
    // image 02 41 42 FE 43 with unpacked 4 copies 2 bytes, then repeats 43 twice, and returns 5.
    return made == unpacked ? at : 0;
}

bool UnpackStoredRecord(const uint8_t* image, size_t size, uint16_t flags, const TOdsVersion& version,
                        std::vector<uint8_t>& out, size_t limit) {
    // An unpacked record is copied, cut at limit, and counts as damaged only when it was longer
    // than limit.
    if (!version.StoredUnpacked(flags)) return UnpackRecord(image, size, version.HasLongRuns(), out, limit);
    out.assign(image, image + std::min(size, limit));
    return size <= limit;
}

void TRLERecord::AllocPacked(int32_t n) {
    if (n < 0) n = 0;
    // One more byte than n, left zero; FPackedLength keeps n itself.
    FPacked.assign(static_cast<size_t>(n) + 1, 0);
    FPackedLength = n;
    FUnpacked.clear();
}

void TRLERecord::Unpack() {
    FUnpacked.clear();
    // Nothing is decoded before AllocPacked. UnpackRLE gets the packed length, a reader of FPacked
    // by index and an appender to FUnpacked.
    if (FPacked.empty()) return;
    UnpackRLE(
        FPackedLength, [this](int32_t i) { return FPacked[static_cast<size_t>(i)]; },
        [this](uint8_t b) { FUnpacked.push_back(b); });
}

int16_t TRLERecord::ReadInt16(int32_t offset) const {
    return TByteReader(FUnpacked).I16(offset);
}

int32_t TRLERecord::ReadInt32(int32_t offset) const {
    return TByteReader(FUnpacked).I32(offset);
}

} // namespace morvane
