// Every page kind's decoded view follows its bytes as they are typed, and each window keeps one
// history of every change made in it: bytes typed, fields typed into the decoded view, and the
// commands that change bytes, taken back and done again from wherever the focus is.

#include "editors/InventoryForm.h"
#include "editors/TBTreeNode.h"
#include "editors/TBlobEditor.h"
#include "editors/TDataEditor.h"
#include "editors/TGenEditor.h"
#include "editors/TTIEditor.h"
#include "editors/uPIPEditor.h"
#include "editors/uPPEditor.h"
#include "editors/ufmBTreeNode.h"
#include "editors/ufmBlobEditor.h"
#include "editors/ufmDataEditor.h"
#include "editors/ufmGenEditor.h"
#include "editors/ufmHeaderEditor.h"
#include "editors/ufmPPEditor.h"
#include "pages/DataPage.h"
#include "shell/uMain.h"
#include "support/EditorFixture.h"
#include "widgets/GridView.h"
#include "widgets/hexeditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace morvane;
using namespace morvane::ui;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;

namespace {

// Page 0 header, 1 transaction inventory, 2 generators, 3 blob, 4 and 7 data pages of relation 40
// (sequences 0 and 1), 5 page inventory, 6 the relation's pointer page listing page 4 alone,
// 8 a B-tree page of the relation.
class EditHistory : public test::TEditorFixture {
  protected:
    void SetUp() override {
        TDbBuilder b(1024, 10);
        b.Typed(1, 3);
        b.Typed(2, 9);
        b.Typed(3, 8).Put16(3, 24, 3).Put32(3, 28, 0x434241);
        b.Data(4, 40, 0, {TRecordSpec{test::Pack(Bytes(8, 7))}});
        b.Typed(5, 2);
        b.Typed(6, 4).Put16(6, 24, 1).Put16(6, 26, 40).Put32(6, 32, 4);
        b.Data(7, 40, 1, {});
        b.Typed(8, 7).Put16(8, 28, 40).Put16(8, 30, 34);
        Open(b);
        Window.show();
        Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
    // Hex digits typed at offset in the page's view, on its tab, as the keyboard would.
    static void TypeAt(editors::TAbstractEditor* e, int64_t offset, const char* digits) {
        hexview::THexEditor* view = e->Form()->PageHexView();
        if (auto* common = qobject_cast<editors::TCommonEditorForm*>(e->Form()))
            common->Tabs()->setCurrentIndex(1);
        view->setFocus();
        view->SetSelStart(offset);
        QTest::keyClicks(view, digits);
        view->Model().EndTypingRun();
        QApplication::processEvents();
    }
    // A key where the focus is, as the user's would go.
    static void Key(int key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
        QApplication::processEvents();
    }
    static Bytes ViewBytes(editors::TAbstractEditor* e) {
        TMemoryStream s;
        EXPECT_TRUE(e->Form()->PageHexView()->SaveToStream(s));
        return s.Bytes();
    }
    // A field of the decoded view typed into and left with Enter.
    static void TypeField(QLineEdit* box, const char* text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        QApplication::processEvents();
    }
};

struct TDecodeCase {
    const char* Name;
    int Page;
    int64_t Offset; // where the bytes are typed
    const char* Digits;
    const char* Shown; // what the decoded view shows of them at once
    std::function<QString(editors::TAbstractEditor*)> Read;
};

QString GridCell(editors::TAbstractEditor* e, int column, int row) {
    return e->Form()->findChild<TGridView*>("GridView1")->CellText(column, row);
}

const TDecodeCase kDecodeCases[] = {
    {"header", 0, 36, "2A000000", "42",
     [](editors::TAbstractEditor* e) {
         return test::HeaderValue(*dynamic_cast<editors::THeaderEditor*>(e), "Next transaction id");
     }},
    {"page inventory", 5, 16, "07000000", "7",
     [](editors::TAbstractEditor* e) {
         return dynamic_cast<editors::TPIPEditor*>(e)->Window()->PanelField(0)->text();
     }},
    {"transaction inventory", 1, 20, "01", "Limbo",
     [](editors::TAbstractEditor* e) { return GridCell(e, 1, 0); }},
    {"transaction inventory's next page", 1, 16, "09", "9",
     [](editors::TAbstractEditor* e) {
         return dynamic_cast<editors::TTIPEditor*>(e)->Window()->PanelField(0)->text();
     }},
    {"generator", 2, 32, "2A", "42", [](editors::TAbstractEditor* e) { return GridCell(e, 2, 0); }},
    {"generator page's sequence", 2, 16, "01", "1",
     [](editors::TAbstractEditor* e) {
         return dynamic_cast<editors::TGeneratorEditor*>(e)->Window()->edtSequence->text();
     }},
    {"blob length", 3, 24, "02", "2",
     [](editors::TAbstractEditor* e) {
         return dynamic_cast<editors::TBlobEdit*>(e)->Window()->edtLength->text();
     }},
    {"blob bytes", 3, 28, "5A", "ZBC",
     [](editors::TAbstractEditor* e) {
         return dynamic_cast<editors::TBlobEdit*>(e)->Window()->edtText->toPlainText();
     }},
    {"data page relation", 4, 20, "2A", "42",
     [](editors::TAbstractEditor* e) {
         return dynamic_cast<editors::TDataPageEditor*>(e)->Window()->dpg_relation->text();
     }},
    {"data page slots", 4, 22, "02", "2",
     [](editors::TAbstractEditor* e) {
         return QString::number(dynamic_cast<editors::TDataPageEditor*>(e)->Window()->lbOffsets->count());
     }},
};

} // namespace

TEST_F(EditHistory, TypingIntoEveryPageKindIsDecodedAtOnceAndUndoneAsOneRun) {
    for (const TDecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.Name);
        editors::TAbstractEditor* e = M().OpenPageEditor(c.Page);
        ASSERT_NE(e, nullptr);
        const QString before = c.Read(e);
        const Bytes bytes = ViewBytes(e);
        TypeAt(e, c.Offset, c.Digits);
        EXPECT_EQ(c.Read(e), c.Shown);
        EXPECT_TRUE(e->Form()->windowTitle().endsWith("*"));
        Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(c.Read(e), before);
        EXPECT_EQ(ViewBytes(e), bytes);
        EXPECT_FALSE(e->HasUnsavedChanges());
        CloseWindowOf(e);
    }
    EXPECT_TRUE(Dialogs.Shown.empty());
}

