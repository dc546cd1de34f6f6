/*
 * Builds the data page window's special tab: the slot list on the left, and on the right the
 * current record's label, ten display-only flag boxes, the page and record fields, and tabs with
 * the record's packed and unpacked bytes plus a hidden RDB$PAGES values tab. Choosing a slot sends
 * its line text to the editor's DoCommand. FFreshChange is set when the current row changes and
 * cleared by a mouse press on the list or by the click that follows, so one click never sends the
 * command twice. PagesTabActive tells whether the values tab is in front.
 */
#include "editors/ufmDataEditor.h"

#include "editors/FormParts.h"

#include "hexview/HexProfile.h"
#include "widgets/hexeditor.h"
#include "pages/DataPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace morvane::editors {

namespace {
// A read-only number box; the tooltip is set only when a hint is given.
QLineEdit* ReadOnlyBox(QWidget* parent, const char* name, const QString& hint = {}) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    KeepNumbersReadable(e);
    if (!hint.isEmpty()) e->setToolTip(hint);
    return e;
}
} // namespace

TfmDataEditor::TfmDataEditor(TAbstractEditor* editor, QWidget* parent)
    : TCommonEditorForm(editor, " Data Page", "Special Data Page Editor", "HEX Data Page Editor",
                        "HeaderHexEditor", parent) {
    setObjectName("fmDataEditor");
    QWidget* special = SpecialTab();

    auto* slotsBox = new QWidget(special);
    auto* slotsLayout = new QVBoxLayout(slotsBox);
    slotsLayout->setContentsMargins(0, 0, 0, 0);
    slotsLayout->addWidget(new QLabel("Records", slotsBox));
    slotsLayout->addWidget(new QLabel("Offset  -  length", slotsBox));
    lbOffsets = new QListWidget(slotsBox);
    lbOffsets->setObjectName("lbOffsets");
    lbOffsets->setToolTip("Choose offset and length to view corresponding record");
    lbOffsets->setMaximumWidth(110);
    slotsLayout->addWidget(lbOffsets, 1);
    // A record is shown when the current slot changes, by the arrow keys or a click, and when a
    // click lands on the slot that is current already; never twice for one click.
    lbOffsets->viewport()->installEventFilter(this);
    connect(lbOffsets, &QListWidget::currentRowChanged, this, [this](int row) {
        FFreshChange = true;
        // Row -1 (a cleared list) and a missing editor send nothing.
        if (Editor() && row >= 0) Editor()->DoCommand(lbOffsets->item(row)->text().toStdString());
    });
    connect(lbOffsets, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Example: a click on another slot gives press (flag false), row change (flag true,
        // command sent), then this click, which finds the flag true, clears it and returns. A
        // click on the current slot gives press (flag false) and this click with the flag false,
        // so the command is sent here.
        if (FFreshChange) {
            FFreshChange = false;
            return;
        }
        if (Editor()) Editor()->DoCommand(item->text().toStdString());
    });

    lblRECORD = new QLabel("Record", special);
    lblRECORD->setObjectName("lblRECORD");
    QFont bold = lblRECORD->font();
    bold.setBold(true);
    lblRECORD->setFont(bold);

    auto* flags = new QGroupBox(" Record Flags ", special);
    flags->setObjectName("gbFlags");
    flags->setToolTip("Flags in the selected record segment");
    auto* flagGrid = new QGridLayout(flags);
    // Captions and object names come from the tables at the same index; i % 5 and i / 5 give two
    // columns of five, e.g. i = 7 goes to row 2, column 1.
    for (int i = 0; i < 10; ++i) {
        auto* box = new QCheckBox(kRecordFlagCaptions[static_cast<size_t>(i)], flags);
        box->setObjectName(kRecordFlagNames[static_cast<size_t>(i)]);
        // With mouse events passed through and no focus, the boxes cannot be toggled by the user.
        box->setAttribute(Qt::WA_TransparentForMouseEvents); // shows values only
        box->setFocusPolicy(Qt::NoFocus);
        flagGrid->addWidget(box, i % 5, i / 5);
        FlagBoxes[static_cast<size_t>(i)] = box;
    }

    ed_rhd_transaction = ReadOnlyBox(special, "ed_rhd_transaction");
    lblOffset = new QLabel("0 0", special);
    lblOffset->setObjectName("lblOffset");
    lblOffset->setToolTip("Current record offset and length");
    dpg_relation = ReadOnlyBox(special, "dpg_relation", "Internal number  of table-owner of this page");
    dpg_sequence = ReadOnlyBox(special, "dpg_sequence", "Page number in the table");
    dp_rec_count = ReadOnlyBox(special, "dp_rec_count",
                               "Number of records, record segments and blob records on this page");

    auto* fields = new QFormLayout;
    fields->addRow("Transaction ID", ed_rhd_transaction);
    fields->addRow("Relation ID", dpg_relation);
    fields->addRow("# in relation", dpg_sequence);
    fields->addRow("# of record segments", dp_rec_count);

    RecordTabs = new QTabWidget(special);
    RecordTabs->setObjectName("RecordTabs");
    // On a small screen the tabs outgrow the record's column: they keep their whole captions and
    // the bar scrolls, whatever the style's habit.
    RecordTabs->setUsesScrollButtons(true);
    RecordTabs->setElideMode(Qt::ElideNone);
    auto makeView = [&](const char* name) {
        auto* view = new hexview::THexEditor;
        view->setObjectName(name);
        view->SetReadOnlyView(true);
        view->SetFitLines(true);
        view->setToolTip("Content of the selected record");
        return view;
    };
    hxPacked = makeView("hxPacked");
    heRecord = makeView("heRecord");
    RecordTabs->addTab(hxPacked, "Packed");
    RecordTabs->addTab(heRecord, "UnPacked");
    // Parentless until addTab makes RecordTabs its parent.
    PagesTab = new QWidget;
    auto* pagesForm = new QFormLayout(PagesTab);
    edPageNum = ReadOnlyBox(PagesTab, "edPageNum");
    edRelationID = ReadOnlyBox(PagesTab, "edRelationID");
    edPageSequence = ReadOnlyBox(PagesTab, "edPageSequence");
    edPageType = ReadOnlyBox(PagesTab, "edPageType");
    pagesForm->addRow("RDB$PAGE_NUMBER", edPageNum);
    pagesForm->addRow("RDB$RELATION_ID", edRelationID);
    pagesForm->addRow("RDB$PAGE_SEQUENCE", edPageSequence);
    pagesForm->addRow("RDB$PAGE_TYPE", edPageType);
    RecordTabs->addTab(PagesTab, "As Values - only RDB$Pages");
    // Index 2 is the third tab added, the values tab; it works only while the tabs are added in
    // this order.
    RecordTabs->setTabVisible(2, false);

    auto* right = new QVBoxLayout;
    auto* current = new QHBoxLayout;
    current->addWidget(lblRECORD);
    current->addSpacing(24);
    current->addWidget(new QLabel("Current record is: ", special));
    current->addWidget(lblOffset, 1);
    right->addLayout(current);
    // The flags above the fields: the window stays narrow enough for a small screen's workspace.
    auto* top = new QVBoxLayout;
    top->addWidget(flags, 0, Qt::AlignLeft);
    top->addLayout(fields);
    right->addLayout(top);
    right->addWidget(RecordTabs, 1);
    auto* layout = new QHBoxLayout(special);
    layout->addWidget(slotsBox);
    layout->addLayout(right, 1);

    PrepareHexView(hxPacked, hexview::hpRecord, false);
    PrepareHexView(heRecord, hexview::hpRecord, false);
    NameRelation(dpg_relation);
    resize(1000, 600);
}

bool TfmDataEditor::eventFilter(QObject* watched, QEvent* event) {
    // A press comes before the change of slot it may cause.
    if (watched == lbOffsets->viewport() && event->type() == QEvent::MouseButtonPress) FFreshChange = false;
    return TCommonEditorForm::eventFilter(watched, event);
}

bool TfmDataEditor::PagesTabActive() const {
    // Compares widgets, not indexes, so this holds even if the tab order changes.
    return RecordTabs->currentWidget() == PagesTab;
}

} // namespace morvane::editors
