// The statistics window: its grids hold the command line's figures, sort by value, a chosen row's
// fill is what the chart draws, the map's squares are the pages they name and a click opens one;
// a map of millions of pages paints at once.
#include "windows/StatsWindow.h"

#include "core/uODS.h"
#include "editors/uAbstractEditor.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/CliRun.h"
#include "support/EngineSuite.h"
#include "support/ScriptedDialogs.h"
#include "widgets/PageMapView.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>

using namespace morvane;
using namespace morvane::ui;
using nlohmann::json;

namespace {

// The script creates three tables, one of them empty, with 3000 people and tags. Every 500th
// person gets a 12000-character note, so some records carry large blobs, and every fifth tag is
// NULL for the NULL-key figure. Every tenth name is then updated, which leaves back versions, and
// tags below 1000 are deleted. Together these give the grids non-zero versions, blobs, NULL keys
// and emptied pages to compare.
std::string Script(const std::string& path) {
    return "CREATE DATABASE '" + path + R"(' PAGE_SIZE 4096 USER 'SYSDBA';
CREATE TABLE PEOPLE (ID INTEGER NOT NULL, NAME VARCHAR(40), NOTE BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_PEOPLE PRIMARY KEY (ID));
CREATE INDEX PEOPLE_NAME ON PEOPLE (NAME);
CREATE TABLE TAGS (ID INTEGER, TAG VARCHAR(10));
CREATE DESCENDING INDEX TAGS_TAG ON TAGS (TAG);
CREATE TABLE NOTHING (X INTEGER);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 3000) DO BEGIN
    INSERT INTO PEOPLE VALUES (:I, 'name ' || MOD(:I, 97),
                               IIF(MOD(:I, 500) = 0, RPAD('', 12000, 'note '), 'short'));
    INSERT INTO TAGS VALUES (:I, IIF(MOD(:I, 5) = 0, NULL, 't' || MOD(:I, 13)));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
UPDATE PEOPLE SET NAME = 'renamed' WHERE MOD(ID, 10) = 0;
COMMIT;
DELETE FROM TAGS WHERE ID < 1000;
COMMIT;
)";
}

// The suite builds the database from Script into kFile, whose path is Path. The fixture's main
// window uses the fixture's own in-memory settings, and the scripted dialogs are set up before the
// window is.
struct StatsWindow : test::TEngineSuite<StatsWindow> {
    static constexpr const char* kFile = "window.fdb";
    static std::string Script(const std::string& path) { return ::Script(path); }

    StatsWindow() : Window(Settings) {}
    TMemorySettings Settings;
    test::TScriptedDialogs Dialogs;
    TfrmMain Window;

    // Returns null instead of failing, so that callers can ASSERT_NE. It waits up to 60 seconds
    // for both the gathering pass to finish and the page map to be ready, because the grids and
    // the map fill in separately.
    TfmStatistics* OpenStatistics() {
        Window.show();
        Window.OpenFlow(QString::fromStdString(Path));
        if (!Window.GetManager() || !Window.GetManager()->IsOpen()) return nullptr;
        auto* w = qobject_cast<TfmStatistics*>(Window.StatisticsClick());
        if (!w) return nullptr;
        const bool done = QTest::qWaitFor([w] { return !w->Running() && w->MapReady(); }, 60000);
        return done ? w : nullptr;
    }
};

// Headings may wrap over lines, so newlines are turned into spaces before comparing. An unknown
// heading records a failure and returns column 0, so the loop goes on and reports every mismatch
// instead of stopping.
int Column(const QTableWidget* grid, const QString& heading) {
    for (int c = 0; c < grid->columnCount(); ++c)
        if (grid->horizontalHeaderItem(c)->text().replace('\n', ' ') == heading) return c;
    ADD_FAILURE() << "no column " << heading.toStdString();
    return 0;
}

// Formats with the given number of decimals, as the grid shows them; for example Fixed(3.14159, 2)
// is "3.14".
std::string Fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

using TFigure = std::function<std::string(const json&)>;
// Reads t[part][key] as an integer, or t[key] when part is null; for example Whole("records",
// "versions") gives the nested versions count as text.
TFigure Whole(const char* part, const char* key) {
    return [=](const json& t) { return std::to_string((part ? t[part] : t)[key].get<int64_t>()); };
}
// Like Whole but reads a double and formats it with Fixed, to two decimals unless told otherwise.
TFigure Average(const char* part, const char* key, int decimals = 2) {
    return [=](const json& t) { return Fixed((part ? t[part] : t)[key].get<double>(), decimals); };
}

