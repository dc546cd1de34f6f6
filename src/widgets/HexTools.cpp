/*
 * Provides the hex find/offset toolbar and the value inspector dock. The bar calls its view
 * callback on every action, so it acts on whichever editor that callback returns at that moment.
 * Errors from parsing or searching are caught and shown in its message label. The inspector
 * follows one editor through a guarded pointer, reconnects to its caret and content signals on
 * SetView, and rebuilds its rows on each Refresh. Typed values go through Commit to WriteBytes,
 * followed by a queued Refresh. FFilling keeps Refresh's own text changes from being taken as user
 * edits.
 */
#include "widgets/HexTools.h"

#include "hexview/HexTools.h"
#include "widgets/hexeditor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace morvane::hexview {

// ---------------------------------------------------------------------------------- search bar
THexSearchBar::THexSearchBar(std::function<THexEditor*()> view, QWidget* parent)
    : QToolBar("Find", parent), FView(std::move(view)) {
    setObjectName("HexSearchBar");
    setMovable(false);
    addWidget(new QLabel(" Find: ", this));
    FFind = new QLineEdit(this);
    FFind->setObjectName("edtFind");
    FFind->setToolTip(
        "Bytes in hexadecimal (4A 00 FF) or text; Enter finds the next, Shift+Enter the previous");
    FFind->setMinimumWidth(140);
    FFind->setMaximumWidth(260);
    addWidget(FFind);
    FKind = new QComboBox(this);
    FKind->setObjectName("cmbFindKind");
    FKind->addItems({"Hex bytes", "Text"});
    FKind->setToolTip("Look for bytes written in hexadecimal, or for text in the view's character set");
    addWidget(FKind);
    // The toolbar actions call the same methods as the Enter keys, so buttons and keys report in
    // the same way.
    addAction("Previous", this, [this] {
        FindNext(false);
    })->setToolTip("Find the previous match (Shift+F3)");
    addAction("Next", this, [this] { FindNext(true); })->setToolTip("Find the next match (F3)");
    addSeparator();
    addWidget(new QLabel(" Offset: ", this));
    FOffset = new QLineEdit(this);
    FOffset->setObjectName("edtOffset");
    FOffset->setToolTip("An offset in decimal (26) or hexadecimal (0x1A); Enter goes there");
    FOffset->setMaximumWidth(110);
    addWidget(FOffset);
    addAction("Go", this, [this] { GoToOffset(); })->setToolTip("Put the caret on that offset (Ctrl+L)");
    FMessage = new QLabel(this);
    FMessage->setObjectName("lblFindMessage");
    FMessage->setMinimumWidth(80);
    addWidget(FMessage);
    // The filter sees key presses before the line edits do, which lets Enter and Escape be taken
    // over.
    FFind->installEventFilter(this);
    FOffset->installEventFilter(this);
}

void THexSearchBar::Say(const QString& text) {
    // The leading space keeps the message off the field before it; the tool tip shows the whole
    // text when the label cuts it.
    FMessage->setText(" " + text);
    FMessage->setToolTip(text);
}

void THexSearchBar::OpenFind() {
    show();
    FFind->setFocus();
    // Selecting all lets a new search or offset be typed straight over the old one.
    FFind->selectAll();
}

void THexSearchBar::OpenOffset() {
    show();
    FOffset->setFocus();
    FOffset->selectAll();
}

bool THexSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == FFind || watched == FOffset)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == FFind)
                FindNext(!(key->modifiers() & Qt::ShiftModifier));
            else
                GoToOffset();
            // Consuming the key keeps the line edit from also handling it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Escape is consumed even when there is no view to focus.
            if (THexEditor* view = FView()) view->setFocus();
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

bool THexSearchBar::FindNext(bool forward) {
    THexEditor* view = FView();
    if (!view) {
        Say("No hex view to search: click into one first.");
        return false;
    }
    try {
        const std::string text = FFind->text().toStdString();
        const std::vector<uint8_t> pattern =
            FKind->currentIndex() == 0 ? ParseHexPattern(text) : TextPattern(text, view->Translation());
        THexModel& m = view->Model();
        const int64_t caret = m.SelStart();
        // A forward search starts one byte after the caret, so a match beginning at the caret,
        // such as the one just found, is not found again.
        const int64_t at = FindBytes(m.WorkingCopy(), pattern, forward ? caret + 1 : caret, forward);
        if (at < 0) {
            Say(forward ? "Not found after the caret." : "Not found before the caret.");
            return false;
        }
        view->SelectRange(at, static_cast<int64_t>(pattern.size()));
        // Both bases are shown: a match at 26 reads "Found at 26 (0x1a)."
        Say(QString("Found at %1 (0x%2).").arg(at).arg(at, 0, 16));
        return true;
    } catch (const std::exception& e) {
        Say(QString::fromStdString(e.what()));
        return false;
    }
}

bool THexSearchBar::GoToOffset() {
    THexEditor* view = FView();
    if (!view) {
        Say("No hex view: click into one first.");
        return false;
    }
    try {
        // The data size is passed to ParseOffset; text it cannot use throws, and the message is
        // shown in the bar.
        const int64_t at = ParseOffset(FOffset->text().toStdString(), view->Model().DataSize());
        view->SetSelStart(at);
        // The focus moves to the view so the caret can be seen and typed at.
        view->setFocus();
        Say(QString("At %1 (0x%2).").arg(at).arg(at, 0, 16));
        return true;
    } catch (const std::exception& e) {
        Say(QString::fromStdString(e.what()));
        return false;
    }
}

