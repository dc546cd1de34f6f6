/*
 * A scrolling hex view and editor that turns Qt input and painting into calls on FModel, which
 * holds the bytes, caret, selection, history and column layout. Font metrics give a character
 * width and a row height. Relayout turns the model's column widths into pixel edges in FColumnX,
 * which CellRect, CellAt and painting all read, then syncs the scroll bars with the model's TopRow
 * and VisibleRows. Each change made through input or the setters goes through AfterModelChange,
 * which emits CaretMoved and ContentChanged only when the caret byte or the content serial really
 * moved. A pending FReveal keeps a chosen byte range in view across late layouts until the user
 * moves or scrolls.
 */
#include "widgets/hexeditor.h"

#include "platform/Errors.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace morvane::hexview {

namespace {

// Splits a packed 0xRRGGBB value into its channels, e.g. 0x102030 gives red 0x10, green 0x20 and
// blue 0x30.
QColor Rgb(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

struct TKeyMap {
    TKey Key;
    int Digit;
};

// Turns a Qt key into the editor's key set. Digits come both from the number keys and from the
// symbols on their shifted keys, indexed by digit, so Shift+2 ('@') still gives digit 2. Any other
// key is Other.
TKeyMap MapKey(const QKeyEvent* e) {
    static const int kShiftedDigits[] = {
        Qt::Key_ParenRight, Qt::Key_Exclam,      Qt::Key_At,        Qt::Key_NumberSign, Qt::Key_Dollar,
        Qt::Key_Percent,    Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,   Qt::Key_ParenLeft};
    const int k = e->key();
    switch (k) {
    case Qt::Key_Left:
        return {TKey::Left, 0};
    case Qt::Key_Right:
        return {TKey::Right, 0};
    case Qt::Key_Up:
        return {TKey::Up, 0};
    case Qt::Key_Down:
        return {TKey::Down, 0};
    case Qt::Key_PageUp:
        return {TKey::PageUp, 0};
    case Qt::Key_PageDown:
        return {TKey::PageDown, 0};
    case Qt::Key_Home:
        return {TKey::Home, 0};
    case Qt::Key_End:
        return {TKey::End, 0};
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return {TKey::Tab, 0};
    case Qt::Key_Insert:
        return {TKey::Insert, 0};
    case Qt::Key_Delete:
        return {TKey::Delete, 0};
    case Qt::Key_Backspace:
        return {TKey::Backspace, 0};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return {TKey::Enter, 0};
    case Qt::Key_Escape:
        return {TKey::Escape, 0};
    case Qt::Key_Shift:
        return {TKey::Shift, 0};
    case Qt::Key_Control:
        return {TKey::Control, 0};
    case Qt::Key_Alt:
        return {TKey::Alt, 0};
    case Qt::Key_T:
        return {TKey::LetterT, 0};
    default:
        break;
    }
    // Key_0 to Key_9 are consecutive, so the digit is the offset from Key_0.
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return {TKey::Digit, k - Qt::Key_0};
    for (int d = 0; d < 10; ++d)
        if (k == kShiftedDigits[d]) return {TKey::Digit, d};
    return {TKey::Other, 0};
}

} // namespace

THexEditor::THexEditor(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true); // the byte under the mouse is announced without a button
    // With input methods off, text arrives as plain key presses. The font call below also performs
    // the first Relayout.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    SetFontPointSize(10);
}

// Character width is the advance of 'w', at least 1 so positions never collapse, and row height is
// the height of 'yY' plus 2 pixels. Markers get a font three quarters the size, so 10 points gives
// 7.5.
void THexEditor::SetFontPointSize(int points) {
    FFont = QFont("Courier New", points);
    FFont.setStyleHint(QFont::TypeWriter);
    FFont.setFixedPitch(true);
    FMarkerFont = QFont("Arial");
    FMarkerFont.setPointSizeF(points * 0.75);
    const QFontMetrics fm(FFont);
    FCharWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('w')));
    FRowHeight = fm.boundingRect(QStringLiteral("yY")).height() + 2;
    Relayout();
}

void THexEditor::SetFitLines(bool fit) {
    FFitLines = fit;
    Relayout();
}

