/*
 * Two things are defined here: a bar chart of how full a table's or index's pages are, and the
 * statistics window that uses it. The window reads figures on one worker thread and check findings
 * on another. Each opens its own read-only TBaseFile from the file name, open options and page
 * size copied when Run was called. Results come back through queued calls tagged with a generation
 * number, and any tag that is no longer current is dropped. The page map is built from the
 * manager's analyser once its page table is complete. ApplyToMap then merges in blob page owners
 * and check marks, all tied to the file in FFileName, which SameDatabase checks against the
 * manager.
 */
#include "windows/StatsWindow.h"

#include "check/Check.h"
#include "platform/Errors.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"
#include "widgets/PageMapView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace morvane::ui {

// --- the fill chart ------------------------------------------------------------------------------

TFillChart::TFillChart(QWidget* parent) : QWidget(parent) {
    setObjectName("FillChart");
    setMinimumSize(220, 160);
}

// Copies the counts and repaints. The tooltip carries the whole title because paintEvent shortens
// it to the width.
void TFillChart::SetFill(const QString& title, const QString& unit,
                         const std::array<int64_t, kFillBuckets>& fill) {
    FTitle = title;
    FUnit = unit;
    FFill = fill;
    FHasFill = true;
    setToolTip(title);
    update();
}

void TFillChart::Clear() {
    // Back to the prompt text. FUnit is kept but goes unused until the next SetFill.
    FTitle.clear();
    FFill = {};
    FHasFill = false;
    update();
}

void TFillChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Text));
    const QFontMetrics fm = p.fontMetrics();
    const int line = fm.height();
    const QRect area = rect().adjusted(8, 6, -8, -6);
    if (!FHasFill) {
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                   "Choose a table or an index to see how full its pages are");
        return;
    }
    p.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(FTitle, Qt::ElideRight, area.width()));
    const int64_t total = std::accumulate(FFill.begin(), FFill.end(), int64_t(0));
    // At least 1, so a chart where every count is zero divides by 1 and draws no bars.
    const int64_t most = std::max<int64_t>(1, *std::max_element(FFill.begin(), FFill.end()));
    // Bars between the title and the bucket labels, each with its count (and share) above it.
    const int top = area.top() + 2 * line + 4 + line; // the title, the total, the tallest bar's count
    const int bottom = area.bottom() - line - 2;
    const int height = std::max(1, bottom - top);
    const int slot = area.width() / kFillBuckets;
    // Each bucket gets an equal slot, and its bar takes three fifths of it but never less than 4
    // px. A 60 px slot gives a 36 px bar starting 12 px in.
    const int bar = std::max(4, slot * 3 / 5);
    for (int i = 0; i < kFillBuckets; ++i) {
        const int x = area.left() + i * slot + (slot - bar) / 2;
        // Heights are scaled to the tallest count. With a count of 30, a tallest of 120 and 200 px
        // of room, the bar is 50 px.
        const int h = static_cast<int>(FFill[i] * height / most);
        p.fillRect(QRect(x, bottom - h, bar, h), QColor(0x2E, 0x86, 0xC1));
        // Narrow bars keep what fits: the count before its share, the bounds before the sign.
        QString count = QString::number(FFill[i]);
        if (total) {
            // The share is rounded to whole percent: 30 of 120 reads "30 (25%)". It replaces the
            // bare count only when it is narrower than the slot.
            const QString share = QString("%1 (%2%)").arg(FFill[i]).arg(FFill[i] * 100.0 / total, 0, 'f', 0);
            if (fm.horizontalAdvance(share) < slot) count = share;
        }
        // Bucket i covers i*20 to i*20+19. For i = 2 the label is "40-59%", then "40-59", then
        // just "40" as the slot narrows.
        QString bucket = QString("%1-%2%").arg(i * 20).arg(i * 20 + 19);
        if (fm.horizontalAdvance(bucket) >= slot) bucket = QString("%1-%2").arg(i * 20).arg(i * 20 + 19);
        if (fm.horizontalAdvance(bucket) >= slot) bucket = QString("%1").arg(i * 20);
        p.drawText(QRect(area.left() + i * slot, bottom - h - line, slot, line),
                   Qt::AlignHCenter | Qt::AlignBottom, fm.elidedText(count, Qt::ElideRight, slot));
        p.drawText(QRect(area.left() + i * slot, bottom + 2, slot, line), Qt::AlignHCenter | Qt::AlignTop,
                   bucket);
    }
    p.drawLine(area.left(), bottom, area.right(), bottom);
    // The total with its unit, for example "240 data pages", on the line under the title.
    p.drawText(QRect(area.left(), area.top() + line + 2, area.width(), line),
               Qt::AlignLeft | Qt::AlignVCenter, QString("%1 %2").arg(total).arg(FUnit));
}

