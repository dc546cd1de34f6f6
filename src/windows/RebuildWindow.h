#pragma once
// The rescue's last step in the window: the open database given back as a new one the engine
// serves, made on a thread of its own while the window goes on, each table's progress and the
// report said as they come. The original file is only read.

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace morvane::ui {

class TfmRebuild : public QWidget {
    Q_OBJECT
  public:
    // source: the database file to read; unsaved: whether the window holds page changes not
    // written to it (they are not in the new database, and the window says so).
    TfmRebuild(const QString& source, bool unsaved, QWidget* parent = nullptr);
    ~TfmRebuild() override;

    QLineEdit* Target() const { return FTarget; }
    QLineEdit* User() const { return FUser; }
    QLineEdit* Password() const { return FPassword; }
    QPushButton* StartButton() const { return FStart; }
    QPlainTextEdit* Log() const { return FLog; }
    QLabel* Status() const { return FStatus; }
    bool Running() const { return FRunning; }
    // Starts the rebuild into the target named; says why when it cannot start.
    void Start();

  protected:
    // A rebuild cut off would leave half a database: the window stays until it ends.
    void closeEvent(QCloseEvent* event) override;

  private:
    void Say(const QString& line);
    void Finished(const QString& status);

    QString FSource;
    QLineEdit* FTarget;
    QLineEdit* FUser;
    QLineEdit* FPassword;
    QPushButton* FBrowse;
    QPushButton* FStart;
    QPlainTextEdit* FLog;
    QLabel* FStatus;
    bool FRunning = false;
    std::thread FThread;
};

} // namespace morvane::ui
