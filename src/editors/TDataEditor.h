#pragma once
// The data page editor: the page's slots and stored records, with or without a window.
// Without one (while the manager collects a relation's pages) it only decodes.

#include "editors/uAbstractEditor.h"
#include "pages/DataPage.h"

namespace morvane::editors {

class TfmDataEditor;

class TDataPageEditor : public TAbstractEditor {
  public:
    TDataPageEditor(ui::TManager& manager, TPageFile* page);

    void ReleaseForm() override {}
    void SavePage() override;
    void CancelChanges() override {}
    void DoCommand(const std::string& command) override;
    bool ShowEditor() override;

    TfmDataEditor* Window() const;
    const TOdsVersion& Version() const;
    const TDataPageContent& Content() const { return FContent; }
    TDataPageContent& Content() { return FContent; }
    // The record entries; CollectRecords takes them over.
    std::vector<IBRec>& Records() { return FContent.Records; }
    int32_t Sequence() const { return FContent.Header.dpg_sequence; }
    void SetSequence(int32_t sequence) { FContent.Header.dpg_sequence = sequence; }
    void PageViewChanged() override;

  private:
    // The slot list and the page's boxes from FBytes.
    void Fill();
    // The record's views emptied, saying that its slot cannot be read.
    void ShowUnreadable(const std::string& item);
    // quiet: a record that cannot be shown leaves the boxes as they are, without a message.
    // False when it could not be shown.
    bool ShowRecord(const std::string& item, bool quiet = false);
    void ShowPageAllocation(const std::vector<uint8_t>& data);
    void Link();
    void LinkRecord(int slot);

    TDataPageContent FContent;
    TPageView FView; // the page as decoded, with its bytes
    // The bytes the window shows: the page, or what its hex view holds.
    TMemoryStream FBytes;
};

} // namespace morvane::editors