// --- the window ----------------------------------------------------------------------------------

struct TfmStatistics::TStatsOutcome {
    // Moved whole from the statistics thread to StatsDone. An empty Error means the figures and
    // blob pages are valid.
    TDatabaseStatistics Stats;
    std::vector<std::pair<uint32_t, uint16_t>> BlobPages;
    std::string Error;
};

struct TfmStatistics::TCheckOutcome {
    // One mark per finding, as page and whether it is an error. Texts joins all findings of a page
    // into one string.
    std::vector<std::pair<int64_t, bool>> Marks;
    std::unordered_map<int64_t, QString> Texts;
    std::string Summary, Error;
};

namespace {

// A figure that sorts by its value while it shows the text the command line prints.
class TFigureItem : public QTableWidgetItem {
  public:
    // The text shown and the sort key are kept apart, so a figure can show rounded or combined
    // text and still sort by its value.
    TFigureItem(const QString& text, double key) : QTableWidgetItem(text), FKey(key) {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* o = dynamic_cast<const TFigureItem*>(&other);
        // Against an item of another type, such as a plain name cell, the default comparison is
        // used.
        return o ? FKey < o->FKey : QTableWidgetItem::operator<(other);
    }

  private:
    double FKey;
};

QTableWidgetItem* Count(uint64_t v) {
    return new TFigureItem(QString::number(v), double(v));
}
QTableWidgetItem* Count(int64_t v) {
    return new TFigureItem(QString::number(v), double(v));
}
QTableWidgetItem* Decimal(double v, int decimals = 2) {
    return new TFigureItem(QString::number(v, 'f', decimals), v);
}
QTableWidgetItem* Optional(const std::optional<uint64_t>& v) {
    // A missing value shows blank with key -1, which sorts before every value that is present.
    return v ? Count(*v) : new TFigureItem(QString(), -1);
}
QTableWidgetItem* Problems(const std::vector<std::string>& problems) {
    // Shows the number of problems. When there are any, the cell turns red and its tooltip lists
    // them one per line.
    auto* item = Count(static_cast<uint64_t>(problems.size()));
    QStringList lines;
    for (const std::string& p : problems)
        lines << QString::fromStdString(p);
    if (!lines.isEmpty()) {
        item->setToolTip(lines.join("\n"));
        item->setForeground(QColor(0xB0, 0, 0));
    }
    return item;
}

// Headings of two lines: the grids show more figures side by side.
const QStringList kTableHeadings = {"Table",
                                    "Id",
                                    "Records",
                                    "Average\nrecord length",
                                    "Versions",
                                    "Average\nversion length",
                                    "Max\nversions",
                                    "Fragments",
                                    "Average\nfragment length",
                                    "Max\nfragments",
                                    "Average\nunpacked length",
                                    "Compression\nratio",
                                    "Total\nformats",
                                    "Used\nformats",
                                    "Pointer\npages",
                                    "Data page\nslots",
                                    "Data\npages",
                                    "Average\nfill %",
                                    "Primary\npages",
                                    "Secondary\npages",
                                    "Swept\npages",
                                    "Empty\npages",
                                    "Full\npages",
                                    "Big record\npages",
                                    "Blobs",
                                    "Blob\nlength",
                                    "Blob\npages",
                                    "Size\n(bytes)",
                                    "Oldest\ntransaction",
                                    "Youngest\ntransaction",
                                    "Most back\nversions by",
                                    "Pages\nnot read",
                                    "Problems"};

// Each list, this one and the table headings above, has one heading per cell FillGrids builds for
// a row, in the same order. Column c holds cell c, so a heading added here needs a cell at the
// same place there.
const QStringList kIndexHeadings = {"Table",
                                    "Index",
                                    "Id",
                                    "Root\npage",
                                    "Depth",
                                    "Leaf\nbuckets",
                                    "Nodes",
                                    "Average\nnode length",
                                    "Total\ndup",
                                    "Max\ndup",
                                    "Average\nkey length",
                                    "Compression\nratio",
                                    "Average\nprefix length",
                                    "Average\ndata length",
                                    "Clustering\nfactor",
                                    "Clustering\nratio",
                                    "NULL\nkeys",
                                    "Problems"};

QTableWidget* Grid(const char* name, const QStringList& headings, QWidget* parent) {
    auto* grid = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(headings);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    grid->verticalHeader()->setVisible(false);
    // Rows are one line high, so the height comes from the font plus a little padding.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setWordWrap(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setToolTip("Click a heading to sort; choose a row to see how full its pages are");
    return grid;
}

// Widths are fitted to the contents, widened to the heading plus the sort arrow, and capped at 320
// px. Content needing 400 px gets 320. A 40 px column under a 70 px heading with a 20 px arrow
// gets 90.
void FitColumns(QTableWidget* grid) {
    grid->resizeColumnsToContents();
    const int arrow = grid->style()->pixelMetric(QStyle::PM_HeaderMarkSize) +
                      2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnWidth(c,
                             std::min(320, std::max(grid->columnWidth(c),
                                                    grid->horizontalHeader()->sectionSizeHint(c) + arrow)));
}

// Stops a reading of the file from its progress callbacks.
struct TStopped {};

} // namespace

