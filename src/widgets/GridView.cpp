/*
 * Shows a virtual table whose model keeps only column descriptions and a row count, and asks the
 * owner's CellText and CellStyle callbacks for each cell as it is painted. TGridView owns the
 * model and turns its column settings into header widths: fixed or interactive sections, with min
 * and max widths enforced after every drag. Column shares and the filling last column are
 * recomputed by ApplyShares on each setter call, show and resize. Double clicks and Enter on the
 * current row come out as row signals, and header clicks are forwarded as HeaderClicked.
 */
#include "widgets/GridView.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace morvane::ui {

int TGridModel::columnCount(const QModelIndex& parent) const {
    // A valid parent means a child level, which this flat table does not have.
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    // Rows at or past FRows are refused here, because the callbacks are only valid for the owner's
    // current count.
    if (!index.isValid() || index.row() >= FRows) return {};
    switch (role) {
    case Qt::DisplayRole:
        // With no CellText callback set, every cell is blank rather than empty of data.
        return CellText ? CellText(index.column(), index.row()) : QString();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(FColumns[static_cast<size_t>(index.column())].Alignment);
    case Qt::ToolTipRole:
        // The tool tip repeats the display text, and only in columns flagged ToolTip.
        if (CellText && FColumns[static_cast<size_t>(index.column())].ToolTip)
            return CellText(index.column(), index.row());
        return {};
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
        if (CellStyle) {
            // A std::nullopt style returns an empty variant, so the view paints that cell in its
            // palette's colours.
            if (const auto style = CellStyle(index.column(), index.row()))
                return role == Qt::BackgroundRole ? style->Background : style->Text;
        }
        return {};
    default:
        return {};
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // There is no vertical header text, and sections outside the columns give nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return FColumns[static_cast<size_t>(section)].Header;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(FColumns[static_cast<size_t>(section)].Alignment);
    return {};
}

void TGridModel::SetColumns(std::vector<TGridColumn> columns) {
    // A reset, not a column insert or remove, because the whole column set may differ; views drop
    // their indices and fetch all headers again.
    beginResetModel();
    FColumns = std::move(columns);
    endResetModel();
}

void TGridModel::SetRowCount(int rows) {
    // Skipping an unchanged count keeps the view's current row and selection, which a reset would
    // clear.
    if (rows == FRows) return;
    beginResetModel();
    // A negative count is stored as 0.
    FRows = std::max(0, rows);
    endResetModel();
}

void TGridModel::Invalidate() {
    // With no rows or no columns, index(-1, …) would be invalid, so nothing is emitted.
    if (FRows > 0 && !FColumns.empty())
        emit dataChanged(index(0, 0), index(FRows - 1, static_cast<int>(FColumns.size()) - 1));
}

TGridView::TGridView(QWidget* parent) : QTableView(parent), FModel(new TGridModel(this)) {
    setModel(FModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Uniform rows: the view never measures row contents, however many rows there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height: the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TGridView::HeaderClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TGridView::ClampWidth);
    // The model index is reduced to its row, since the owner addresses rows only.
    connect(this, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { emit RowDoubleClicked(i.row()); });
}

void TGridView::SetColumns(std::vector<TGridColumn> columns) {
    // The model is reset first, so the header has one section per new column before modes and
    // widths are set.
    FModel->SetColumns(std::move(columns));
    const auto& cols = FModel->Columns();
    for (int c = 0; c < static_cast<int>(cols.size()); ++c) {
        const TGridColumn& col = cols[static_cast<size_t>(c)];
        horizontalHeader()->setSectionResizeMode(c, col.FixedSize ? QHeaderView::Fixed
                                                                  : QHeaderView::Interactive);
        setColumnWidth(c, col.Width);
    }
}

// Runs on every sectionResized. Its own setColumnWidth fires the signal again with a value already
// inside the bounds, which ends the loop. Example: MinWidth 40, MaxWidth 200, a drag to 250 gives
// 200; the second call sees 200 and changes nothing. When MinWidth exceeds MaxWidth, the MaxWidth
// step wins.
void TGridView::ClampWidth(int column, int, int newSize) {
    const auto& cols = FModel->Columns();
    if (column < 0 || column >= static_cast<int>(cols.size())) return;
    const TGridColumn& col = cols[static_cast<size_t>(column)];
    int clamped = std::max(newSize, col.MinWidth);
    if (col.MaxWidth > 0) clamped = std::min(clamped, col.MaxWidth);
    if (clamped != newSize) setColumnWidth(column, clamped);
}

void TGridView::SetColumnShares(std::vector<int> shares) {
    FShares = std::move(shares);
    ApplyShares();
}

// The last visible column gets the viewport width minus the widths of the visible columns before
// it, never below 0. Example: viewport 500 and visible widths 100 and 150 give the last column
// 250. Shares are applied after that and win for any column they cover.
void TGridView::ApplyShares() {
    if (FLastFills) {
        int last = -1, others = 0;
        for (int c = 0; c < FModel->columnCount(); ++c) {
            if (isColumnHidden(c)) continue;
            if (last >= 0) others += columnWidth(last);
            last = c;
        }
        if (last >= 0) setColumnWidth(last, std::max(0, viewport()->width() - others));
    }
    int total = 0;
    for (int s : FShares)
        total += s;
    // No shares, or shares summing to zero or less, leave the widths as they are.
    if (total <= 0) return;
    const int width = viewport()->width();
    int used = 0, share = 0;
    // Widths come from cumulative right edges, so rounding never loses pixels. Example: width 100
    // and shares {2, 1}: the first right edge is 66, giving width 66; the next is 100, giving
    // width 34. Columns are counted by index, hidden or not.
    for (int c = 0; c < static_cast<int>(FShares.size()) && c < FModel->columnCount(); ++c) {
        share += FShares[static_cast<size_t>(c)];
        const int right = width * share / total;
        setColumnWidth(c, right - used);
        used = right;
    }
}

void TGridView::SetLastColumnFills(bool fills) {
    FLastFills = fills;
    ApplyShares();
}

void TGridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    ApplyShares();
}

// At construction the viewport width is not yet final, so the widths are applied again when the
// grid is first shown.
void TGridView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    ApplyShares();
}

void TGridView::keyPressEvent(QKeyEvent* event) {
    // With no current row, Enter falls through to the table's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && FocusedRow() >= 0) {
        emit RowEntered(FocusedRow());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TGridView::SetRowCount(int rows) {
    FModel->SetRowCount(rows);
}

void TGridView::Invalidate() {
    // Only the viewport is repainted, which makes the view fetch each visible cell again through
    // data(); the model's dataChanged is not emitted.
    viewport()->update();
}

int TGridView::FocusedRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void TGridView::SetFocusedRow(int row) {
    // Out-of-range rows are ignored. Making column 0 current selects the whole row, because of
    // SelectRows.
    if (row < 0 || row >= RowCount()) return;
    setCurrentIndex(FModel->index(row, 0));
}

QString TGridView::CellText(int column, int row) const {
    // This goes through the model, so it returns an empty string past the row count or when no
    // callback is set.
    return FModel->data(FModel->index(row, column), Qt::DisplayRole).toString();
}

} // namespace morvane::ui
