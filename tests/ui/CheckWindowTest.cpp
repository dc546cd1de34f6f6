#include "windows/CheckWindow.h"
#include "core/uODS.h"
#include "core/uBaseTools.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"

#include "editors/uAbstractEditor.h"
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace morvane;
using namespace morvane::ui;

namespace {

class CheckWindow : public testing::Test {
  protected:
    CheckWindow() : Window(Settings) {}
    test::TTempDir Dir;
    TMemorySettings Settings;
    test::TScriptedDialogs Dialogs;
    TfrmMain Window;
};

} // namespace

// The bundled sample has nothing to find; a copy with a data page marked free in the page inventory
// lists that page, and a double click on the finding opens it in its editor.
TEST_F(CheckWindow, ListsFindingsAndOpensTheirPages) {
    Window.OpenFlow(QString::fromStdString(test::SampleCopy(Dir)));
    ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    auto* clean = qobject_cast<check::TfmCheck*>(Window.CheckDatabaseClick());
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->windowTitle(), "Check database");
    EXPECT_EQ(clean->Grid->rowCount(), 0);
    EXPECT_TRUE(clean->lblSummary->text().endsWith("nothing found."))
        << clean->lblSummary->text().toStdString();
    Window.CloseCommand();

    // A data page marked free in the page inventory.
    const std::string copy = Dir.File("damaged.fdb");
    std::filesystem::copy_file(MORVANE_SOURCE_DIR "/samples/sample.fdb", copy);
    const int64_t dataPage = test::MarkFirstDataPageFree(copy);
    Window.OpenFlow(QString::fromStdString(copy));
    ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    auto* x = qobject_cast<check::TfmCheck*>(Window.CheckDatabaseClick());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->Grid->rowCount(), 1);
    EXPECT_EQ(x->Grid->item(0, 0)->text(), QString::number(dataPage));
    EXPECT_EQ(x->Grid->item(0, 1)->text(), "error");
    EXPECT_EQ(x->Grid->item(0, 3)->text(),
              "it is in use as a data page, but the page inventory marks it free");
    EXPECT_TRUE(x->lblSummary->text().endsWith(": 1 error, 0 warnings."))
        << x->lblSummary->text().toStdString();
    const int windows = Window.Workspace()->subWindowList().size();
    x->OpenFinding(0);
    EXPECT_EQ(Window.Workspace()->subWindowList().size(), windows + 1);
    if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR")) {
        x->resize(900, 300);
        x->grab().save(QString::fromLocal8Bit(dir) + "/check.png");
    }
    Window.CloseCommand();
}

namespace {

// Flips page p's bit in the first page inventory page of a database file.
void FlipInventoryBit(const std::string& path, int64_t p, int pageSize, int head) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff at = pageSize + head + p / 8;
    char byte = 0;
    f.seekg(at);
    f.read(&byte, 1);
    byte = static_cast<char>(byte ^ (1 << (p % 8)));
    f.seekp(at);
    f.write(&byte, 1);
}

} // namespace

// Errors among warnings: errors come first, each choice narrows the list and says how many it
// shows, relations are named, a heading sorts, Enter on a finding opens its page.
TEST_F(CheckWindow, FindingsSortAndFilterBySeverityAreaAndRelation) {
    const std::string copy = Dir.File("mixed.fdb");
    std::filesystem::copy_file(MORVANE_SOURCE_DIR "/samples/sample.fdb", copy);
    int64_t firstData = -1, otherData = -1, unused = -1;
    int32_t firstRelation = -1;
    int pageSize = 0, head = 0;
    {
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser& a = *file.Open(copy);
        pageSize = a.PageSize();
        head = a.Version().PageInventoryHeadSize();
        const TMemTable& t = a.PageTable();
        for (size_t p = 0; p < t.EntryCount(); ++p) {
            const TRecordEntry& e = t.Entry(p);
            if (e.Type == ptData && firstData < 0) firstData = int64_t(p), firstRelation = e.Relation;
            if (e.Type == ptData && firstData >= 0 && e.Relation != firstRelation && otherData < 0)
                otherData = int64_t(p);
        }
        // Unused pages the inventory marks free: the last one marked allocated instead.
        for (size_t p = t.EntryCount(); p-- > 0 && unused < 0;)
            if (t.Entry(p).Type == 0) unused = int64_t(p);
    }
    ASSERT_GE(otherData, 0);
    ASSERT_GE(unused, 0);
    FlipInventoryBit(copy, firstData, pageSize, head);
    FlipInventoryBit(copy, otherData, pageSize, head);
    FlipInventoryBit(copy, unused, pageSize, head);
    Window.OpenFlow(QString::fromStdString(copy));
    ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    auto* x = qobject_cast<check::TfmCheck*>(Window.CheckDatabaseClick());
    ASSERT_NE(x, nullptr);
    ASSERT_GE(x->Grid->rowCount(), 3);
    const int all = x->Grid->rowCount();
    EXPECT_EQ(x->Grid->item(0, 1)->text(), "error"); // errors first
    EXPECT_EQ(x->Grid->item(1, 1)->text(), "error");
    EXPECT_EQ(x->Grid->item(all - 1, 1)->text(), "warning");
    EXPECT_EQ(x->lblCounts->text(), QString("Showing %1 of %1").arg(all));
    // The relation is named as the system relations name it.
    EXPECT_TRUE(x->Grid->item(0, 4)->text().startsWith(QString::number(firstRelation) + " "))
        << x->Grid->item(0, 4)->text().toStdString();
    EXPECT_TRUE(x->Grid->item(all - 1, 4)->text().isEmpty()); // an unused page belongs to none

    x->cmbSeverity->setCurrentIndex(x->cmbSeverity->findData("warning"));
    EXPECT_EQ(x->ShownCount(), all - 2);
    x->cmbSeverity->setCurrentIndex(x->cmbSeverity->findData("error"));
    EXPECT_EQ(x->ShownCount(), 2);
    EXPECT_EQ(x->cmbSeverity->currentText(), "Errors (2)");
    x->cmbRelation->setCurrentIndex(x->cmbRelation->findData(QString::number(firstRelation)));
    EXPECT_EQ(x->ShownCount(), 1);
    EXPECT_EQ(x->lblCounts->text(), QString("Showing 1 of %1").arg(all));
    x->cmbSeverity->setCurrentIndex(0);
    x->cmbRelation->setCurrentIndex(0);
    x->cmbArea->setCurrentIndex(x->cmbArea->findData("inventory"));
    EXPECT_EQ(x->ShownCount(), all);

    // Sorted by page, the unused page comes last; the row opens that finding's own page.
    x->Grid->sortItems(0, Qt::AscendingOrder);
    const int last = x->Grid->rowCount() - 1;
    EXPECT_EQ(x->Grid->item(last, 0)->text(), QString::number(unused));
    x->Grid->sortItems(0, Qt::DescendingOrder);
    const int windows = Window.Workspace()->subWindowList().size();
    x->OpenFinding(0);
    ASSERT_EQ(Window.Workspace()->subWindowList().size(), windows + 1);
    EXPECT_EQ(Window.GetManager()->Editors().back()->GetPage()->PageNumber(), unused);
    Window.CloseCommand();
}
