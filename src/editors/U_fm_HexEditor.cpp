/*
 * Builds the raw page editor's window: a note label above one hex view that takes the rest of the
 * height. The view is prepared as the page view, so typing into it marks the page changed and
 * reaches the editor.
 */
#include "editors/U_fm_HexEditor.h"

#include "hexview/HexProfile.h"
#include "widgets/hexeditor.h"

#include <QLabel>
#include <QVBoxLayout>

namespace morvane::editors {

TfmhexEditor::TfmhexEditor(TAbstractEditor* editor, QWidget* parent) : TEditorForm(editor, parent) {
    setObjectName("fmhexEditor");
    setWindowTitle("  Hex Editor");
    MainHexEditor = new hexview::THexEditor(this);
    MainHexEditor->setObjectName("MainHexEditor");
    FNote = new QLabel(this);
    FNote->setObjectName("lblNote");
    FNote->setWordWrap(true);
    // Hidden until a note is set, so a decoded page shows only its bytes.
    FNote->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FNote);
    layout->addWidget(MainHexEditor, 1);
    PrepareHexView(MainHexEditor, hexview::hpMain, true);
    resize(660, 420);
}

void TfmhexEditor::AddNote(const QString& text) {
    // A new line goes above the old text: "A" and then "B" give "B" over "A".
    SetNote(FNote->text().isEmpty() ? text : text + "\n" + FNote->text());
}

void TfmhexEditor::SetNote(const QString& text) {
    FNote->setText(text);
    FNote->setVisible(!text.isEmpty());
}

} // namespace morvane::editors
