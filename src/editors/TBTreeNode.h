#pragma once
// The B-tree page editor: a bucket of an index, its header fields and its nodes.

#include "editors/uAbstractEditor.h"
#include "pages/StructurePages.h"

namespace morvane::editors {

class TfrmBTreeNode;

class TBTreeNodeEditor : public TAbstractEditor {
  public:
    TBTreeNodeEditor(ui::TManager& manager, TPageFile* page);

    void ReleaseForm() override { CloseForm(); }
    void SavePage() override;
    void CancelChanges() override {}
    bool ShowEditor() override { return ShowForm(); }
    // Header fields that differ from the page as read or last saved.
    bool HasUnsavedChanges() const override;

    TfrmBTreeNode* Window() const;
    const TBTreePage& Decoded() const { return FDecoded; }
    // quiet: a node that cannot be read leaves the views as they are, without a message.
    void ShowNode(int line, bool quiet = false);
    void PageViewChanged() override;
    void CommitFields() override;

  private:
    // The header with the boxes' values over the decoded fields, every box parsed first.
    TBTreePage FromBoxes() const;
    void Fill();
    // Boxes that differ from the decoded page.
    bool FieldsChanged() const;
    void Link();
    void LinkNode(int line);

    TBTreePage FDecoded;
    TPageView FView;      // the page as decoded, with its bytes
    TMemoryStream FBytes; // the bytes the boxes show: the page, or what its hex view holds
    bool FListsLinked = false;
};

} // namespace morvane::editors
