/*
 * Lays out the blob page window's special tab: three read-only header boxes above a tab widget
 * that shows the blob bytes as hex and as text, plus a list of the blob's pages. The "Blob pages"
 * tab starts hidden, and ShowBlobPages is the only code here that shows it, bringing it to the
 * front when it does.
 */
#include "editors/ufmBlobEditor.h"

#include "editors/FormParts.h"

#include "hexview/HexProfile.h"
#include "widgets/hexeditor.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace morvane::editors {

TfrmBlobEditor::TfrmBlobEditor(TAbstractEditor* editor, QWidget* parent)
    : TCommonEditorForm(editor, " Blob Page", "Special Blob Page Editor", "HEX Blob Page Editor",
                        "HeaderHexEditor", parent) {
    setObjectName("frmBlobEditor");
    QWidget* special = SpecialTab();
    // Each header box is read-only and capped at 140 pixels wide.
    auto box = [special](const char* name) {
        auto* e = new QLineEdit(special);
        e->setObjectName(name);
        e->setReadOnly(true);
        KeepNumbersReadable(e);
        e->setMaximumWidth(140);
        return e;
    };
    edtLeadPage = box("edtLeadPage");
    edtSequence = box("edtSequence");
    edtLength = box("edtLength");
    auto* fields = new QFormLayout;
    fields->addRow("First page of blob", edtLeadPage);
    fields->addRow("Sequence within blob", edtSequence);
    fields->addRow("Bytes on page", edtLength);

    ViewTabs = new QTabWidget(special);
    // Made without a parent; addTab below gives it the tab widget as parent.
    hxPacked = new hexview::THexEditor;
    hxPacked->setObjectName("hxPacked");
    hxPacked->SetReadOnlyView(true);
    hxPacked->SetFitLines(true);
    hxPacked->setToolTip("Content of the Blob");
    edtText = new QPlainTextEdit;
    edtText->setObjectName("edtText");
    edtText->setReadOnly(true);
    edtText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lstBlobPages = new QListWidget;
    lstBlobPages->setObjectName("lstBlobPages");
    lstBlobPages->setToolTip("The pages of the blob this pointer page lists");
    ViewTabs->addTab(hxPacked, "Binary");
    ViewTabs->addTab(edtText, "Text");
    ViewTabs->addTab(lstBlobPages, "Blob pages");
    // Until ShowBlobPages(true) is called, only the Binary and Text tabs appear.
    ShowBlobPages(false);

    auto* layout = new QVBoxLayout(special);
    layout->addLayout(fields);
    layout->addWidget(ViewTabs, 1);
    PrepareHexView(hxPacked, hexview::hpRecord, false);
    resize(860, 560);
}

void TfrmBlobEditor::ShowBlobPages(bool shown) {
    // The tab is found by its widget rather than by a fixed index, so this holds whatever the tab
    // order.
    const int tab = ViewTabs->indexOf(lstBlobPages);
    ViewTabs->setTabVisible(tab, shown);
    if (shown) ViewTabs->setCurrentIndex(tab);
}

} // namespace morvane::editors
