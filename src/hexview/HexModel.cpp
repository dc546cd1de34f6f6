/*
 * Holds the editable copy of the bytes behind a hex view, with its undo history, caret, selection
 * and grid layout, and turns keys, typed characters and mouse hits into changes. Each edit first
 * passes AcceptEdit, which may refuse it, and is then recorded as a TStep in a linear history.
 * FUndoPos divides done steps from undone ones, and FSavedPos with FSavedReachable tells whether
 * the saved state can still be reached. FOrigin keeps each touched byte's value from before its
 * first change since the last clear, and FMarks keeps the bytes that now differ from it; both are
 * dropped from any offset where later bytes shift. The grid has column 0 for offsets, column 1 for
 * markers, two hex columns per byte from column 2, one separator column, and one character column
 * per byte after that.
 */
#include "hexview/HexModel.h"

#include "platform/Errors.h"
#include "platform/Stream.h"

#include <algorithm>

namespace morvane::hexview {

const char* EditKindName(TEditKind kind) {
    static const char* const kNames[] = {"Byte changed",      "Byte(s) removed", "Insert buffer",
                                         "Replace selection", "Append buffer",   "Insert nibble",
                                         "Delete nibble",     "Convert"};
    // The kind is used directly as an index, so the eight names follow TEditKind's order.
    return kNames[static_cast<int>(kind)];
}

namespace {

std::string ToBase(uint64_t value, unsigned base, bool emptyForZero) {
    // emptyForZero serves the octal display, which adds its own leading '0'; there, zero prints as
    // that single '0'.
    if (value == 0) return emptyForZero ? "" : "0";
    std::string s;
    for (; value; value /= base)
        s.insert(s.begin(), "0123456789ABCDEF"[value % base]);
    return s;
}

std::u32string Widen(const std::string& s) {
    // Each char becomes one code point, which holds for the ASCII digits and letters this file
    // builds.
    return std::u32string(s.begin(), s.end());
}

} // namespace

// ------------------------------------------------------------------------------------- content
void THexModel::ResetAfterLoad() {
    // ResetAfterLoad leaves the undo history alone and resets only the view state: marks,
    // selection, caret, area, nibble and scroll.
    FMarks.clear();
    ClearSelection();
    FSelecting = false;
    FMouseDown = false;
    FCaretByte = 0;
    FArea = aHex;
    FNibble = 0;
    TopRow = 0;
    // The data size may have changed, so the offset width must be recomputed for the new row
    // count.
    RecomputeOffsets();
}

void THexModel::LoadFromStream(TMemoryStream& stream) {
    // A stream load starts a new history, saved at position 0, so the content counts as unmodified
    // and nothing can be undone.
    FCopy.Assign(stream.Memory(), stream.Size());
    FModified = false;
    FHasEdit = false;
    FSteps.clear();
    FUndoPos = FSavedPos = 0;
    FSavedReachable = true;
    FRunOpen = false;
    FOrigin.clear();
    ResetAfterLoad();
    Changed();
}

bool THexModel::SaveToStream(TMemoryStream& stream) {
    try {
        // Any exception from reading the copy or writing the stream gives false and nothing is
        // thrown.
        const std::vector<uint8_t> bytes = FCopy.ReadAll();
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void THexModel::LoadFromBuffer(const uint8_t* bytes, int64_t length) {
    // InsertBuffer counts as a growing edit, so a buffer can be loaded into empty data. Under
    // NoSizeChange the load is refused outright.
    if (!AcceptEdit(TEditKind::InsertBuffer, 0, length)) return;
    // A view the user cannot edit has nothing of the user's to undo: only its content is replaced.
    if (ReadOnlyView) {
        FSteps.clear();
        FUndoPos = FSavedPos = 0;
        FSavedReachable = true;
        FCopy.Assign(bytes, length);
    } else {
        // A Replaced step holds the whole old and new content, so undoing it assigns the old bytes
        // back in one go.
        TStep step{TStep::Replaced, 0, FCopy.ReadAll(), std::vector<uint8_t>(bytes, bytes + length)};
        FCopy.Assign(bytes, length);
        PushStep(std::move(step));
    }
    FRunOpen = false;
    FOrigin.clear();
    ResetAfterLoad();
    Changed();
    // The new content ends up fully selected, after ResetAfterLoad has cleared the selection. For
    // 16 bytes the selection is 0..15 with the anchor at 0; an empty buffer leaves no selection.
    if (length > 0) {
        FAnchor = 0;
        FSelStart = 0;
        FSelEnd = length - 1;
    }
}

void THexModel::SetModified(bool value) {
    FModified = value;
    // Passing true only raises the flag. Passing false makes the current history position the
    // saved one and forgets marks and origins.
    if (value) return;
    FMarks.clear();
    FOrigin.clear();
    FSavedPos = FUndoPos;
    FSavedReachable = true;
    FRunOpen = false;
}

// ------------------------------------------------------------------------------- undo and redo
void THexModel::PushStep(TStep step) {
    // A new step throws away the redo tail. If the saved position lay in that tail, it can no
    // longer be reached: saved at 4, undone to 3, then a push erases step 3 onward, and the
    // content stays modified until the next save.
    if (FUndoPos < FSteps.size()) {
        if (FSavedPos > FUndoPos) FSavedReachable = false;
        FSteps.erase(FSteps.begin() + static_cast<std::ptrdiff_t>(FUndoPos), FSteps.end());
    }
    FSteps.push_back(std::move(step));
    FUndoPos = FSteps.size();
}

void THexModel::SetByte(int64_t offset, uint8_t value) {
    const uint8_t old = FCopy.ByteAt(offset);
    // emplace inserts only when the offset is not yet in the map, so the origin keeps the byte's
    // value from before its first change. With an origin of 0x41, writing 0x42 marks the byte and
    // writing 0x41 again unmarks it.
    const uint8_t origin = FOrigin.emplace(offset, old).first->second;
    FCopy.WriteByte(offset, value);
    if (value == origin)
        FMarks.erase(offset);
    else
        FMarks.insert(offset);
}

void THexModel::ApplyStep(const TStep& step, bool forward) {
    switch (step.Kind) {
    case TStep::Bytes: {
        // Undo writes the Before bytes and redo writes the After bytes, at the same offset.
        const std::vector<uint8_t>& bytes = forward ? step.After : step.Before;
        for (size_t i = 0; i < bytes.size(); ++i)
            SetByte(step.Offset + static_cast<int64_t>(i), bytes[i]);
        FCaretByte = step.Offset;
        break;
    }
    case TStep::Removed:
        // A Removed step keeps the removed bytes in Before: redo removes that many bytes, and undo
        // inserts them back.
        if (forward)
            FCopy.Remove(step.Offset, static_cast<int64_t>(step.Before.size()));
        else
            FCopy.Insert(step.Offset, step.Before);
        // Offsets after the step moved: what was marked there no longer names the same bytes.
        FMarks.erase(FMarks.lower_bound(step.Offset), FMarks.end());
        FOrigin.erase(FOrigin.lower_bound(step.Offset), FOrigin.end());
        FCaretByte = step.Offset;
        break;
    case TStep::Replaced: {
        const std::vector<uint8_t>& bytes = forward ? step.After : step.Before;
        FCopy.Assign(bytes.data(), static_cast<int64_t>(bytes.size()));
        FMarks.clear();
        FOrigin.clear();
        FCaretByte = 0;
        break;
    }
    }
    ClearSelection();
    FSelecting = false;
    // Any area other than aChar becomes aHex, and the nibble goes back to the high one.
    FArea = FArea == aChar ? aChar : aHex;
    FNibble = 0;
    // A Removed or Replaced step may have shortened the data, so the caret is pulled back within
    // range.
    FCaretByte = std::clamp<int64_t>(FCaretByte, 0, LastByte());
    RecomputeOffsets();
    ScrollToCaret();
}

void THexModel::UpdateModifiedAfterHistoryMove() {
    // The content counts as unmodified only at the saved position while that position can still be
    // reached. Saved at 2: undo to 1 gives modified, and redo to 2 gives unmodified and clears the
    // marks.
    FModified = !(FSavedReachable && FUndoPos == FSavedPos);
    if (!FModified) {
        FMarks.clear();
        FOrigin.clear();
    }
}

bool THexModel::Undo() {
    FRunOpen = false;
    if (ReadOnlyView || !CanUndo()) return false;
    // FUndoPos points just past the last done step, so Undo moves it back first and then reverses
    // that step, while Redo applies the step at FUndoPos and then moves forward.
    --FUndoPos;
    ApplyStep(FSteps[FUndoPos], false);
    UpdateModifiedAfterHistoryMove();
    Changed();
    return true;
}

bool THexModel::Redo() {
    FRunOpen = false;
    if (ReadOnlyView || !CanRedo()) return false;
    ApplyStep(FSteps[FUndoPos], true);
    ++FUndoPos;
    UpdateModifiedAfterHistoryMove();
    Changed();
    return true;
}

bool THexModel::WriteBytes(int64_t offset, const std::vector<uint8_t>& bytes) {
    FRunOpen = false;
    const auto count = static_cast<int64_t>(bytes.size());
    // The whole range must lie inside the data: writing 4 bytes at offset 10 needs at least 14
    // bytes.
    if (ReadOnlyView || count == 0 || offset < 0 || offset + count > DataSize()) return false;
    TStep step{TStep::Bytes, offset, {}, bytes};
    const uint8_t* now = FCopy.Span(offset, count);
    step.Before.assign(now, now + count);
    // Writing the bytes already there succeeds with no step, no marks and no change to the
    // modified flag, because AcceptEdit is only reached after this test.
    if (step.Before == bytes) return true;
    if (!AcceptEdit(TEditKind::ByteChanged)) return false;
    for (int64_t i = 0; i < count; ++i)
        SetByte(offset + i, bytes[static_cast<size_t>(i)]);
    PushStep(std::move(step));
    FCaretByte = offset;
    FNibble = 0;
    ScrollToCaret();
    Changed();
    return true;
}

bool THexModel::AcceptEdit(TEditKind kind, int64_t replacedLength, int64_t newLength) {
    const bool growing = kind == TEditKind::InsertBuffer || kind == TEditKind::AppendBuffer;
    // With no data, only growing edits are accepted.
    if (DataSize() == 0 && !growing) return false;
    if (NoSizeChange) {
        switch (kind) {
        case TEditKind::BytesRemoved:
        case TEditKind::InsertBuffer:
        case TEditKind::AppendBuffer:
        case TEditKind::InsertNibble:
        case TEditKind::DeleteNibble:
            return false;
        case TEditKind::ReplaceSelection:
            // Under NoSizeChange, a replacement passes only when it keeps the length, such as 3
            // bytes replaced by 3 bytes.
            if (replacedLength != newLength) return false;
            break;
        default:
            break;
        }
    }
    // An accepted edit marks the content modified and records its kind before the caller has
    // changed any byte.
    FModified = true;
    FHasEdit = true;
    FLastEdit = kind;
    return true;
}

// ------------------------------------------------------------------------- caret and selection
int64_t THexModel::CaretRow() const {
    // With 16 bytes per line, byte 37 is on row 2.
    return FCaretByte / FBytesPerLine;
}

int THexModel::CaretColumn() const {
    const int inRow = static_cast<int>(FCaretByte % FBytesPerLine);
    // Take byte 37 at 16 per line, which sits at position 5 in its row. On its low nibble in hex
    // the caret is in column 2+10+1=13; in the character area it is in column 32+3+5=40.
    return FArea == aHex ? 2 + 2 * inRow + FNibble : 2 * FBytesPerLine + 3 + inRow;
}

// TwinColumn gives the same byte's column in the other area, using the high nibble when the other
// area is hex.
int THexModel::TwinColumn() const {
    const int inRow = static_cast<int>(FCaretByte % FBytesPerLine);
    return FArea == aHex ? 2 * FBytesPerLine + 3 + inRow : 2 + 2 * inRow;
}

void THexModel::ClearSelection() {
    // -1 in all three fields means that nothing is selected.
    FAnchor = FSelStart = FSelEnd = -1;
}

void THexModel::SetSelStart(int64_t p) {
    // Any p throws while the data is empty. A valid p moves the caret there and drops the
    // selection.
    if (p < 0 || p >= DataSize()) throw EError("Invalid SelStart");
    FRunOpen = false;
    FCaretByte = p;
    FNibble = 0;
    ClearSelection();
    ScrollToCaret();
}

void THexModel::SetSelEnd(int64_t p) {
    if (p < 0 || p >= DataSize()) throw EError("Invalid SelEnd");
    // The selection runs from the caret to p inclusive, whichever comes first, and the anchor is
    // set to the caret.
    FAnchor = FCaretByte;
    FSelStart = std::min(FCaretByte, p);
    FSelEnd = std::max(FCaretByte, p);
}

void THexModel::SetMarker(int index, int64_t row) {
    // There are ten markers, one for each digit used with Ctrl and Ctrl+Shift.
    if (index < 0 || index > 9) throw EError("SetMarker : Invalid marker index");
    FMarkers[static_cast<size_t>(index)] = row;
}

TCaretStyle THexModel::EffectiveCaretStyle() const {
    if (!AutoCaretMode) return CaretStyle;
    return InsertMode() ? csLeftLine : csFull;
}

void THexModel::ScrollToCaret() {
    const int64_t row = CaretRow();
    // A VisibleRows value below 1 counts as one row, so the caret row is always scrolled into
    // view.
    const int64_t visible = std::max<int64_t>(1, VisibleRows);
    if (row < TopRow) TopRow = row;
    if (row >= TopRow + visible) TopRow = row - visible + 1;
    TopRow = std::clamp<int64_t>(TopRow, 0, std::max<int64_t>(0, RowCount() - 1));
}

void THexModel::MoveTo(int64_t byte, TArea area, int nibble, bool shiftDown) {
    FCaretByte = std::clamp<int64_t>(byte, 0, LastByte());
    FArea = area;
    FNibble = area == aHex ? nibble : 0;
    // The selection grows only while selecting and Shift or the mouse is down. A move with neither
    // clears it, and Shift while not selecting leaves any selection as it is.
    if (FSelecting && (shiftDown || FMouseDown)) {
        if (FAnchor < 0) FAnchor = FCaretByte;
        FSelStart = std::min(FAnchor, FCaretByte);
        FSelEnd = std::max(FAnchor, FCaretByte);
    } else if (!shiftDown && !FMouseDown) {
        ClearSelection();
    }
    ScrollToCaret();
}

void THexModel::MoveLeft(bool shiftDown, bool withinRow) {
    // In the hex area, Left from the low nibble goes to the same byte's high nibble; otherwise it
    // goes to the previous byte's low nibble.
    if (FArea == aHex && FNibble == 1) return MoveTo(FCaretByte, aHex, 0, shiftDown);
    if (FCaretByte == 0) return;
    // withinRow, used by Backspace, stops the caret at the start of its row.
    if (withinRow && FCaretByte % FBytesPerLine == 0) return;
    MoveTo(FCaretByte - 1, FArea, FArea == aHex ? 1 : 0, shiftDown);
}

void THexModel::MoveRight(bool shiftDown) {
    if (DataSize() == 0) return;
    if (FArea == aHex && FNibble == 0) return MoveTo(FCaretByte, aHex, 1, shiftDown);
    if (FCaretByte >= LastByte()) return;
    MoveTo(FCaretByte + 1, FArea, 0, shiftDown);
}

// --------------------------------------------------------------------------- display properties
void THexModel::SetBytesPerLine(int value) {
    // An out-of-range value throws, and the new width changes both the row count and the caret's
    // row.
    if (value < 1 || value > 256) throw EError("Invalid BytesPerLine argument");
    FBytesPerLine = value;
    RecomputeOffsets();
    ScrollToCaret();
}

void THexModel::SetBytesPerColumn(int value) {
    // Unlike SetBytesPerLine, an out-of-range value is ignored without an error.
    if (value >= 1 && value <= 256) FBytesPerColumn = value;
}

void THexModel::SetOffsetDisplay(TOffsetDisplayStyle value) {
    FOffsetDisplay = value;
    RecomputeOffsets();
}

// -------------------------------------------------------------------------------------- layout
int64_t THexModel::RowCount() const {
    // There is always at least one row, even with no data; 33 bytes at 16 per line give 3 rows.
    return std::max<int64_t>(1, (DataSize() + FBytesPerLine - 1) / FBytesPerLine);
}

void THexModel::RecomputeOffsets() {
    // Take 33 bytes at 16 per line: the last row starts at offset 32. Hex then needs 2 digits and
    // 5 units, adding "0x" and the separator. Decimal needs 2 digits and 3 units. Octal "40" with
    // its leading '0' needs 3 digits and 6 units, adding "o " and the separator.
    const auto last = static_cast<uint64_t>((RowCount() - 1) * FBytesPerLine);
    switch (FOffsetDisplay) {
    case odHex:
        FOffsetDigits = static_cast<int>(ToBase(last, 16, false).size());
        FOffsetUnits = FOffsetDigits + 3;
        break;
    case odDec:
        FOffsetDigits = static_cast<int>(ToBase(last, 10, false).size());
        FOffsetUnits = FOffsetDigits + 1;
        break;
    case odOctal:
        FOffsetDigits = 1 + static_cast<int>(ToBase(last, 8, true).size());
        FOffsetUnits = FOffsetDigits + 3;
        break;
    case odNone:
        FOffsetDigits = 0;
        FOffsetUnits = 0;
        break;
    }
}

int THexModel::ColumnWidthUnits(int column) const {
    if (column == 0) return FOffsetUnits;
    if (column == 1) return ShowMarkerColumn ? 1 : 0;
    // The last digit of each column group is two units wide, which leaves a gap between groups.
    // With 4 bytes per column, column 9 is the low nibble of byte 3, and 9 % 8 == 1.
    if (IsHexColumn(column)) return column % (2 * FBytesPerColumn) == 1 ? 2 : 1;
    return 1;
}

std::u32string THexModel::OffsetText(int64_t row) const {
    const auto offset = static_cast<uint64_t>(row * FBytesPerLine);
    auto pad = [](std::string s, size_t width, char fill) {
        return s.size() < width ? std::string(width - s.size(), fill) + s : s;
    };
    const std::u32string sep(1, OffsetSeparator);
    switch (FOffsetDisplay) {
    case odHex:
        // Row 2 at 16 per line with 2 digits gives "0x20" followed by the separator.
        return U"0x" + Widen(pad(ToBase(offset, 16, false), FOffsetDigits, '0')) + sep;
    case odDec:
        return Widen(pad(ToBase(offset, 10, false), FOffsetDigits, ' ')) + sep;
    case odOctal: {
        std::string octal = ToBase(offset, 8, true);
        octal.insert(octal.begin(), '0');
        // At offset 0, ToBase gives "" and the inserted '0' makes it "0", which is then padded to
        // the width.
        return U"o " + Widen(pad(octal, FOffsetDigits, '0')) + sep;
    }
    case odNone:
        break;
    }
    // odNone and any unlisted style give a single space.
    return U" ";
}

int THexModel::MarkerOnRow(int64_t row) const {
    // If two markers share a row, the lowest index is shown.
    for (int i = 0; i < 10; ++i)
        if (FMarkers[static_cast<size_t>(i)] == row) return i;
    return -1;
}

std::u32string THexModel::CellText(int64_t row, int column) {
    if (column == 0) return OffsetText(row);
    if (column == 1) {
        const int m = MarkerOnRow(row);
        return m >= 0 ? std::u32string(1, static_cast<char32_t>(U'0' + m)) : U"";
    }
    const bool hex = IsHexColumn(column);
    if (!hex && !IsCharColumn(column)) return U"";
    // At 16 per line, hex column 13 and character column 40 both give position 5 in the row.
    const int inRow = hex ? (column - 2) / 2 : column - (2 * FBytesPerLine + 3);
    const int64_t byte = row * FBytesPerLine + inRow;
    if (byte >= DataSize() || row < 0) return U"";
    // The whole row goes through the window at once, so drawing it reads the file once at most.
    const int64_t rowStart = row * FBytesPerLine;
    const int64_t rowLen = std::min<int64_t>(FBytesPerLine, DataSize() - rowStart);
    const uint8_t b = FCopy.Span(rowStart, rowLen)[inRow];
    if (hex)
        return std::u32string(
            1, static_cast<char32_t>("0123456789ABCDEF"[(column - 2) % 2 == 0 ? b >> 4 : b & 15]));
    return std::u32string(1, DisplayChar(b, Translation, MaskWhiteSpaces, MaskChar));
}

uint32_t THexModel::GroupColour(int column) const {
    // Colours alternate group by group: with 4 bytes per column, bytes 0-3 use OddColumn and bytes
    // 4-7 use EvenColumn.
    return ((column - 2) / (2 * FBytesPerColumn)) % 2 == 0 ? Colors.OddColumn : Colors.EvenColumn;
}

TCellColors THexModel::CellColors(int64_t row, int column) {
    if (column == 0) return {Colors.Offset, Colors.Background};
    if (column == 1) {
        if (MarkerOnRow(row) >= 0) return {Colors.PositionText, Colors.PositionBackground};
        return {Colors.Offset, Colors.Background};
    }
    const bool hex = IsHexColumn(column);
    if (!hex && !IsCharColumn(column)) return {Colors.Font, Colors.Background};
    const int inRow = hex ? (column - 2) / 2 : column - (2 * FBytesPerLine + 3);
    const int64_t byte = row * FBytesPerLine + inRow;
    if (byte >= DataSize()) return {Colors.Font, Colors.Background};
    const bool marked = IsMarked(byte);
    TCellColors c = marked ? TCellColors{Colors.ChangedText, Colors.ChangedBackground}
                           : TCellColors{hex ? GroupColour(column) : Colors.Font, Colors.Background};
    if (IsSelected(byte)) {
        std::swap(c.Text, c.Background);
        // A selected hex digit that is not marked swaps its colours, and its text then takes the
        // complement of its group colour.
        if (hex && !marked) c.Text = Complement(GroupColour(column));
    }
    return c;
}

THit THexModel::HitTest(int64_t row, int column) const {
    // The row is clamped into range. An offset or marker column lands on the row's first byte, in
    // the hex area.
    const int64_t rowFirst = std::clamp<int64_t>(row, 0, RowCount() - 1) * FBytesPerLine;
    THit hit{rowFirst, aHex, 0};
    if (IsHexColumn(column)) {
        hit.Byte = rowFirst + (column - 2) / 2;
        hit.Nibble = (column - 2) % 2;
    } else if (column == 2 * FBytesPerLine + 2) {
        hit.Byte = rowFirst + FBytesPerLine - 1; // the separator leads to the last digit
        hit.Nibble = 1;
    } else if (IsCharColumn(column)) {
        hit.Byte = rowFirst + column - (2 * FBytesPerLine + 3);
        hit.Area = aChar;
    }
    // A hit past the end of a short last row goes to the last byte.
    if (hit.Byte > LastByte()) hit.Byte = LastByte();
    return hit;
}

// --------------------------------------------------------------------------------------- input
bool THexModel::KeyDown(TKey key, TShiftState s, int digit) {
    const bool plain = !s.Shift && !s.Ctrl && !s.Alt;
    // Typing keys and the modifiers alone keep a typing run; every other key ends it.
    const bool typing = key == TKey::Digit || key == TKey::LetterT || key == TKey::Other ||
                        key == TKey::Backspace;
    const bool modifierOnly = key == TKey::Shift || key == TKey::Control || key == TKey::Alt;
    // A key with Ctrl, or any key that is neither a typing key nor a modifier alone, ends the
    // typing run, so the next typed byte starts a new undo step.
    if (s.Ctrl || (!typing && !modifierOnly)) FRunOpen = false;
    // Any key pressed without modifiers, except Shift itself, drops the selection before the key
    // is handled.
    if (plain && key != TKey::Shift) {
        ClearSelection();
        FSelecting = false;
    }
    const int64_t n = DataSize();
    const int64_t rows = RowCount();
    const int64_t row = CaretRow();
    const int inRow = static_cast<int>(FCaretByte % FBytesPerLine);
    // This keeps the same column on another row, capped at the last byte when that row is the
    // short last one.
    auto sameColumnOnRow = [&](int64_t r) { return std::min(r * FBytesPerLine + inRow, LastByte()); };

    switch (key) {
    case TKey::Left:
        if (n > 0) MoveLeft(s.Shift, false);
        return true;
    case TKey::Right:
        // Ctrl+Right jumps to the row's last byte in the character area; with Shift as well, it is
        // a plain MoveRight.
        if (n > 0 && s.Ctrl && !s.Shift)
            MoveTo(std::min(row * FBytesPerLine + FBytesPerLine - 1, LastByte()), aChar, 0, s.Shift);
        else
            MoveRight(s.Shift);
        return true;
    case TKey::Up:
        if (n > 0 && row > 0) MoveTo(sameColumnOnRow(row - 1), FArea, FNibble, s.Shift);
        return true;
    case TKey::Down:
        if (n > 0 && row + 1 < rows) MoveTo(sameColumnOnRow(row + 1), FArea, FNibble, s.Shift);
        return true;
    case TKey::PageUp:
    case TKey::PageDown: {
        if (n == 0) return true;
        const int64_t visible = std::max<int64_t>(1, VisibleRows);
        int64_t target;
        if (s.Ctrl) {
            // Ctrl+PageUp and Ctrl+PageDown go to the first or last visible row without scrolling.
            target = key == TKey::PageUp ? TopRow : std::min(TopRow + visible - 1, rows - 1);
        } else {
            // A page moves one row less than the visible rows, so one row stays in view. With 20
            // visible rows, PageDown from row 5 goes to row 24 and scrolls 19 rows.
            const int64_t delta = std::max<int64_t>(1, visible - 1) * (key == TKey::PageUp ? -1 : 1);
            target = std::clamp<int64_t>(row + delta, 0, rows - 1);
            TopRow = std::clamp<int64_t>(TopRow + delta, 0, std::max<int64_t>(0, rows - visible));
        }
        MoveTo(sameColumnOnRow(target), FArea, FNibble, s.Shift);
        return true;
    }
    case TKey::Home:
        if (n > 0) MoveTo(s.Ctrl ? 0 : row * FBytesPerLine, FArea, 0, s.Shift);
        return true;
    case TKey::End:
        if (n > 0)
            MoveTo(s.Ctrl ? LastByte() : std::min(row * FBytesPerLine + FBytesPerLine - 1, LastByte()), FArea,
                   0, s.Shift);
        return true;
    case TKey::Tab:
        MoveTo(FCaretByte, FArea == aHex ? aChar : aHex, 0, s.Shift);
        return true;
    case TKey::LetterT:
        if (!s.Ctrl) return false;
        MoveTo(FCaretByte, FArea == aHex ? aChar : aHex, 0, s.Shift);
        return true;
    case TKey::Digit:
        if (!s.Ctrl || digit < 0 || digit > 9) return false;
        if (s.Shift) {
            FMarkers[static_cast<size_t>(digit)] = row;
        } else {
            const int64_t target =
                FMarkers[static_cast<size_t>(digit)] < 0 ? row : FMarkers[static_cast<size_t>(digit)];
            if (target < rows) MoveTo(std::min(target * FBytesPerLine, LastByte()), aHex, 0, false);
        }
        return true;
    case TKey::Shift:
        // The first Shift press starts a selection anchored at the caret; Shift repeats while held
        // change nothing.
        if (!FSelecting) {
            ClearSelection();
            FSelecting = true;
            FAnchor = FCaretByte;
        }
        return true;
    case TKey::Insert:
        FInsertRequest = !FInsertRequest;
        FMarks.clear();
        return true;
    case TKey::Delete:
        if (!s.Ctrl || s.Shift || s.Alt) return false;
        RemoveBytes();
        return true;
    case TKey::Backspace:
        if (!InsertMode() && n > 0) MoveLeft(false, true);
        // Backspace is reported as unhandled even after the caret moves.
        return false;
    default:
        return false;
    }
}

void THexModel::KeyUp(TKey key) {
    if (key == TKey::Shift && !FMouseDown) FSelecting = false;
}

void THexModel::RemoveBytes() {
    if (ReadOnlyView) return;
    // The selection is removed if there is one, and otherwise only the byte under the caret.
    const int64_t first = HasSelection() ? FSelStart : FCaretByte;
    const int64_t last = HasSelection() ? FSelEnd : FCaretByte;
    if (first < 0 || last >= DataSize()) return;
    if (!AcceptEdit(TEditKind::BytesRemoved)) return;
    FRunOpen = false;
    // The bytes are copied into the step before they are removed from the data.
    const uint8_t* gone = FCopy.Span(first, last - first + 1);
    TStep step{TStep::Removed, first, std::vector<uint8_t>(gone, gone + (last - first + 1)), {}};
    FCopy.Remove(first, last - first + 1);
    PushStep(std::move(step));
    Changed();
    // Offsets from first onward now name other bytes, so their marks and origins are dropped.
    FMarks.erase(FMarks.lower_bound(first), FMarks.end());
    FOrigin.erase(FOrigin.lower_bound(first), FOrigin.end());
    ClearSelection();
    FSelecting = false;
    RecomputeOffsets();
    // Removing the tail leaves the caret on the new last byte.
    FCaretByte = std::min(first, LastByte());
    FNibble = 0;
    ScrollToCaret();
}

void THexModel::TypeChar(char32_t ch, bool altKeypad) {
    if (ReadOnlyView || DataSize() == 0 || FCaretByte >= DataSize()) return;
    const uint8_t old = FCopy.ByteAt(FCaretByte);
    uint8_t value;
    if (FArea == aHex) {
        int digit;
        if (ch >= U'0' && ch <= U'9')
            digit = static_cast<int>(ch - U'0');
        else if (ch >= U'a' && ch <= U'f')
            digit = static_cast<int>(ch - U'a' + 10);
        else if (ch >= U'A' && ch <= U'F')
            digit = static_cast<int>(ch - U'A' + 10);
        else
            return;
        // A hex digit replaces one nibble: with old byte 0x3C, typing 'a' on the high nibble gives
        // 0xAC, and on the low nibble 0x3A.
        value = FNibble == 0 ? static_cast<uint8_t>((digit << 4) | (old & 0x0F))
                             : static_cast<uint8_t>((old & 0xF0) | digit);
    } else {
        const std::optional<uint8_t> b = altKeypad ? AltKeypadByte(ch) : InputByte(ch, Translation);
        if (!b) return;
        value = *b;
    }
    if (value != old && AcceptEdit(TEditKind::ByteChanged)) {
        // Bytes typed one after another join one step while the run is open and there is nothing
        // to redo. Typing over a byte already in the run updates only After, so Before keeps the
        // original value. Typing at 10, 11 and 12 makes one 3-byte step that a single undo
        // restores.
        TStep* run = FRunOpen && FUndoPos == FSteps.size() && !FSteps.empty() ? &FSteps.back() : nullptr;
        const int64_t runEnd = run ? run->Offset + static_cast<int64_t>(run->After.size()) : -1;
        if (run && run->Kind == TStep::Bytes && FCaretByte >= run->Offset && FCaretByte < runEnd) {
            run->After[static_cast<size_t>(FCaretByte - run->Offset)] = value;
        } else if (run && run->Kind == TStep::Bytes && FCaretByte == runEnd) {
            run->Before.push_back(old);
            run->After.push_back(value);
        } else {
            PushStep({TStep::Bytes, FCaretByte, {old}, {value}});
        }
        FRunOpen = true;
        SetByte(FCaretByte, value);
        Changed();
    }
    // The caret moves on even when the byte was unchanged or the edit was refused; from a high
    // nibble it moves to the low one.
    MoveRight(false);
}

void THexModel::MouseDown(int64_t row, int column, bool doubleClick) {
    FRunOpen = false;
    const THit hit = HitTest(row, column);
    // Clearing these first makes MoveTo drop the selection rather than extend it.
    FMouseDown = false;
    FSelecting = false;
    ClearSelection();
    MoveTo(hit.Byte, hit.Area, hit.Nibble, false);
    // A double click only places the caret; only a single press starts a drag selection.
    if (!doubleClick) {
        FMouseDown = true;
        FSelecting = true;
        FAnchor = FCaretByte;
    }
}

void THexModel::MouseMove(int64_t row, int column) {
    if (!FMouseDown) return;
    const THit hit = HitTest(row, column);
    MoveTo(hit.Byte, hit.Area, hit.Nibble, false);
}

void THexModel::MouseUp() {
    FMouseDown = false;
    FSelecting = false;
}

void THexModel::FocusLost() {
    // Losing focus ends a drag just as releasing the button does.
    FMouseDown = false;
    FSelecting = false;
}

} // namespace morvane::hexview
