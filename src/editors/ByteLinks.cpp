/*
 * Links the boxes, lists, grids and tables of an editor window to byte spans of a page shown in a
 * hex editor. Each linked thing is a TLinkItem with one or two spans, and every lookup picks the
 * innermost item, the one with the shortest run holding the byte. Picks select the item's bytes in
 * the view through Picked. Caret moves come back through CaretAt, which selects source lines and
 * paints the label of the innermost widget. Hovering names the byte through Describe. FSyncing
 * stays set while one side updates the other, so those updates are not taken as new picks.
 */
#include "editors/ByteLinks.h"

#include "widgets/hexeditor.h"
#include "widgets/GridView.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

namespace morvane::editors {

TLinkItem LinkItem(const TFieldRow& field) {
    return {QString::fromStdString(field.Name), QString::fromStdString(field.Value), field.Span, field.Extra};
}

// Example: grid "Slots" has columns Slot, Offset and Length, and row 3 holds cells 3, 120 and 40.
// Column 2 gives name "Slots, Slot 3, Length", value "40" and that cell's span. Column -1 gives
// "Slots, Slot 3", value "120" from column 1, and the whole row's span. A row past the end gives
// an empty item.
TLinkItem LinkItem(const TDecodedGrid& grid, size_t row, int column) {
    if (row >= grid.Rows.size()) return {};
    const auto& cells = grid.Rows[row];
    const QString first = cells.empty() ? QString() : QString::fromStdString(cells[0]);
    QString name = QString::fromStdString(grid.Name);
    if (!grid.Columns.empty()) name += ", " + QString::fromStdString(grid.Columns[0]) + ' ' + first;
    const size_t valueColumn = column >= 0 ? static_cast<size_t>(column) : 1;
    if (column >= 0 && valueColumn < grid.Columns.size())
        name += ", " + QString::fromStdString(grid.Columns[valueColumn]);
    const QString value = valueColumn < cells.size() ? QString::fromStdString(cells[valueColumn]) : QString();
    return {name, value, column >= 0 ? grid.CellSpan(row, column) : grid.Spans[row], {}};
}

// A list, grid or table of linked lines.
struct TByteLinks::TSource {
    QWidget* Widget = nullptr;
    std::function<int()> Count;
    std::function<TLinkItem(int)> Item;
    std::function<int64_t(int64_t)> RowAt; // optional: the line of a byte at once
    std::function<void(int)> Select;       // shows line i as the current one, quietly
    std::function<void(int)> Follow;       // shows what line i stands for

    // The line whose bytes hold the byte most closely; -1 for none.
    int LineAt(int64_t byte, int64_t* length = nullptr) const {
        int best = -1;
        int64_t bestLength = 0;
        auto consider = [&](int line) {
            const TLinkItem item = Item(line);
            if (!item.Holds(byte)) return;
            const int64_t l = item.Span.Contains(byte) ? item.Span.Length : item.Extra.Length;
            if (best < 0 || l < bestLength) best = line, bestLength = l;
        };
        // With RowAt, only the one row it names is tested instead of every line.
        if (RowAt) {
            const int64_t line = RowAt(byte);
            if (line >= 0 && line < Count()) consider(static_cast<int>(line));
        } else {
            for (int line = 0, n = Count(); line < n; ++line)
                consider(line);
        }
        if (length) *length = bestLength;
        return best;
    }
};

TByteLinks::TByteLinks(hexview::THexEditor* view, std::function<void(const QString&)> hint, QObject* parent)
    : QObject(parent), FView(view), FHint(std::move(hint)) {
    if (!view) return;
    connect(view, &hexview::THexEditor::CaretMoved, this, [this](qint64 byte) {
        // Caret moves caused by Picked's own selection arrive while FSyncing is set and are
        // dropped.
        if (FSyncing) return;
        CaretAt(byte);
        if (FHint) FHint(Describe(byte));
    });
    connect(view, &hexview::THexEditor::ByteHovered, this, [this](qint64 byte) {
        if (FHint) FHint(byte < 0 ? QString() : Describe(byte));
    });
}

TByteLinks::~TByteLinks() = default;

void TByteLinks::AddWidget(QWidget* widget, TLinkItem item) {
    if (!widget) return;
    // The filter and the destroyed hook are added once per widget, so adding the widget again only
    // replaces its item. Erasing the entry on destroy keeps later lookups from touching a deleted
    // widget.
    if (!FWidgets.count(widget)) {
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this, widget] { FWidgets.erase(widget); });
    }
    FWidgets[widget] = std::move(item);
}

