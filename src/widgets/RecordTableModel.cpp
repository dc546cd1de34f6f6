/*
 * Presents a TRecordTable to Qt item views as a flat table, read on demand. Row and column counts
 * come straight from the table, and data() builds each cell's text, colour, font, alignment and
 * tool tip from the cell's value and kind. The header shows column names across and row numbers
 * down. The table is held by pointer, so SetTable must be called again whenever it is replaced.
 * With no table set, every count is zero and every query is empty.
 */
#include "widgets/RecordTableModel.h"

#include "records/uStencil.h"

#include <QColor>
#include <QFont>

#include <algorithm>

namespace morvane::ui {

// The reset around the swap makes attached views drop what they cached of the old table. A null
// pointer empties the model.
void TRecordTableModel::SetTable(const TRecordTable* table) {
    beginResetModel();
    FTable = table;
    endResetModel();
}

int TRecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !FTable ? 0 : static_cast<int>(FTable->RowCount());
}

int TRecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !FTable ? 0 : static_cast<int>(FTable->ColumnCount());
}

QVariant TRecordTableModel::data(const QModelIndex& index, int role) const {
    if (!FTable || !index.isValid()) return {};
    const auto row = static_cast<size_t>(index.row());
    const auto column = static_cast<size_t>(index.column());
    const TValueKind kind = FTable->Kind(row, column);
    switch (role) {
    case Qt::DisplayRole: {
        // A NULL is shown apart from an empty text, which shows nothing.
        if (kind == TValueKind::Null) return QStringLiteral("<null>");
        // Text is taken as UTF-8 with its explicit length, so it need not end in a terminator.
        const std::string_view text = FTable->Value(row, column);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::ForegroundRole:
        if (kind == TValueKind::Null) return QColor(Qt::gray);
        return {};
    case Qt::FontRole:
        if (kind == TValueKind::Null) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    case Qt::TextAlignmentRole:
        // Numbers are right-aligned so their digits line up. Every other kind keeps the view's
        // default alignment.
        if (kind == TValueKind::Number) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole: {
        // A value too long for its column is read whole in its tool tip.
        if (kind == TValueKind::Null) return {};
        const std::string_view text = FTable->Value(row, column);
        // Values under 24 bytes get no tool tip. Longer ones are cut to 4000 bytes, so a
        // 10000-byte text shows its first 4000.
        if (text.size() < 24) return {};
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<size_t>(text.size(), 4000)));
    }
    default:
        return {};
    }
}

QVariant TRecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!FTable || role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return QString::fromStdString(FTable->ColumnName(static_cast<size_t>(section)));
    // Rows are numbered from 1, so section 0 shows 1.
    return section + 1;
}

} // namespace morvane::ui
