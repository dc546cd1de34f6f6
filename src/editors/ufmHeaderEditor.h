#pragma once
// The header page editor's window: the 28 decoded parameters beside the page's hex view.

#include "editors/uAbstractEditor.h"

namespace morvane::ui {
class TGridView;
}

namespace morvane::editors {

class TfmHeaderEditor : public TCommonEditorForm {
    Q_OBJECT
  public:
    explicit TfmHeaderEditor(TAbstractEditor* editor, QWidget* parent = nullptr);
    ui::TGridView* Grid() const { return FGrid; }
    // The variable header data, item by item.
    ui::TGridView* ItemGrid() const { return FItemGrid; }
    hexview::THexEditor* HeaderHexEditor() const { return PageHexView(); }
    // A line above the grids, for what this program cannot decode.
    void SetNote(const QString& text);

  private:
    ui::TGridView* FGrid;
    ui::TGridView* FItemGrid;
    QLabel* FNote;
};

} // namespace morvane::editors