// Takes the first kFillBuckets counts of a figures object's fill_distribution, the same shape the
// chart returns from Fill.
std::array<int64_t, kFillBuckets> FillOf(const json& figures) {
    std::array<int64_t, kFillBuckets> fill{};
    for (int i = 0; i < kFillBuckets; ++i)
        fill[size_t(i)] = figures["fill_distribution"][size_t(i)].get<int64_t>();
    return fill;
}

} // namespace

// Every figure of every row is the command line's, tables and indices named; a heading sorts by
// value; the chosen row's fill distribution is the chart's.
TEST_F(StatsWindow, GridsHoldTheCommandLinesFiguresAndTheChartTheChosenFill) {
    TfmStatistics* w = OpenStatistics();
    ASSERT_NE(w, nullptr);
    // The command line is run on the same file with JSON output, so each grid cell can be checked
    // against its field.
    const test::TResult cli = test::Cli({"stats", "--json", "-a", "-r", Path});
    ASSERT_EQ(cli.Status, 0) << cli.Err;
    const json doc = json::parse(cli.Out);

    const std::vector<std::pair<QString, TFigure>> tableFigures = {
        {"Id", Whole(nullptr, "id")},
        {"Records", Whole("records", "records")},
        {"Average record length", Average("records", "average_record_length")},
        {"Versions", Whole("records", "versions")},
        {"Average version length", Average("records", "average_version_length")},
        {"Max versions", Whole("records", "max_versions")},
        {"Fragments", Whole("records", "fragments")},
        {"Average unpacked length", Average("records", "average_unpacked_length")},
        {"Compression ratio", Average("records", "compression_ratio")},
        {"Total formats", Whole("records", "total_formats")},
        {"Used formats", Whole("records", "used_formats")},
        {"Pointer pages", Whole("data", "pointer_pages")},
        {"Data page slots", Whole("data", "data_page_slots")},
        {"Data pages", Whole("data", "data_pages")},
        {"Average fill %", Average("data", "average_fill", 0)},
        {"Primary pages", Whole("data", "primary_pages")},
        {"Secondary pages", Whole("data", "secondary_pages")},
        {"Swept pages", Whole("data", "swept_pages")},
        {"Empty pages", Whole("data", "empty_pages")},
        {"Full pages", Whole("data", "full_pages")},
        {"Blobs", Whole("data", "blobs")},
        {"Blob length", Whole("data", "blob_bytes")},
        {"Blob pages", Whole("data", "blob_pages")},
        {"Size (bytes)", Whole("data", "size_bytes")},
        {"Pages not read", Whole(nullptr, "unread_pages")},
    };
    // One grid row per table in the JSON; rows are then matched by name, not by position, because
    // sorting reorders them.
    ASSERT_EQ(w->Tables->rowCount(), int(doc["tables"].size()));
    std::map<std::string, const json*> tables;
    for (const json& t : doc["tables"])
        tables[t["name"].get<std::string>()] = &t;
    // Kept as a lambda so that after each sort it can check that every row still carries its own
    // table's figures.
    const auto expectTableFigures = [&] {
        for (int row = 0; row < w->Tables->rowCount(); ++row) {
            const std::string name = w->Tables->item(row, 0)->text().toStdString();
            ASSERT_TRUE(tables.count(name)) << name;
            for (const auto& [heading, figure] : tableFigures)
                EXPECT_EQ(w->Tables->item(row, Column(w->Tables, heading))->text().toStdString(),
                          figure(*tables[name]))
                    << name << " " << heading.toStdString();
        }
    };
    expectTableFigures();
    const std::vector<std::pair<QString, TFigure>> indexFigures = {
        {"Id", Whole(nullptr, "id")},
        {"Root page", Whole(nullptr, "root_page")},
        {"Depth", Whole(nullptr, "depth")},
        {"Leaf buckets", Whole(nullptr, "leaf_buckets")},
        {"Nodes", Whole(nullptr, "nodes")},
        {"Average node length", Average(nullptr, "average_node_length")},
        {"Total dup", Whole(nullptr, "total_dup")},
        {"Max dup", Whole(nullptr, "max_dup")},
        {"Average key length", Average(nullptr, "average_key_length")},
        {"Compression ratio", Average(nullptr, "compression_ratio")},
        {"Clustering factor", Whole(nullptr, "clustering_factor")},
        {"Clustering ratio", Average(nullptr, "clustering_ratio")},
        {"NULL keys", Whole(nullptr, "null_keys")},
    };
    // Index names are gathered across all tables; in the index grid the name is in column 1, not
    // column 0.
    std::map<std::string, const json*> indices;
    for (const json& t : doc["tables"])
        for (const json& x : t["indices"])
            indices[x["name"].get<std::string>()] = &x;
    ASSERT_EQ(w->Indices->rowCount(), int(indices.size()));
    // The script makes at least three indices: the primary key, PEOPLE_NAME and TAGS_TAG.
    ASSERT_GE(indices.size(), 3u);
    for (int row = 0; row < w->Indices->rowCount(); ++row) {
        const std::string name = w->Indices->item(row, 1)->text().toStdString();
        ASSERT_TRUE(indices.count(name)) << name;
        for (const auto& [heading, figure] : indexFigures)
            EXPECT_EQ(w->Indices->item(row, Column(w->Indices, heading))->text().toStdString(),
                      figure(*indices[name]))
                << name << " " << heading.toStdString();
    }

    // A click on a heading sorts by the figure's value (49152 after 4096 and before 122880, as text
    // would not), and again the other way; each row keeps its own figures.
    const int records = Column(w->Tables, "Size (bytes)");
    QHeaderView* header = w->Tables->horizontalHeader();
    const auto clickHeading = [&] {
        // Clicks the middle of the section, 4 pixels down, so the click lands inside the heading
        // whatever its width.
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(records) + header->sectionSize(records) / 2, 4));
    };
    for (int click = 0; click < 2; ++click) {
        clickHeading();
        // The first click may sort either way, so the order is read from the indicator and the
        // numeric order is checked against it.
        const bool descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
        EXPECT_EQ(header->sortIndicatorSection(), records);
        for (int row = 1; row < w->Tables->rowCount(); ++row) {
            // Values are compared as integers, so an order that only holds for text comparison
            // fails here.
            const int64_t above = w->Tables->item(row - 1, records)->text().toLongLong();
            const int64_t below = w->Tables->item(row, records)->text().toLongLong();
            EXPECT_TRUE(descending ? above >= below : above <= below) << above << " " << below;
        }
        expectTableFigures();
    }

    // Choosing a row draws its fill, a table's or an index's.
    for (int row = 0; row < w->Tables->rowCount(); ++row) {
        const std::string name = w->Tables->item(row, 0)->text().toStdString();
        w->Tables->selectRow(row);
        // Choosing a table row sets the chart's fill to that table's data fill, its title to start
        // with the table's name, and the map's highlight to the table's id.
        ASSERT_TRUE(w->Chart->HasFill());
        EXPECT_EQ(w->Chart->Fill(), FillOf((*tables[name])["data"])) << name;
        EXPECT_TRUE(w->Chart->Title().startsWith(QString::fromStdString(name))) << name;
        EXPECT_EQ(w->Map->Highlight(), (*tables[name])["id"].get<int32_t>());
    }
    // The index tab is made current before its rows are chosen, so the chart follows the index
    // grid's selection.
    w->Tabs->setCurrentWidget(w->Indices);
    for (int row = 0; row < w->Indices->rowCount(); ++row) {
        const std::string name = w->Indices->item(row, 1)->text().toStdString();
        w->Indices->selectRow(row);
        EXPECT_EQ(w->Chart->Fill(), FillOf(*indices[name])) << name;
        EXPECT_TRUE(w->Chart->Title().startsWith(QString::fromStdString(name))) << name;
    }
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR"))
        w->grab().save(QString::fromLocal8Bit(dir) + "/stats.png");
}

