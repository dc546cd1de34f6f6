// A relation's pages together: the relation filter lists every page that names it, the page list
// names each page's relation, and the editors name the relation beside its id.

#include "core/uODS.h"
#include "editors/uAbstractEditor.h"
#include "platform/Settings.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"
#include "widgets/GridView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <set>

using namespace morvane;
using namespace morvane::ui;

TEST(RelationPages, FilterListsEveryKindOfPageAndTheListAndEditorsNameTheRelation) {
    test::TTempDir dir;
    TMemorySettings settings;
    test::TScriptedDialogs dialogs;
    TfrmMain window(settings);
    window.OpenFlow(QString::fromStdString(test::SampleCopy(dir)));
    ASSERT_TRUE(window.GetManager() && window.GetManager()->IsOpen());
    TManager& m = *window.GetManager();
    m.Analyser()->PageTable(); // the scan finished

    // RDB$PAGES (relation 0) has data and pointer pages; a relation with indices has more.
    QComboBox* relations = window.RelationChoice();
    int chosen = -1;
    std::set<QString> kinds;
    for (int i = 1; i < relations->count() && chosen < 0; ++i) {
        window.RelationChosen(relations->itemText(i));
        std::set<QString> seen;
        for (int row = 0; row < window.PageList()->RowCount(); ++row)
            seen.insert(window.PageList()->CellText(1, row));
        if (seen.count(QString::fromStdString(m.Analyser()->Version().PageTypeName(ptIndexRoot))) &&
            seen.count(QString::fromStdString(m.Analyser()->Version().PageTypeName(ptPointer)))) {
            chosen = relations->itemData(i).toInt();
            kinds = seen;
        }
    }
    ASSERT_GE(chosen, 0) << "no relation of the sample has an index root";
    EXPECT_TRUE(kinds.count(QString::fromStdString(m.Analyser()->Version().PageTypeName(ptData))));
    const QString name = m.RelationText(chosen);
    EXPECT_TRUE(name.startsWith(QString::number(chosen) + " ")) << name.toStdString(); // named
    int pointerRow = -1;
    for (int row = 0; row < window.PageList()->RowCount(); ++row) {
        EXPECT_EQ(window.PageList()->CellText(4, row), name);
        if (window.PageList()->CellText(1, row) ==
            QString::fromStdString(m.Analyser()->Version().PageTypeName(ptPointer)))
            pointerRow = row;
    }

    // The editor of the relation's pointer page names the relation beside its id.
    ASSERT_GE(pointerRow, 0);
    editors::TAbstractEditor* e = m.OpenPageEditor(window.PageList()->CellText(0, pointerRow).toInt());
    ASSERT_NE(e, nullptr);
    auto* label = e->Form()->findChild<QLabel*>("lblRelationName");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(QString::number(chosen) + " " + label->toolTip(), name); // whole, however narrow the label

    // Sorted by relation, every page of no relation comes after the rest.
    window.RelationChosen("All Pages");
    window.PageListHeaderClicked(4);
    const int rows = window.PageList()->RowCount();
    ASSERT_GT(rows, 0);
    EXPECT_EQ(window.PageList()->CellText(4, 0), m.RelationText(0));
    EXPECT_EQ(window.PageList()->CellText(4, rows - 1), "");
}
