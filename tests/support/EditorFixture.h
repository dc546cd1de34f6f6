#pragma once
// The window tests' common ground: a main window with scripted dialogs and an in-memory
// settings store, and a database file written for each test.

#include "editors/uAbstractEditor.h"
#include "editors/uHeaderEditor.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace morvane::test {

class TEditorFixture : public testing::Test {
  protected:
    TEditorFixture() : Window(Settings) {}

    void Open(TDbBuilder& b) {
        Path = b.Write(Dir.File("db.fdb"));
        Window.OpenFlow(QString::fromStdString(Path));
        ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    }
    ui::TManager& M() { return *Window.GetManager(); }
    Bytes PageOnDisk(int page) {
        const Bytes all = ReadFileBytes(Path);
        const auto size = static_cast<long>(M().Analyser()->PageSize());
        return Bytes(all.begin() + page * size, all.begin() + (page + 1) * size);
    }
    template <typename T> T* OpenAs(int page) {
        auto* e = dynamic_cast<T*>(M().OpenPageEditor(page));
        EXPECT_NE(e, nullptr) << "page " << page;
        return e;
    }
    // Closes an editor's window as its close box would.
    void CloseWindowOf(editors::TAbstractEditor* e) {
        qobject_cast<QMdiSubWindow*>(e->Form()->parentWidget())->close();
        QApplication::processEvents();
    }

    TTempDir Dir;
    std::string Path;
    TMemorySettings Settings;
    TScriptedDialogs Dialogs;
    ui::TfrmMain Window;
};

// The value of the header editor's row of that name, as its grid shows it.
inline QString HeaderValue(const editors::THeaderEditor& e, const std::string& name) {
    for (size_t i = 0; i < e.Rows().size(); ++i)
        if (e.Rows()[i].Name == name) return e.CellText(1, static_cast<int>(i));
    return "<no such row>";
}

// Lets the window run until the relation filter's blob search has been taken into the list;
// false when it was still running after ten seconds.
inline bool WaitForBlobSearch(ui::TManager& m) {
    for (int i = 0; i < 1000 && m.RelationBlobSearchPending(); ++i)
        QTest::qWait(10);
    return !m.RelationBlobSearchPending();
}

} // namespace morvane::test