// The square under a point is the page it names (its type and table said), a click opens that page
// in its editor, blob pages are coloured by the table whose blobs list them, and the check's
// findings ring their pages.
TEST_F(StatsWindow, TheMapsSquaresAreThePagesAndAClickOpensOne) {
    TfmStatistics* w = OpenStatistics();
    ASSERT_NE(w, nullptr);
    TManager* manager = Window.GetManager();
    // The analyser's page table has one entry per page of the file, and the map must have exactly
    // as many squares.
    const TMemTable& table = manager->Analyser()->PageTable();
    int32_t people = -1;
    uint64_t peoplesBlobPages = 0;
    for (const TTableStatistics& t : w->Statistics().Tables)
        if (t.Name == "PEOPLE") people = t.Id, peoplesBlobPages = t.BlobPages;
    ASSERT_GE(people, 0);
    ASSERT_EQ(w->Map->Map().Size(), table.EntryCount());
    // The blob pages name no table themselves; the map has them of the table whose blobs list them.
    int64_t lastData = -1, blob = -1;
    uint64_t blobPages = 0;
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        // Keeps overwriting, so the last PEOPLE data page is kept; that gives a square far from
        // page 0.
        if (table.Entry(p).Type == ptData && table.Entry(p).Relation == people) lastData = int64_t(p);
        // Blob pages are counted by the relation the map gives them, and the total must match the
        // table's BlobPages figure.
        if (table.Entry(p).Type == ptBlob && w->Map->Map().Relation(p) == people) {
            ++blobPages;
            if (blob < 0) blob = int64_t(p);
        }
    }
    ASSERT_GE(lastData, 0);
    ASSERT_GE(blob, 0);
    EXPECT_EQ(blobPages, peoplesBlobPages);

    // For each square size the page is scrolled into view, and its square's centre must then lie
    // inside the viewport. Both corners of the square must map back to the page, so PageAt and
    // CellRect agree exactly at every size.
    for (int cell : {1, 3, 9}) {
        w->spnCell->setValue(cell);
        for (int64_t page : {int64_t(0), lastData, blob, int64_t(table.EntryCount() - 1)}) {
            w->Map->ShowPage(page);
            const QRect r = w->Map->CellRect(page);
            ASSERT_TRUE(w->Map->viewport()->rect().contains(r.center())) << page << " at " << cell;
            EXPECT_EQ(w->Map->PageAt(r.topLeft()), page) << cell;
            EXPECT_EQ(w->Map->PageAt(r.bottomRight()), page) << cell;
        }
    }
    EXPECT_TRUE(w->Map->PageText(lastData).contains(QString("relation %1 PEOPLE").arg(people)))
        << w->Map->PageText(lastData).toStdString();
    EXPECT_TRUE(w->Map->PageText(blob).contains("PEOPLE")) << w->Map->PageText(blob).toStdString();
    // Index 1 of the colouring box colours squares by relation; a blob page then gets the same
    // colour as its table's data pages.
    w->cmbColour->setCurrentIndex(1);
    EXPECT_EQ(w->Map->CellColour(blob), TPageMapView::RelationColour(people));
    EXPECT_EQ(w->Map->CellColour(lastData), TPageMapView::RelationColour(people));

    // The painted square is the page's colour.
    w->Tables->clearSelection();
    w->Map->ShowPage(lastData);
    const QImage shown = w->Map->viewport()->grab().toImage();
    // The mask drops the alpha byte, so only the red, green and blue of the pixel are compared.
    EXPECT_EQ(shown.pixel(w->Map->CellRect(lastData).topLeft()) & 0xFFFFFF,
              w->Map->CellColour(lastData) & 0xFFFFFF);

    const int windows = Window.Workspace()->subWindowList().size();
    // A click on a square opens one more MDI window, and the newest editor is on that page.
    QTest::mouseClick(w->Map->viewport(), Qt::LeftButton, {}, w->Map->CellRect(lastData).center());
    EXPECT_EQ(Window.Workspace()->subWindowList().size(), windows + 1);
    ASSERT_FALSE(manager->Editors().empty());
    EXPECT_EQ(manager->Editors().back()->GetPage()->PageNumber(), lastData);

    // A clean database: the check rings nothing, and says so.
    w->MarkFindings();
    // The check runs in the background, so the test waits until Checking is false before reading
    // the marks.
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->Checking(); }, 60000));
    EXPECT_EQ(w->Map->Map().MarkedPages(), 0);
    EXPECT_TRUE(w->lblCheck->text().contains("nothing found")) << w->lblCheck->text().toStdString();
    // The file is closed before the copy is changed and opened, so the window works on the damaged
    // copy.
    Window.CloseCommand();

    // A data page the page inventory marks free: its square is ringed and hovering says why.
    const std::string copy = Dir->File("free-page.fdb");
    std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
    // Marks the copy's first data page free in the page inventory and returns its number; the
    // check must then ring that page and only that page.
    const int64_t freed = test::MarkFirstDataPageFree(copy);
    Window.OpenFlow(QString::fromStdString(copy));
    auto* damaged = qobject_cast<TfmStatistics*>(Window.StatisticsClick());
    ASSERT_NE(damaged, nullptr);
    damaged->MarkFindings();
    ASSERT_TRUE(QTest::qWaitFor([damaged] { return !damaged->Checking() && damaged->MapReady(); }, 60000));
    EXPECT_EQ(damaged->Map->Map().MarkedPages(), 1);
    EXPECT_TRUE(damaged->Map->Map().Cell(size_t(freed)).Marks & kCellError);
    EXPECT_TRUE(damaged->Map->PageText(freed).contains("the page inventory marks it free"))
        << damaged->Map->PageText(freed).toStdString();
    damaged->Map->ShowPage(freed);
    const QImage ringed = damaged->Map->viewport()->grab().toImage();
    // A ringed square's top-left pixel is the red ring, not the page colour.
    EXPECT_EQ(ringed.pixel(damaged->Map->CellRect(freed).topLeft()) & 0xFFFFFF, 0xFF0000u);
}

