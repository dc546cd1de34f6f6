#pragma once
// A decoded page as its editor and the command line show it: named fields and grids, each value
// with the bytes of the page it came from.

#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// A half-open run of page bytes [Offset, Offset + Length).
struct TSpan {
    int64_t Offset = 0;
    int64_t Length = 0;
    bool Empty() const { return Length <= 0; }
    bool Contains(int64_t at) const { return at >= Offset && at - Offset < Length; }
};

struct TFieldRow {
    std::string Name;
    std::string Value;
    TSpan Span;
    TSpan Extra; // a second run, such as the high word of a 48-bit counter stored elsewhere
};

struct TDecodedGrid {
    std::string Name;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
    std::vector<TSpan> Spans; // one per row

    void Add(std::vector<std::string> row, TSpan span) {
        Rows.push_back(std::move(row));
        Spans.push_back(span);
    }
};

struct TPageView {
    std::vector<TFieldRow> Fields;
    std::vector<TDecodedGrid> Grids;
    std::vector<std::string> Notes; // what could not be decoded, and why

    void Field(std::string name, std::string value, TSpan span, TSpan extra = {}) {
        Fields.push_back({std::move(name), std::move(value), span, extra});
    }
};

} // namespace morvane
