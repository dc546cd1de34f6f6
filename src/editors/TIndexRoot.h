#pragma once
// The index root page editor: a relation's indices with their top B-tree pages.

#include "editors/uAbstractEditor.h"
#include "pages/StructurePages.h"

namespace morvane::editors {

class TfrmIndexRoot;

class TIndexRootEditor : public TAbstractEditor {
  public:
    TIndexRootEditor(ui::TManager& manager, TPageFile* page);

    void ReleaseForm() override { CloseForm(); }
    void SavePage() override;
    void CancelChanges() override {}
    bool ShowEditor() override { return ShowForm(); }

    TfrmIndexRoot* Window() const;
    const TIndexRootPage& Decoded() const { return FDecoded; }
    // quiet: a failure leaves the boxes as they are, without a message (the caret's picks).
    void ShowEntry(int index, bool quiet = false);
    void OpenLine(int line);
    // A flag box was clicked: the boxes go back to what the page says.
    void FlagClicked();
    void PageViewChanged() override;

  private:
    // Fills the list and boxes from FBytes.
    void Fill();
    void Link();
    void LinkEntry(int entry);
    std::vector<size_t> SegmentRows(int entry) const;

    TIndexRootPage FDecoded;
    TPageView FView;      // the page as decoded, with its bytes
    TMemoryStream FBytes; // the bytes the boxes show: the page, or what its hex view holds
    int FShown = -1; // the entry the boxes show
    bool FListsLinked = false;
};

} // namespace morvane::editors
