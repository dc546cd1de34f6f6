/*
 * Makes a new database from the open file on a worker std::thread while the window stays
 * responsive. Start checks the target, locks the inputs, builds the rebuild options and starts the
 * thread, which calls rebuild::Rebuild. Progress lines and the final report reach the window only
 * through queued invokeMethod calls, so Say and Finished always run on the window's own thread.
 * FRunning is set from Start until Finished. closeEvent refuses to close while it is set, and
 * Finished, the next Start and the destructor join the thread.
 */
#include "windows/RebuildWindow.h"

#include "rebuild/Rebuild.h"
#include "shell/Dialogs.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <exception>

namespace morvane::ui {

// The extra sentence about unsaved pages appears only when the caller says such changes exist.
TfmRebuild::TfmRebuild(const QString& source, bool unsaved, QWidget* parent) : QWidget(parent), FSource(source) {
    setObjectName("fmRebuild");
    setWindowTitle("Rebuild Database");
    auto* intro = new QLabel(
        "Makes a new database through the engine from what can be read of " + source +
            ": its metadata, every row that can be vouched for, then its keys, indices, triggers, grants and "
            "generator values. The file itself is only read." +
            (unsaved ? "\nPages changed in this window and not saved are not in the new database." : ""),
        this);
    intro->setWordWrap(true);
    FTarget = new QLineEdit(this);
    FTarget->setObjectName("edtTarget");
    FTarget->setToolTip("A new database file (a local path, or host:path for a server); it must not exist");
    FBrowse = new QPushButton("Browse...", this);
    connect(FBrowse, &QPushButton::clicked, this, [this] {
        // When the dialog is cancelled nothing is chosen, and the field keeps its text.
        if (const auto chosen = Dialogs().SaveFileName(this, "Databases (*.fdb *.gdb);;All files (*)"))
            FTarget->setText(*chosen);
    });
    auto* target = new QHBoxLayout;
    target->addWidget(FTarget, 1);
    target->addWidget(FBrowse);
    // As the engine's own tools take them.
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    // ISC_USER is used when it is set and not empty, else SYSDBA. ISC_PASSWORD below is taken
    // whenever it is set, even when empty.
    FUser = new QLineEdit(user && *user ? QString::fromLocal8Bit(user) : QString("SYSDBA"), this);
    FUser->setObjectName("edtUser");
    FPassword = new QLineEdit(password ? QString::fromLocal8Bit(password) : QString(), this);
    FPassword->setObjectName("edtPassword");
    FPassword->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow("New database", target);
    form->addRow("User", FUser);
    form->addRow("Password", FPassword);
    FStart = new QPushButton("Rebuild", this);
    FStart->setObjectName("btnRebuild");
    FStart->setToolTip("Make the new database");
    connect(FStart, &QPushButton::clicked, this, &TfmRebuild::Start);
    // Enter in the target field starts the rebuild as well. Start's running check makes a second
    // press do nothing.
    connect(FTarget, &QLineEdit::returnPressed, this, &TfmRebuild::Start);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName("memRebuild");
    FLog->setReadOnly(true);
    FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    FStatus = new QLabel(this);
    FStatus->setObjectName("lblRebuildStatus");
    FStatus->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FStatus, 1);
    buttons->addWidget(FStart);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(FLog, 1);
}

TfmRebuild::~TfmRebuild() {
    // Only when the program itself ends mid-rebuild: the new database is finished first.
    if (FThread.joinable()) FThread.join();
}

void TfmRebuild::Say(const QString& line) {
    // Reached only on the window's thread, through the queued calls made by the progress callback
    // and by the thread's last act.
    FLog->appendPlainText(line);
}

