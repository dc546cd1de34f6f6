#pragma once
// The pointer page editor: a relation's data page vector and the pointer page's fields.

#include "editors/uAbstractEditor.h"
#include "pages/StructurePages.h"

namespace morvane::editors {

class TfmPointerPage;

class TPPEditor : public TAbstractEditor {
  public:
    TPPEditor(ui::TManager& manager, TPageFile* page);

    void ReleaseForm() override { CloseForm(); }
    void SavePage() override;
    void CancelChanges() override {}
    void DoCommand(const std::string& command) override;
    bool ShowEditor() override { return ShowForm(); }
    // Fields or vector lines that differ from the page as read or last saved.
    bool HasUnsavedChanges() const override;

    TfmPointerPage* Window() const;
    const TPointerPage& Decoded() const { return FPage0; }
    void OpenVectorLine(int line);
    // The bytes renumbering the relation's data pages ("BUILD2") would change, as a summary.
    QString RenumberChanges();
    void ShowSlotFlags();
    void PageViewChanged() override;
    void CommitFields() override;

  private:
    // The page with the boxes' values over the decoded fields, every box parsed first.
    TPointerPage FromBoxes() const;
    void Fill();
    void Link(const std::vector<uint8_t>& bytes);
    // Boxes or vector lines that differ from the decoded image.
    bool FieldsChanged() const;

    TPointerPage FPage0;  // the image as read, as last encoded, or as the page hex view holds it
    TDecodedGrid FVector; // the vector as the page holds it, with its bytes
    bool FListsLinked = false;
};

} // namespace morvane::editors