TfmStatistics::TfmStatistics(std::function<TManager*()> manager, QWidget* parent)
    : QWidget(parent), FManager(std::move(manager)) {
    setObjectName("fmStatistics");
    setWindowTitle("Statistics");

    btnRun = new QPushButton("Gather again", this);
    btnRun->setObjectName("btnRun");
    btnRun->setToolTip("Read the tables and indices again, as the file is now");
    connect(btnRun, &QPushButton::clicked, this, &TfmStatistics::Run);
    chkSystem = new QCheckBox("System tables", this);
    chkSystem->setObjectName("chkSystem");
    chkSystem->setToolTip("Show the figures of the system tables too");
    // Showing or hiding system tables needs a new reading, so the toggle runs Run.
    connect(chkSystem, &QCheckBox::toggled, this, [this] { Run(); });
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setRange(0, 100);
    Progress->setMaximumWidth(200);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(btnRun);
    top->addWidget(chkSystem);
    top->addWidget(Progress);
    top->addWidget(lblStatus, 1);

    Tables = Grid("Tables", kTableHeadings, this);
    Indices = Grid("Indices", kIndexHeadings, this);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName("Tabs");
    Tabs->addTab(Tables, "Tables");
    Tabs->addTab(Indices, "Indices");
    Chart = new TFillChart(this);
    for (QTableWidget* grid : {Tables, Indices})
        connect(grid, &QTableWidget::itemSelectionChanged, this, &TfmStatistics::ShowChosen);
    // Switching tabs shows the chart and highlight of the other grid's selection.
    connect(Tabs, &QTabWidget::currentChanged, this, &TfmStatistics::ShowChosen);

    cmbColour = new QComboBox(this);
    cmbColour->setObjectName("cmbColour");
    cmbColour->addItems({"Page type", "Relation"});
    cmbColour->setToolTip("Colour each page by its type, or by the relation that holds it");
    spnCell = new QSpinBox(this);
    spnCell->setObjectName("spnCell");
    spnCell->setRange(1, 32);
    spnCell->setSuffix(" px");
    spnCell->setToolTip("The size of a page's square (Ctrl and the mouse wheel over the map)");
    btnFindings = new QPushButton("Mark check findings", this);
    btnFindings->setObjectName("btnFindings");
    btnFindings->setToolTip(
        "Check every page, without writing, and ring the pages with findings: red an error, "
        "orange a warning");
    connect(btnFindings, &QPushButton::clicked, this, &TfmStatistics::MarkFindings);
    lblPage = new QLabel(this);
    lblPage->setObjectName("lblPage");
    lblCheck = new QLabel(this);
    lblCheck->setObjectName("lblCheck");
    lblLegend = new QLabel(this);
    lblLegend->setObjectName("lblLegend");
    lblLegend->setWordWrap(true);
    Map = new TPageMapView(this);
    Map->setToolTip(QString());
    // The spin box starts at the map's own square size; after that the connection below drives the
    // map.
    spnCell->setValue(Map->CellSize());
    connect(spnCell, &QSpinBox::valueChanged, Map, &TPageMapView::SetCellSize);
    connect(cmbColour, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index 1 colours by relation and any other index by page type. The legend follows the
        // choice.
        Map->SetColouring(i == 1 ? TPageMapView::TColouring::Relation : TPageMapView::TColouring::Type);
        ShowLegend();
    });
    connect(Map, &TPageMapView::PageClicked, this, [this](qint64 page) { OpenPage(page); });
    connect(Map, &TPageMapView::PageHovered, this, [this](qint64 page) {
        // A negative page clears the label. Newlines become "; " so the description fits on one
        // line.
        lblPage->setText(page < 0 ? QString() : Map->PageText(page).replace('\n', "; "));
    });
    auto* mapBar = new QHBoxLayout;
    mapBar->addWidget(new QLabel("Colour by:", this));
    mapBar->addWidget(cmbColour);
    mapBar->addWidget(new QLabel("Square:", this));
    mapBar->addWidget(spnCell);
    mapBar->addWidget(btnFindings);
    mapBar->addWidget(lblCheck, 1);
    auto* mapPanel = new QWidget(this);
    auto* mapLayout = new QVBoxLayout(mapPanel);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    mapLayout->addLayout(mapBar);
    mapLayout->addWidget(lblLegend);
    mapLayout->addWidget(Map, 1);
    mapLayout->addWidget(lblPage);

    auto* figures = new QSplitter(Qt::Horizontal, this);
    figures->addWidget(Tabs);
    figures->addWidget(Chart);
    figures->setStretchFactor(0, 3);
    figures->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(figures);
    split->addWidget(mapPanel);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    // Polls TryBuildMap every 200 ms while the page table is being built. Only TryBuildMap starts
    // and stops it.
    FMapTimer = new QTimer(this);
    FMapTimer->setInterval(200);
    connect(FMapTimer, &QTimer::timeout, this, &TfmStatistics::TryBuildMap);
    ShowLegend();
    resize(960, 680);
}

