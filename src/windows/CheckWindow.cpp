/*
 * Lists what a database check finds and narrows the list with three filters. RunCheck asks the
 * stored function for the database open at that moment and runs CheckDatabase over its analyser.
 * It then works out each finding's relation from the page table and fills a sortable five-column
 * grid. Last it rebuilds the severity, area and relation choices with their counts and applies the
 * filter. Every row's page cell keeps the finding's index in FResult.Findings under Qt::UserRole,
 * so ApplyFilter and OpenFinding still find the finding after the grid is sorted. FRelationOf runs
 * parallel to FResult.Findings, one entry per finding, and must be refilled whenever FResult is.
 */
#include "windows/CheckWindow.h"

#include "records/Extractor.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane::check {

// The function is stored and not called here. Each check and each opened page asks it again, so
// the window always works on whatever database is open at that moment.
TfmCheck::TfmCheck(std::function<ui::TManager*()> manager, QWidget* parent)
    : QWidget(parent), FManager(std::move(manager)) {
    setObjectName("fmCheck");
    setWindowTitle("Check database");
    btnCheck = new QPushButton("Check", this);
    btnCheck->setObjectName("btnCheck");
    btnCheck->setToolTip("Read every page and hold it to what the others say of it; nothing is written");
    connect(btnCheck, &QPushButton::clicked, this, &TfmCheck::RunCheck);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName("lblSummary");
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    // A percentage: RunCheck's progress callback scales pages done out of total into 0..100.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setMaximumWidth(200);
    lblSummary->setWordWrap(true);
    lblSummary->setMinimumWidth(120);
    auto* top = new QHBoxLayout;
    top->addWidget(btnCheck);
    top->addWidget(Progress);
    top->addWidget(lblSummary, 1);

    // Few errors among many warnings: the list is narrowed by severity, area and relation.
    auto choice = [this](const char* name, const QString& tip) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setToolTip(tip);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->setMaximumWidth(260);
        // Any change of a box's choice refilters the grid at once. FillChoices blocks these
        // signals while it empties and refills the boxes, so a half-built box never drives
        // ApplyFilter.
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
        return box;
    };
    cmbSeverity = choice("cmbSeverity", "Show the findings of one severity");
    cmbArea = choice("cmbArea", "Show the findings of one area of the database");
    cmbRelation = choice("cmbRelation", "Show the findings on the pages of one relation");
    lblCounts = new QLabel(this);
    lblCounts->setObjectName("lblCounts");
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("Severity:", this));
    filters->addWidget(cmbSeverity);
    filters->addWidget(new QLabel("Area:", this));
    filters->addWidget(cmbArea);
    filters->addWidget(new QLabel("Relation:", this));
    filters->addWidget(cmbRelation);
    filters->addWidget(lblCounts, 1);

    // The column order matters to the rest of the class. Column 0 holds the finding's index,
    // column 1 is the sort the list starts in, and column 3 takes the spare width.
    Grid = new QTableWidget(0, 5, this);
    Grid->setObjectName("Findings");
    Grid->setHorizontalHeaderLabels({"Page", "Severity", "Area", "Finding", "Relation"});
    Grid->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    Grid->horizontalHeader()->setSortIndicatorShown(true);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->setVisible(false);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setToolTip("Double click a finding, or press Enter on it, to open its page; click a heading to sort");
    // Both a double click and Enter pass the row as the view shows it. OpenFinding turns that row
    // back into a finding through column 0, so opening still works after sorting or filtering.
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenFinding(row); });
    connect(Grid, &QTableWidget::cellActivated, this, [this](int row, int) { OpenFinding(row); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(filters);
    layout->addWidget(Grid, 1);
    // FResult is empty at this point. Each box gets only "All (0)", whose empty data lets every
    // row through.
    FillChoices({});
    resize(760, 420);
}

namespace {
// A cell that sorts by its column's value, then by page: equal values keep their pages in order.
class TSortedItem : public QTableWidgetItem {
  public:
    // The text shown and the sort key are kept apart, so a cell can sort on a key that differs
    // from its text. The page breaks ties.
    TSortedItem(const QString& text, QString key, int64_t page) : QTableWidgetItem(text), FKey(std::move(key)), FPage(page) {}
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* o = dynamic_cast<const TSortedItem*>(&other);
        if (!o) return QTableWidgetItem::operator<(other);
        // Keys are compared first and pages second. Two "Warning" rows on pages 12 and 7 therefore
        // sort as 7, then 12. Against an item of another type the default comparison is used.
        return FKey != o->FKey ? FKey < o->FKey : FPage < o->FPage;
    }

  private:
    QString FKey;
    int64_t FPage;
};

// Numbers sort as numbers.
QTableWidgetItem* NumberItem(int64_t value) {
    auto* item = new QTableWidgetItem;
    // The value is stored as display data and not as text, so the default comparison is numeric:
    // page 9 sorts before page 10, where as text "10" would come first.
    item->setData(Qt::DisplayRole, static_cast<qlonglong>(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}
// An id below zero gives empty text, and an id with no name or an empty name gives just the
// number. Otherwise the id and name are joined, so id 128 with name "T" reads "128 T".
QString RelationText(int32_t id, const std::map<int32_t, std::string>& names) {
    if (id < 0) return {};
    const auto it = names.find(id);
    return it == names.end() || it->second.empty() ? QString::number(id)
                                                   : QString("%1 %2").arg(id).arg(QString::fromStdString(it->second));
}
} // namespace

// Must run after FRelationOf has been sized to FResult.Findings, because the loop below indexes it
// by finding. Every finding that is not an Error counts as a warning. Areas and relations are
// collected in std::map, so their entries come out ordered by area name and by relation id.
// Findings whose relation is -1 count toward "All" but get no relation entry.
void TfmCheck::FillChoices(const std::map<int32_t, std::string>& names) {
    int errors = 0;
    for (const TFinding& f : FResult.Findings)
        errors += f.Severity == TSeverity::Error;
    const int warnings = static_cast<int>(FResult.Findings.size()) - errors;
    for (QComboBox* box : {cmbSeverity, cmbArea, cmbRelation}) {
        // Clearing and adding items would otherwise emit currentIndexChanged. Once refilled, each
        // box stands on its first item, "All", whose data is an empty string.
        box->blockSignals(true);
        box->clear();
        box->addItem(QString("All (%1)").arg(FResult.Findings.size()), QString());
    }
    cmbSeverity->addItem(QString("Errors (%1)").arg(errors), SeverityName(TSeverity::Error));
    cmbSeverity->addItem(QString("Warnings (%1)").arg(warnings), SeverityName(TSeverity::Warning));
    std::map<std::string, int> areas;
    std::map<int32_t, int> relations;
    for (size_t i = 0; i < FResult.Findings.size(); ++i) {
        ++areas[FResult.Findings[i].Area];
        if (FRelationOf[i] >= 0) ++relations[FRelationOf[i]];
    }
    for (const auto& [area, n] : areas)
        cmbArea->addItem(QString("%1 (%2)").arg(QString::fromStdString(area)).arg(n), QString::fromStdString(area));
    for (const auto& [id, n] : relations)
        cmbRelation->addItem(QString("%1 (%2)").arg(RelationText(id, names)).arg(n), QString::number(id));
    for (QComboBox* box : {cmbSeverity, cmbArea, cmbRelation})
        box->blockSignals(false);
}

// An empty data string stands for "All" and lets every row through. The three tests must all pass.
// For example, severity data "Error" together with relation data "128" shows only error findings
// on pages whose table entry names relation 128. Rows are hidden, never removed, so sorting and
// the stored finding indices stay intact.
void TfmCheck::ApplyFilter() {
    const QString severity = cmbSeverity->currentData().toString();
    const QString area = cmbArea->currentData().toString();
    const QString relation = cmbRelation->currentData().toString();
    int shown = 0;
    for (int row = 0; row < Grid->rowCount(); ++row) {
        // The index placed in the page cell by RunCheck, which is valid for the current FResult.
        const auto i = static_cast<size_t>(Grid->item(row, 0)->data(Qt::UserRole).toLongLong());
        const TFinding& f = FResult.Findings[i];
        const bool visible = (severity.isEmpty() || severity == SeverityName(f.Severity)) &&
                             (area.isEmpty() || area == QString::fromStdString(f.Area)) &&
                             (relation.isEmpty() || relation == QString::number(FRelationOf[i]));
        Grid->setRowHidden(row, !visible);
        shown += visible;
    }
    lblCounts->setText(QString("Showing %1 of %2").arg(shown).arg(FResult.Findings.size()));
}

// Counts the rows ApplyFilter left visible, by walking the grid rather than the findings.
int TfmCheck::ShownCount() const {
    int shown = 0;
    for (int row = 0; row < Grid->rowCount(); ++row)
        shown += !Grid->isRowHidden(row);
    return shown;
}

void TfmCheck::RunCheck() {
    ui::TManager* manager = FManager ? FManager() : nullptr;
    if (!manager || !manager->IsOpen() || !manager->Analyser()) {
        ui::ShowMessage(this, "No database is open.");
        return;
    }
    // The button stays disabled for the whole check. It comes back on both ways out: the failure
    // path and the end of the method.
    btnCheck->setEnabled(false);
    // Emptied first, so no row keeps an index into the result that is about to be replaced.
    Grid->setRowCount(0);
    lblSummary->setText("Checking...");
    try {
        FResult = CheckDatabase(*manager->Analyser(), [this](int64_t done, int64_t total) {
            // For example, 250 of 1000 pages done sets 25, and a total of 0 sets 100.
            // processEvents with ExcludeUserInputEvents repaints the bar while the check runs,
            // without delivering clicks or keys.
            Progress->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 100);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        // The check failed. The button returns, the summary is cleared and the exception text is
        // shown.
        btnCheck->setEnabled(true);
        lblSummary->clear();
        ui::ShowMessage(this, QString::fromStdString(e.what()));
        return;
    }
    Progress->setValue(100);
    // Each finding's relation, from its page where the page names one.
    std::map<int32_t, std::string> names;
    try {
        // If the schema cannot be read, names stays empty and RelationText falls back to bare ids.
        names = TDatabaseRecords(*manager->Analyser()).Schema().RelationNames();
    } catch (const std::exception&) {
        // Without the system relations the relations are shown by their ids.
    }
    // Every finding starts at -1. Only those whose page lies inside the table get a relation
    // below, so a negative page, a page past the table, or an unreadable table leaves -1.
    FRelationOf.assign(FResult.Findings.size(), -1);
    try {
        // The check has read every page: the table is complete, or finishes at once.
        const TMemTable& table = manager->Analyser()->PageTable();
        for (size_t i = 0; i < FResult.Findings.size(); ++i) {
            const int64_t page = FResult.Findings[i].Page;
            if (page >= 0 && static_cast<size_t>(page) < table.EntryCount())
                FRelationOf[i] = table.Entry(static_cast<size_t>(page)).Relation;
        }
    } catch (const std::exception&) {
        // Without the table no finding names a relation.
    }
    // With sorting on, each setItem could move its row, and the next setItem for that row index
    // would land on another finding.
    Grid->setSortingEnabled(false);
    Grid->setRowCount(static_cast<int>(FResult.Findings.size()));
    for (size_t i = 0; i < FResult.Findings.size(); ++i) {
        const TFinding& f = FResult.Findings[i];
        const int row = static_cast<int>(i);
        QTableWidgetItem* page = NumberItem(f.Page);
        // The link from this row back to FResult.Findings[i], read by ApplyFilter and OpenFinding.
        page->setData(Qt::UserRole, static_cast<qlonglong>(i));
        Grid->setItem(row, 0, page);
        // Sorts by severity name, with the page breaking ties.
        auto* severity = new TSortedItem(SeverityName(f.Severity), SeverityName(f.Severity), f.Page);
        if (f.Severity == TSeverity::Error) severity->setForeground(QColor(0xB0, 0, 0));
        Grid->setItem(row, 1, severity);
        Grid->setItem(row, 2, new TSortedItem(QString::fromStdString(f.Area), QString::fromStdString(f.Area), f.Page));
        auto* text = new QTableWidgetItem(QString::fromStdString(f.Text));
        // Word wrap is off and the column may be narrower than the text, so the full finding is
        // shown as the tooltip.
        text->setToolTip(text->text());
        Grid->setItem(row, 3, text);
        // Relations sort by id; pages of none after them all.
        auto* relation = new TSortedItem(RelationText(FRelationOf[i], names),
                                         QString("%1").arg(FRelationOf[i] < 0 ? 99999 : FRelationOf[i], 5, 10, QChar('0')),
                                         f.Page);
        relation->setData(Qt::UserRole, FRelationOf[i]);
        Grid->setItem(row, 4, relation);
    }
    // Columns are first sized to their contents, then widened where the heading plus the sort
    // arrow's mark and margins needs more room.
    Grid->resizeColumnsToContents();
    // No column narrower than its heading, the sort arrow included.
    const int arrow = Grid->style()->pixelMetric(QStyle::PM_HeaderMarkSize) +
                      2 * Grid->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int c = 0; c < Grid->columnCount(); ++c)
        Grid->setColumnWidth(c, std::max(Grid->columnWidth(c), Grid->horizontalHeader()->sectionSizeHint(c) + arrow));
    // The finding column is set to stretch again after the widths are fixed, so it keeps taking
    // the window's spare width.
    Grid->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // Errors first, each severity by page: a few errors are not lost among many warnings.
    Grid->setSortingEnabled(true);
    // Severity names are compared as text, and TSortedItem falls back to the page for equal names.
    Grid->sortItems(1, Qt::AscendingOrder);
    // Runs after FRelationOf is filled and with the names just read. The ApplyFilter call that
    // follows makes the hidden rows and the "Showing" label match the reset choices.
    FillChoices(names);
    ApplyFilter();
    lblSummary->setText(QString::fromStdString(CheckSummary(FResult)) + ".");
    btnCheck->setEnabled(true);
}

void TfmCheck::OpenFinding(int row) {
    // Guards against a row out of range, a missing cell, and an index past the current findings.
    if (row < 0 || row >= Grid->rowCount() || !Grid->item(row, 0)) return;
    const auto index = static_cast<size_t>(Grid->item(row, 0)->data(Qt::UserRole).toLongLong());
    if (index >= FResult.Findings.size()) return;
    ui::TManager* manager = FManager ? FManager() : nullptr;
    if (!manager || !manager->IsOpen()) return;
    try {
        const int64_t page = FResult.Findings[index].Page;
        // Any exception thrown while checking the page number or opening its editor is shown as a
        // message instead of leaving the window.
        manager->CheckPageNumber(page);
        manager->OpenPageEditor(static_cast<int32_t>(page));
    } catch (const std::exception& e) {
        ui::ShowMessage(this, QString::fromStdString(e.what()));
    }
}

} // namespace morvane::check
