#include "records/CarvedCopies.h"

#include "core/Fnv.h"

#include <algorithm>
#include <cstring>

namespace morvane {

TCarvedCopies::TCarvedCopies(const std::vector<TExtractColumn>& columns, const std::vector<std::string>& keyNames) {
    for (const std::string& name : keyNames) {
        const auto it = std::find_if(columns.begin(), columns.end(),
                                     [&](const TExtractColumn& c) { return c.Name == name; });
        if (it == columns.end()) {
            FKey.clear(); // a key column the layout lacks: no part of that key is a key
            break;
        }
        FKey.push_back(static_cast<size_t>(it - columns.begin()));
    }
    FWholeRow = FKey.empty();
    FSlotControl.assign(columns.size(), false);
    for (const TExtractColumn& c : columns)
        FColumnNames.push_back(c.Name);
    if (FWholeRow)
        for (size_t i = 0; i < columns.size(); ++i)
            FKey.push_back(i);
    for (const size_t i : FKey)
        FNames.push_back(columns[i].Name);
}

uint64_t TCarvedCopies::KeyHash(const TExtractedRow& row, bool& nullInKey) const {
    // Each cell's kind and length go in with it, so that ("ab", "c") and ("a", "bc"), or NULL and
    // an empty text, differ.
    TFnv1a h;
    nullInKey = false;
    for (const size_t i : FKey) {
        const TValueKind kind = i < row.Cells.size() ? row.Cells[i].Kind : TValueKind::Null;
        nullInKey |= kind == TValueKind::Null;
        const std::string_view value = i < row.Cells.size() ? row.Value(i) : std::string_view();
        h.Byte(static_cast<uint8_t>(kind));
        h.Number(value.size());
        h.Bytes(value);
    }
    return h.Value;
}

std::string TCarvedCopies::KeyText(const TExtractedRow& row) const {
    std::string text;
    for (size_t k = 0; k < FKey.size() && text.size() < 200; ++k) {
        const size_t i = FKey[k];
        const bool isNull = i >= row.Cells.size() || row.Cells[i].Kind == TValueKind::Null;
        text += (k ? ", " : "") + FNames[k] + " = " + (isNull ? std::string("NULL") : std::string(row.Value(i)));
    }
    return text.size() > 200 ? text.substr(0, 200) + "..." : text;
}

bool TCarvedCopies::HasControl(std::string_view text) {
    // Eight bytes at a time: most text holds no byte below a space, and is passed over at once.
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (((w - 0x2020202020202020ULL) & ~w & 0x8080808080808080ULL) != 0) break;
    }
    return std::any_of(text.begin() + ptrdiff_t(i), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
    });
}

void TCarvedCopies::Add(const TRowVersion& version, const TExtractedRow& row) {
    std::vector<size_t> control;
    const bool carved = version.CarvedAt >= 0;
    for (size_t i = 0; i < row.Cells.size() && i < FSlotControl.size(); ++i) {
        // Once a row read through its slot has shown such bytes there, no other needs looking at.
        if (row.Cells[i].Kind != TValueKind::Text || (!carved && FSlotControl[i])) continue;
        if (!HasControl(row.Value(i))) continue;
        if (carved)
            control.push_back(i);
        else
            FSlotControl[i] = true;
    }
    if (!carved && !FKeepSlotKeys) return;
    bool nullInKey = false;
    const uint64_t key = version.Kind == TRowKind::Deleted ? 0 : KeyHash(row, nullInKey);
    // A unique key lets NULLs repeat: such a row says nothing of another.
    const bool keyed = version.Kind != TRowKind::Deleted && (FWholeRow || !nullInKey);
    if (version.CarvedAt < 0) {
        if (keyed) FSlotKeys.push_back(key);
        return;
    }
    FCarved.push_back({key, version.Transaction, keyed, keyed ? KeyText(row) : std::string(), std::move(control)});
}

std::vector<std::string> TCarvedCopies::Judge() {
    std::vector<std::string> why(FCarved.size());
    if (FCarved.empty()) { // nothing was carved: the keys have nothing to be held against
        FSlotKeys.clear();
        return why;
    }
    std::sort(FSlotKeys.begin(), FSlotKeys.end());
    // The carved ones by key, the latest transaction first (the earliest found among equals).
    std::vector<size_t> order;
    for (size_t i = 0; i < FCarved.size(); ++i)
        if (FCarved[i].Keyed) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return FCarved[a].Key != FCarved[b].Key ? FCarved[a].Key < FCarved[b].Key
                                                : FCarved[a].Transaction > FCarved[b].Transaction;
    });
    const std::string what = FWholeRow ? "holds the same values in every column" : "has the same key";
    for (size_t k = 0; k < order.size(); ++k) {
        const TCarved& c = FCarved[order[k]];
        const std::string key = FWholeRow ? std::string() : " (" + c.Text + ")";
        if (std::binary_search(FSlotKeys.begin(), FSlotKeys.end(), c.Key)) {
            why[order[k]] = "a row read through its slot " + what + key + ": taken for an older copy of that row";
        } else if (k > 0 && FCarved[order[k - 1]].Key == c.Key) {
            // The first of its key is the latest; every later one is older, or the same.
            size_t first = k;
            while (first > 0 && FCarved[order[first - 1]].Key == c.Key)
                --first;
            const TCarved& latest = FCarved[order[first]];
            why[order[k]] = "a record carved beside it " + what + key + " and was written by transaction " +
                            std::to_string(latest.Transaction) + " (this one by " + std::to_string(c.Transaction) +
                            "): taken for an older copy of that row";
        }
    }
    for (size_t i = 0; i < FCarved.size(); ++i)
        for (const size_t column : FCarved[i].Control)
            if (why[i].empty() && !FSlotControl[column])
                why[i] = FColumnNames[column] +
                         ": its text holds NUL or control bytes, which no row read through its slot holds there: "
                         "bytes carved for a record that are not one";
    FCarved.clear();
    FSlotKeys.clear();
    return why;
}

} // namespace morvane
