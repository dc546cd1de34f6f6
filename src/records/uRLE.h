#pragma once
// One packed record image and its decoded bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

// The longest record the engine stores, unpacked.
constexpr size_t kMaxRecordLength = 65535;

// Unpacks a stored record image into out (replacing its contents). With longRuns (ODS 13.1), the
// control bytes -1 and -2 announce a repeat count of 2 or 4 bytes before the repeated byte.
// Returns false when the image is damaged: a run cut short by its end, or an output longer than
// limit (what was unpacked up to there stays in out).
bool UnpackRecord(const uint8_t* image, size_t size, bool longRuns, std::vector<uint8_t>& out,
                  size_t limit = kMaxRecordLength);

// How many bytes of a packed image make exactly `unpacked` bytes, when its runs end there: for a
// record found without its slot, whose length is lost. 0 when they do not.
size_t PackedLengthOf(const uint8_t* image, size_t size, size_t unpacked, bool longRuns);

class TOdsVersion;
// Unpacks the data of a stored record whose header carries these flags, the way the version
// that wrote it stores records. Returns false when the image is damaged (see UnpackRecord).
bool UnpackStoredRecord(const uint8_t* image, size_t size, uint16_t flags, const TOdsVersion& version,
                        std::vector<uint8_t>& out, size_t limit = kMaxRecordLength);

class TRLERecord {
  public:
    // Room for n stored bytes plus the zero after them; drops any decoded result.
    void AllocPacked(int32_t n);
    void Unpack();
    // Little-endian values of the decoded bytes; an offset outside them raises an error.
    int16_t ReadInt16(int32_t offset) const;
    int32_t ReadInt32(int32_t offset) const;

    uint8_t* Packed() { return FPacked.data(); }
    const uint8_t* Packed() const { return FPacked.data(); }
    int32_t PackedLength() const { return FPackedLength; }
    const uint8_t* Unpacked() const { return FUnpacked.data(); }
    int32_t UnpackedLength() const { return static_cast<int32_t>(FUnpacked.size()); }
    const std::vector<uint8_t>& UnpackedBytes() const { return FUnpacked; }

  private:
    std::vector<uint8_t> FPacked;
    int32_t FPackedLength = 0;
    std::vector<uint8_t> FUnpacked;
};

} // namespace morvane
