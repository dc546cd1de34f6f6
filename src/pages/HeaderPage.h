#pragma once
// The database header page, decoded for the version that wrote it. Pure: bytes in, rows out.
//
// Up to ODS 11 (28 rows):                     From ODS 12 on (Firebird 3, 4, 5):
//  OFFSET WIDTH MEANING                         OFFSET WIDTH MEANING
//   16    2    page size                         16..58 as on the left, with new flag bits
//   18    2    ODS version, as stored            60    1    processor   61 1 operating system
//   20    4    page number of PAGES relation     62    1    compiler    63 1 compatibility flags
//   24    4    next header page                  64    2    ODS update (minor) version
//   28    4    oldest interesting transaction    66    2    end of the header data
//   32    4    oldest transaction thought active 68    4    page buffers
//   36    4    next transaction id               72    4    oldest snapshot
//   40    2    sequence number of the file       76    4    backup pages
//   42    2    header flags                      80    4    crypt page
//   44    8    creation date and time            84    4    top crypt page (ODS 12 only)
//   52    4    next attachment id                88/84 32   crypt plugin name (ODS 12 / 13)
//   56    4    shadow event count                120/116 4  high word of the attachment id
//   60    2    implementation code               124/120 8  high words: next, OIT, OAT, snapshot
//   62    2    ODS update version                132/128 .. variable header data
//   64    2    ODS update version at creation
//   66    2    end of the header data
//   68    2    page buffers (4 bytes from ODS 11 Firebird)
//   72    4    bumped transaction id
//   76    4    oldest snapshot
//   96   ..    variable header data: type (1), length (1), data; type 0 ends it
//
// InterBase 13 and 15 keep the left-hand layout and the database's page count at 80 (its file's
// size over its page size in the 13.2 and 15.0 files). InterBase 16 on (the 16 and 19 files):
//  OFFSET WIDTH MEANING (what holds it)
//   16    2    page size (the file's page spacing)
//   18    2    ODS version
//   20    2    not known (1 in the 16 file, 0 in the 19 one)
//   22    2    implementation? (16 in both, as 13.2 and 15.0 keep at 60)
//   24    8    oldest interesting transaction  } at or below the next, which is the last
//   32    8    oldest transaction thought active} transaction the inventory marks committed
//   40    8    next transaction id              } in both files
//   48    8    oldest snapshot                  }
//   56    4    page number of PAGES relation (3: RDB$PAGES's pointer page 0 in both)
//   60    8    not known (zero)
//   68    8    creation date and time (a day number and time of day, of the engines' own years)
//   76   24    not known (88 holds a time in seconds since 1970 in both)
//  100    4    pages in the database (the file's size over its page size in both)
//  104    4    page buffers (2048, as 13.2 and 15.0 keep at 68)
//  108    2    header flags (0x0100 and 0x0102, as 13.2 and 15.0 keep at 42)
//  110    6    not known
//  116    2    end of the header data (142: the sweep interval item at 136 ends there)
//  118   18    not known (zero)
//  136   ..    variable header data, numbered as before (6, the sweep interval, in all four)

#include "core/OdsVersion.h"
#include "pages/PageView.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvane {

class TMemoryStream;

// Rows of the header grid of the versions up to ODS 11: always 28.
constexpr int kHeaderRowCount = 28;

// The page's bytes from offset 0 of the stream; a page shorter than its size keeps zeros.
std::vector<uint8_t> ReadHeaderBytes(TMemoryStream& data, int pageSize);

// Up to ODS 11: the implementation code's name.
const char* ImplementationName(unsigned code);
// From ODS 12: the processor, operating system and compiler bytes as words ("x64 / Linux / gcc").
std::string PlatformName(uint8_t cpu, uint8_t os, uint8_t compiler);

// The creation moment, computed exactly from the stored day count and ten-thousandths.
struct TCreationMoment {
    int Year, Month, Day;
    int Hour, Minute, Second;
    bool HasTime() const { return Hour != 0 || Minute != 0 || Second != 0; }
};
TCreationMoment CreationMoment(uint32_t days, uint32_t tenThousandths);
// "YYYY-MM-DD HH:MM:SS", the time left out at midnight.
std::string CreationIsoText(const TCreationMoment& m);

using THeaderRow = TFieldRow;
using TDateFormatter = std::function<std::string(const TCreationMoment&)>;

// The rows of the header grid for the file's version; the creation date is written by the
// formatter given. Versions whose layout is not known give the page size and version only.
std::vector<THeaderRow> HeaderRows(const std::vector<uint8_t>& page, const TOdsVersion& version,
                                   const TDateFormatter& formatDate);
// The variable header data, item by item: "Type", "Item", "Length", "Value".
TDecodedGrid HeaderItems(const std::vector<uint8_t>& page, const TOdsVersion& version);
// Rows and items together, with a note for what is not decoded.
TPageView DescribeHeaderPage(const std::vector<uint8_t>& page, const TOdsVersion& version,
                             const TDateFormatter& formatDate);

} // namespace morvane