// ---------------------------------------------------------------------------------- inspector
TValueInspector::TValueInspector(QWidget* parent) : QDockWidget("Value inspector", parent) {
    setObjectName("ValueInspector");
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    FTable = new QTableWidget(0, 2, this);
    FTable->setObjectName("tblValues");
    FTable->setHorizontalHeaderLabels({"Type", "Value"});
    FTable->verticalHeader()->hide();
    FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 4);
    FTable->setWordWrap(false);
    FTable->horizontalHeader()->setStretchLastSection(true);
    FTable->setToolTip("The bytes at the caret read as each type; type a value over one to write it");
    // Any key starts an edit, so a value can be typed over a row without a double click.
    FTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    setWidget(FTable);
    connect(FTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Refresh sets item texts, which fires itemChanged; without the FFilling guard each
        // refresh would be written back as an edit. Type names in column 0 are never committed.
        if (FFilling || item->column() != 1) return;
        Commit(item->row(), item->text());
    });
}

void TValueInspector::SetView(THexEditor* view) {
    // The same view again returns early, so its signals are never connected twice.
    if (FView == view) return;
    for (const auto& c : FConnections)
        disconnect(c);
    FConnections.clear();
    FView = view;
    if (view) {
        FConnections << connect(view, &THexEditor::CaretMoved, this, [this] { Refresh(); });
        FConnections << connect(view, &THexEditor::ContentChanged, this, [this] { Refresh(); });
    }
    // A null view also refreshes, clearing the values and the title offset.
    Refresh();
}

void TValueInspector::Refresh() {
    FFilling = true;
    // FView is a QPointer, so a destroyed editor reads as nullptr here.
    THexEditor* view = FView.data();
    THexModel* m = view ? &view->Model() : nullptr;
    const int64_t caret = m ? m->SelStart() : 0;
    // Bytes from the caret to the end; a caret at DataSize gives 0 and takes the empty branch.
    const int64_t left = m ? m->DataSize() - caret : 0;
    std::vector<TInspectedValue> rows;
    if (m && left > 0) {
        // At most 16 bytes are read. Example: DataSize 20 and caret 10 give 10 bytes, and types
        // wider than that are shown as "(needs N bytes)".
        const int64_t n = std::min<int64_t>(left, 16);
        const uint8_t* bytes = m->WorkingCopy().Span(caret, n);
        rows = InspectValues(bytes, static_cast<size_t>(n), m->Translation);
    } else {
        const uint8_t none = 0;
        // A zero-length read still yields the list of type rows, so the table keeps its row names
        // with no values.
        rows = InspectValues(&none, 0, ttAnsi);
    }
    // Items are kept and only their texts change: a value being committed must not lose its item.
    FTable->setRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TInspectedValue& v = rows[i];
        const int r = static_cast<int>(i);
        if (!FTable->item(r, 0)) FTable->setItem(r, 0, new QTableWidgetItem);
        if (!FTable->item(r, 1)) FTable->setItem(r, 1, new QTableWidgetItem);
        QTableWidgetItem* name = FTable->item(r, 0);
        name->setText(QString::fromStdString(v.Name));
        name->setFlags(Qt::ItemIsEnabled);
        // The type is kept in the name item so Commit can encode for it without relying on the row
        // order.
        name->setData(Qt::UserRole, static_cast<int>(v.Type));
        const QString text = !m            ? QString()
                             : v.Available ? QString::fromStdString(v.Text)
                                           : QString("(needs %1 bytes)").arg(v.Width);
        QTableWidgetItem* value = FTable->item(r, 1);
        // A row is editable only when its type can be encoded, its bytes are all present and the
        // view accepts writes.
        const bool editable = v.Editable && v.Available && view && !view->ReadOnlyView();
        value->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        value->setText(text);
        value->setToolTip(text);
    }
    setWindowTitle(m ? QString("Value inspector: offset %1 (0x%2)").arg(caret).arg(caret, 0, 16)
                     : QString("Value inspector"));
    FFilling = false;
}

bool TValueInspector::Commit(int row, const QString& text) {
    THexEditor* view = FView.data();
    QTableWidgetItem* name = FTable->item(row, 0);
    // No view or no row item returns false without a message.
    if (!view || !name) return false;
    const auto type = static_cast<TValueType>(name->data(Qt::UserRole).toInt());
    bool written = false;
    try {
        // Refusals are thrown so they share the catch that reports them through OnMessage.
        if (view->ReadOnlyView()) throw std::runtime_error("This view is read-only: nothing was written.");
        const std::vector<uint8_t> bytes = EncodeValue(type, text.toStdString());
        const int64_t caret = view->Model().SelStart();
        // Example: DataSize 100 and caret 98 refuse a 4-byte value, since 102 is past the end.
        if (caret + static_cast<int64_t>(bytes.size()) > view->Model().DataSize())
            throw std::runtime_error("The value does not fit before the end of the bytes.");
        written = view->WriteBytes(caret, bytes);
        if (OnMessage) OnMessage(QString("%1 written at offset %2.").arg(name->text()).arg(caret));
    } catch (const std::exception& e) {
        if (OnMessage) OnMessage(QString::fromStdString(e.what()));
    }
    // What the bytes say now, the typed text replaced when it was refused.
    QMetaObject::invokeMethod(this, &TValueInspector::Refresh, Qt::QueuedConnection);
    return written;
}

} // namespace morvane::hexview
