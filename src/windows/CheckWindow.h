#pragma once
// The check window: the open database checked page by page, its findings listed; a double click
// opens a finding's page in the editor of its type.

#include "check/Check.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace morvane::ui {
class TManager;
}

namespace morvane::check {

class TfmCheck : public QWidget {
    Q_OBJECT
  public:
    // manager: the database manager in force when a check runs (none while closed).
    explicit TfmCheck(std::function<ui::TManager*()> manager, QWidget* parent = nullptr);

    // Checks the open database and lists what it finds.
    void RunCheck();
    // Opens the page of the finding in the given row.
    void OpenFinding(int row);
    const TCheckResult& Result() const { return FResult; }

    QTableWidget* Grid;
    QLabel* lblSummary;
    QProgressBar* Progress;
    QPushButton* btnCheck;

  private:
    std::function<ui::TManager*()> FManager;
    TCheckResult FResult;
};

} // namespace morvane::check