// What the bytes no longer let the view read is said, not left showing what it showed before.
TEST_F(EditHistory, AFieldThatNoLongerDecodesIsShownAsSuch) {
    auto* blob = OpenAs<editors::TBlobEdit>(3);
    EXPECT_EQ(blob->Window()->edtText->toPlainText(), "ABC");
    TypeAt(blob, 24, "FF");
    EXPECT_EQ(blob->Window()->edtLength->text(), "255");
    TypeAt(blob, 25, "FF"); // 65535 bytes on a page of 1024
    EXPECT_EQ(blob->Window()->hxPacked->Model().DataSize(), 0);
    EXPECT_TRUE(blob->Window()->edtText->toPlainText().isEmpty());
    EXPECT_TRUE(blob->Window()->edtText->placeholderText().contains("cannot be read"))
        << blob->Window()->edtText->placeholderText().toStdString();

    auto* data = OpenAs<editors::TDataPageEditor>(4);
    editors::TfmDataEditor* f = data->Window();
    f->lbOffsets->setCurrentRow(0);
    EXPECT_EQ(f->lblRECORD->text(), "Record");
    EXPECT_EQ(f->heRecord->Model().DataSize(), 8);
    TypeAt(data, 24, "F0FF"); // the slot's record now lies past the page
    EXPECT_EQ(f->lbOffsets->item(0)->text().section(' ', 0, 0), "65520");
    EXPECT_EQ(f->lblRECORD->text(), "Unreadable");
    EXPECT_EQ(f->heRecord->Model().DataSize(), 0);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f->lblRECORD->text(), "Record");
    EXPECT_EQ(f->heRecord->Model().DataSize(), 8);
}

// A field typed into the decoded view and a command are steps of the window's one history: undone
// from the decoded view, the bytes are as they were; redone, as they were made.
TEST_F(EditHistory, UndoOfAFieldEditAndOfACommandRestoresTheBytes) {
    auto* pp = OpenAs<editors::TPPEditor>(6);
    editors::TfmPointerPage* f = pp->Window();
    const Bytes original = ViewBytes(pp);

    TypeField(f->edtRelation, "41");
    EXPECT_EQ(ViewBytes(pp)[26], 41);
    EXPECT_TRUE(f->PointerHexEditor()->Modified());
    EXPECT_TRUE(f->windowTitle().endsWith("*"));
    f->lstVector->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ViewBytes(pp), original);
    EXPECT_EQ(f->edtRelation->text(), "40");
    EXPECT_FALSE(pp->HasUnsavedChanges());
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(f->edtRelation->text(), "41");
    Key(Qt::Key_Z, Qt::ControlModifier);

    // Typing still under way in a box is the box's own to take back.
    f->edtNext->setFocus();
    QTest::keyClicks(f->edtNext, "5");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f->edtNext->text(), "0");
    EXPECT_EQ(ViewBytes(pp), original);

    // "Rebuild vector": the relation's two data pages and the count that says so, as one step.
    f->btnBuild1->click();
    EXPECT_EQ(f->lstVector->count(), 2);
    EXPECT_EQ(f->lstVector->item(1)->text(), "7");
    EXPECT_EQ(f->edtCount->text(), "2");
    f->lstVector->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ViewBytes(pp), original);
    EXPECT_EQ(f->lstVector->count(), 1);
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f->lstVector->count(), 2);
    Key(Qt::Key_S, Qt::ControlModifier);
    Bytes expected = original;
    expected[24] = 2;
    expected[36] = 7;
    EXPECT_EQ(PageOnDisk(6), expected);
    EXPECT_FALSE(f->windowTitle().endsWith("*"));
    f->lstVector->setFocus();
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(Window.HintPanel()->toolTip().contains("Nothing to redo"))
        << Window.HintPanel()->toolTip().toStdString();

    // The B-tree page's boxes the same way.
    auto* bt = OpenAs<editors::TBTreeNodeEditor>(8);
    const Bytes btree = ViewBytes(bt);
    TypeField(bt->Window()->edtRight, "9");
    EXPECT_EQ(ViewBytes(bt)[16], 9);
    bt->Window()->lstBTree->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ViewBytes(bt), btree);
    EXPECT_EQ(bt->Window()->edtRight->text(), "0");
}

