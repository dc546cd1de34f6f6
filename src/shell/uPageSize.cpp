/*
 * Asks the user for a database page size when a file's header cannot be read: a modal dialog
 * offers the sizes known to any on-disk version, in a fixed drop-down list. Open accepts the
 * dialog and Cancel rejects it, and the caller reads the choice with ChosenPageSize after
 * acceptance.
 */
#include "shell/uPageSize.h"

#include "core/OdsVersion.h"
#include "shell/DialogParts.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace morvane::ui {

TfrmPageSize::TfrmPageSize(QWidget* parent) : QDialog(parent) {
    setObjectName("frmPageSize");
    setWindowTitle("Set Page size");
    setModal(true);
    QLabel* label = BoldLabel("It seems that file is not valid database\r\nor header page is corrupted. "
                              "\r\nPlease enter page size manually!",
                              this);
    FSizes = new QComboBox(this);
    FSizes->setObjectName("cbPageSize");
    FSizes->setEditable(false);
    for (int size : TOdsVersion::PageSizesOfAnyVersion())
        FSizes->addItem(QString::number(size));
    // The first size that TOdsVersion::PageSizesOfAnyVersion yields is preselected, so Open with
    // no further choice still returns a size.
    FSizes->setCurrentIndex(0);
    QPushButton* open = DialogButton("Open", "btnOpen", this);
    open->setDefault(true);
    QPushButton* cancel = DialogButton("Cancel", "btnCancel", this);
    connect(open, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(FSizes);
    layout->addLayout(ButtonRow({open, cancel}));
}

int TfrmPageSize::ChosenPageSize() const {
    // The list is not editable, so the text is always one of the added numbers; if the list were
    // empty, currentText would be empty and toInt would return 0.
    return FSizes->currentText().toInt();
}

} // namespace morvane::ui
