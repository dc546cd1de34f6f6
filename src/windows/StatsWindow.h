#pragma once
// The statistics window: the figures of every table and index as sortable grids, the fill of the
// one chosen as bars, and a map of the file with a square per page. The figures are gathered off
// the window's thread from a reading of the file of its own, so the window stays in hand and
// closing it stops the pass; the map is drawn from the page list's classification.

#include "records/PageMap.h"
#include "records/Statistics.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace morvane::ui {

class TManager;
class TPageMapView;

// Pages, or leaf buckets, by how full they are in fifths, as bars.
class TFillChart : public QWidget {
  public:
    explicit TFillChart(QWidget* parent = nullptr);
    void SetFill(const QString& title, const QString& unit, const std::array<int64_t, kFillBuckets>& fill);
    void Clear();
    bool HasFill() const { return FHasFill; }
    const std::array<int64_t, kFillBuckets>& Fill() const { return FFill; }
    const QString& Title() const { return FTitle; }
    QSize sizeHint() const override { return {300, 220}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString FTitle, FUnit;
    std::array<int64_t, kFillBuckets> FFill{};
    bool FHasFill = false;
};

class TfmStatistics : public QWidget {
    Q_OBJECT
  public:
    // manager: the database manager in force (none while closed).
    explicit TfmStatistics(std::function<TManager*()> manager, QWidget* parent = nullptr);
    ~TfmStatistics() override;

    // Gathers the figures of the open database and draws its map, anew.
    void Run();
    bool Running() const { return FStatsThread.joinable() && !FStatsDone; }
    bool Checking() const { return FCheckThread.joinable() && !FCheckDone; }
    bool MapReady() const { return FMapReady; }
    // Reads every page for the check and marks the pages it finds fault with.
    void MarkFindings();
    // Opens the page in its editor, in the main window.
    void OpenPage(int64_t page);
    const TDatabaseStatistics& Statistics() const { return FStats; }

    QPushButton* btnRun;
    QCheckBox* chkSystem;
    QProgressBar* Progress;
    QLabel* lblStatus;
    QTabWidget* Tabs;
    QTableWidget* Tables;  // a row per table; its first cell's data is its place in Statistics().Tables
    QTableWidget* Indices; // a row per index; its first cell's data: table's place, second: index's
    TFillChart* Chart;
    QComboBox* cmbColour;
    QSpinBox* spnCell;
    QPushButton* btnFindings;
    QLabel* lblPage;  // the page under the pointer
    QLabel* lblCheck; // what the check found
    QLabel* lblLegend;
    TPageMapView* Map;

  private:
    struct TStatsOutcome;
    struct TCheckOutcome;
    void StopAll();
    void StartStats();
    void StatsProgress(unsigned generation, const QString& table, int index, int count);
    void StatsDone(unsigned generation, const std::shared_ptr<TStatsOutcome>& outcome);
    void CheckProgress(unsigned generation, int percent);
    void CheckDone(unsigned generation, const std::shared_ptr<TCheckOutcome>& outcome);
    void TryBuildMap();
    void ApplyToMap();
    void FillGrids();
    void ShowChosen();
    void ShowLegend();
    bool SameDatabase(TManager* manager) const;

    std::function<TManager*()> FManager;
    std::string FFileName;
    TOpenOptions FOpenOptions;
    int FPageSize = 0;
    TDatabaseStatistics FStats;
    std::vector<std::pair<uint32_t, uint16_t>> FBlobPages; // to colour by table once the map is there
    std::vector<std::pair<int64_t, bool>> FMarks;          // the check's pages, error or warning
    std::unordered_map<int64_t, QString> FFindingTexts;
    bool FMarksPending = false;
    bool FMapReady = false;
    QTimer* FMapTimer = nullptr;

    std::thread FStatsThread, FCheckThread;
    std::atomic<bool> FStopStats{false}, FStopCheck{false};
    bool FStatsDone = true, FCheckDone = true;
    unsigned FStatsGeneration = 0, FCheckGeneration = 0;
};

} // namespace morvane::ui
