#pragma once
// The index root page editor's window: the relation's indices, and the details of the one picked.

#include "editors/uAbstractEditor.h"

#include <array>

class QCheckBox;
class QLabel;
class QListWidget;
class QTableWidget;

namespace morvane::editors {

class TfrmIndexRoot : public TCommonEditorForm {
    Q_OBJECT
  public:
    explicit TfrmIndexRoot(TAbstractEditor* editor, QWidget* parent = nullptr);
    hexview::THexEditor* IndexRootHexEditor() const { return PageHexView(); }

    QListWidget* lstIndex;
    QLineEdit* edtRelation;
    QLineEdit* edtCount;                   // the number of index entries the page says it holds
    std::array<QCheckBox*, 7> FlagBoxes{}; // the last, "Condition", only from ODS 13.1
    QLineEdit* edtField;
    QLineEdit* edtType;
    QLineEdit* edtPageNum;
    QLineEdit* edtSelectivity;
    QLineEdit* edtKeyOffset;
    QLineEdit* edtKeys;
    QLabel* lblSelectivity;    // its caption names what the word at entry + 4 holds in this version
    QTableWidget* tblSegments; // every segment of the index picked: field, key type, selectivity
};

} // namespace morvane::editors
