/*
 * Builds the structured tab shared by the inventory page windows, and reads an inventory page's
 * bytes into its fixed header and its bit area. The constructor puts one read-only labelled box
 * per panel field in a grid above a grid view, and keeps the boxes in FPanel in panel order so
 * callers can fill them by index. ReadInventoryPage zeroes the header buffer, sizes the bit buffer
 * from the stream size and the header length, and then reads both in turn from the page's start.
 */
#include "editors/InventoryForm.h"

#include "editors/FormParts.h"

#include "pages/InventoryPages.h"
#include "widgets/GridView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morvane::editors {

TInventoryForm::TInventoryForm(TAbstractEditor* editor, const QString& title, const QString& specialTab,
                               const QString& hexTab, const std::vector<TPanelField>& panel, QWidget* parent)
    : TCommonEditorForm(editor, title, specialTab, hexTab, "HeaderHexEditor", parent) {
    // A labelled value a line: side by side they would not fit a small screen's workspace.
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    for (size_t i = 0; i < panel.size(); ++i) {
        const TPanelField& f = panel[i];
        auto* value = new QLineEdit(SpecialTab());
        value->setObjectName(f.Name);
        value->setReadOnly(true);
        KeepNumbersReadable(value);
        value->setMaximumWidth(std::max(110, value->minimumWidth()));
        auto* label = new QLabel(f.Caption, SpecialTab());
        label->setBuddy(value);
        fields->addWidget(label, static_cast<int>(i), 0);
        fields->addWidget(value, static_cast<int>(i), 1);
        FPanel.push_back(value);
    }
    // Column 2 holds nothing and takes all spare width, so the labels and boxes stay packed at the
    // left edge.
    fields->setColumnStretch(2, 1);
    FGrid = new ui::TGridView(SpecialTab());
    FGrid->setObjectName("GridView1");
    auto* layout = new QVBoxLayout(SpecialTab());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(fields);
    layout->addWidget(FGrid, 1);
    resize(720, 560);
}

void ReadInventoryPage(TMemoryStream& data, std::vector<uint8_t>& head, std::vector<uint8_t>& bits) {
    std::fill(head.begin(), head.end(), uint8_t(0));
    bits.assign(
        static_cast<size_t>(InventoryBytes(static_cast<int>(data.Size()), static_cast<int>(head.size()))), 0);
    data.Seek(0, TSeekOrigin::soBeginning);
    data.Read(head.data(), static_cast<int64_t>(head.size()));
    data.Read(bits.data(), static_cast<int64_t>(bits.size()));
}

} // namespace morvane::editors
