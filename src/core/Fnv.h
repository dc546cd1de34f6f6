#pragma once
// 64-bit FNV-1a: a quick hash of bytes, for telling keys apart in memory where a rare collision
// costs little (it is never written anywhere).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane {

struct TFnv1a {
    uint64_t Value = 1469598103934665603ull;
    void Byte(uint8_t b) {
        Value ^= b;
        Value *= 1099511628211ull;
    }
    void Bytes(const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i)
            Byte(bytes[i]);
    }
    void Bytes(std::string_view s) { Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    // Its eight bytes, low first: a length mixed in ahead of the bytes it counts.
    void Number(uint64_t n) {
        for (int k = 0; k < 8; ++k)
            Byte(static_cast<uint8_t>(n >> (8 * k)));
    }
};

} // namespace morvane
