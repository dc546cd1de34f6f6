// "File / Rebuild Database...": the open database made again through the engine on a thread of
// the window's own, the window in hand meanwhile and kept until the new database is whole.
#include "windows/RebuildWindow.h"

#include "support/Engine.h"
#include "support/EditorFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

using namespace morvane;

namespace {
class RebuildWindow : public test::TEditorFixture {};
} // namespace

TEST_F(RebuildWindow, MakesTheNewDatabaseAndReportsWithoutHoldingTheWindow) {
    const std::string sample = test::SampleCopy(Dir);
    Window.OpenFlow(QString::fromStdString(sample));
    ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    auto* w = qobject_cast<ui::TfmRebuild*>(Window.RebuildDatabaseClick());
    ASSERT_NE(w, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);

    // Nothing named, nothing made.
    QTest::mouseClick(w->StartButton(), Qt::LeftButton);
    EXPECT_FALSE(w->Running());
    EXPECT_EQ(w->Status()->text(), "Name the new database first: nothing was made.");

    if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's client library is not installed";
    const std::string target = Dir.File("rebuilt.fdb");
    w->Target()->setText(QString::fromStdString(target));
    QTest::keyClick(w->Target(), Qt::Key_Return);
    ASSERT_TRUE(w->Running());
    EXPECT_FALSE(w->StartButton()->isEnabled());
    // The window stays while the new database is made; the main window answers meanwhile.
    EXPECT_FALSE(sub->close());
    EXPECT_EQ(w->Status()->text(), "The new database is still being made: the window closes once it is done.");
    for (int i = 0; i < 1800 && w->Running(); ++i)
        QTest::qWait(50);
    ASSERT_FALSE(w->Running());
    EXPECT_TRUE(w->Status()->text().startsWith("Done: ")) << w->Status()->text().toStdString();
    EXPECT_TRUE(w->Log()->toPlainText().contains("CUSTOMERS: ")) << w->Log()->toPlainText().toStdString();
    ASSERT_TRUE(std::filesystem::exists(target));
    const std::string count = "SELECT 'N=' || COUNT(*) FROM CUSTOMERS;\n";
    EXPECT_EQ(test::Tagged(test::RunIsqlOn(target, count), "N="),
              test::Tagged(test::RunIsqlOn(test::SampleCopy(Dir), count), "N="));

    // An existing file is never written over.
    const auto size = std::filesystem::file_size(target);
    QTest::mouseClick(w->StartButton(), Qt::LeftButton);
    for (int i = 0; i < 600 && w->Running(); ++i)
        QTest::qWait(50);
    EXPECT_TRUE(w->Status()->text().startsWith("Not rebuilt: ")) << w->Status()->text().toStdString();
    EXPECT_EQ(std::filesystem::file_size(target), size);
    EXPECT_TRUE(sub->close());
}
