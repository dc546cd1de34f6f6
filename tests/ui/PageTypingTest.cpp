// Bytes typed into the hex tab of the structure editors: read back into the decoded view at once,
// undone and redone by typed runs, and written by the save.

#include "editors/TBTreeNode.h"
#include "editors/TIndexRoot.h"
#include "editors/uPPEditor.h"
#include "editors/ufmBTreeNode.h"
#include "editors/ufmIndexRoot.h"
#include "editors/ufmPPEditor.h"
#include "shell/uMain.h"
#include "support/EditorFixture.h"
#include "widgets/hexeditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;

namespace {

class PageTyping : public test::TEditorFixture {
  protected:
    void SetUp() override {
        TDbBuilder b(1024);
        b.Typed(1, 4).Put16(1, 24, 2).Put16(1, 26, 40).Put32(1, 32, 5).Put32(1, 36, 6);
        b.IndexRoot(2, 40);
        b.Typed(3, 7).Put16(3, 28, 40).Put16(3, 30, 34);
        Open(b);
    }
    // Types hex digits at offset in the view, as the keyboard would.
    static void TypeAt(hexview::THexEditor* view, int64_t offset, const char* digits) {
        view->setFocus();
        view->SetSelStart(offset);
        QTest::keyClicks(view, digits);
    }
};

struct TKindCase {
    const char* Name;
    int Page;
    int RelationOffset; // where the relation id lies in this kind of page
};

const TKindCase kKinds[] = {{"pointer", 1, 26}, {"index root", 2, 16}, {"b-tree", 3, 28}};

// The view, the relation box and the editor of one page of each kind.
struct TOpened {
    editors::TAbstractEditor* Editor;
    hexview::THexEditor* View;
    QLineEdit* Relation;
};

TOpened OpenKind(test::TEditorFixture& fx, ui::TManager& m, int page) {
    editors::TAbstractEditor* e = m.OpenPageEditor(page);
    if (auto* pp = dynamic_cast<editors::TPPEditor*>(e))
        return {e, pp->Window()->PointerHexEditor(), pp->Window()->edtRelation};
    if (auto* irt = dynamic_cast<editors::TIndexRootEditor*>(e))
        return {e, irt->Window()->IndexRootHexEditor(), irt->Window()->edtRelation};
    auto* bt = dynamic_cast<editors::TBTreeNodeEditor*>(e);
    (void)fx;
    return {e, bt->Window()->BTreeNodeHexEditor(), bt->Window()->edtRelation};
}

} // namespace

TEST_F(PageTyping, TypedBytesAreDecodedUndoneAndSavedOnEveryStructurePage) {
    for (const TKindCase& c : kKinds) {
        SCOPED_TRACE(c.Name);
        const TOpened o = OpenKind(*this, M(), c.Page);
        ASSERT_NE(o.Editor, nullptr);
        EXPECT_FALSE(o.View->ReadOnlyView());
        EXPECT_EQ(o.Relation->text(), "40");
        const Bytes before = PageOnDisk(c.Page);

        TypeAt(o.View, c.RelationOffset, "2A00");
        EXPECT_EQ(o.Relation->text(), "42"); // read back from the typed bytes at once
        EXPECT_TRUE(o.Editor->HasUnsavedChanges());
        QTest::keyClick(o.View, Qt::Key_Z, Qt::ControlModifier); // the whole run
        EXPECT_EQ(o.Relation->text(), "40");
        EXPECT_FALSE(o.View->Modified());
        EXPECT_FALSE(o.Editor->HasUnsavedChanges());
        QTest::keyClick(o.View, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(o.Relation->text(), "42");
        QTest::keyClick(o.View, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(o.View, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(o.Relation->text(), "42");
        EXPECT_EQ(PageOnDisk(c.Page), before); // nothing written yet

        o.Editor->SavePage();
        Bytes expected = before;
        expected[static_cast<size_t>(c.RelationOffset)] = 42;
        EXPECT_EQ(PageOnDisk(c.Page), expected);
        EXPECT_FALSE(o.View->Modified());
        EXPECT_FALSE(o.Editor->HasUnsavedChanges());
        EXPECT_EQ(o.Relation->text(), "42");
    }
}

// Typed bytes are the base and boxes changed after them go over them; closing a window with typed
// bytes asks, and Yes writes them.
TEST_F(PageTyping, BoxesChangedAfterTypingGoOverTheTypedBytesAndClosingAsks) {
    auto* pp = OpenAs<editors::TPPEditor>(1);
    const Bytes before = PageOnDisk(1);
    TypeAt(pp->Window()->PointerHexEditor(), 16, "07");
    EXPECT_EQ(pp->Window()->edtSequence->text(), "7");
    pp->Window()->edtRelation->setText("99");
    Dialogs.Answers = {TAnswer::Yes};
    CloseWindowOf(pp);
    EXPECT_EQ(Dialogs.Shown.size(), 1u);
    Bytes expected = before;
    expected[16] = 7;
    expected[26] = 99;
    EXPECT_EQ(PageOnDisk(1), expected);

    // Typing a slot's page number changes the vector's line.
    pp = OpenAs<editors::TPPEditor>(1);
    TypeAt(pp->Window()->PointerHexEditor(), 36, "09");
    ASSERT_EQ(pp->Window()->lstVector->count(), 2);
    EXPECT_EQ(pp->Window()->lstVector->item(1)->text(), "9");
}

// The node view only shows a node's key: typing there changes nothing and the status bar says why.
TEST_F(PageTyping, ReadOnlyViewsSaySo) {
    auto* bt = OpenAs<editors::TBTreeNodeEditor>(3);
    hexview::THexEditor* node = bt->Window()->hexIndexNode;
    const Bytes key{1, 2, 3};
    node->LoadFromBuffer(key.data(), 3);
    node->setFocus();
    QTest::keyClicks(node, "FF");
    EXPECT_EQ(node->Model().ByteAt(0), 1);
    EXPECT_TRUE(Window.HintPanel()->toolTip().contains("read-only"))
        << Window.HintPanel()->toolTip().toStdString();
}