TfmStatistics::~TfmStatistics() {
    // Both threads are stopped and joined before the members they use are destroyed.
    StopAll();
}

// Sets both stop flags before joining either, so the two threads wind down at the same time.
void TfmStatistics::StopAll() {
    FStopStats = true;
    FStopCheck = true;
    if (FStatsThread.joinable()) FStatsThread.join();
    if (FCheckThread.joinable()) FCheckThread.join();
}

bool TfmStatistics::SameDatabase(TManager* manager) const {
    // True only while the manager has open the very file the figures, the map and the marks were
    // made from.
    return manager && manager->IsOpen() && manager->Analyser() && manager->File().FileName() == FFileName;
}

void TfmStatistics::Run() {
    TManager* manager = FManager ? FManager() : nullptr;
    if (!manager || !manager->IsOpen() || !manager->Analyser()) {
        ShowMessage(this, "No database is open.");
        return;
    }
    // What the figures and the map were of may have changed: both are made again.
    if (FFileName != manager->File().FileName()) {
        // A check running on the old file is stopped, and its marks and texts are dropped, so none
        // are drawn on the new file's map.
        FStopCheck = true;
        if (FCheckThread.joinable()) FCheckThread.join();
        FCheckDone = true;
        FMarks.clear();
        FFindingTexts.clear();
        lblCheck->clear();
        FMarksPending = false;
    }
    FFileName = manager->File().FileName();
    // Copied for the worker threads, which open the file themselves the same way.
    FOpenOptions = manager->File().OpenOptions;
    FPageSize = manager->Analyser()->PageSize();
    setWindowTitle(QString("Statistics - %1").arg(QString::fromStdString(FFileName)));
    // ApplyToMap does nothing until TryBuildMap has rebuilt the map. The blob pages wait for the
    // new figures.
    FMapReady = false;
    FBlobPages.clear();
    StartStats();
    TryBuildMap();
}

void TfmStatistics::StartStats() {
    FStopStats = true;
    // The old pass is stopped and joined before the flag is cleared again; clearing it earlier
    // would let the old pass run on.
    if (FStatsThread.joinable()) FStatsThread.join();
    FStopStats = false;
    FStatsDone = false;
    // Every queued call carries this number. If run 3 starts while run 2's StatsDone is still
    // queued, the 2 no longer matches and is ignored.
    const unsigned generation = ++FStatsGeneration;
    Progress->setValue(0);
    lblStatus->setText("Reading the tables and indices...");
    btnRun->setEnabled(true);
    TStatisticsOptions options;
    options.Records = true;
    options.System = chkSystem->isChecked();
    // A reading of the file of its own: nothing the window's thread holds is touched from here, and
    // a database closed or written meanwhile does not pull the pages from under the pass.
    FStatsThread = std::thread([this, generation, options, file = FFileName, where = FOpenOptions,
                                pageSize = FPageSize]() mutable {
        // Shared so that it can outlive the thread inside the queued call to StatsDone.
        auto outcome = std::make_shared<TStatsOutcome>();
        try {
            TBaseFile source;
            source.ReadOnly = true;
            source.Lazy = true;
            source.OpenOptions = where;
            TAnalyser* a = source.Open(
                file,
                [this](int, int, int) {
                    // Throwing out of the open's progress callback aborts the open. The catch
                    // below returns without posting anything.
                    if (FStopStats) throw TStopped{};
                },
                [pageSize]() -> std::optional<int> { return pageSize; });
            if (!a) throw EError("'" + file + "' is no longer there.");
            // Lets GatherStatistics see a stop request too. Both stop exceptions return without
            // posting, so a stopped pass changes nothing in the window.
            options.Stop = &FStopStats;
            options.BlobPage = [&outcome](int64_t page, int32_t table) {
                // Only pages from 1 to UINT32_MAX and table ids from 0 to 65535 are kept, because
                // the pair stores them as uint32_t and uint16_t. Anything outside is dropped.
                if (page > 0 && page <= int64_t(UINT32_MAX) && table >= 0 && table <= 0xFFFF)
                    outcome->BlobPages.emplace_back(static_cast<uint32_t>(page),
                                                    static_cast<uint16_t>(table));
            };
            outcome->Stats =
                GatherStatistics(*a, options, [this, generation](const std::string& t, size_t i, size_t n) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, name = QString::fromStdString(t), i, n] {
                            // Names and counts are copied into the queued call. StatsProgress
                            // drops them if a newer pass has started.
                            StatsProgress(generation, name, static_cast<int>(i), static_cast<int>(n));
                        },
                        Qt::QueuedConnection);
                });
        } catch (const TStopped&) {
            return;
        } catch (const EStatisticsStopped&) {
            return;
        } catch (const std::exception& e) {
            outcome->Error = e.what();
        }
        QMetaObject::invokeMethod(
            this, [this, generation, outcome] { StatsDone(generation, outcome); }, Qt::QueuedConnection);
    });
}

