#pragma once
// The main window: the page list of the open database with its filters, the child windows
// of the page editors, the tool bar, menus and the status bar with its progress bar.

#include "shell/MainServices.h"
#include "shell/uManager.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QTimer;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QSplitter;
class QToolButton;
class QAction;
class QMenu;

namespace morvane {
class TSettingsStore;
namespace hexview {
class THexMenu;
class THexEditor;
class THexSearchBar;
class TValueInspector;
} // namespace hexview
} // namespace morvane

namespace morvane::ui {

class TGridView;

class TfrmMain : public QMainWindow, public TMainServices {
    Q_OBJECT
  public:
    // settings: the store of hex profiles; startFile: the database named on the command line.
    TfrmMain(TSettingsStore& settings, QString startFile = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    static QString Caption() { return QStringLiteral(" Morvane Viewer 1.0.2"); }

    TManager* GetManager() const { return FManager.get(); }
    bool Busy() const { return FBusy; }

    // The commands, as the menu, the tool bar and the keyboard run them.
    void OpenCommand();
    void OpenFlow(const QString& fileName);
    // False when the user kept the database open rather than drop or save its changed pages.
    bool CloseCommand();
    void ExitCommand();
    void SaveAllCommand();
    void FilterButtonClicked(int code);
    void RelationChosen(const QString& text);
    void PageListHeaderClicked(int column);
    void PageListDoubleClicked();
    void GotoCommand();
    // Opens a new record extractor window.
    QWidget* Extactor1Click();
    // A new check window over the open database, checking it at once.
    QWidget* CheckDatabaseClick();
    // A new statistics window over the open database, gathering its figures at once.
    QWidget* StatisticsClick();
    QWidget* RebuildDatabaseClick();
    void CopyPageCommand();
    void TileHorizontally();
    void TileVertically();
    // New windows' places again, cascaded from the top left.
    void CascadeWindows();
    // The minimized windows in rows along the bottom of the workspace.
    void ArrangeAll();
    // The start-up steps of the window's first activation.
    void RunFirstActivation();

    TGridView* PageList() const { return FPageList; }
    QComboBox* RelationChoice() const { return FRelations; }
    QToolButton* FilterButton(int code) const { return FFilters[static_cast<size_t>(code)]; }
    QToolButton* SaveAllButton() const { return FSaveAll; }
    QToolButton* GotoButton() const { return FGoto; }
    QToolButton* CopyPageButton() const { return FFillPages; }
    QWidget* LeftPanel() const { return FPanel; }
    QMdiArea* Workspace() const { return FMdi; }
    QAction* CloseBaseAction() const { return FCloseBase; }
    QLabel* StatusText() const { return FStatusText; }
    QLabel* HintPanel() const { return FHint; }
    QWidget* ProgressPanel() const { return FProgressPanel; }
    hexview::THexSearchBar* SearchBar() const { return FSearchBar; }
    hexview::TValueInspector* Inspector() const { return FInspector; }
    // The hex view that has the focus or had it last; else the page view of the active editor.
    hexview::THexEditor* CurrentHexView() const;

    // TMainServices
    void AddEditorWindow(QWidget* form) override;
    void ShowEditorWindow(QWidget* form) override;
    void CloseEditorWindows() override;
    QProgressBar* ProgressBar() override { return FProgress; }
    TProgressMemory& ProgressMemory() override { return FProgressMemory; }
    void InvalidateStatusBar() override;
    void ProcessMessages() override;
    void SetSaveAllEnabled(bool enabled) override;
    void RefreshPageList() override;
    hexview::THexMenu* HexMenu() override { return FHexMenu; }
    TSettingsStore& Settings() override { return FSettings; }
    TPageSizeQuery PageSizeQuery() override;
    QWidget* Window() override { return this; }
    void ShowHint(const QString& text) override;
    void UnsavedStateChanged() override;
    // Saves the page of the active editor window (Ctrl+S).
    void SavePageCommand();
    // Brings save-all and every editor window's "*" up to date at once.
    void UpdateUnsavedState();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The window's place: as it was last left, or most of the screen.
    void PlaceOnScreen();
    void KeepPlace();
    void BuildToolBar();
    void BuildMenus();
    void BuildStatusBar();
    void BuildPanel();
    void UpdateFilterButtons();
    // The relation column sized to the relations' names, within a limit.
    void FitRelationColumn();
    // The panel's width limit from the page list's columns, and its share of the window.
    void FitPanel();
    // Makes a child window, places it in the workspace at about this size and shows it; none when
    // it cannot be made.
    QWidget* ShowChildWindow(const std::function<QWidget*()>& make, QSize size);
    void SetFilterButtonsToggling(bool toggling);
    void UpdateCopyPageButton();
    void FillWindowMenu();
    // The text panel: the open file's name, page size, version and page count, or the text given.
    void ShowDatabaseStatus(const QString& scanning = {});
    QMdiSubWindow* AddChildWindow(QWidget* form);
    void PlaceNewWindow(QMdiSubWindow* sub, QSize wanted);
    QRect WorkspaceRect() const;
    int CascadeStep() const;
    QList<QMdiSubWindow*> OpenWindows(bool minimized) const;
    void Tile(bool sideBySide);
    void Report(const std::exception& e);
    // Before changed pages are dropped: one question names them; Yes saves them as save-all
    // does. False (Cancel, or a save that failed) keeps everything open.
    bool SaveOrDropChanges();
    // Tells, once at open, which generator records were too damaged to read whole.
    void ReportDatabaseForm();
    void ShowWhereColumn();
    // Pages the disk would not give, said once each: in the list's where column, and in a message.
    void ReportUnreadablePages();
    // The page column's width for page numbers up to this one.
    int PageColumnWidth(int64_t largestPage) const;
    void FillRelations();
    // Takes what the background scan has classified into the page list.
    void ScanTick();
    // Takes the chosen relation's blob pages into the list once their search has found them.
    void BlobSearchTick();
    void ReportUnreadableGenerators();

    TSettingsStore& FSettings;
    QString FStartFile;
    QString FFileName; // of the database open, or being opened
    std::unique_ptr<TManager> FManager;
    bool FClosing = false;
    bool FBusy = false;
    QTimer* FScanTimer = nullptr;
    int FScanTicks = 0;
    size_t FUnreadableSaid = 0; // of the database open
    QTimer* FBlobSearchTimer = nullptr;
    bool FFirstActivation = true;
    bool FShownOnce = false;
    bool FUnsavedPending = false;
    TProgressMemory FProgressMemory;

    QMdiArea* FMdi = nullptr;
    int FRelationWidth = 100; // the width the relation column's names ask for
    QSplitter* FSplitter = nullptr;
    QWidget* FPanel = nullptr;
    QComboBox* FRelations = nullptr;
    TGridView* FPageList = nullptr;
    QToolButton* FSaveAll = nullptr;
    QToolButton* FGoto = nullptr;
    QToolButton* FFillPages = nullptr;
    std::array<QToolButton*, 11> FFilters{};
    QLabel* FStatusText = nullptr;
    QWidget* FProgressPanel = nullptr;
    QProgressBar* FProgress = nullptr;
    QLabel* FHint = nullptr;
    QMenu* FWindowMenu = nullptr;
    QAction* FCloseBase = nullptr;
    QAction* FCheckBase = nullptr;
    hexview::THexMenu* FHexMenu = nullptr;
    hexview::THexSearchBar* FSearchBar = nullptr;
    hexview::TValueInspector* FInspector = nullptr;
    QPointer<hexview::THexEditor> FLastHexView;
};

} // namespace morvane::ui
