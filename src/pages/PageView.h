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

// One field of a page's layout: where it lies, how wide it is and what it is called. The page
// kinds' layout tables are made of these; the decoders read at them and the views name and span
// their values by them, so an offset is written down once.
struct TFieldLayout {
    int64_t Offset;
    int64_t Width;
    const char* Label;
    constexpr TSpan Span() const { return {Offset, Width}; }
    // The same field in element i of an array of such elements, `stride` bytes apart.
    constexpr TSpan In(int64_t base, int64_t i = 0, int64_t stride = 0) const {
        return {base + i * stride + Offset, Width};
    }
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
    // Where a row's cells lie, where they lie apart from the row as a whole; an empty span (or
    // none) is the row's span.
    std::vector<std::vector<TSpan>> CellSpans;

    void Add(std::vector<std::string> row, TSpan span, std::vector<TSpan> cells = {}) {
        Rows.push_back(std::move(row));
        Spans.push_back(span);
        CellSpans.push_back(std::move(cells));
    }
    // The column of that caption, or -1.
    int Column(const std::string& caption) const {
        for (size_t c = 0; c < Columns.size(); ++c)
            if (Columns[c] == caption) return static_cast<int>(c);
        return -1;
    }
    TSpan CellSpan(size_t row, int column) const {
        if (row < CellSpans.size() && column >= 0 && static_cast<size_t>(column) < CellSpans[row].size() &&
            !CellSpans[row][static_cast<size_t>(column)].Empty())
            return CellSpans[row][static_cast<size_t>(column)];
        return row < Spans.size() ? Spans[row] : TSpan{};
    }
};

struct TPageView {
    std::vector<TFieldRow> Fields;
    std::vector<TDecodedGrid> Grids;
    std::vector<std::string> Notes; // what could not be decoded, and why

    void Field(std::string name, std::string value, TSpan span, TSpan extra = {}) {
        Fields.push_back({std::move(name), std::move(value), span, extra});
    }
    void Field(const TFieldLayout& field, std::string value) {
        Field(field.Label, std::move(value), field.Span());
    }
    // The field of that name; nullptr when the page has none.
    const TFieldRow* FieldNamed(const std::string& name) const {
        for (const TFieldRow& f : Fields)
            if (f.Name == name) return &f;
        return nullptr;
    }
    const TDecodedGrid* GridNamed(const std::string& name) const {
        for (const TDecodedGrid& g : Grids)
            if (g.Name == name) return &g;
        return nullptr;
    }
};

} // namespace morvane
