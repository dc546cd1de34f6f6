// Record decompression: every version's way of storing a record, the engine's packing with and
// without long runs, and the two decoders of the packing, which must agree on a sound image.
// Input: a selector byte (flags, limit), then the stored image.

#include "core/OdsVersion.h"
#include "records/uRLE.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const uint8_t* image = data + 1;
    const size_t length = size - 1;
    const size_t limit = (selector & 0x80) ? 64 : kMaxRecordLength;

    std::vector<uint8_t> plain;
    const bool sound = UnpackRecord(image, length, false, plain, limit);
    if (plain.size() > limit + 127) std::abort(); // a cut literal run adds at most its own bytes
    std::vector<uint8_t> out;
    UnpackRecord(image, length, true, out, limit);

    const uint16_t flags = static_cast<uint16_t>((selector & 0x0F) << 8 | (selector & 0x70) >> 4);
    for (uint16_t word : {uint16_t(10), uint16_t(0x800C), uint16_t(0x800D)})
        for (int minor : {0, 1})
            UnpackStoredRecord(image, length, flags, TOdsVersion::Make(word, minor, 8192), out, limit);

    // The older decoder pads a cut image with zeros; on a sound one both give the same bytes.
    if (length > 0x7FFFFFFE) return 0;
    TRLERecord record;
    record.AllocPacked(static_cast<int32_t>(length));
    std::copy(image, image + length, record.Packed());
    record.Unpack();
    if (sound && limit == kMaxRecordLength && record.UnpackedBytes() != plain) std::abort();
    for (int32_t at : {0, 2, 4, record.UnpackedLength() - 2, record.UnpackedLength()}) {
        try {
            record.ReadInt16(at);
            record.ReadInt32(at);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
