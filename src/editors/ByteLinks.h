#pragma once
// Ties what an editor window shows of a page to the page's bytes, both ways: picking a box, a list
// line or a grid row selects its bytes in the page's hex view and scrolls to them; moving the
// caret there picks the box, line or row that holds the byte; the byte under the mouse is named in
// the status bar. The spans come from the page's own layout tables, through its decoded view.

#include "pages/PageView.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QListWidget;
class QTableWidget;
class QWidget;

namespace morvane::hexview {
class THexEditor;
}
namespace morvane::ui {
class TGridView;
}

namespace morvane::editors {

// One thing the window shows: its name, its value and the bytes it came from.
struct TLinkItem {
    QString Name;
    QString Value;
    TSpan Span;
    TSpan Extra; // a second run of bytes, such as a slot's flags kept apart from its page number
    bool Holds(int64_t byte) const { return Span.Contains(byte) || Extra.Contains(byte); }
    bool Linked() const { return !Span.Empty(); }
};
TLinkItem LinkItem(const TFieldRow& field);
// Row r of a decoded grid, named by the grid and its first cell, its value the second cell.
TLinkItem LinkItem(const TDecodedGrid& grid, size_t row, int column = -1);

class TByteLinks : public QObject {
    Q_OBJECT
  public:
    // hint shows a line in the status bar.
    TByteLinks(hexview::THexEditor* view, std::function<void(const QString&)> hint, QObject* parent);
    ~TByteLinks() override;

    // A value shown in one widget (a box, a check box, a label, a view): picked by a click or
    // the focus; marked, when the caret picks it, by its label's background.
    void AddWidget(QWidget* widget, TLinkItem item);
    // What a widget added shows now (the details of the entry or record picked).
    void SetWidgetItem(QWidget* widget, TLinkItem item);
    // A list whose line i shows item(i). follow(i) shows what line i stands for when the caret
    // picks the line, as choosing it would, but without messages.
    void AddList(QListWidget* list, std::function<TLinkItem(int)> item, std::function<void(int)> follow = {});
    // A grid whose row r shows item(r); rowAt gives the row of a byte at once (grids of a row
    // per bit), or -1.
    void AddGrid(ui::TGridView* grid, std::function<TLinkItem(int)> item,
                 std::function<int64_t(int64_t)> rowAt = {});
    void AddTable(QTableWidget* table, std::function<TLinkItem(int)> item);
    // Bytes named for the mouse only, with nothing in the window to pick.
    void AddName(TLinkItem item);

    // The innermost item holding the byte, as the status bar names it; empty for none.
    QString Describe(int64_t byte) const;
    // The widget the caret picked last, nullptr for none.
    QWidget* Marked() const { return FMarked; }
    // The item a widget shows.
    TLinkItem WidgetItem(QWidget* widget) const;
    // Everything linked, for a window's checks: each widget's item, each list's, grid's and
    // table's items by line.
    struct TSourceInfo {
        QWidget* Widget; // the box, list, grid or table; nullptr for names only
        int Count;       // its lines; 1 for a box
        std::function<TLinkItem(int)> Item;
    };
    std::vector<TSourceInfo> Sources() const;

    // The caret is on this byte: pick what holds it.
    void CaretAt(int64_t byte);
    // The user picked this item: select its bytes.
    void Picked(const TLinkItem& item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct TSource;
    struct TFound {
        int64_t Length = -1;
        QString Text;
    };
    void Mark(QWidget* widget);
    static QWidget* MarkerOf(QWidget* widget);
    static QString Text(const TLinkItem& item, int64_t byte);

    QPointer<hexview::THexEditor> FView;
    std::function<void(const QString&)> FHint;
    std::vector<std::unique_ptr<TSource>> FSources;
    std::map<QWidget*, TLinkItem> FWidgets;
    std::vector<TLinkItem> FNames;
    QPointer<QWidget> FMarked;
    QPointer<QWidget> FMarker; // the label painted for FMarked
    QPalette FMarkerPalette;
    bool FMarkerFilled = false;
    bool FSyncing = false; // selections made here do not come back as picks
};

} // namespace morvane::editors
