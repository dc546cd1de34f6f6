#pragma once
// The generator page editor: the page's value slots with the names and system flags that the
// generator records of relation 20 give them.

#include "core/uRelationID.h"
#include "editors/uAbstractEditor.h"
#include "pages/GeneratorPage.h"

namespace morvane::editors {

class TfrmGenEditor;

class TGeneratorEditor : public TAbstractEditor {
  public:
    TGeneratorEditor(ui::TManager& manager, TPageFile* page);

    void ReleaseForm() override { CloseForm(); }
    void SavePage() override;
    void CancelChanges() override {}
    bool ShowEditor() override { return ShowForm(); }

    TfrmGenEditor* Window() const;
    const TGeneratorLayout& Layout() const { return FLayout; }
    QString CellText(int column, int row) const;
    QString IsSystemText(int64_t id) const;
    void PageViewChanged() override;

  private:
    // The sequence box, the layout it gives and the grid from FBytes.
    void Decode();
    std::optional<TGeneratorName> NameRecordOf(int64_t id) const;

    TGeneratorLayout FLayout;
    // The bytes the grid shows: the page, or what its hex view holds. Reading a value moves its
    // position, nothing else.
    mutable TMemoryStream FBytes;
};

} // namespace morvane::editors
