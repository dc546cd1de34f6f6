#pragma once
// The hex view's state and rules, without any window: the working copy, change marks,
// caret, selection, markers, row layout, cell texts and colours, keyboard, mouse and edits.
// The widget paints what this model says and turns events into its commands.

#include "hexview/Translation.h"
#include "hexview/WorkingCopy.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace morvane {
class TMemoryStream;
}

namespace morvane::hexview {

enum TOffsetDisplayStyle { odHex, odDec, odOctal, odNone };
enum TCaretStyle { csFull, csLeftLine, csBottomLine };
enum TArea { aHex, aChar };

enum class TEditKind {
    ByteChanged,
    BytesRemoved,
    InsertBuffer,
    ReplaceSelection,
    AppendBuffer,
    InsertNibble,
    DeleteNibble,
    Convert,
};
const char* EditKindName(TEditKind kind);

// RGB colours as 0xRRGGBB.
struct TColors {
    uint32_t Background = 0xFFFFFF;
    uint32_t Offset = 0x000000;
    uint32_t OddColumn = 0x0000FF;
    uint32_t EvenColumn = 0x000080;
    uint32_t ChangedBackground = 0xFFFFA8;
    uint32_t ChangedText = 0x800000;
    uint32_t PositionBackground = 0x800000;
    uint32_t PositionText = 0xFFFFFF;
    uint32_t CursorFrame = 0x000080;
    uint32_t Font = 0x000000; // the character cells
};
constexpr uint32_t Complement(uint32_t rgb) {
    return ~rgb & 0xFFFFFF;
}

struct TCellColors {
    uint32_t Text;
    uint32_t Background;
};

struct TShiftState {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
};

enum class TKey {
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Tab,
    Insert,
    Delete,
    Backspace,
    Enter,
    Escape,
    Shift,
    Control,
    Alt,
    Digit,
    LetterT,
    Other,
};

// Where a grid cell leads: the byte, the area and, in the hexadecimal area, the digit.
struct THit {
    int64_t Byte = 0;
    TArea Area = aHex;
    int Nibble = 0;
};

class THexModel {
  public:
    THexModel() = default;

    // --- content -------------------------------------------------------------------------
    void LoadFromStream(TMemoryStream& stream);
    bool SaveToStream(TMemoryStream& stream);
    void LoadFromBuffer(const uint8_t* bytes, int64_t length);
    int64_t DataSize() const { return FCopy.Size(); }
    uint8_t ByteAt(int64_t offset) { return FCopy.ByteAt(offset); }
    TWorkingCopy& WorkingCopy() { return FCopy; }

    bool Modified() const { return FModified; }
    // false: what is shown is taken as saved; the undo history stays, and undoing past this
    // point makes the view modified again.
    void SetModified(bool value);
    // Grows by one with every change of the bytes, undo and redo included, so a watcher can
    // tell that something changed without comparing contents.
    uint64_t ContentSerial() const { return FSerial; }
    bool IsMarked(int64_t offset) const { return FMarks.count(offset) != 0; }
    size_t MarkCount() const { return FMarks.size(); }
    const char* LastEditName() const { return FHasEdit ? EditKindName(FLastEdit) : "No Undo"; }

    // --- undo and redo -----------------------------------------------------------------------
    // Every change of the bytes is a step; a run of typing at consecutive bytes is one step,
    // ended by any move of the caret other than the typing's own.
    bool CanUndo() const { return FUndoPos > 0; }
    bool CanRedo() const { return FUndoPos < FSteps.size(); }
    bool Undo();
    bool Redo();
    // Ends the current typing run, so that the next typed byte starts a step of its own.
    void EndTypingRun() { FRunOpen = false; }
    // Replaces bytes [offset, offset + bytes.size()) as one step, the caret left on the first.
    // False when the view is read-only or the bytes do not fit in the content.
    bool WriteBytes(int64_t offset, const std::vector<uint8_t>& bytes);

    // --- caret and selection ----------------------------------------------------------------
    int64_t CaretByte() const { return FCaretByte; }
    TArea CaretArea() const { return FArea; }
    int CaretNibble() const { return FNibble; }
    int64_t CaretRow() const;
    int CaretColumn() const;
    int TwinColumn() const;
    int64_t SelStart() const { return FSelStart >= 0 ? FSelStart : FCaretByte; }
    int64_t SelEnd() const { return FSelEnd >= 0 ? FSelEnd : FCaretByte; }
    void SetSelStart(int64_t p);
    void SetSelEnd(int64_t p);
    bool HasSelection() const { return FSelStart >= 0; }
    int64_t SelectionStart() const { return FSelStart; } // -1 without a selection
    int64_t SelectionEnd() const { return FSelEnd; }
    int64_t SelectionAnchor() const { return FAnchor; }
    bool Selecting() const { return FSelecting; }
    bool IsSelected(int64_t offset) const {
        return FSelStart >= 0 && offset >= FSelStart && offset <= FSelEnd;
    }