// One full line in pixels: the model's column widths in character units, summed and multiplied by
// the character width.
int THexEditor::LineWidth() const {
    int units = 0;
    for (int c = 0; c < FModel.ColumnCount(); ++c)
        units += FModel.ColumnWidthUnits(c);
    return units * FCharWidth;
}

// Halves the bytes per line while the line is wider than the viewport, e.g. 32 that do not fit may
// become 16, then 8. Each pass starts again from FWantedPerLine, so a wider viewport can grow back
// to the count asked for, and FWantedWidth keeps that count's full width for the size hint.
// Returns whether the count changed.
bool THexEditor::FitLines() {
    if (!FFitLines) return false;
    // A count set from outside (a profile, the menu) is the most a line may show from now on.
    if (FModel.BytesPerLine() != FFittedPerLine) FWantedPerLine = FModel.BytesPerLine();
    const int before = FModel.BytesPerLine();
    int per = FWantedPerLine;
    FModel.SetBytesPerLine(per);
    FWantedWidth = LineWidth();
    const int room = viewport()->width();
    // An even count keeps each step an exact halving, and stopping at BytesPerColumn keeps at
    // least one column's worth on a line.
    while (per > FModel.BytesPerColumn() && per % 2 == 0 && LineWidth() > room) {
        per /= 2;
        FModel.SetBytesPerLine(per);
    }
    FFittedPerLine = per;
    return per != before;
}

// Fitting comes first so the edges are built for the final bytes per line. FColumnX holds one more
// entry than there are columns, so column c spans FColumnX[c] to FColumnX[c+1] and the last entry
// is the whole line's width.
void THexEditor::Relayout() {
    FitLines();
    FColumnX.assign(static_cast<size_t>(FModel.ColumnCount()) + 1, 0);
    int x = 0;
    for (int c = 0; c < FModel.ColumnCount(); ++c) {
        FColumnX[static_cast<size_t>(c)] = x;
        x += FModel.ColumnWidthUnits(c) * FCharWidth;
    }
    FColumnX.back() = x;
    updateGeometry(); // a new line width is a new size hint
    UpdateScrollBars();
    viewport()->update();
}

QSize THexEditor::sizeHint() const {
    const QSize base = QAbstractScrollArea::sizeHint();
    if (FColumnX.empty()) return base;
    const int frame = 2 * frameWidth();
    // With fitting on, the hint asks for the unfitted line's width, so a layout may give the room
    // to grow back.
    const int line = FFitLines ? FWantedWidth : FColumnX.back();
    return {std::max(base.width(), line + frame + verticalScrollBar()->sizeHint().width()), base.height()};
}