// The relation's blob pages carry no relation id: its records name them, at both levels, and the
// filter lists them with the relation's other pages; another blob's page stays out.
TEST(RelationBlobPages, FilterListsTheBlobPagesTheRelationsRecordsName) {
    TDbBuilder b(1024, 10);
    auto blob = [](std::vector<uint32_t> pages) {
        Bytes listed;
        for (uint32_t p : pages)
            for (int k = 0; k < 4; ++k)
                listed.push_back(static_cast<uint8_t>(p >> (8 * k)));
        return TRecordSpec{listed, rhd_blob, 0, false, 28};
    };
    b.Data(4, 40, 0, {blob({9}), blob({10}), TRecordSpec{test::Pack(Bytes(8, 7))}});
    // The blobs' levels: the first lists its page, the second a pointer page listing page 11.
    for (int slot = 0; slot < 2; ++slot) {
        const int at = b.Page(4)[24 + 4 * slot] | b.Page(4)[25 + 4 * slot] << 8;
        b.Page(4)[at + 12] = static_cast<uint8_t>(slot + 1);
    }
    b.Typed(9, 8).Put32(9, 16, 9);
    b.Typed(10, 8, 1).Put32(10, 16, 10).Put16(10, 24, 4).Put32(10, 28, 11);
    b.Typed(11, 8).Put32(11, 16, 10);
    b.Typed(12, 8).Put32(12, 16, 12); // a blob no record of the relation names
    b.Data(13, 41, 0, {blob({12})});
    b.Page(13)[(b.Page(13)[24] | b.Page(13)[25] << 8) + 12] = 1;
    test::TTempDir dir;
    TMemorySettings settings;
    test::TScriptedDialogs dialogs;
    TfrmMain window(settings);
    window.OpenFlow(QString::fromStdString(b.Write(dir.File("blobs.fdb"))));
    ASSERT_TRUE(window.GetManager() && window.GetManager()->IsOpen());
    TManager& m = *window.GetManager();

    auto listed = [&](const char* relation) {
        std::vector<int> pages;
        for (int row = 0; row < window.PageList()->RowCount(); ++row) {
            pages.push_back(window.PageList()->CellText(0, row).toInt());
            EXPECT_EQ(window.PageList()->CellText(4, row), m.RelationText(QString(relation).toInt()));
        }
        return pages;
    };
    // The relation's own pages at once; its blob pages once their search, on a thread of its
    // own, has read its records.
    struct TFilterCase {
        const char* Relation;
        std::vector<int> AtOnce, Found;
    };
    const TFilterCase cases[] = {{"40", {4}, {4, 9, 10, 11}}, {"41", {13}, {12, 13}}};
    for (const TFilterCase& c : cases) {
        SCOPED_TRACE(c.Relation);
        window.RelationChosen(c.Relation);
        EXPECT_EQ(listed(c.Relation), c.AtOnce);
        ASSERT_TRUE(m.RelationBlobSearchPending());
        window.PageList()->SetFocusedRow(0);
        ASSERT_TRUE(test::WaitForBlobSearch(m));
        EXPECT_EQ(listed(c.Relation), c.Found);
        // The page chosen before the list grew is still the one chosen.
        EXPECT_EQ(window.PageList()->CellText(0, window.PageList()->FocusedRow()),
                  QString::number(c.AtOnce.front()));
    }

    // A search overtaken by another choice, or by the file's closing, leaves no trace.
    window.RelationChosen("40");
    window.RelationChosen("All Pages");
    EXPECT_FALSE(m.RelationBlobSearchPending());
    QTest::qWait(100);
    EXPECT_EQ(window.PageList()->RowCount(), 14);
    window.RelationChosen("41");
    window.RelationChosen("40");
    ASSERT_TRUE(test::WaitForBlobSearch(m));
    EXPECT_EQ(listed("40"), (std::vector<int>{4, 9, 10, 11}));
    window.RelationChosen("40");
    window.CloseCommand();
    EXPECT_FALSE(window.GetManager() && window.GetManager()->IsOpen());
    QTest::qWait(100);
    window.OpenFlow(QString::fromStdString(dir.File("blobs.fdb")));
    ASSERT_TRUE(window.GetManager() && window.GetManager()->IsOpen());
    EXPECT_EQ(window.PageList()->RowCount(), 14);
}
