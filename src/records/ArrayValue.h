#pragma once
// An array's value. A record holds an array as the id of a blob; the blob begins with the
// engine's descriptor of the array, then holds every element, the last subscript varying fastest.
//
//  HEAD (16 bytes)                      EACH DIMENSION (24, 28 or 32 bytes: the engine's
//   0  1  version (1)                     in-memory descriptor with its pointer, then three numbers)
//   1  1  dimensions                      0  descriptor, 12, 16 or 16 bytes; the first dimension's
//   2  2  structures (1)                     is the element's: type, scale, length, sub-type, flags
//   4  2  element length                  +0 4  elements one step of this subscript spans
//   6  2  head and dimensions' length     +4 4  lower bound
//   8  4  elements                        +8 4  upper bound
//  12  4  bytes of elements
//
// The descriptor is the engine's that wrote the file, not this machine's, and its width tells
// which: 12 bytes (Firebird of 4-byte pointers: type, scale, length, sub-type, flags, pointer),
// 16 (of 8-byte pointers: the same, the pointer wider), or 16 within a dimension of 28 bytes
// (InterBase from 2009 on, whose descriptor holds the type in its second byte and the length in
// its fifth and sixth). Of InterBase's, the place of a scale or a character set is not known:
// an element is read only when every byte of its descriptor but the type, the length and the
// pointer is zero, so that its scale and character set are 0 wherever they lie.

#include "records/Values.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

struct TArrayValue {
    TFieldDesc Element; // its type, scale, length and character set; offset 0
    std::vector<std::pair<int32_t, int32_t>> Bounds; // lower and upper, by dimension
    size_t Count = 0;
    const uint8_t* Data = nullptr; // Count × Element.Length bytes, inside the blob decoded
};

// Dimensions an array can have.
constexpr int kMaxArrayDimensions = 16;

// The array a blob's bytes hold. False, saying why, when its head is not a descriptor the engine
// writes (a version, dimension count, element type or length it does not use; bounds that do not
// give its count of elements) or the elements it names are not all there.
bool DecodeArray(const uint8_t* blob, size_t size, TArrayValue& out, std::string& problem);

// The array as text: "{1,2,3}"; nested a brace a dimension, "{{1,2},{3,4}}"; preceded by every
// dimension's bounds, "[0:1][1:2]={{...}}", when a lower bound is not 1. Numbers and booleans as
// they are; every other element in double quotes, a quote or backslash in it after a backslash.
// False, saying which element and why, when an element holds a value the engine cannot have written.
bool AppendArrayText(std::string& out, const TArrayValue& array, std::string& problem);

} // namespace morvane
