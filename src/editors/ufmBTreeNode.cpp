/*
 * Builds the B-tree page window's special tab: the node list under its heading on the left, and on
 * the right the header boxes, the jump table's head and node strip, the full-key box and a
 * read-only hex view. Seven header boxes turn red and set a "changed" property on any text change.
 * ResetBoxColours clears both, and BoxChanged reads only the property, so boxes filled from a page
 * must be reset afterwards or every filled box counts as changed. ShowJumpTable shows or hides the
 * jump panel and strip together and recaptions the first jump box.
 */
#include "editors/ufmBTreeNode.h"

#include "editors/FormParts.h"
#include "hexview/HexProfile.h"
#include "widgets/hexeditor.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace morvane::editors {

TfrmBTreeNode::TfrmBTreeNode(TAbstractEditor* editor, QWidget* parent)
    : TCommonEditorForm(editor, " Index (B-tree) Page", "Special Index Editor", "HEX Index Editor",
                        "BTreeNodeHexEditor", parent) {
    setObjectName("frmBTreeNode");
    QWidget* special = SpecialTab();
    lstBTree = new QListWidget(special);
    lstBTree->setObjectName("lstBTree");
    lstBTree->setMaximumWidth(140);
    auto* left = new QVBoxLayout;
    // The list's heading says what its lines hold, which the bucket's level decides.
    lblNodes = new QLabel("B-tree node", special);
    lblNodes->setObjectName("lblNodes");
    left->addWidget(lblNodes);
    left->addWidget(lstBTree, 1);

    auto* form = new QFormLayout;
    edtRight = AddField(form, "Right sibling page", "edtRight", false);
    edtLeft = AddField(form, "Left sibling page", "edtLeft", false);
    edtSum = AddField(form, "Sum of all prefixes", "edtSum", false);
    edtRelation = AddField(form, "Relation ID", "edtRelation", false);
    edtLength = AddField(form, "Length of data in bucket", "edtLength", true);
    edtIndexID = AddField(form, "Index ID for consistency", "edtIndexID", false);
    edtIndexLevel = AddField(form, "Index level (0 = leaf)", "edtIndexLevel", false);
    edtFormat = AddField(form, "Node format", "edtFormat");
    // edtFormat is left out of Boxes, so it is never coloured, flagged or reset here.
    Boxes = {edtRight, edtLeft, edtSum, edtRelation, edtLength, edtIndexID, edtIndexLevel};
    for (QLineEdit* box : Boxes) {
        // A changed box turns red and stays so until the window closes.
        connect(box, &QLineEdit::textChanged, box, [box] {
            QPalette p = box->palette();
            p.setColor(QPalette::Base, QColor(255, 0, 0));
            box->setPalette(p);
            // BoxChanged reads this property, not the colour.
            box->setProperty("changed", true);
        });
    }

    hexIndexNode = new hexview::THexEditor(special);
    hexIndexNode->setObjectName("hexIndexNode");
    hexIndexNode->SetReadOnlyView(true);
    hexIndexNode->SetFitLines(true);
    auto* keyForm = new QFormLayout;
    edtFullKey = AddField(keyForm, "Full key (hex)", "edtFullKey");
    edtFullKey->setMaximumWidth(QWIDGETSIZE_MAX);

    // The jump table's head beside the header fields, its nodes in a strip below them.
    FJumpPanel = new QWidget(special);
    FJumpForm = new QFormLayout(FJumpPanel);
    FJumpForm->setContentsMargins(0, 0, 0, 0);
    edtJumpWord = AddField(FJumpForm, "First node offset", "edtJumpWord");
    edtJumpSize = AddField(FJumpForm, "Jump table size", "edtJumpSize");
    edtJumpCount = AddField(FJumpForm, "Jump nodes", "edtJumpCount");
    lstJumps = new QListWidget(special);
    lstJumps->setObjectName("lstJumps");
    lstJumps->setToolTip("Jump nodes: the offset of the node each points at, and its key in hex");
    lstJumps->setMaximumHeight(96);

    // The jump table's head under the header fields: the window stays narrow enough for a small
    // screen's workspace.
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addWidget(FJumpPanel);
    right->addWidget(lstJumps);
    right->addLayout(keyForm);
    right->addWidget(hexIndexNode, 1);
    auto* layout = new QHBoxLayout(special);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    PrepareHexView(hexIndexNode, hexview::hpRecord, false);
    NameRelation(edtRelation);
    resize(800, 560);
}

void TfrmBTreeNode::ResetBoxColours() {
    for (QLineEdit* box : Boxes) {
        // A default-constructed palette drops the red Base colour set on change.
        box->setPalette(QPalette());
        box->setProperty("changed", false);
    }
}

void TfrmBTreeNode::ShowJumpTable(bool shown, const QString& wordCaption) {
    // The panel and the strip below it are always shown or hidden as a pair.
    FJumpPanel->setVisible(shown);
    lstJumps->setVisible(shown);
    // The caption changes only if the form row made a QLabel for that box; otherwise it stays as
    // it was.
    if (auto* label = qobject_cast<QLabel*>(FJumpForm->labelForField(edtJumpWord)))
        label->setText(wordCaption);
}

bool TfrmBTreeNode::BoxChanged(QLineEdit* box) const {
    return box->property("changed").toBool();
}

} // namespace morvane::editors
