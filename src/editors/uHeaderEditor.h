#pragma once
// The header page editor: the fixed part of the header page as named parameters (28 up to
// ODS 11), and the variable header data item by item.

#include "editors/uAbstractEditor.h"
#include "pages/HeaderPage.h"

namespace morvane::editors {

class TfmHeaderEditor;

class THeaderEditor : public TAbstractEditor {
  public:
    THeaderEditor(ui::TManager& manager, TPageFile* page);

    void ReleaseForm() override;
    void SavePage() override;
    void CancelChanges() override {}
    bool ShowEditor() override { return ShowForm(); }

    TfmHeaderEditor* Window() const;
    // The page as the grids show it: as read, or as its hex tab holds it.
    const std::vector<uint8_t>& HeaderRecord() const { return FRecord; }
    const std::vector<THeaderRow>& Rows() const { return FRows; }
    QString CellText(int column, int row) const;
    void PageViewChanged() override;

  private:
    // The grids and the note from FRecord.
    void Decode();

    std::vector<uint8_t> FRecord;
    std::vector<THeaderRow> FRows;
    TDecodedGrid FItems;
};

// The creation date in the locale's short date and long time, the time left out at midnight.
QString LocaleCreationText(const TCreationMoment& m);

} // namespace morvane::editors
