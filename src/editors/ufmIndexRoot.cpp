/*
 * Builds the index root page editor's window. The special tab holds a narrow list of indices under
 * a two-line title on the left. On the right, stacked one above the other, are the relation
 * fields, the key descriptor, the index info, seven flag boxes and a read-only segment table. The
 * database version decides how many flag boxes show and what the selectivity field's caption says.
 * The form reads that version from the editor's manager's analyser; with no editor or no analyser,
 * six boxes show and the caption is "Selectivity of index". The widgets are public fields that the
 * editor fills.
 */
#include "editors/ufmIndexRoot.h"

#include "editors/FormParts.h"
#include "widgets/hexeditor.h"
#include "pages/StructurePages.h"
#include "shell/uManager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvane::editors {

TfrmIndexRoot::TfrmIndexRoot(TAbstractEditor* editor, QWidget* parent)
    : TCommonEditorForm(editor, " Index Root Page", "Special Root Editor", "HEX Root Editor",
                        "IndexRootHexEditor", parent) {
    setObjectName("frmIndexRoot");
    QWidget* special = SpecialTab();
    lstIndex = new QListWidget(special);
    lstIndex->setObjectName("lstIndex");
    // The list and its title share the same 130-pixel cap, so the left column stays narrow and the
    // right side takes the width.
    lstIndex->setMaximumWidth(130);
    auto* left = new QVBoxLayout;
    auto* listTitle = new QLabel("Page number of index root", special);
    listTitle->setWordWrap(true);
    listTitle->setMaximumWidth(130);
    // Two lines, always: a height that depends on the width would make the whole window's
    // height do so, and the window would scroll where it has room enough.
    QSizePolicy fixedLines = listTitle->sizePolicy();
    fixedLines.setHeightForWidth(false);
    listTitle->setSizePolicy(fixedLines);
    // The height is two line spacings plus two pixels; with a line spacing of 15 pixels, the title
    // is 32 pixels high whatever text it wraps to.
    listTitle->setFixedHeight(2 * listTitle->fontMetrics().lineSpacing() + 2);
    left->addWidget(listTitle);
    left->addWidget(lstIndex, 1);

    auto* relation = new QFormLayout;
    edtRelation = AddField(relation, "Relation ID:", "edtRelation");
    edtCount = AddField(relation, "Number of indices:", "edtCount");

    auto* flags = new QGroupBox(" Index Flags ", special);
    auto* flagLayout = new QGridLayout(flags);
    static const char* const kNames[] = {"boxUnique",  "boxDescending", "boxInProgress", "boxForeign",
                                         "boxPrimary", "boxExpression", "boxCondition"};
    // The editor may be null; then the version cannot be read, and the defaults in the next lines
    // apply.
    const TAnalyser* analyser = editor ? editor->Manager().Analyser() : nullptr;
    // Without an analyser, the first six boxes show and the seventh is hidden.
    const size_t shown = analyser ? static_cast<size_t>(IndexFlagCount(analyser->Version())) : 6;
    // The same i indexes FlagBoxes, kNames and kIndexFlagCaptions, and FlagBoxes holds seven
    // entries, as kNames does.
    for (size_t i = 0; i < FlagBoxes.size(); ++i) {
        FlagBoxes[i] = new QCheckBox(kIndexFlagCaptions[i], flags);
        FlagBoxes[i]->setObjectName(kNames[i]);
        // Hidden boxes are still created and laid out, so every FlagBoxes entry points to a box
        // whatever the version.
        FlagBoxes[i]->setVisible(i < shown);
        // The boxes go three to a row: box 4 lands on row 1, column 1, and the seventh box sits
        // alone on row 2.
        flagLayout->addWidget(FlagBoxes[i], static_cast<int>(i / 3), static_cast<int>(i % 3));
    }

    auto* key = new QGroupBox("Key Descriptor", special);
    auto* keyForm = new QFormLayout(key);
    edtField = AddField(keyForm, "Field", "edtField");
    edtType = AddField(keyForm, "Type", "edtType");

    auto* info = new QGroupBox("Index Info", special);
    auto* infoForm = new QFormLayout(info);
    edtPageNum = AddField(infoForm, "Page number of index root", "edtPageNum");
    edtSelectivity =
        AddField(infoForm, analyser ? IndexWord4Caption(analyser->Version()) : "Selectivity of index",
                 "edtSelectivity");
    // The caption's label is taken back from the form so that the caption can be changed later.
    // qobject_cast gives null if the form's label for this field is not a QLabel.
    lblSelectivity = qobject_cast<QLabel*>(infoForm->labelForField(edtSelectivity));
    edtKeyOffset = AddField(infoForm, "Offset to key descriptions", "edtKeyOffset");
    edtKeys = AddField(infoForm, "Number of keys in index", "edtKeys");

    tblSegments = new QTableWidget(0, 3, special);
    tblSegments->setObjectName("tblSegments");
    tblSegments->setHorizontalHeaderLabels({"Field", "Key type", "Selectivity"});
    // The table only shows values: cells cannot be edited, and a click selects the whole segment
    // row.
    tblSegments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblSegments->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblSegments->verticalHeader()->hide();
    tblSegments->setWordWrap(false); // a long selectivity ends in an ellipsis rather than a second line
    // The last column, "Selectivity", takes whatever width the first two columns leave.
    tblSegments->horizontalHeader()->setStretchLastSection(true);

    // The groups one above the other: the window stays narrow enough for a small screen.
    auto* right = new QVBoxLayout;
    right->addLayout(relation);
    right->addWidget(key);
    right->addWidget(info);
    right->addWidget(flags);
    right->addWidget(new QLabel("Key segments", special));
    right->addWidget(tblSegments, 1);
    auto* layout = new QHBoxLayout(special);
    layout->addLayout(left);
    // The stretch of 1 gives all spare width to the right-hand groups, since the left column is
    // capped at 130 pixels.
    layout->addLayout(right, 1);

    NameRelation(edtRelation);
    resize(800, 520);
}

} // namespace morvane::editors