void TfmStatistics::StatsProgress(unsigned generation, const QString& table, int index, int count) {
    if (generation != FStatsGeneration) return;
    // Reading table index 3 of 12 sets 25% and says "4 of 12", because the label counts from one.
    Progress->setValue(count > 0 ? index * 100 / count : 0);
    lblStatus->setText(QString("Reading %1 (%2 of %3)...").arg(table).arg(index + 1).arg(count));
}

void TfmStatistics::StatsDone(unsigned generation, const std::shared_ptr<TStatsOutcome>& outcome) {
    if (generation != FStatsGeneration) return;
    FStatsDone = true;
    // StatsDone is the thread's last post, so this join waits at most for the thread to return.
    if (FStatsThread.joinable()) FStatsThread.join();
    Progress->setValue(100);
    if (!outcome->Error.empty()) {
        // On failure the grids are emptied and the map keeps what it had.
        FStats = {};
        FillGrids();
        lblStatus->setText("The figures could not be gathered: " + QString::fromStdString(outcome->Error));
        return;
    }
    FStats = std::move(outcome->Stats);
    FBlobPages = std::move(outcome->BlobPages);
    FillGrids();
    ApplyToMap();
    size_t indices = 0;
    for (const TTableStatistics& t : FStats.Tables)
        indices += t.Indices.size();
    QString text = QString("%1 tables, %2 indices").arg(FStats.Tables.size()).arg(indices);
    // Assumes YoungestTransaction is set whenever OldestTransaction is, since it is dereferenced
    // without a check.
    if (FStats.OldestTransaction)
        text += QString("; record versions written by transactions %1 to %2")
                    .arg(*FStats.OldestTransaction)
                    .arg(*FStats.YoungestTransaction);
    text += ".";
    // A table read only in part says so here too, not only in its row.
    QStringList partly;
    for (const TTableStatistics& t : FStats.Tables) {
        bool problems = !t.Problems.empty();
        for (const TIndexStatistics& x : t.Indices)
            problems = problems || !x.Problems.empty();
        if (problems) partly << QString::fromStdString(t.Name);
    }
    if (!partly.isEmpty())
        text += QString("\nNot read whole (see their Problems): %1.").arg(partly.join(", "));
    for (const std::string& p : FStats.Problems)
        text += "\nNot read: " + QString::fromStdString(p);
    lblStatus->setText(text);
}

