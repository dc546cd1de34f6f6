#include "editors/ufmPPEditor.h"

#include "editors/FormParts.h"
#include "editors/uPPEditor.h"
#include "widgets/hexeditor.h"
#include "shell/Dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <QVBoxLayout>

namespace morvane::editors {

TfmPointerPage::TfmPointerPage(TAbstractEditor* editor, QWidget* parent)
    : TCommonEditorForm(editor, " Pointer Page", "Special Pointer Page Editor", "HEX Pointer Page Editor",
                        "PointerHexEditor", parent) {
    setObjectName("fmPointerPage");
    QWidget* special = SpecialTab();
    auto* info = new QGroupBox("Pointer Page Info", special);
    auto* form = new QFormLayout(info);
    edtSequence = AddField(form, "# in relation", "edtSequence", false);
    edtNext = AddField(form, "Next pointer page", "edtNext", false);
    edtCount = AddField(form, "Number of slots active", "edtCount", false);
    edtRelation = AddField(form, "Relation ID", "edtRelation", false);
    edtMin_space = AddField(form, "Lowest slot with space ", "edtMin_space", false);
    edtMax_space = AddField(form, "Highest slot with space", "edtMax_space", false);
    FInfoForm = form;
    // Numbers of ten digits at most, as the header's: the window keeps its room for the lists.
    for (QLineEdit* field : {edtSequence, edtNext, edtCount, edtRelation, edtMin_space, edtMax_space})
        field->setMaximumWidth(std::max(90, field->minimumWidth()));

    btnBuild1 = new QPushButton("Rebuild vector", special);
    btnBuild1->setObjectName("btnBuild1");
    btnBuild1->setToolTip("List the relation's data pages by sequence, with 0 for every missing one");
    btnBuild2 = new QPushButton("Renumber pages and rebuild", special);
    btnBuild2->setObjectName("btnBuild2");
    btnBuild2->setToolTip("Renumber the relation's data pages 0, 1, 2 ... (written at once), then list them");
    connect(btnBuild1, &QPushButton::clicked, this, [this] {
        if (Editor()) Editor()->DoCommand("BUILD1");
    });
    connect(btnBuild2, &QPushButton::clicked, this, [this] {
        // Renumbering writes the data pages at once: it is confirmed first.
        if (!Editor()) return;
        const QString question = QString("Renumber the data pages of relation %1? Their sequence numbers are "
                                         "written to the file at once.")
                                     .arg(edtRelation->text());
        QString details;
        try {
            details = static_cast<TPPEditor*>(Editor())->RenumberChanges();
        } catch (const std::exception&) {
            // The renumbering itself reports what fails.
        }
        if (ui::AskWithDetails(this, question, details, ui::TButtons::YesNo) == ui::TAnswer::Yes)
            Editor()->DoCommand("BUILD2");
    });

    lstVector = new QListWidget(special);
    lstVector->setObjectName("lstVector");
    lstSlotFlags = new QListWidget(special);
    lstSlotFlags->setObjectName("lstSlotFlags");
    lstSlotFlags->setToolTip("Fill flags the pointer page keeps for each slot");
    lstSlotFlags->setSelectionMode(QAbstractItemView::NoSelection);
    // The two lists scroll and select as one, by the vector's scroll bar: the flags' own would
    // only take their room.
    lstSlotFlags->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(lstVector->verticalScrollBar(), &QScrollBar::valueChanged, lstSlotFlags->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(lstSlotFlags->verticalScrollBar(), &QScrollBar::valueChanged, lstVector->verticalScrollBar(),
            &QScrollBar::setValue);
    auto* left = new QVBoxLayout;
    left->addWidget(info);
    left->addWidget(btnBuild1);
    left->addWidget(btnBuild2);
    left->addStretch();
    auto* right = new QGridLayout;
    // The headings may take two lines, always two: the lists stay narrow enough for a small
    // screen's workspace, and the window's height does not follow its width.
    for (const auto& [text, column] : {std::pair{"Data page vector", 0}, std::pair{"Slot flags", 1}}) {
        auto* heading = new QLabel(text, special);
        heading->setWordWrap(true);
        QSizePolicy lines = heading->sizePolicy();
        lines.setHeightForWidth(false);
        heading->setSizePolicy(lines);
        heading->setFixedHeight(2 * heading->fontMetrics().lineSpacing() + 2);
        heading->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        right->addWidget(heading, 0, column);
    }
    right->addWidget(lstVector, 1, 0);
    right->addWidget(lstSlotFlags, 1, 1);
    right->setRowStretch(1, 1);
    auto* layout = new QHBoxLayout(special);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    NameRelation(edtRelation);
    resize(760, 560);
}

void TfmPointerPage::FitSlotFlags() {
    // A slot may carry every flag the version knows: the list is as wide as its longest line up
    // to the three flags of a full page in use ("full, large, swept"), which a small screen's
    // window still has room for; a longer line is whole in its tool tip.
    const QFontMetrics fm = lstSlotFlags->fontMetrics();
    int widest = fm.horizontalAdvance("empty");
    for (int i = 0; i < lstSlotFlags->count(); ++i) {
        QListWidgetItem* item = lstSlotFlags->item(i);
        item->setToolTip(item->text());
        widest = std::max(widest, fm.horizontalAdvance(item->text()));
    }
    widest = std::min(widest, fm.horizontalAdvance("full, large, swept"));
    lstSlotFlags->setMinimumWidth(widest + 2 * lstSlotFlags->frameWidth() + 2 * lstSlotFlags->spacing() + 8);
}

void TfmPointerPage::ShowMaxSpace(bool shown) {
    FInfoForm->setRowVisible(edtMax_space, shown);
}

} // namespace morvane::editors