void TByteLinks::SetWidgetItem(QWidget* widget, TLinkItem item) {
    AddWidget(widget, std::move(item));
}

TLinkItem TByteLinks::WidgetItem(QWidget* widget) const {
    const auto it = FWidgets.find(widget);
    return it == FWidgets.end() ? TLinkItem{} : it->second;
}

void TByteLinks::AddList(QListWidget* list, std::function<TLinkItem(int)> item,
                         std::function<void(int)> follow) {
    auto source = std::make_unique<TSource>();
    source->Widget = list;
    source->Count = [list] { return list->count(); };
    source->Item = item;
    source->Follow = std::move(follow);
    source->Select = [list](int line) {
        // Signals are blocked so that moving the current row from the caret does not come back as
        // a pick.
        const QSignalBlocker quiet(list);
        list->setCurrentRow(line);
        list->scrollToItem(list->item(line));
    };
    auto pick = [this, list, item](int line) {
        if (!FSyncing && line >= 0 && line < list->count()) Picked(item(line));
    };
    connect(list, &QListWidget::currentRowChanged, this, pick);
    // Clicks are handled too, because clicking the line that is already current emits no
    // currentRowChanged but should still select its bytes again.
    connect(list, &QListWidget::itemClicked, this, [list, pick](QListWidgetItem* i) { pick(list->row(i)); });
    FSources.push_back(std::move(source));
}

void TByteLinks::AddGrid(ui::TGridView* grid, std::function<TLinkItem(int)> item,
                         std::function<int64_t(int64_t)> rowAt) {
    auto source = std::make_unique<TSource>();
    source->Widget = grid;
    source->Count = [grid] { return grid->RowCount(); };
    source->Item = item;
    source->RowAt = std::move(rowAt);
    source->Select = [grid](int row) {
        // Only the selection model is blocked, since currentRowChanged comes from it, and
        // selecting in code does not emit clicked.
        const QSignalBlocker quiet(grid->selectionModel());
        grid->SetFocusedRow(row);
        grid->selectRow(row);
        grid->scrollTo(grid->model()->index(row, 0));
        grid->viewport()->update();
    };
    auto pick = [this, grid, item](int row) {
        if (!FSyncing && row >= 0 && row < grid->RowCount()) Picked(item(row));
    };
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [pick](const QModelIndex& current) { pick(current.row()); });
    connect(grid, &QAbstractItemView::clicked, this, [pick](const QModelIndex& i) { pick(i.row()); });
    FSources.push_back(std::move(source));
}

void TByteLinks::AddTable(QTableWidget* table, std::function<TLinkItem(int)> item) {
    auto source = std::make_unique<TSource>();
    source->Widget = table;
    source->Count = [table] { return table->rowCount(); };
    source->Item = item;
    source->Select = [table](int row) {
        // Both the table and its selection model are blocked, since currentCellChanged comes from
        // the table itself.
        const QSignalBlocker quiet(table);
        const QSignalBlocker quietSelection(table->selectionModel());
        table->setCurrentCell(row, 0);
        table->selectRow(row);
        table->viewport()->update();
    };
    auto pick = [this, table, item](int row) {
        if (!FSyncing && row >= 0 && row < table->rowCount()) Picked(item(row));
    };
    connect(table, &QTableWidget::currentCellChanged, this, [pick](int row, int) { pick(row); });
    connect(table, &QTableWidget::cellClicked, this, [pick](int row, int) { pick(row); });
    FSources.push_back(std::move(source));
}

void TByteLinks::AddName(TLinkItem item) {
    FNames.push_back(std::move(item));
}

std::vector<TByteLinks::TSourceInfo> TByteLinks::Sources() const {
    std::vector<TSourceInfo> out;
    for (const auto& [widget, item] : FWidgets) {
        const TLinkItem copy = item;
        // Widgets come first, then lists, grids and tables, then names, with each widget and name
        // counted as one line. A widget's item is copied, so a later SetWidgetItem does not change
        // the info returned here.
        out.push_back({widget, 1, [copy](int) { return copy; }});
    }
    for (const auto& s : FSources)
        out.push_back({s->Widget, s->Count(), s->Item});
    for (const TLinkItem& name : FNames) {
        const TLinkItem copy = name;
        out.push_back({nullptr, 1, [copy](int) { return copy; }});
    }
    return out;
}

