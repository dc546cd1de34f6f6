/*
 * Builds the generator page editor's window on the common editor form, with a "Sequence" field
 * above a four-column grid on the special tab. The form opens on its hex tab. It watches its own
 * grid's events so that each resize or show of the grid fits the "Name" column to the width the
 * other three columns leave.
 */
#include "editors/ufmGenEditor.h"

#include "editors/FormParts.h"
#include "widgets/GridView.h"

#include <QEvent>
#include <QHeaderView>
#include <QTabWidget>
#include <QVBoxLayout>

namespace morvane::editors {

TfrmGenEditor::TfrmGenEditor(TAbstractEditor* editor, QWidget* parent)
    : TCommonEditorForm(editor, " Generator Page", "Special Generator Page Editor",
                        "HEX Generator Page Editor", "GenHexEditor", parent) {
    setObjectName("frmGenEditor");
    FGrid = new ui::TGridView(SpecialTab());
    FGrid->setObjectName("GridView1");
    FGrid->SetColumns({{"Gen ID", 70, 0, 0, Qt::AlignRight | Qt::AlignVCenter, true},
                       {"Name", 260},
                       {"Value", 160},
                       {"Is System", 80, 0, 0, Qt::AlignCenter, true}});
    QFont bold = FGrid->horizontalHeader()->font();
    bold.setBold(true);
    FGrid->horizontalHeader()->setFont(bold);
    // Without this filter FitNameColumn never runs, and "Name" keeps its 260 pixels whatever the
    // grid's width.
    FGrid->installEventFilter(this);
    auto* sequence = new QFormLayout;
    edtSequence = AddField(sequence, "Sequence", "edtSequence");
    auto* layout = new QVBoxLayout(SpecialTab());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(sequence);
    layout->addWidget(FGrid);
    Tabs()->setCurrentIndex(1); // this window opens on its hex tab
    resize(760, 560);
}

// "Name" takes whatever width the other three columns leave.
void TfrmGenEditor::FitNameColumn() {
    // Columns 0, 2 and 3 keep the widths they were given; with 70, 160 and 80 the others take 310
    // pixels.
    const int others = FGrid->columnWidth(0) + FGrid->columnWidth(2) + FGrid->columnWidth(3);
    // With a 700-pixel viewport, "Name" gets 390 pixels. With a 350-pixel viewport, the floor of
    // 80 applies instead of 40, so the columns can then be wider than the viewport.
    FGrid->setColumnWidth(1, std::max(80, FGrid->viewport()->width() - others));
}

bool TfrmGenEditor::eventFilter(QObject* watched, QEvent* event) {
    // Only Resize and Show change the viewport's width. Every other event, and every event of
    // another object, goes straight on.
    if (watched == FGrid && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        FitNameColumn();
    // The base form's filter still sees the event, and its result decides whether the event goes
    // on to the grid.
    return TCommonEditorForm::eventFilter(watched, event);
}

} // namespace morvane::editors
