/*
 * Implements the dialog seam with Qt message boxes and the program's own dialogs. A single Qt
 * instance lives for the whole run, and gDialogs points at it unless a test installs a replacement
 * through SetDialogs. ShowMessage, Ask and AskWithDetails all go through Dialogs(), so a
 * replacement sees every message they show.
 */
#include "shell/Dialogs.h"

#include "shell/Application.h"
#include "shell/uCopyPage.h"
#include "shell/uGoto.h"
#include "shell/uPageSize.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

namespace morvane::ui {

namespace {

class TQtDialogs : public TDialogs {
  public:
    // This is the detailed box with empty details, so no details pane appears.
    TAnswer Message(QWidget* parent, const QString& text, TMessageKind kind, TButtons buttons) override {
        return MessageWithDetails(parent, text, QString(), kind, buttons);
    }

    TAnswer MessageWithDetails(QWidget* parent, const QString& text, const QString& details,
                               TMessageKind kind, TButtons buttons) override {
        QMessageBox box(parent);
        box.setWindowTitle(ApplicationTitle());
        box.setText(text);
        // With empty details, the box offers no button to show details.
        if (!details.isEmpty()) box.setDetailedText(details);
        switch (kind) {
        case TMessageKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case TMessageKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case TMessageKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case TMessageKind::Confirmation:
            box.setIcon(QMessageBox::Question);
            break;
        }
        switch (buttons) {
        case TButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case TButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case TButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        }
        // exec returns the standard button that closed the box.
        switch (box.exec()) {
        case QMessageBox::Yes:
            return TAnswer::Yes;
        case QMessageBox::No:
            return TAnswer::No;
        case QMessageBox::Cancel:
            return TAnswer::Cancel;
        // Any other result, such as the Ok button, maps to Ok for an Ok box and to Cancel for the
        // rest.
        default:
            return buttons == TButtons::Ok ? TAnswer::Ok : TAnswer::Cancel;
        }
    }

    std::optional<QString> OpenFileName(QWidget* parent, const QString& filter,
                                        const QString& defaultExt) override {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(defaultExt);
        // The ExistingFile mode only accepts a file that exists. A rejected dialog, or one with no
        // selection, gives nothing.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    }

    std::optional<QString> SaveFileName(QWidget* parent, const QString& filter) override {
        // getSaveFileName returns an empty name on cancel, so an empty name is always treated as
        // cancelled.
        const QString name = QFileDialog::getSaveFileName(parent, QString(), QString(), filter);
        if (name.isEmpty()) return std::nullopt;
        return name;
    }

    std::optional<int> PageSize(QWidget* parent) override {
        TfrmPageSize dialog(parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.ChosenPageSize();
    }

    QString GotoPage(QWidget* parent, int64_t upperLimit) override {
        TfrmGoto dialog(upperLimit, parent);
        // The dialog's result is not checked: the field's text is returned however the dialog
        // closed.
        dialog.exec();
        return dialog.edtPageNum->text();
    }

    std::optional<TCopyRequest> CopyPage(QWidget* parent, const QString& source) override {
        TfrmCopyPage dialog(parent);
        // The fields come back as typed. CopyPageConfirmed parses them later.
        dialog.edtSource->setText(source);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return TCopyRequest{dialog.edtSource->text(), dialog.edtTarget->text()};
    }

    void OpenUrl(const QString& url) override { QDesktopServices::openUrl(QUrl(url)); }

    int Exec(QDialog& dialog) override { return dialog.exec(); }
};

// This instance has static lifetime, so gDialogs can fall back to it at any time.
TQtDialogs gQtDialogs;
TDialogs* gDialogs = &gQtDialogs;

} // namespace

TDialogs& Dialogs() {
    return *gDialogs;
}
void SetDialogs(TDialogs* dialogs) {
    // A null pointer restores the Qt dialogs, so a test can undo its replacement.
    gDialogs = dialogs ? dialogs : &gQtDialogs;
}

// Always uses the error icon and a single Ok button.
void ShowMessage(QWidget* parent, const QString& text) {
    Dialogs().Message(parent, text, TMessageKind::Error, TButtons::Ok);
}

TAnswer Ask(QWidget* parent, const QString& text, TButtons buttons, TMessageKind kind) {
    return Dialogs().Message(parent, text, kind, buttons);
}

TAnswer AskWithDetails(QWidget* parent, const QString& text, const QString& details, TButtons buttons) {
    // With empty details, this is a plain Ask using the Confirmation kind, which is the same icon
    // the detailed path uses.
    if (details.isEmpty()) return Ask(parent, text, buttons);
    return Dialogs().MessageWithDetails(parent, text, details, TMessageKind::Confirmation, buttons);
}

} // namespace morvane::ui
