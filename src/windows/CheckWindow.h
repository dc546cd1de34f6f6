#pragma once
// The check window: the open database checked page by page, its findings listed; a double click
// opens a finding's page in the editor of its type.

#include "check/Check.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QComboBox;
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
    // Opens the page of the finding in the given row of the list as sorted.
    void OpenFinding(int row);
    const TCheckResult& Result() const { return FResult; }
    // Shows only the findings the three choices let through; the counts say how many that is.
    void ApplyFilter();
    // The findings shown, as they are listed.
    int ShownCount() const;

    QComboBox* cmbSeverity; // all, errors, warnings
    QComboBox* cmbArea;     // all, or one area
    QComboBox* cmbRelation; // all, or one relation by id and name
    QLabel* lblCounts;
    QTableWidget* Grid;
    QLabel* lblSummary;
    QProgressBar* Progress;
    QPushButton* btnCheck;

  private:
    void FillChoices(const std::map<int32_t, std::string>& names);

    std::function<ui::TManager*()> FManager;
    std::vector<int32_t> FRelationOf; // each finding's relation, -1 where its page names none
    TCheckResult FResult;
};

} // namespace morvane::check
