/*
 * Keeps field definitions whose positions are unique, and replaces the given length of a
 * fixed-size type by its size from TypeSize.
 */
#include "records/uIBFieldDefs.h"

namespace morvane {

// Byte sizes by type code: -1 for codes 1 to 3, whose length the caller gives; 0 for any unlisted
// code, which also keeps the given length.
int32_t TIBFieldDefList::TypeSize(uint8_t type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
        return -1;
    case 6:
    case 10:
    case 11:
    case 12:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        return 8;
    case 7:
        return 1;
    case 8:
        return 2;
    case 9:
    case 13:
    case 14:
    case 15:
        return 4;
    default:
        return 0;
    }
}

int TIBFieldDefList::AddField(const std::string& name, uint8_t type, int32_t offset, int32_t position,
                              int32_t length, int8_t scale) {
    if (!FPositions.insert(position).second) return -1;
    const int32_t fixed = TypeSize(type);
    FDefs.push_back(TIBFieldDef{name, offset, position, fixed > 0 ? fixed : length, type, scale});
    return 1;
}

} // namespace morvane
