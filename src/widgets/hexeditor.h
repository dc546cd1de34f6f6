#pragma once
// The hex view widget every editor embeds: paints the rows of its THexModel and turns key
// and mouse events into model commands. Keys the model does not consume go to the owner.

#include "hexview/HexModel.h"

#include <QAbstractScrollArea>
#include <QFont>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace morvane::hexview {

class THexEditor : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit THexEditor(QWidget* parent = nullptr);

    THexModel& Model() { return FModel; }
    const THexModel& Model() const { return FModel; }

    void LoadFromStream(TMemoryStream& stream);
    bool SaveToStream(TMemoryStream& stream);
    void LoadFromBuffer(const uint8_t* bytes, int64_t length);
    bool Modified() const { return FModel.Modified(); }
    void SetModified(bool value);
    int64_t SelStart() const { return FModel.SelStart(); }
    void SetSelStart(int64_t p);
    void SetSelEnd(int64_t p);
    // Selects the bytes [first, first + length), the caret on the first, and scrolls them into
    // view: whole when they fit, else from their start. Bytes past the end are left out.
    void SelectRange(int64_t first, int64_t length);
    // The byte whose digit or character lies under a point of the viewport; -1 for none.
    int64_t ByteAt(const QPoint& pos) const;
    // The cell of a byte's high digit, in viewport coordinates.
    QRect ByteRect(int64_t byte) const;
    void SetMarker(int index, int64_t row);

    int BytesPerLine() const { return FModel.BytesPerLine(); }
    void SetBytesPerLine(int value);
    int BytesPerColumn() const { return FModel.BytesPerColumn(); }
    void SetBytesPerColumn(int value);
    TOffsetDisplayStyle OffsetDisplay() const { return FModel.OffsetDisplay(); }
    void SetOffsetDisplay(TOffsetDisplayStyle value);
    TTranslationType Translation() const { return FModel.Translation; }
    void SetTranslation(TTranslationType value);
    bool ReadOnlyView() const { return FModel.ReadOnlyView; }
    void SetReadOnlyView(bool value) { FModel.ReadOnlyView = value; }
    TColors& Colors() { return FModel.Colors; }
    // Any display property changed through Model(): lay out and repaint.
    void Relayout();

    // Wide enough for a whole line of offset, digits and characters.
    QSize sizeHint() const override;
    // For the smaller views of a record, blob or key: as many bytes a line as the view's width
    // shows, never more than its profile asks, so that it never scrolls sideways.
    void SetFitLines(bool fit);

    void SetFontPointSize(int points);
    const QFont& ViewFont() const { return FFont; }
    int CharWidth() const { return FCharWidth; }
    int RowHeight() const { return FRowHeight; }

    // The menu a right click opens; the main window assigns its hex menu to every view.
    void SetPopupMenu(QMenu* menu) { FPopup = menu; }
    QMenu* PopupMenu() const { return FPopup; }

    // The model's undo and redo, as Ctrl+Z and Ctrl+Shift+Z or Ctrl+Y run them.
    bool Undo();
    bool Redo();
    // Replaces bytes as one undoable step; false for a read-only view or bytes past the end.
    bool WriteBytes(int64_t offset, const std::vector<uint8_t>& bytes);

    // Called for every key the view does not consume.
    std::function<void(QKeyEvent*)> OnKeyDown;

  signals:
    void KeyPassed(int key, int modifiers);
    // The caret went to another byte, by a key, the mouse or SetSelStart.
    void CaretMoved(qint64 byte);
    // The mouse is over this byte now; -1 when it is over no byte or left the view.
    void ByteHovered(qint64 byte);
    // The bytes changed: typed, removed, undone, redone or written; loading new content is no change.
    void ContentChanged();
    // Something was typed into a view that only shows its bytes.
    void ReadOnlyTyped();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void UpdateScrollBars();
    // The bytes a line that fit the width, when the view fits its lines; true when that changed.
    bool FitLines();
    int LineWidth() const;
    // Scrolls bytes first..last into view, when they are not or centre asks: whole and centred
    // when they fit, else from the first.
    void Reveal(int64_t first, int64_t last, bool centre);
    // Scrolls to the bytes SelectRange chose, while the user has not moved or scrolled since.
    void RevealPending();
    void AfterModelChange();
    std::pair<int64_t, int> CellAt(const QPoint& pos) const;
    QRect CellRect(int64_t row, int column) const;
    void PaintCaret(QPainter& p);
    void TypeText(const QString& text, bool altKeypad);

    THexModel FModel;
    QFont FFont;
    QFont FMarkerFont;
    int FCharWidth = 8;
    int FRowHeight = 16;
    std::vector<int> FColumnX; // left edge of each column, plus the total width at the end
    QMenu* FPopup = nullptr;
    bool FFitLines = false;
    int FWantedPerLine = 0; // the profile's bytes a line, which fitting never passes
    int FFittedPerLine = 0; // what fitting chose last
    int FWantedWidth = 0;   // a whole line of the profile's bytes, in pixels
    bool FSyncingScroll = false;
    int64_t FLastCaret = 0; // the caret as last announced
    uint64_t FLastSerial = 0; // the content as last announced
    int64_t FHovered = -1;  // the byte under the mouse as last announced
    struct TReveal {
        int64_t First, Last;
        bool Centre;
    };
    std::optional<TReveal> FReveal; // SelectRange's bytes, kept in view
    // A character code typed on the keypad while Alt is held, delivered when Alt is released.
    int FAltCode = -1;
    bool FAltCodeAnsi = false;
};

} // namespace morvane::hexview
