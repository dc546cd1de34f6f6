#pragma once
// The B-tree page editor's window: the bucket's header fields, its nodes and a node's key bytes.

#include "editors/uAbstractEditor.h"

#include <array>

class QFormLayout;
class QLabel;
class QListWidget;

namespace morvane::editors {

class TfrmBTreeNode : public TCommonEditorForm {
    Q_OBJECT
  public:
    explicit TfrmBTreeNode(TAbstractEditor* editor, QWidget* parent = nullptr);
    hexview::THexEditor* BTreeNodeHexEditor() const { return PageHexView(); }
    // Boxes back to the window colour (after filling them).
    void ResetBoxColours();
    bool BoxChanged(QLineEdit* box) const;

    QListWidget* lstBTree;
    QLabel* lblNodes; // the node list's heading
    QLineEdit* edtRight;
    QLineEdit* edtLeft;
    QLineEdit* edtSum;
    QLineEdit* edtRelation;
    QLineEdit* edtLength;
    QLineEdit* edtIndexID;
    QLineEdit* edtIndexLevel;
    QLineEdit* edtFormat; // how the nodes are stored, by the version and the page flags
    std::array<QLineEdit*, 7> Boxes{};
    hexview::THexEditor* hexIndexNode;
    QLineEdit* edtFullKey;  // the picked node's key with its prefix restored, in hex
    QLineEdit* edtJumpWord; // jump table head: first node offset (ODS 11) or jump interval
    QLineEdit* edtJumpSize;
    QLineEdit* edtJumpCount;
    QListWidget* lstJumps; // one line per jump node: where it points and its key
    // Shows or hides the jump table's boxes and list, and captions its first word.
    void ShowJumpTable(bool shown, const QString& wordCaption);

  private:
    QFormLayout* FJumpForm;
    QWidget* FJumpPanel;
};

} // namespace morvane::editors
