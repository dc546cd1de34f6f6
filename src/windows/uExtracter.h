#pragma once
// The record extractor: collects a relation's stored records, lays them out by the stored
// formats or by a field list made by hand, shows them in a table and exports it as text.

#include "records/uIBFieldDefs.h"
#include "records/uStencil.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QCompleter;
class QStringListModel;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;

namespace morvane::ui {
class TManager;
class TRecordTableModel;
} // namespace morvane::ui

namespace morvane::records {

class TfmExtracter : public QWidget {
    Q_OBJECT
  public:
    // manager: the database manager in force when an extraction runs (none while closed).
    explicit TfmExtracter(std::function<ui::TManager*()> manager, QWidget* parent = nullptr);
    ~TfmExtracter() override;

    void AddSelected();
    void RemoveSelected();
    void ClearTarget();
    void ManualExtract();
    void AutomaticExtract();
    void ExportToScript();
    const TRecordTable* Table() const;
    const std::vector<std::unique_ptr<TIBFieldDefList>>& Lists() const { return FLists; }

    QLineEdit* edRelID;
    QTabWidget* Tabs;
    QLabel* lblcntRec;
    QListWidget* lbSour;
    QLineEdit* edCharLen;
    QListWidget* lbTarg;
    QLabel* lblCNT;
    QTableView* Grid;
    QCheckBox* cbVersions;    // automatic: every stored version, with where it lies
    QPlainTextEdit* mmReport; // what the last extraction saw and could not read
    QComboBox* cbFormat;      // the export's format: the window's own lines, CSV or SQL
    QComboBox* cbRelations;   // the database's relations by name, to pick from
    // Lists the open database's relations again, for the pick list and the box's completion.
    void RefreshRelations();
    // Runs the extraction of the tab shown (Enter in the relation box).
    void RunShownTab();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    ui::TManager* Manager() const;
    int32_t RelationId(TDatabaseRecords& db) const;
    void Show(std::vector<std::unique_ptr<TIBFieldDefList>> lists, std::unique_ptr<TStensil> stensil,
              std::unique_ptr<TRecordTable> table, const std::string& report);
    // Columns as wide as what they hold, up to a limit: a long value shows whole in its tool tip.
    void FitColumns();

    std::function<ui::TManager*()> FManager;
    std::vector<std::unique_ptr<TIBFieldDefList>> FLists;
    std::unique_ptr<TStensil> FStensil;   // manual extraction's table
    std::unique_ptr<TRecordTable> FTable; // automatic extraction's table
    ui::TRecordTableModel* FModel;
    QStringListModel* FRelationNames; // "NAME (id)", for the completion of the relation box
};

} // namespace morvane::records
