#include "windows/CheckWindow.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"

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