// Visible rows are the whole rows that fit, at least 1. TopRow is clamped so the last screen is
// full, e.g. 100 rows with 30 visible allow tops 0 to 70. FSyncingScroll marks these changes as
// the program's own, so scrollContentsBy does not take them for user scrolling.
void THexEditor::UpdateScrollBars() {
    const int visible = std::max(1, viewport()->height() / std::max(1, FRowHeight));
    FModel.VisibleRows = visible;
    const int64_t maxTop = std::max<int64_t>(0, FModel.RowCount() - visible);
    FModel.TopRow = std::clamp<int64_t>(FModel.TopRow, 0, maxTop);
    FSyncingScroll = true;
    // QScrollBar takes int, so the range is capped at INT32_MAX.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<int64_t>(maxTop, INT32_MAX)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setValue(static_cast<int>(FModel.TopRow));
    horizontalScrollBar()->setRange(0, std::max(0, FColumnX.back() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    FSyncingScroll = false;
}

// Runs after each model change and emits only on real change, so a key that did nothing notifies
// no one.
void THexEditor::AfterModelChange() {
    FReveal.reset(); // the caret moved since: it decides what is in view
    UpdateScrollBars();
    viewport()->update();
    if (FModel.CaretByte() != FLastCaret) {
        FLastCaret = FModel.CaretByte();
        emit CaretMoved(FLastCaret);
    }
    if (FModel.ContentSerial() != FLastSerial) {
        FLastSerial = FModel.ContentSerial();
        emit ContentChanged();
    }
}

// Undo, Redo and WriteBytes return the model's result after the view has caught up with it.
bool THexEditor::Undo() {
    const bool done = FModel.Undo();
    AfterModelChange();
    return done;
}

bool THexEditor::Redo() {
    const bool done = FModel.Redo();
    AfterModelChange();
    return done;
}

bool THexEditor::WriteBytes(int64_t offset, const std::vector<uint8_t>& bytes) {
    const bool done = FModel.WriteBytes(offset, bytes);
    AfterModelChange();
    return done;
}

namespace {
bool IsUndo(const QKeyEvent* e) {
    return e->matches(QKeySequence::Undo);
}
bool IsRedo(const QKeyEvent* e) {
    // Ctrl+Y and Ctrl+Shift+Z count as redo whatever the platform's standard binding is.
    return e->matches(QKeySequence::Redo) ||
           e->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           e->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}
} // namespace

// Undo and redo belong to the view with the caret, whatever the window's menus bind to the keys;
// a view that only shows bytes has no history and leaves them to its window.
bool THexEditor::event(QEvent* e) {
    // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing a window
    // shortcut.
    if (e->type() == QEvent::ShortcutOverride && !FModel.ReadOnlyView) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (IsUndo(key) || IsRedo(key)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// The remembered caret and serial are reset to the new content, so loading itself emits neither
// CaretMoved nor ContentChanged, and any pending reveal is dropped.
void THexEditor::LoadFromStream(TMemoryStream& stream) {
    FModel.LoadFromStream(stream);
    FLastCaret = FModel.CaretByte();
    FLastSerial = FModel.ContentSerial();
    FReveal.reset();
    Relayout();
}

bool THexEditor::SaveToStream(TMemoryStream& stream) {
    setCursor(Qt::WaitCursor);
    const bool ok = FModel.SaveToStream(stream);
    unsetCursor();
    return ok;
}

// Resets the same state as LoadFromStream, for bytes given by pointer and length.
void THexEditor::LoadFromBuffer(const uint8_t* bytes, int64_t length) {
    FModel.LoadFromBuffer(bytes, length);
    FLastCaret = FModel.CaretByte();
    FLastSerial = FModel.ContentSerial();
    FReveal.reset();
    Relayout();
}

// Only repaints: the flag is not content, so no ContentChanged is emitted.
void THexEditor::SetModified(bool value) {
    FModel.SetModified(value);
    viewport()->update();
}

// Setting the start goes through AfterModelChange, so a change of caret is announced.
void THexEditor::SetSelStart(int64_t p) {
    FModel.SetSelStart(p);
    AfterModelChange();
}

// Unlike SetSelStart, this only repaints: the scroll bars and signals are left alone.
void THexEditor::SetSelEnd(int64_t p) {
    FModel.SetSelEnd(p);
    viewport()->update();
}

// Ignores empty data, a length that is not positive and a start outside the data. The end is
// clamped to the last byte, e.g. 10 bytes from 95 in 100 bytes select 95 to 99. A one-byte range
// sets only the start.
void THexEditor::SelectRange(int64_t first, int64_t length) {
    const int64_t n = FModel.DataSize();
    if (n <= 0 || length <= 0 || first < 0 || first >= n) return;
    const int64_t last = std::min(n - 1, first + length - 1);
    FModel.SetSelStart(first);
    if (last > first) FModel.SetSelEnd(last);
    FLastCaret = FModel.CaretByte(); // chosen by the program, not moved by the user
    // A view on a tab not shown has no size of its own yet, and a tab brought to the front may
    // be laid out more than once: the bytes are kept in view until the user moves or scrolls.
    // Hidden, it is centred on each layout: the first sizes may not be its last.
    FReveal = TReveal{first, last, !isVisible()};
    RevealPending();
    viewport()->update();
}

// Scrolls only when centring is asked or the rows from first to last are not all in view. A span
// that fits is centred, e.g. rows 50 to 52 with 20 visible rows give top 50 - (20 - 3) / 2 = 42,
// and a taller span starts at its first row. The scroll bars are updated before, to know the
// visible rows, and again after, to show the new top.
void THexEditor::Reveal(int64_t first, int64_t last, bool centre) {
    UpdateScrollBars();
    const int64_t perRow = FModel.BytesPerLine();
    const int64_t top = first / perRow, bottom = last / perRow;
    const int64_t visible = std::max<int64_t>(1, FModel.VisibleRows);
    if (centre || top < FModel.TopRow || bottom >= FModel.TopRow + visible)
        FModel.TopRow =
            bottom - top < visible ? std::max<int64_t>(0, top - (visible - (bottom - top + 1)) / 2) : top;
    UpdateScrollBars();
    viewport()->update();
}

void THexEditor::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // A tab brought to the front is laid out after it is shown; when its size does not change,
    // no resize comes.
    if (FReveal) QTimer::singleShot(0, this, &THexEditor::RevealPending);
}

// Acts only while visible, since a hidden view has no final size yet. The reveal stays pending for
// later resizes and the next show.
void THexEditor::RevealPending() {
    if (FReveal && isVisible()) Reveal(FReveal->First, FReveal->Last, FReveal->Centre);
}

// Maps a viewport point to a byte index, or to -1 above the view, past the last row, off the hex
// and character columns, or past the data's end. Hex columns start at 2 with two per byte, so
// column 7 is byte 2 of its row. The first character column is 2 * BytesPerLine + 3.
int64_t THexEditor::ByteAt(const QPoint& pos) const {
    if (pos.y() < 0) return -1;
    const auto [row, col] = CellAt(pos);
    if (row >= FModel.RowCount() || !(FModel.IsHexColumn(col) || FModel.IsCharColumn(col))) return -1;
    const int64_t inRow = FModel.IsHexColumn(col) ? (col - 2) / 2 : col - (2 * FModel.BytesPerLine() + 3);
    const int64_t byte = row * FModel.BytesPerLine() + inRow;
    return byte < FModel.DataSize() ? byte : -1;
}

// The byte's first hex column, using the same layout that ByteAt reads.
QRect THexEditor::ByteRect(int64_t byte) const {
    const int64_t perRow = FModel.BytesPerLine();
    return CellRect(byte / perRow, 2 + 2 * static_cast<int>(byte % perRow));
}

void THexEditor::SetMarker(int index, int64_t row) {
    FModel.SetMarker(index, row);
    viewport()->update();
}

// Should the model throw, updates are turned back on before the exception goes on, so the widget
// does not stay frozen.
void THexEditor::SetBytesPerLine(int value) {
    // Repaint once, after the whole new layout is in place.
    setUpdatesEnabled(false);
    try {
        FModel.SetBytesPerLine(value);
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    Relayout();
    setUpdatesEnabled(true);
}

void THexEditor::SetBytesPerColumn(int value) {
    FModel.SetBytesPerColumn(value);
    Relayout();
}

void THexEditor::SetOffsetDisplay(TOffsetDisplayStyle value) {
    FModel.SetOffsetDisplay(value);
    Relayout();
}

// Only a repaint follows: the column layout is left as it is.
void THexEditor::SetTranslation(TTranslationType value) {
    FModel.Translation = value;
    viewport()->update();
}

// Rectangle of a cell in viewport coordinates, shifted by the horizontal scroll and the top row,
// so rows above the top get a negative y. The column must index within FColumnX.
QRect THexEditor::CellRect(int64_t row, int column) const {
    const int x = FColumnX[static_cast<size_t>(column)] - horizontalScrollBar()->value();
    const int y = static_cast<int>(row - FModel.TopRow) * FRowHeight;
    return QRect(x, y, FColumnX[static_cast<size_t>(column) + 1] - FColumnX[static_cast<size_t>(column)],
                 FRowHeight);
}

// Paints from TopRow through one row past the last whole row that fits, so a partial row at the
// bottom is drawn too. Cells of zero width or wholly off the sides are skipped, and a cell's
// background is filled only where it differs from the view's. Column 1 is drawn centred in the
// smaller marker font; the rest are drawn left-aligned, one pixel lower, in the fixed font. The
// caret is drawn only while the widget has focus.
void THexEditor::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Rgb(FModel.Colors.Background));
    const int64_t first = FModel.TopRow;
    const int64_t last = std::min(FModel.RowCount() - 1, first + viewport()->height() / FRowHeight);
    for (int64_t row = first; row <= last; ++row) {
        for (int col = 0; col < FModel.ColumnCount(); ++col) {
            const QRect r = CellRect(row, col);
            if (r.width() == 0 || r.right() < 0 || r.left() > viewport()->width()) continue;
            const TCellColors colours = FModel.CellColors(row, col);
            const std::u32string text = FModel.CellText(row, col);
            if (colours.Background != FModel.Colors.Background) p.fillRect(r, Rgb(colours.Background));
            if (text.empty()) continue;
            p.setPen(Rgb(colours.Text));
            if (col == 1) {
                p.setFont(FMarkerFont);
                p.drawText(r, Qt::AlignCenter,
                           QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
            } else {
                p.setFont(FFont);
                p.drawText(r.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
            }
        }
    }
    if (hasFocus()) PaintCaret(p);
}

// The caret is XOR-drawn over its cell, one character wide, as a full block, a 2-pixel left line
// or a 2-pixel bottom line. The twin column gets an outline: one character wide when the caret is
// in the hex area, two otherwise, and dotted black when FocusFrame is set.
void THexEditor::PaintCaret(QPainter& p) {
    const int64_t row = FModel.CaretRow();
    // Allowing one row past VisibleRows matches the partial row that paintEvent draws.
    if (row < FModel.TopRow || row > FModel.TopRow + FModel.VisibleRows) return;
    QRect cell = CellRect(row, FModel.CaretColumn());
    cell.setWidth(FCharWidth);
    QRect caret = cell;
    switch (FModel.EffectiveCaretStyle()) {
    case csFull:
        break;
    case csLeftLine:
        caret.setWidth(2);
        break;
    case csBottomLine:
        caret = QRect(cell.left(), cell.bottom() - 2, cell.width(), 2);
        break;
    }
    // Inverted: on the background colour the caret shows in CursorFrame.
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with Background ^ CursorFrame turns background pixels into CursorFrame, since a ^ (a ^
    // b) = b.
    p.fillRect(caret, Rgb(FModel.Colors.Background ^ FModel.Colors.CursorFrame));
    p.restore();

    QRect twin = CellRect(row, FModel.TwinColumn());
    twin.setWidth(FModel.CaretArea() == aHex ? FCharWidth : 2 * FCharWidth);
    p.save();
    if (FModel.FocusFrame) {
        QPen pen(Qt::black);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
    } else {
        p.setPen(Rgb(FModel.Colors.CursorFrame));
    }
    p.setBrush(Qt::NoBrush);
    p.drawRect(twin.adjusted(0, 0, -1, -1));
    p.restore();
}

// A new width may change how many bytes fit, which needs a full relayout. The scroll bars follow
// the new height, and a pending reveal is applied at the new size.
void THexEditor::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (FFitLines && FitLines()) Relayout();
    UpdateScrollBars();
    RevealPending();
}

// Runs for every scroll bar move. During UpdateScrollBars' own changes, FSyncingScroll leaves
// TopRow and the pending reveal untouched.
void THexEditor::scrollContentsBy(int, int) {
    if (!FSyncingScroll) {
        FModel.TopRow = verticalScrollBar()->value();
        FReveal.reset(); // scrolled by the user
    }
    viewport()->update();
}

// Returning false keeps Tab and Backtab from moving focus, so they reach keyPressEvent.
bool THexEditor::focusNextPrevChild(bool) {
    return false;
} // Tab switches areas

// Control characters below 0x20 are dropped unless they come from an Alt code, and DEL (0x7F) is
// always dropped.
void THexEditor::TypeText(const QString& text, bool altKeypad) {
    for (const uint ch : text.toUcs4()) {
        if (ch < 0x20 && !altKeypad) continue;
        if (ch == 0x7F) continue;
        FModel.TypeChar(static_cast<char32_t>(ch), altKeypad);
    }
}

// Undo and redo are handled first, then keypad digits are gathered into an Alt code, then the
// model gets the key. A key the model does not use is passed on by signal and callback, and is
// typed as text when neither Ctrl nor Alt is held.
void THexEditor::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const TShiftState shift{(mods & Qt::ShiftModifier) != 0, (mods & Qt::ControlModifier) != 0,
                            (mods & Qt::AltModifier) != 0};
    const TKeyMap mapped = MapKey(e);
    if ((IsUndo(e) || IsRedo(e)) && !FModel.ReadOnlyView) {
        IsUndo(e) ? Undo() : Redo();
        return;
    }

    // Alt held with keypad digits composes a character code, as on the system it came from:
    // a leading 0 names a display (Windows-1251) code, otherwise a DOS code.
    if ((mods & Qt::KeypadModifier) && shift.Alt && mapped.Key == TKey::Digit) {
        if (FAltCode < 0) {
            FAltCode = 0;
            FAltCodeAnsi = mapped.Digit == 0;
        }
        // Only the last five digits are kept, e.g. 123456 becomes 23456.
        FAltCode = (FAltCode * 10 + mapped.Digit) % 100000;
    }

    const bool consumed = FModel.KeyDown(mapped.Key, shift, mapped.Digit);
    if (!consumed) {
        emit KeyPassed(e->key(), static_cast<int>(mods));
        if (OnKeyDown) OnKeyDown(e);
        const bool typing =
            mapped.Key == TKey::Other || mapped.Key == TKey::LetterT || mapped.Key == TKey::Digit;
        if (typing && !shift.Ctrl && !shift.Alt) {
            TypeText(e->text(), false);
            const bool printable = !e->text().isEmpty() && e->text().at(0).isPrint();
            // Printable text typed into a read-only view is reported through ReadOnlyTyped.
            if (FModel.ReadOnlyView && printable) emit ReadOnlyTyped();
        }
    }
    AfterModelChange();
}

// Releasing Alt ends an Alt code: its value mod 256 is mapped through the display or DOS code
// page, e.g. 0321 gives 65 in the display page. A zero result is typed only when the code itself
// was 0.
void THexEditor::keyReleaseEvent(QKeyEvent* e) {
    const TKeyMap mapped = MapKey(e);
    FModel.KeyUp(mapped.Key);
    if (mapped.Key == TKey::Alt && FAltCode >= 0) {
        const auto code = static_cast<uint8_t>(FAltCode % 256);
        const char32_t ch = FAltCodeAnsi ? AnsiToUnicode(code) : DosToUnicode(code);
        FAltCode = -1;
        if (ch != 0 || code == 0) FModel.TypeChar(ch, true);
        AfterModelChange();
    }
}

// The row comes from y, with negative y counting as the top row, and rows past the data are not
// clamped. The column is the first whose right edge lies past x, and points past the last edge
// fall in the last column.
std::pair<int64_t, int> THexEditor::CellAt(const QPoint& pos) const {
    const int64_t row = FModel.TopRow + std::max(0, pos.y()) / FRowHeight;
    const int x = pos.x() + horizontalScrollBar()->value();
    int col = FModel.ColumnCount() - 1;
    for (int c = 0; c < FModel.ColumnCount(); ++c) {
        if (x < FColumnX[static_cast<size_t>(c) + 1]) {
            col = c;
            break;
        }
    }
    return {row, col};
}

void THexEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const auto [row, col] = CellAt(e->position().toPoint());
    FModel.MouseDown(row, col, false);
    AfterModelChange();
}

void THexEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const auto [row, col] = CellAt(e->position().toPoint());
    FModel.MouseDown(row, col, true);
    AfterModelChange();
}

// The hovered byte is announced on every move, with or without a button. Only a drag with the left
// button passes the cell to the model.
void THexEditor::mouseMoveEvent(QMouseEvent* e) {
    const int64_t hovered = ByteAt(e->position().toPoint());
    if (hovered != FHovered) {
        FHovered = hovered;
        emit ByteHovered(hovered);
    }
    if (!(e->buttons() & Qt::LeftButton)) return;
    const auto [row, col] = CellAt(e->position().toPoint());
    FModel.MouseMove(row, col);
    AfterModelChange();
}

void THexEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) FModel.MouseUp();
}

void THexEditor::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void THexEditor::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    FModel.FocusLost();
    // Losing focus drops a half-typed Alt code.
    FAltCode = -1;
    viewport()->update();
}

// The viewport's own leave: the mouse may go onto a scroll bar without leaving the view.
bool THexEditor::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Leave && FHovered != -1) {
        FHovered = -1;
        emit ByteHovered(-1);
    }
    return QAbstractScrollArea::viewportEvent(e);
}

// The menu learns which editor it was opened over through the hexTarget property. With no menu
// set, nothing shows.
void THexEditor::contextMenuEvent(QContextMenuEvent* e) {
    if (!FPopup) return;
    FPopup->setProperty("hexTarget", QVariant::fromValue(static_cast<QObject*>(this)));
    FPopup->exec(e->globalPos());
}

} // namespace morvane::hexview
