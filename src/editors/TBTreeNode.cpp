/*
 * Shows a B-tree index page as header boxes, a list of its nodes with their keys, and an optional
 * jump table, and writes typed header values back into the page. FBytes holds the bytes the views
 * decode: the page as read, then whatever the hex tab holds after each edit. Fill decodes it into
 * FDecoded and fills the boxes, and Link rebuilds FView to tie boxes and list lines to their byte
 * spans. ShowNode loads one node's key into the key views and ties them again. Typed boxes reach
 * the page only through CommitFields, which SavePage calls before saving through the hex view.
 */
#include "editors/TBTreeNode.h"

#include "editors/ByteLinks.h"
#include "editors/ufmBTreeNode.h"
#include "widgets/hexeditor.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "platform/Text.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace morvane::editors {

TBTreeNodeEditor::TBTreeNodeEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    // Any failure while building the window shows one message, and the editor keeps whatever part
    // was set up before it.
    try {
        auto* form = new TfrmBTreeNode(this);
        AttachForm(form);
        FBytes = TMemoryStream(page->Data().Bytes());
        Fill();
        // A page view that fails to load is passed over, so the decoded boxes stay usable.
        try {
            LoadPageView(*form->BTreeNodeHexEditor());
        } catch (const std::exception&) {
        }
        // Runs after Fill, so the box colours start from the values just shown.
        form->ResetBoxColours();
        QObject::connect(form->lstBTree, &QListWidget::itemClicked, form,
                         [this](QListWidgetItem* item) { ShowNode(Window()->lstBTree->row(item)); });
    } catch (const std::exception&) {
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

void TBTreeNodeEditor::Fill() {
    TfrmBTreeNode* f = Window();
    const TOdsVersion& version = FManager.Analyser()->Version();
    FDecoded = DecodeBTreePage(FBytes, version);
    // The selected row is kept by its index and chosen again after the redecode if the new list is
    // long enough; row 5 of a list now 3 long leaves nothing selected.
    const int current = f->lstBTree->currentRow();
    f->lstBTree->clear();
    for (const TBTreeNode& n : FDecoded.Nodes)
        f->lstBTree->addItem(QString::fromStdString(NodeLine(n)));
    // At level 0 a node's number is a record number; at any higher level it is a child page
    // number.
    f->lblNodes->setText(FDecoded.Level == 0 ? "Record numbers" : "Child pages");
    f->lstBTree->setToolTip(FDecoded.Level == 0
                                ? "Each node's record number, in key order; \"Last\" marks the end"
                                : "Each node's page one level down, in key order; \"Last\" marks the end");
    f->ShowJumpTable(FDecoded.HasJumpTable, JumpWordCaption(version));
    f->edtJumpWord->setText(QString::number(FDecoded.JumpWord));
    f->edtJumpSize->setText(QString::number(FDecoded.JumpSize));
    f->edtJumpCount->setText(QString::number(FDecoded.JumpCount));
    f->lstJumps->clear();
    for (const TJumpNode& j : FDecoded.Jumps)
        f->lstJumps->addItem(QString("%1  %2").arg(j.NodeOffset).arg(QString::fromStdString(UpperHex(j.Key))));
    // The common page header is decoded from the first 16 bytes of the decoded image.
    f->FillHeaderBox(TPageHeader::Decode(FDecoded.Image.data(), 16));
    f->edtRight->setText(QString::number(FDecoded.Right));
    f->edtLeft->setText(QString::number(FDecoded.Left));
    f->edtSum->setText(QString::number(FDecoded.PrefixSum));
    f->edtRelation->setText(QString::number(FDecoded.Relation));
    f->edtLength->setText(QString::number(FDecoded.DataLength));
    f->edtIndexID->setText(QString::number(FDecoded.IndexId));
    f->edtIndexLevel->setText(QString::number(FDecoded.Level));
    // Link runs after every box is filled, so each box is tied to spans of the same bytes it
    // shows.
    Link();
    // ShowNode is quiet here: a node the new bytes no longer make readable keeps the key views as
    // they were, with no message.
    if (current >= 0 && current < f->lstBTree->count()) {
        f->lstBTree->setCurrentRow(current);
        ShowNode(current, true);
    }
}

// Typed bytes are decoded at once: the boxes, nodes and keys follow the hex tab. A box the bytes
// changed turns red as one typed into does.
void TBTreeNodeEditor::PageViewChanged() {
    if (!Window()) return;
    FBytes = CurrentBytes();
    Fill();
}

TfrmBTreeNode* TBTreeNodeEditor::Window() const {
    return static_cast<TfrmBTreeNode*>(Form());
}

// The boxes and lines tied to their bytes; the key views follow the node shown.
void TBTreeNodeEditor::Link() {
    TfrmBTreeNode* f = Window();
    const TOdsVersion& version = FManager.Analyser()->Version();
    // FView is rebuilt from FBytes on every Link, and the list callbacks below read it each time
    // they are called, so they see the latest decode.
    FView = DescribeBTreePage(FBytes.Bytes(), version);
    const std::pair<QLineEdit*, const char*> boxes[] = {{f->edtRight, kBtrRight.Label},
                                                        {f->edtLeft, kBtrLeft.Label},
                                                        {f->edtSum, kBtrPrefixSum.Label},
                                                        {f->edtRelation, kBtrRelation.Label},
                                                        {f->edtLength, kBtrLength.Label},
                                                        {f->edtIndexID, kBtrIndexId.Label},
                                                        {f->edtIndexLevel, kBtrLevel.Label},
                                                        {f->edtFormat, kBtrFormat.Label},
                                                        {f->edtJumpWord, JumpWordCaption(version)},
                                                        {f->edtJumpSize, kBtrJumpSize.Label},
                                                        {f->edtJumpCount, kBtrJumpCount.Label}};
    for (const auto& [box, name] : boxes) {
        const TFieldRow* row = FView.FieldNamed(name);
        // Fill does not set the format box, so it is filled here from its described row; a missing
        // row empties it.
        if (box == f->edtFormat) box->setText(row ? QString::fromStdString(row->Value) : QString());
        if (row) f->Links()->AddWidget(box, LinkItem(*row));
    }
    // The lists read FView as it is when asked: tied once.
    if (FListsLinked) return;
    FListsLinked = true;
    f->Links()->AddList(f->lstJumps, [this](int line) {
        // The jump table grid is found under the jump count label; a page without it ties no bytes
        // to a line.
        const TDecodedGrid* jumps = FView.GridNamed(kBtrJumpCount.Label);
        return jumps ? LinkItem(*jumps, static_cast<size_t>(line)) : TLinkItem{};
    });
    f->Links()->AddList(
        f->lstBTree,
        [this](int line) {
            const TDecodedGrid* nodes = FView.GridNamed("B-tree node");
            return nodes ? LinkItem(*nodes, static_cast<size_t>(line)) : TLinkItem{};
        },
        [this](int line) { ShowNode(line, true); });
}

void TBTreeNodeEditor::LinkNode(int line) {
    TfrmBTreeNode* f = Window();
    const TDecodedGrid* nodes = FView.GridNamed("B-tree node");
    // Only the node's Key column is tied to the two key views; a negative line gives them an empty
    // item.
    const TLinkItem key =
        nodes && line >= 0 ? LinkItem(*nodes, static_cast<size_t>(line), nodes->Column("Key")) : TLinkItem{};
    f->Links()->AddWidget(f->hexIndexNode, key);
    f->Links()->AddWidget(f->edtFullKey, key);
}

void TBTreeNodeEditor::ShowNode(int line, bool quiet) {
    TfrmBTreeNode* f = Window();
    // A line outside the decoded nodes, such as -1 when nothing is selected, does nothing.
    if (!f || line < 0 || line >= static_cast<int>(FDecoded.Nodes.size())) return;
    try {
        const std::vector<uint8_t> key =
            ReadNodeKey(FBytes, FDecoded.Nodes[static_cast<size_t>(line)]);
        f->hexIndexNode->LoadFromBuffer(key.data(), static_cast<int64_t>(key.size()));
        // An empty key has no byte to place the cursor on.
        if (!key.empty()) f->hexIndexNode->SetSelStart(0);
        f->edtFullKey->setText(
            QString::fromStdString(UpperHex(FDecoded.Nodes[static_cast<size_t>(line)].FullKey)));
        LinkNode(line);
    } catch (const std::exception& e) {
        // When quiet the views keep what they showed; otherwise the exception's text is shown.
        if (!quiet) ui::ShowMessage(f, QString::fromStdString(e.what()));
    }
}

bool TBTreeNodeEditor::FieldsChanged() const {
    const TfrmBTreeNode* f = Window();
    if (!f) return false;
    // Only these seven boxes count as edits; the jump and format boxes never make the page count
    // as changed.
    const std::pair<const QLineEdit*, int64_t> boxes[] = {
        {f->edtRight, FDecoded.Right},       {f->edtLeft, FDecoded.Left},
        {f->edtSum, FDecoded.PrefixSum},     {f->edtRelation, FDecoded.Relation},
        {f->edtLength, FDecoded.DataLength}, {f->edtIndexID, FDecoded.IndexId},
        {f->edtIndexLevel, FDecoded.Level}};
    // Compared as text with the decoded number, so "007" in a box holding 7 counts as a change.
    for (const auto& [box, value] : boxes)
        if (box->text() != QString::number(value)) return true;
    return false;
}

bool TBTreeNodeEditor::HasUnsavedChanges() const {
    return FieldsChanged() || TAbstractEditor::HasUnsavedChanges();
}

TBTreePage TBTreeNodeEditor::FromBoxes() const {
    TfrmBTreeNode* f = Window();
    TBTreePage p = FDecoded;
    // Each box is parsed in turn, so one that does not parse stops the conversion before any byte
    // is written.
    p.Right = StrToInt(f->edtRight->text().toStdString());
    p.Left = StrToInt(f->edtLeft->text().toStdString());
    p.PrefixSum = StrToInt(f->edtSum->text().toStdString());
    // Narrower fields keep only their low bits: 70000 typed as the relation becomes 70000 - 65536
    // = 4464.
    p.Relation = static_cast<uint16_t>(StrToInt(f->edtRelation->text().toStdString()));
    p.DataLength = static_cast<uint16_t>(StrToInt(f->edtLength->text().toStdString()));
    p.IndexId = static_cast<uint8_t>(StrToInt(f->edtIndexID->text().toStdString()));
    p.Level = static_cast<uint8_t>(StrToInt(f->edtIndexLevel->text().toStdString()));
    return p;
}

// A box typed into goes into the page's bytes as a step of the window's history.
void TBTreeNodeEditor::CommitFields() {
    if (!Window() || !FieldsChanged()) return;
    const TBTreePage p = FromBoxes();
    // Encoded into a copy of the hex view's bytes, so bytes typed there stay in the written page.
    TMemoryStream page = CurrentBytes();
    EncodeBTreeHeader(page, p);
    if (!WritePageBytes(page.Bytes())) Fill(); // the same bytes: the boxes show them again
}

void TBTreeNodeEditor::SavePage() {
    TfrmBTreeNode* f = Window();
    // Without a window the base class does the saving.
    if (!f) return TAbstractEditor::SavePage();
    // Boxes still being typed in go into the page first; one that does not parse stops the save
    // before a byte of the buffer changes.
    CommitFields();
    SaveThroughHexView(f->BTreeNodeHexEditor());
    // FBytes takes the saved bytes, so later decodes start from them.
    FBytes = CurrentBytes();
}

} // namespace morvane::editors