// Closing the window while it gathers stops the pass: nothing waits for the whole file.
TEST_F(StatsWindow, ClosingTheWindowStopsThePass) {
    Window.show();
    Window.OpenFlow(QString::fromStdString(Path));
    ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    // Three rounds, each starting a check and closing the window straight away; every close must
    // return within 5 seconds instead of waiting for the pass.
    for (int i = 0; i < 3; ++i) {
        auto* w = qobject_cast<TfmStatistics*>(Window.StatisticsClick());
        ASSERT_NE(w, nullptr);
        w->MarkFindings();
        QElapsedTimer clock;
        clock.start();
        Window.Workspace()->subWindowList().last()->close();
        QCoreApplication::processEvents();
        EXPECT_LT(clock.elapsed(), 5000);
    }
    EXPECT_TRUE(Window.Workspace()->subWindowList().isEmpty());
}

// A synthetic file of two million pages of every kind, some ringed: the map is made and painted,
// at the smallest and a middle square and scrolled to the end, well within a second each.
TEST(StatsWindowMap, TwoMillionPagesPaintAtOnce) {
    constexpr size_t kPages = 2'000'000;
    TMemTable table(kPages);
    for (size_t p = 0; p < kPages; ++p) {
        TRecordEntry e;
        // Page types repeat in a fixed pattern: every 97th page is a pointer page, else every 13th
        // a B-tree page, else every 7th a blob page, and the rest are data pages.
        e.Type = static_cast<uint8_t>(p % 97 == 0   ? ptPointer
                                      : p % 13 == 0 ? ptBTree
                                      : p % 7 == 0  ? ptBlob
                                                    : ptData);
        // Blob pages get relation -1. The others get 128 + p / 50000, so 2,000,000 pages give 40
        // relations, 128 to 167.
        e.Relation = e.Type == ptBlob ? -1 : static_cast<int32_t>(128 + p / 50'000);
        table.SetEntry(p, e);
    }
    QElapsedTimer clock;
    clock.start();
    TPageMap map = TPageMap::FromTable(table);
    // Marks every 1009th page, alternating the flag with parity. Page 1 and page 1999999
    // (remainder 161 after dividing by 1009) are left unmarked.
    for (size_t p = 0; p < kPages; p += 1009)
        map.Mark(int64_t(p), p % 2 == 0);
    const qint64 made = clock.elapsed();
    // Building the map and marking it must take under a second together.
    EXPECT_LT(made, 1000);

    TPageMapView view;
    view.resize(1600, 1000);
    view.show();
    view.SetMap(std::move(map));
    // Each colouring, square size and end of the file is painted separately and timed, so a slow
    // path in any one of them shows up.
    for (auto colouring : {TPageMapView::TColouring::Type, TPageMapView::TColouring::Relation}) {
        view.SetColouring(colouring);
        for (int cell : {1, 6}) {
            view.SetCellSize(cell);
            // Neither page is ringed: the square's middle is the page's own colour.
            for (int64_t page : {int64_t(1), int64_t(kPages - 1)}) {
                view.ShowPage(page);
                clock.restart();
                const QImage image = view.viewport()->grab().toImage();
                const qint64 painted = clock.elapsed();
                EXPECT_LT(painted, 1000) << "cell " << cell << " page " << page;
                const QRect r = view.CellRect(page);
                ASSERT_TRUE(image.rect().contains(r.topLeft()));
                EXPECT_EQ(view.PageAt(r.topLeft()), page);
                // The pixel is taken at the square's middle, away from any ring at its edge; with
                // 1-pixel squares the offset is 0.
                EXPECT_EQ(image.pixel(r.topLeft() + QPoint(cell / 2, cell / 2)) & 0xFFFFFF,
                          view.CellColour(page) & 0xFFFFFF)
                    << "cell " << cell << " page " << page;
                std::printf(
                    "map of %zu pages, squares of %d px, at page %lld: made in %lld ms, painted in %lld ms\n",
                    kPages, cell, static_cast<long long>(page), static_cast<long long>(made),
                    static_cast<long long>(painted));
            }
        }
    }
}
