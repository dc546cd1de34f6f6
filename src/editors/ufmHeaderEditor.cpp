/*
 * Builds the header page editor's window on the special tab: a hidden note, a two-column parameter
 * grid, a caption, and a four-column grid of variable header items. Both grids are given column
 * shares. The two grids divide the spare height three to one. SetNote shows the note line only
 * while it has text.
 */
#include "editors/ufmHeaderEditor.h"

#include "widgets/GridView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace morvane::editors {

TfmHeaderEditor::TfmHeaderEditor(TAbstractEditor* editor, QWidget* parent)
    : TCommonEditorForm(editor, " Header Page", "Special Header Editor", "HEX Header Editor",
                        "HeaderHexEditor", parent) {
    setObjectName("fmHeaderEditor");
    FGrid = new ui::TGridView(SpecialTab());
    FGrid->setObjectName("HeaderGrid");
    FGrid->SetColumns({{"Parameter Name", 260}, {"Value", 130, 0, 0, Qt::AlignCenter}});
    FItemGrid = new ui::TGridView(SpecialTab());
    FItemGrid->setObjectName("HeaderItemGrid");
    FItemGrid->SetColumns({{"Type", 50}, {"Item", 160}, {"Length", 60}, {"Value", 260}});
    FItemGrid->SetColumnShares({1, 3, 1, 5});
    FNote = new QLabel(SpecialTab());
    FNote->setObjectName("lblNote");
    FNote->setWordWrap(true);
    // The note starts hidden so that the grids take its room until SetNote gives it text.
    FNote->hide();
    auto* layout = new QVBoxLayout(SpecialTab());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FNote);
    // The stretch of 3 here against 1 for the item grid gives the parameter grid three parts of
    // the spare height for every one the item grid gets.
    layout->addWidget(FGrid, 3);
    layout->addWidget(new QLabel("Variable header data", SpecialTab()));
    layout->addWidget(FItemGrid, 1);
    FGrid->SetColumnShares({2, 1});
    resize(760, 580);
}

void TfmHeaderEditor::SetNote(const QString& text) {
    FNote->setText(text);
    // An empty text hides the label again, so clearing the note gives its line back to the grids.
    FNote->setVisible(!text.isEmpty());
}

} // namespace morvane::editors