QString TByteLinks::Text(const TLinkItem& item, int64_t byte) {
    QString text =
        QString("Byte %1 (0x%2): %3").arg(byte).arg(QString::number(byte, 16).toUpper()).arg(item.Name);
    if (!item.Value.isEmpty()) text += " = " + item.Value;
    const TSpan& run = item.Span.Contains(byte) ? item.Span : item.Extra;
    text += run.Length == 1 ? QString(", byte %1").arg(run.Offset)
                            : QString(", bytes %1-%2").arg(run.Offset).arg(run.Offset + run.Length - 1);
    return text;
}

QString TByteLinks::Describe(int64_t byte) const {
    const TLinkItem* best = nullptr;
    // found holds a copy because source items are built on demand and would not outlive the lambda
    // call.
    TLinkItem found;
    int64_t bestLength = 0;
    auto consider = [&](const TLinkItem& item) {
        if (!item.Holds(byte)) return;
        const int64_t l = item.Span.Contains(byte) ? item.Span.Length : item.Extra.Length;
        if (!best || l < bestLength) {
            found = item;
            best = &found;
            bestLength = l;
        }
    };
    // Hidden widgets are skipped. Ties keep the first item considered, in the order widgets,
    // lists, names.
    for (const auto& [widget, item] : FWidgets)
        if (!widget->isHidden()) consider(item);
    for (const auto& s : FSources) {
        const int line = s->LineAt(byte);
        if (line >= 0) consider(s->Item(line));
    }
    for (const TLinkItem& name : FNames)
        consider(name);
    return best ? Text(found, byte) : QString();
}

void TByteLinks::Picked(const TLinkItem& item) {
    // An item whose main span is empty selects nothing.
    if (!item.Linked() || !FView) return;
    // FSyncing keeps the caret move made by SelectRange from being read back as a caret pick.
    FSyncing = true;
    FView->SelectRange(item.Span.Offset, item.Span.Length);
    FSyncing = false;
    if (FHint) FHint(Text(item, item.Span.Offset));
}

void TByteLinks::CaretAt(int64_t byte) {
    // FSyncing stays set through the whole pass, so the selections and follows below are not taken
    // as picks.
    FSyncing = true;
    // Lists first: a line that follows may change what the boxes show and where they lie.
    for (const auto& s : FSources) {
        const int line = s->LineAt(byte);
        if (line < 0) continue;
        s->Select(line);
        if (s->Follow) s->Follow(line);
    }
    QWidget* marked = nullptr;
    int64_t length = 0;
    for (const auto& [widget, item] : FWidgets) {
        // The innermost visible widget holding the byte is marked. With none, Mark(nullptr) clears
        // the old mark.
        if (!item.Holds(byte) || widget->isHidden()) continue;
        const int64_t l = item.Span.Contains(byte) ? item.Span.Length : item.Extra.Length;
        if (!marked || l < length) marked = widget, length = l;
    }
    Mark(marked);
    FSyncing = false;
}

// The field's label in its form, or a label naming it as its buddy; else the widget itself.
QWidget* TByteLinks::MarkerOf(QWidget* widget) {
    // Search order: any form layout under the parent, then the parent's own form layout, then a
    // direct child label whose buddy is the widget.
    QWidget* parent = widget->parentWidget();
    if (!parent) return widget;
    for (QFormLayout* form : parent->findChildren<QFormLayout*>())
        if (QWidget* label = form->labelForField(widget)) return label;
    if (auto* form = qobject_cast<QFormLayout*>(parent->layout()))
        if (QWidget* label = form->labelForField(widget)) return label;
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == widget) return label;
    return widget;
}

void TByteLinks::Mark(QWidget* widget) {
    // The previous marker gets back its saved palette and fill before the new one is saved and
    // painted, so each label's own colours return when the mark moves on. A marker already
    // destroyed is null through QPointer and is skipped.
    if (FMarked == widget) return;
    if (FMarker) {
        FMarker->setPalette(FMarkerPalette);
        FMarker->setAutoFillBackground(FMarkerFilled);
    }
    FMarked = widget;
    FMarker = widget ? MarkerOf(widget) : nullptr;
    if (!FMarker) return;
    FMarkerPalette = FMarker->palette();
    FMarkerFilled = FMarker->autoFillBackground();
    QPalette marked = FMarkerPalette;
    marked.setColor(QPalette::Window, QColor(255, 226, 120));
    FMarker->setPalette(marked);
    FMarker->setAutoFillBackground(true);
}

bool TByteLinks::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // A focus change or mouse press on a linked widget selects its bytes, and the event still goes
    // on to the widget.
    if (type == QEvent::FocusIn || type == QEvent::MouseButtonPress) {
        const auto it = FWidgets.find(qobject_cast<QWidget*>(watched));
        if (it != FWidgets.end() && !FSyncing) Picked(it->second);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace morvane::editors
