/*
 * Installs itself as the program's dialogs when built and uninstalls itself when destroyed, so it
 * must outlive the code under test. Questions with more than an OK button take their answers from
 * Answers in order. File, page size, goto and copy dialogs return the preset fields and record the
 * arguments they were given.
 */
#pragma once
// Answers the program's dialogs from a script and keeps every text that was shown.

#include "shell/Dialogs.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace morvane::test {

class TScriptedDialogs : public ui::TDialogs {
  public:
    TScriptedDialogs() { ui::SetDialogs(this); }
    ~TScriptedDialogs() override { ui::SetDialogs(nullptr); }

    ui::TAnswer Message(QWidget*, const QString& text, ui::TMessageKind, ui::TButtons buttons) override {
        Shown.push_back(text);
        // An OK-only message answers itself and uses no scripted answer. A real question with an
        // empty queue throws, so an unexpected question fails the test.
        if (buttons == ui::TButtons::Ok) return ui::TAnswer::Ok;
        if (Answers.empty()) throw std::logic_error("unexpected question: " + text.toStdString());
        const ui::TAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // Keeps the details beside the question, then answers it as any other.
    ui::TAnswer MessageWithDetails(QWidget* parent, const QString& text, const QString& details,
                                   ui::TMessageKind kind, ui::TButtons buttons) override {
        // The text lands in Shown too, through Message.
        Details.push_back({text, details});
        return Message(parent, text, kind, buttons);
    }
    std::optional<QString> OpenFileName(QWidget*, const QString& filter, const QString& ext) override {
        LastFilter = filter;
        LastExtension = ext;
        return FileToOpen;
    }
    std::optional<QString> SaveFileName(QWidget*, const QString&) override { return FileToSave; }
    std::optional<int> PageSize(QWidget*) override {
        ++PageSizeAsked;
        return PageSizeAnswer;
    }
    QString GotoPage(QWidget*, int64_t upperLimit) override {
        GotoLimit = upperLimit;
        return GotoAnswer;
    }
    std::optional<TCopyRequest> CopyPage(QWidget*, const QString& source) override {
        CopySourceShown = source;
        return CopyAnswer;
    }
    void OpenUrl(const QString& url) override { Urls.push_back(url); }
    // Records the dialog and closes it at once, as its close box would.
    int Exec(QDialog& dialog) override {
        Executed.push_back(dialog.objectName());
        if (OnExec) OnExec(dialog);
        // OnExec runs before the dialog is closed, so it can fill in or inspect the dialog. The
        // caller then sees a rejected, cancelled result.
        dialog.done(QDialog::Rejected);
        return dialog.result();
    }

    std::deque<ui::TAnswer> Answers;
    std::vector<QString> Shown;
    std::vector<std::pair<QString, QString>> Details; // question, details
    std::optional<QString> FileToOpen;
    std::optional<QString> FileToSave;
    QString LastFilter, LastExtension;
    std::optional<int> PageSizeAnswer;
    // Counts calls to PageSize, whatever the answer.
    int PageSizeAsked = 0;
    std::vector<QString> Urls;
    std::vector<QString> Executed;
    std::function<void(QDialog&)> OnExec;
    QString GotoAnswer;
    // Stays at -1 until GotoPage is called.
    int64_t GotoLimit = -1;
    std::optional<TCopyRequest> CopyAnswer;
    QString CopySourceShown;
};

} // namespace morvane::test