void TfmStatistics::FillGrids() {
    const int pageSize = FPageSize;
    // With sorting on, setItem could move rows while they are being filled.
    Tables->setSortingEnabled(false);
    Indices->setSortingEnabled(false);
    Tables->setRowCount(static_cast<int>(FStats.Tables.size()));
    int indexRows = 0;
    for (const TTableStatistics& t : FStats.Tables)
        indexRows += static_cast<int>(t.Indices.size());
    Indices->setRowCount(indexRows);
    int indexRow = 0;
    for (size_t i = 0; i < FStats.Tables.size(); ++i) {
        const TTableStatistics& t = FStats.Tables[i];
        const int row = static_cast<int>(i);
        auto* name = new QTableWidgetItem(QString::fromStdString(t.Name));
        // The table's index in FStats.Tables, so ShowChosen finds the right figures after any
        // sort.
        name->setData(Qt::UserRole, static_cast<int>(i));
        std::vector<QTableWidgetItem*> cells = {
            name,
            Count(int64_t(t.Id)),
            Count(t.Records),
            Decimal(AverageOf(t.RecordBytes, t.Records)),
            Count(t.Versions),
            Decimal(AverageOf(t.VersionBytes, t.Versions)),
            Count(t.MaxVersions),
            Count(t.Fragments),
            Decimal(AverageOf(t.FragmentBytes, t.Fragments)),
            Count(t.MaxFragments),
            Decimal(AverageOf(t.FormatBytes, t.Records)),
            Decimal(AverageOf(t.FormatBytes, t.RecordBytes)),
            Count(int64_t(t.TotalFormats)),
            Count(int64_t(t.UsedFormats)),
            Count(t.PointerPages),
            Count(t.Slots),
            Count(t.DataPages),
            nullptr,
            Count(t.PrimaryPages),
            Count(t.DataPages - t.PrimaryPages),
            Count(t.SweptPages),
            Count(t.EmptyPages),
            Count(t.FullPages),
            Count(t.BigRecordPages),
            Count(t.BlobsByLevel[0] + t.BlobsByLevel[1] + t.BlobsByLevel[2]),
            Count(t.BlobBytes),
            Count(t.BlobPages),
            Count(t.SizeBytes),
            Optional(t.OldestTransaction),
            Optional(t.YoungestTransaction),
            nullptr,
            Count(t.UnreadPages),
            Problems(t.Problems)};
        // The fill as the command line rounds it, sorted by its exact value.
        const double fill = AverageFill(t, pageSize);
        // Shown rounded to whole percent but sorted on the exact value. A fill of 66.6 and one of
        // 67.4 both read "67", yet 66.6 sorts first.
        cells[17] = new TFigureItem(QString::number(fill, 'f', 0), fill);
        // The transaction that left the most back versions: the one keeping the garbage.
        const auto most = std::max_element(t.VersionsByTransaction.begin(), t.VersionsByTransaction.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        if (most == t.VersionsByTransaction.end()) {
            // No back versions gives a blank cell with key -1.
            cells[30] = new TFigureItem(QString(), -1);
        } else {
            cells[30] =
                new TFigureItem(QString("%1 (%2)").arg(most->first).arg(most->second), double(most->second));
            QStringList all;
            for (const auto& [tx, n] : t.VersionsByTransaction)
                all << QString("transaction %1: %2").arg(tx).arg(n);
            cells[30]->setToolTip("Back versions by the transaction that wrote them:\n" + all.join("\n"));
        }
        for (int c = 0; c < static_cast<int>(cells.size()); ++c)
            Tables->setItem(row, c, cells[static_cast<size_t>(c)]);
        // indexRow carries on across tables. Column 0 keeps the table's index and column 1 the
        // index's place within that table.
        for (size_t k = 0; k < t.Indices.size(); ++k, ++indexRow) {
            const TIndexStatistics& x = t.Indices[k];
            auto* table = new QTableWidgetItem(QString::fromStdString(t.Name));
            table->setData(Qt::UserRole, static_cast<int>(i));
            auto* index = new QTableWidgetItem(QString::fromStdString(x.Name));
            index->setData(Qt::UserRole, static_cast<int>(k));
            const std::vector<QTableWidgetItem*> row2 = {table,
                                                         index,
                                                         Count(int64_t(x.Id)),
                                                         Count(x.RootPage),
                                                         Count(int64_t(x.Depth)),
                                                         Count(x.LeafBuckets),
                                                         Count(x.Nodes),
                                                         Decimal(AverageOf(x.NodeBytes, x.Nodes)),
                                                         Count(x.TotalDuplicates),
                                                         Count(x.MaxDuplicates),
                                                         Decimal(AverageOf(x.PackedBytes, x.Nodes)),
                                                         Decimal(AverageOf(x.UnpackedBytes, x.PackedBytes)),
                                                         Decimal(AverageOf(x.PrefixBytes, x.Nodes)),
                                                         Decimal(AverageOf(x.DataBytes, x.Nodes)),
                                                         Count(x.ClusteringFactor),
                                                         Decimal(AverageOf(x.ClusteringFactor, x.Nodes)),
                                                         Count(x.NullKeys),
                                                         Problems(x.Problems)};
            for (int c = 0; c < static_cast<int>(row2.size()); ++c)
                Indices->setItem(indexRow, c, row2[static_cast<size_t>(c)]);
        }
    }
    FitColumns(Tables);
    FitColumns(Indices);
    Tables->setSortingEnabled(true);
    Indices->setSortingEnabled(true);
    // Both grids start sorted by table name. The chart is cleared, and ShowChosen then follows
    // whatever selection the grid still holds.
    Tables->sortItems(0, Qt::AscendingOrder);
    Indices->sortItems(0, Qt::AscendingOrder);
    Chart->Clear();
    ShowChosen();
}

void TfmStatistics::ShowChosen() {
    // The grid of the current tab decides what is shown. With nothing selected the chart clears
    // and the map highlights nothing, signalled by -1.
    QTableWidget* grid = Tabs->currentWidget() == Indices ? Indices : Tables;
    const QList<QTableWidgetItem*> chosen = grid->selectedItems();
    if (chosen.isEmpty()) {
        Chart->Clear();
        Map->SetHighlight(-1);
        return;
    }
    const int row = chosen.front()->row();
    // Column 0 holds the table's index in both grids. An out-of-range index leaves the chart as it
    // was.
    const size_t t = static_cast<size_t>(grid->item(row, 0)->data(Qt::UserRole).toInt());
    if (t >= FStats.Tables.size()) return;
    const TTableStatistics& table = FStats.Tables[t];
    if (grid == Tables) {
        Chart->SetFill(QString("%1: data pages by fill").arg(QString::fromStdString(table.Name)),
                       "data pages", table.Fill);
    } else {
        const size_t k = static_cast<size_t>(grid->item(row, 1)->data(Qt::UserRole).toInt());
        if (k >= table.Indices.size()) return;
        const TIndexStatistics& x = table.Indices[k];
        Chart->SetFill(QString("%1 of %2: leaf buckets by fill")
                           .arg(QString::fromStdString(x.Name), QString::fromStdString(table.Name)),
                       "leaf buckets", x.Fill);
    }
    // Its pages stand out in the map.
    Map->SetHighlight(table.Id);
}

void TfmStatistics::TryBuildMap() {
    TManager* manager = FManager ? FManager() : nullptr;
    // Once the database is closed or a different one is open, polling stops and the map stays as
    // it was.
    if (!SameDatabase(manager)) {
        FMapTimer->stop();
        return;
    }
    TAnalyser* a = manager->Analyser();
    // The page list's classification is the map's: while it is still being made, wait for it.
    if (!a->PageTableBuilt()) {
        lblPage->setText(QString("The map follows once every page is classified (%1 of %2)...")
                             .arg(a->PagesClassified())
                             .arg(a->PageCount()));
        // The timer keeps calling back until the table is built.
        if (!FMapTimer->isActive()) FMapTimer->start();
        return;
    }
    FMapTimer->stop();
    lblPage->clear();
    Map->SetMap(TPageMap::FromTable(a->PageTable()));
    // A small file fills the map's room with large squares; a large one starts at small ones.
    int cell = 16;
    // Squares start at 16 px and shrink one pixel at a time while the layout is taller than the
    // viewport, stopping at 2 px. A map that fits at 9 px ends at 9.
    while (cell > 2 && TMapLayout{int64_t(Map->Map().Size()), cell, Map->viewport()->width()}.Height() >
                           Map->viewport()->height())
        --cell;
    // The spin box passes the size on to the map through its connection.
    spnCell->setValue(cell);
    const TOdsVersion version = a->Version();
    // The version is captured by value, so the names keep working after this method returns.
    Map->SetTypeNames([version](uint8_t type) { return QString::fromUtf8(version.PageTypeName(type)); });
    Map->SetRelationNames(manager->RelationNames());
    // Blob owners and marks that arrived before the map existed are merged in now.
    FMapReady = true;
    ShowLegend();
    ApplyToMap();
}

void TfmStatistics::ApplyToMap() {
    if (!FMapReady) return;
    TPageMap& map = Map->EditMap();
    // Blob pages are given the table that owns them, so relation colouring covers them too.
    for (const auto& [page, table] : FBlobPages)
        map.SetOwner(page, table);
    // FMarksPending stays set after the marks are applied, so a map rebuilt later gets them again.
    if (FMarksPending) {
        map.ClearMarks();
        for (const auto& [page, error] : FMarks)
            map.Mark(page, error);
        Map->SetFindingTexts(FFindingTexts);
    }
    Map->MapChanged();
}

void TfmStatistics::MarkFindings() {
    TManager* manager = FManager ? FManager() : nullptr;
    if (!SameDatabase(manager)) {
        ShowMessage(this, "The database of these figures is no longer open.");
        return;
    }
    // Same stop, join and clear order as StartStats, with its own flag and generation.
    FStopCheck = true;
    if (FCheckThread.joinable()) FCheckThread.join();
    FStopCheck = false;
    FCheckDone = false;
    btnFindings->setEnabled(false);
    btnFindings->setText("Checking...");
    const unsigned generation = ++FCheckGeneration;
    FCheckThread =
        std::thread([this, generation, file = FFileName, where = FOpenOptions, pageSize = FPageSize] {
            auto outcome = std::make_shared<TCheckOutcome>();
            try {
                // The opening's scan hands each page to the check as it reads it: one reading of the file.
                TBaseFile source;
                source.ReadOnly = true;
                source.OpenOptions = where;
                TPageChecker checker;
                // The last percent posted. Only changes are queued, so a whole scan posts at most
                // 101 progress calls.
                int shown = -1;
                TAnalyser* a = source.Open(
                    file,
                    [&, this](int, int, int percent) {
                        if (FStopCheck) throw TStopped{};
                        if (percent == shown) return;
                        shown = percent;
                        QMetaObject::invokeMethod(
                            this, [this, generation, percent] { CheckProgress(generation, percent); },
                            Qt::QueuedConnection);
                    },
                    [pageSize]() -> std::optional<int> { return pageSize; },
                    [&checker](const TAnalyser& analyser, int64_t page, const uint8_t* bytes) {
                        // Each page reaches the checker as the open reads it. Finish runs only
                        // after the open returns.
                        checker.Visit(analyser, page, bytes);
                    });
                if (!a) throw EError("'" + file + "' is no longer there.");
                const TCheckResult result = checker.Finish(*a);
                for (const TFinding& f : result.Findings) {
                    const bool error = f.Severity == TSeverity::Error;
                    outcome->Marks.emplace_back(f.Page, error);
                    // A page with two findings gets the text "a; b" and two entries in Marks.
                    QString& text = outcome->Texts[f.Page];
                    text += (text.isEmpty() ? "" : "; ") + QString::fromStdString(f.Text);
                }
                outcome->Summary = CheckSummary(result);
            } catch (const TStopped&) {
                // A stop returns without posting anything, so a newer check's button text and
                // marks stay.
                return;
            } catch (const std::exception& e) {
                outcome->Error = e.what();
            }
            QMetaObject::invokeMethod(
                this, [this, generation, outcome] { CheckDone(generation, outcome); }, Qt::QueuedConnection);
        });
}

void TfmStatistics::CheckProgress(unsigned generation, int percent) {
    if (generation != FCheckGeneration) return;
    btnFindings->setText(QString("Checking... %1%").arg(percent));
}

void TfmStatistics::CheckDone(unsigned generation, const std::shared_ptr<TCheckOutcome>& outcome) {
    // A result from an older check is ignored; the newer one reports later.
    if (generation != FCheckGeneration) return;
    FCheckDone = true;
    if (FCheckThread.joinable()) FCheckThread.join();
    btnFindings->setEnabled(true);
    btnFindings->setText("Mark check findings");
    if (!outcome->Error.empty()) {
        ShowMessage(this, "The check could not read the database: " + QString::fromStdString(outcome->Error));
        return;
    }
    FMarks = std::move(outcome->Marks);
    FFindingTexts = std::move(outcome->Texts);
    FMarksPending = true;
    ApplyToMap();
    btnFindings->setToolTip(QString::fromStdString(outcome->Summary) +
                            ". Pages with findings are ringed: red an error, orange a warning.");
    int64_t errors = 0;
    for (const auto& [page, error] : FMarks)
        errors += error;
    const int64_t warnings = static_cast<int64_t>(FMarks.size()) - errors;
    lblCheck->setText(FMarks.empty() ? QString("Check: nothing found")
                                     : QString("Check: %1 error%2, %3 warning%4")
                                           .arg(errors)
                                           .arg(errors == 1 ? "" : "s")
                                           .arg(warnings)
                                           .arg(warnings == 1 ? "" : "s"));
    lblCheck->setToolTip(QString::fromStdString(outcome->Summary) + ".");
}

void TfmStatistics::OpenPage(int64_t page) {
    TManager* manager = FManager ? FManager() : nullptr;
    // A page number from the map means something only for the file the map was built from.
    if (!SameDatabase(manager)) {
        ShowMessage(this, "The database of this map is no longer open.");
        return;
    }
    try {
        // Any exception from checking the page number or opening the editor is shown as a message.
        manager->CheckPageNumber(page);
        manager->OpenPageEditor(static_cast<int32_t>(page));
    } catch (const std::exception& e) {
        ShowMessage(this, QString::fromStdString(e.what()));
    }
}

void TfmStatistics::ShowLegend() {
    if (Map->Colouring() == TPageMapView::TColouring::Relation) {
        lblLegend->setText("Each relation its own colour; grey: pages no relation holds. Hover over a page "
                           "to name it, click it to open it.");
        return;
    }
    QString text;
    const auto swatch = [&text](QRgb colour, const QString& name) {
        // Each swatch is a square coloured by the low 24 bits of the colour as six hex digits,
        // followed by the escaped type name.
        text += QString("<span style=\"color:#%1\">&#9632;</span>&nbsp;%2 &nbsp; ")
                    .arg(colour & 0xFFFFFF, 6, 16, QChar('0'))
                    .arg(name.toHtmlEscaped());
    };
    // Types 0 to 10 get their own names. One more swatch, with type 11's colour, stands for all
    // other types.
    for (int type = 0; type <= 10; ++type)
        swatch(TPageMapView::TypeColour(static_cast<uint8_t>(type)),
               Map->TypeName(static_cast<uint8_t>(type)));
    swatch(TPageMapView::TypeColour(11), "other types");
    lblLegend->setText(text);
}

} // namespace morvane::ui