    void SetMarker(int index, int64_t row);
    int64_t Marker(int index) const { return FMarkers.at(static_cast<size_t>(index)); }
    bool InsertRequest() const { return FInsertRequest; }
    bool InsertMode() const { return FInsertRequest && AllowInsertMode && !NoSizeChange; }
    TCaretStyle EffectiveCaretStyle() const;

    // --- display properties ---------------------------------------------------------------
    int BytesPerLine() const { return FBytesPerLine; }
    void SetBytesPerLine(int value);
    int BytesPerColumn() const { return FBytesPerColumn; }
    void SetBytesPerColumn(int value);
    TOffsetDisplayStyle OffsetDisplay() const { return FOffsetDisplay; }
    void SetOffsetDisplay(TOffsetDisplayStyle value);

    TTranslationType Translation = ttAnsi;
    char32_t OffsetSeparator = U':';
    bool ShowMarkerColumn = true;
    bool MaskWhiteSpaces = true;
    char32_t MaskChar = U'.';
    TCaretStyle CaretStyle = csFull;
    bool AutoCaretMode = true;
    bool FocusFrame = true;
    bool ReadOnlyView = false;
    bool AllowInsertMode = false;
    bool NoSizeChange = false;
    TColors Colors;

    // --- layout ----------------------------------------------------------------------------
    int ColumnCount() const { return 3 * FBytesPerLine + 3; }
    int64_t RowCount() const;
    // Column widths in units of the width of "w".
    int ColumnWidthUnits(int column) const;
    int OffsetWidthUnits() const { return FOffsetUnits; }
    std::u32string OffsetText(int64_t row) const;
    // The text and colours of one cell; empty text for a blank cell.
    std::u32string CellText(int64_t row, int column);
    TCellColors CellColors(int64_t row, int column);
    // The lowest-numbered marker on a row, or -1.
    int MarkerOnRow(int64_t row) const;
    THit HitTest(int64_t row, int column) const;
    bool IsHexColumn(int column) const { return column >= 2 && column <= 2 * FBytesPerLine + 1; }
    bool IsCharColumn(int column) const { return column >= 2 * FBytesPerLine + 3 && column < ColumnCount(); }

    // Scrolling, kept by the widget: the first row shown and how many rows fit.
    int64_t TopRow = 0;
    int64_t VisibleRows = 1;
    void ScrollToCaret();

    // --- input -----------------------------------------------------------------------------
    // Returns true when the view consumed the key; others belong to the owner.
    bool KeyDown(TKey key, TShiftState shift, int digit = 0);
    void KeyUp(TKey key);
    void TypeChar(char32_t ch, bool altKeypad = false);
    void MouseDown(int64_t row, int column, bool doubleClick);
    void MouseMove(int64_t row, int column);
    void MouseUp();
    void FocusLost();

  private:
    void ResetAfterLoad();
    void RecomputeOffsets();
    void MoveTo(int64_t byte, TArea area, int nibble, bool shiftDown);
    void MoveLeft(bool shiftDown, bool withinRow);
    void MoveRight(bool shiftDown);
    void ClearSelection();
    bool AcceptEdit(TEditKind kind, int64_t replacedLength = 0, int64_t newLength = 0);
    void RemoveBytes();
    struct TStep {
        enum TKind { Bytes, Removed, Replaced } Kind = Bytes;
        int64_t Offset = 0;
        std::vector<uint8_t> Before, After; // Replaced: the whole content before and after
    };
    void PushStep(TStep step);
    void ApplyStep(const TStep& step, bool forward);
    void Changed() { ++FSerial; }
    void SetByte(int64_t offset, uint8_t value);
    void UpdateModifiedAfterHistoryMove();
    uint32_t GroupColour(int column) const;
    int64_t LastByte() const { return DataSize() > 0 ? DataSize() - 1 : 0; }

    TWorkingCopy FCopy;
    std::set<int64_t> FMarks;
    bool FModified = false;
    bool FHasEdit = false;
    TEditKind FLastEdit = TEditKind::ByteChanged;
    uint64_t FSerial = 0;
    std::vector<TStep> FSteps;
    size_t FUndoPos = 0;    // steps below it are done, those from it on undone
    size_t FSavedPos = 0;   // where the history stood when the content was last taken as saved
    bool FSavedReachable = true; // false once the saved point's steps were dropped by a new edit
    bool FRunOpen = false;
    // The value each byte changed since the content was taken as saved had then.
    std::map<int64_t, uint8_t> FOrigin;

    int64_t FCaretByte = 0;
    TArea FArea = aHex;
    int FNibble = 0;
    int64_t FAnchor = -1, FSelStart = -1, FSelEnd = -1;
    bool FSelecting = false;
    bool FMouseDown = false;
    std::array<int64_t, 10> FMarkers{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool FInsertRequest = false;

    int FBytesPerLine = 16;
    int FBytesPerColumn = 2;
    TOffsetDisplayStyle FOffsetDisplay = odHex;
    int FOffsetDigits = 1;
    int FOffsetUnits = 4;
};

} // namespace morvane::hexview
