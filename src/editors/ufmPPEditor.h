#pragma once
// The pointer page editor's window: the six pointer page fields, the data page vector and
// the two rebuild commands.

#include "editors/uAbstractEditor.h"

#include <array>

class QFormLayout;
class QListWidget;
class QPushButton;

namespace morvane::editors {

class TfmPointerPage : public TCommonEditorForm {
    Q_OBJECT
  public:
    explicit TfmPointerPage(TAbstractEditor* editor, QWidget* parent = nullptr);
    hexview::THexEditor* PointerHexEditor() const { return PageHexView(); }

    QLineEdit* edtSequence;
    QLineEdit* edtNext;
    QLineEdit* edtCount;
    QLineEdit* edtRelation;
    QLineEdit* edtMin_space;
    QLineEdit* edtMax_space;
    QListWidget* lstVector;
    QListWidget* lstSlotFlags; // each slot's fill flags, line for line beside the vector
    // Hides the highest-slot box for versions whose pointer pages have no such field.
    void ShowMaxSpace(bool shown);
    // Widens the slot flags' list to its longest line, once the lines are in.
    void FitSlotFlags();
    QPushButton* btnBuild1;
    QPushButton* btnBuild2;

  private:
    QFormLayout* FInfoForm;
};

} // namespace morvane::editors