void TfmRebuild::Start() {
    // Ignored while a rebuild runs, so the button and Enter never start a second thread.
    if (FRunning) return;
    const QString target = FTarget->text().trimmed();
    // Only whitespace counts as no name: nothing starts, and the status says why.
    if (target.isEmpty()) {
        FStatus->setText("Name the new database first: nothing was made.");
        return;
    }
    // A finished thread may still be joinable if Finished has not run yet. Assigning a new
    // std::thread to a joinable one calls std::terminate, so it is joined first.
    if (FThread.joinable()) FThread.join();
    FRunning = true;
    FStart->setEnabled(false);
    FBrowse->setEnabled(false);
    FTarget->setReadOnly(true);
    FLog->clear();
    FStatus->setText("Rebuilding into " + target + "...");
    rebuild::TRebuildOptions options;
    options.User = FUser->text().toStdString();
    options.Password = FPassword->text().toStdString();
    // Where the rows that are left out are written, derived from the target's name.
    options.LeftOutDirectory = rebuild::DefaultLeftOutDirectory(target.toStdString());
    // The window waits for the thread before it goes (closeEvent, destructor): `this` outlives it.
    options.Progress = [this](const std::string& line) {
        // Runs on the worker thread. The line is converted there, and only the queued call touches
        // the log.
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(this, [this, text] { Say(text); }, Qt::QueuedConnection);
    };
    const std::string source = FSource.toStdString(), into = target.toStdString();
    // The source, the target and the options are captured by value, so the thread reads no widget
    // once it has started.
    FThread = std::thread([this, source, into, options, target] {
        QString status;
        QStringList report;
        try {
            const rebuild::TRebuildResult r = rebuild::Rebuild(source, into, options);
            int64_t loaded = 0, refused = 0, flagged = 0;
            for (const rebuild::TRebuiltTable& t : r.Tables) {
                loaded += t.Loaded;
                refused += t.Refused;
                flagged += t.Flagged;
            }
            // The leading empty entry puts a blank line between the progress lines and the report.
            report << "" << QString("%1 tables, %2 rows loaded, %3 refused by the new database, %4 not vouched for")
                                .arg(r.Tables.size())
                                .arg(loaded)
                                .arg(refused)
                                .arg(flagged);
            if (r.LeftOutWritten)
                report << QString("%1 rows left out, with why, in %2")
                              .arg(r.LeftOutWritten)
                              .arg(QString::fromStdString(options.LeftOutDirectory));
            for (const std::string& problem : r.Problems)
                report << "  " + QString::fromStdString(problem);
            // One row reads "Done: 1 row loaded into x.". With three problems the status ends ",
            // with 3 problems (below)." and with none it ends in a plain full stop.
            status = QString("Done: %1 %2 loaded into %3%4.")
                         .arg(loaded)
                         .arg(loaded == 1 ? "row" : "rows")
                         .arg(target)
                         .arg(r.Problems.empty() ? QString()
                              : r.Problems.size() == 1
                                  ? QString(", with 1 problem (below)")
                                  : QString(", with %1 problems (below)").arg(r.Problems.size()));
        } catch (const std::exception& e) {
            // Any std::exception ends the rebuild with its text as the status and an empty report.
            status = "Not rebuilt: " + QString::fromStdString(e.what());
        }
        // The report and Finished travel in one queued call, so the report lines come before the
        // status.
        QMetaObject::invokeMethod(
            this,
            [this, report, status] {
                for (const QString& line : report)
                    Say(line);
                Finished(status);
            },
            Qt::QueuedConnection);
    });
}

void TfmRebuild::Finished(const QString& status) {
    // Finished is the last thing the thread posts, so this join waits at most for the thread to
    // return.
    if (FThread.joinable()) FThread.join();
    FRunning = false;
    FStatus->setText(status);
    FStart->setEnabled(true);
    FBrowse->setEnabled(true);
    FTarget->setReadOnly(false);
}

void TfmRebuild::closeEvent(QCloseEvent* event) {
    if (FRunning) {
        FStatus->setText("The new database is still being made: the window closes once it is done.");
        // The close is ignored while a rebuild runs, and the status tells the user why the window
        // stays.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace morvane::ui
