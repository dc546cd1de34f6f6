#pragma once
// Small pieces the editor windows build their structured tabs from.

#include <QFormLayout>
#include <QLineEdit>

namespace morvane::editors {

// A box never narrower than a 32-bit number and its sign: a window too small for its boxes
// scrolls them rather than cutting their numbers.
inline void KeepNumbersReadable(QLineEdit* box, int digits = 11) {
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QString(digits, QChar('0'))) + 12);
}

// A labelled edit box added to a form layout.
inline QLineEdit* AddField(QFormLayout* form, const QString& label, const char* name, bool readOnly = true) {
    auto* box = new QLineEdit;
    box->setObjectName(name);
    box->setReadOnly(readOnly);
    KeepNumbersReadable(box);
    box->setMaximumWidth(160);
    form->addRow(label, box);
    return box;
}

} // namespace morvane::editors
