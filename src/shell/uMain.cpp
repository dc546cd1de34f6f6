#include "shell/uMain.h"

#include "windows/CheckWindow.h"
#include "windows/RebuildWindow.h"
#include "windows/StatsWindow.h"
#include "core/uODS.h"
#include "editors/uAbstractEditor.h"
#include "widgets/HexMenu.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "records/Extractor.h"
#include "windows/uExtracter.h"
#include "repair/Journal.h"
#include "shell/ChangeSummary.h"
#include "shell/Dialogs.h"
#include "shell/Links.h"
#include "shell/ProgramIcon.h"
#include "shell/TipOfTheDay.h"
#include "shell/WindowPlacement.h"
#include "shell/uAbout.h"
#include "widgets/GridView.h"
#include "widgets/HexTools.h"
#include "widgets/hexeditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane::ui {

using namespace links;

namespace {

// The status bar's text panel when no file is open; it grows with the open file's line.
constexpr int kStatusTextWidth = 350;
constexpr int kRelationWidth = 100; // the page list's column of relations and their names
constexpr int kRelationMaxWidth = 280; // no wider than this, however long a relation's name
// The panel's widest, with the page column at ten digits.
constexpr int kPanelMaxWidth = 325 + kRelationWidth;
constexpr int kWhereWidth = 110; // the page list's column that says where a page lies

// The relation choice's item: the id, then the relation's name when the system relations give it.
QString RelationItem(int32_t id, const std::map<int32_t, std::string>& names) {
    const auto name = names.find(id);
    return name == names.end() || name->second.empty()
               ? QString::number(id)
               : QString::number(id) + ' ' + QString::fromStdString(name->second);
}

// The names of the relations, read from RDB$RELATIONS; none when that relation cannot be read.
std::map<int32_t, std::string> RelationNames(TAnalyser& analyser) {
    try {
        return TDatabaseRecords(analyser).Schema().RelationNames();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

TfrmMain::TfrmMain(TSettingsStore& settings, QString startFile, QWidget* parent)
    : QMainWindow(parent), FSettings(settings), FStartFile(std::move(startFile)) {
    setObjectName("frmMain");
    setWindowTitle(Caption());
    setWindowIcon(ProgramIcon());
    FHexMenu = new hexview::THexMenu(FSettings, this);
    FHexMenu->OnError = [this](const std::string& text) { ShowMessage(this, QString::fromStdString(text)); };

    FMdi = new QMdiArea;
    FMdi->setObjectName("MDIClient");
    FMdi->setBackground(palette().brush(QPalette::Dark)); // the application workspace colour
    FMdi->viewport()->installEventFilter(this);
    FMdi->viewport()->setMouseTracking(true);
    connect(FMdi, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* sub) {
        if (!sub) return;
        if (auto* form = qobject_cast<editors::TEditorForm*>(sub->widget())) form->Activated();
    });

    BuildPanel();
    FSplitter = new QSplitter(Qt::Horizontal);
    FSplitter->setObjectName("Splitter1");
    FSplitter->setChildrenCollapsible(false);
    FSplitter->addWidget(FPanel);
    FSplitter->addWidget(FMdi);
    FSplitter->setStretchFactor(1, 1);
    // The panel opens wide enough for the page list's three columns, within its limits.
    int listWidth = FPageList->frameWidth() * 2 + 4 +
                    FPageList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FPageList);
    for (int c = 0; c < 3; ++c)
        listWidth += FPageList->columnWidth(c);
    // The relation column too where the screen leaves the workspace room enough; on a small one
    // it has what is left, and the panel is widened to see more of it.
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && screen->availableGeometry().width() >= 1600)
        listWidth += FPageList->columnWidth(4);
    const int panelWidth = std::clamp(listWidth, FPanel->minimumWidth(), FPanel->maximumWidth());
    FSplitter->setSizes({panelWidth, 1000 - panelWidth});
    FPageList->setColumnHidden(3, true);
    // The relation column, the last, takes what the panel has left, however little on a small
    // screen (where it is reached by widening the panel): the list never scrolls sideways.
    FPageList->horizontalHeader()->setMinimumSectionSize(0);
    FPageList->SetLastColumnFills(true);
    setCentralWidget(FSplitter);
    FPanel->hide();

    BuildToolBar();
    FSearchBar = new hexview::THexSearchBar([this] { return CurrentHexView(); }, this);
    addToolBar(Qt::BottomToolBarArea, FSearchBar);
    FSearchBar->hide();
    FInspector = new hexview::TValueInspector(this);
    FInspector->OnMessage = [this](const QString& text) { ShowHint(text); };
    addDockWidget(Qt::RightDockWidgetArea, FInspector);
    FInspector->hide();
    // The find bar and the inspector work on the hex view the user was in last.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* w = now; w; w = w->parentWidget()) {
            if (auto* view = qobject_cast<hexview::THexEditor*>(w)) {
                FLastHexView = view;
                FInspector->SetView(view);
                return;
            }
        }
    });
    BuildMenus();
    BuildStatusBar();

    FScanTimer = new QTimer(this);
    FScanTimer->setInterval(50);
    connect(FScanTimer, &QTimer::timeout, this, &TfrmMain::ScanTick);
    FBlobSearchTimer = new QTimer(this);
    FBlobSearchTimer->setInterval(30);
    connect(FBlobSearchTimer, &QTimer::timeout, this, &TfrmMain::BlobSearchTick);
    PlaceOnScreen();
}

TfrmMain::~TfrmMain() {
    // Windows first, without questions, then the database.
    if (FManager) {
        try {
            FManager->CloseDatabase();
        } catch (...) {
        }
        FManager.reset();
    }
}

void TfrmMain::BuildPanel() {
    FPanel = new QWidget;
    FPanel->setObjectName("pnlMain");
    FPanel->setMinimumWidth(225);
    FPanel->setMaximumWidth(kPanelMaxWidth);
    auto* label = new QLabel("RelationID:", FPanel);
    FRelations = new QComboBox(FPanel);
    FRelations->setObjectName("ComboBox1");
    FRelations->setEditable(false);
    FRelations->setMaxVisibleItems(20);
    // Styles that open the list as a menu ignore the line count; a list popup keeps it.
    FRelations->setStyleSheet("QComboBox { combobox-popup: 0; }");
    FRelations->addItem("All Pages");
    connect(FRelations, &QComboBox::activated, this,
            [this](int) { RelationChosen(FRelations->currentText()); });

    FPageList = new TGridView(FPanel);
    FPageList->setObjectName("PageList");
    FPageList->setToolTip("Page - Page number,\r\nTypes - Page types,\r\nFlag - Page flags,\r\n"
                          "Where - the file it lies in when not the first, and whether it is encrypted,\r\n"
                          "Relation - the relation the page belongs to, by id and name.");
    // The page number column may grow to ten digits (a 32-bit page number of a multi-terabyte
    // file); an open file narrows it to its own largest page number.
    const int tenDigits = PageColumnWidth(9999999999);
    FPageList->SetColumns({
        {"Page", std::max(55, tenDigits), 0, std::max(100, tenDigits), Qt::AlignLeft | Qt::AlignVCenter,
         true},
        {"Types", 145, 0, 200, Qt::AlignLeft | Qt::AlignVCenter, false},
        {"Flag", 45, 0, 100, Qt::AlignCenter, true},
        // Which file of the database a page lies in, or the difference file; and encrypted pages.
        {"Where", kWhereWidth, 0, 400, Qt::AlignLeft | Qt::AlignVCenter, false},
        // The relation a page names (data, pointer, index root, B-tree pages), with its name.
        {"Relation", kRelationWidth, 0, 400, Qt::AlignLeft | Qt::AlignVCenter, false, true},
    });
    FPageList->SetCellText([this](int column, int row) {
        if (!FManager || FPanel->isHidden()) return QString();
        const std::string text = FManager->GetCellText(column, static_cast<size_t>(row));
        if (column == 4 && !text.empty()) return FManager->RelationText(std::stoi(text));
        return QString::fromStdString(text);
    });
    connect(FPageList, &TGridView::RowDoubleClicked, this, [this](int) { PageListDoubleClicked(); });
    connect(FPageList, &TGridView::RowEntered, this, [this](int) { PageListDoubleClicked(); });
    FPageList->horizontalHeader()->setSortIndicatorShown(false);
    connect(FPageList, &TGridView::HeaderClicked, this, &TfrmMain::PageListHeaderClicked);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(FRelations, 1);
    auto* layout = new QVBoxLayout(FPanel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(top);
    layout->addWidget(FPageList, 1);
}

void TfrmMain::BuildToolBar() {
    QToolBar* bar = addToolBar("ToolBar1");
    bar->setObjectName("ToolBar1");
    bar->setMovable(false);
    auto button = [&](const char* name, const QIcon& icon, const QString& text, const QString& hint) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setAutoRaise(true);
        if (icon.isNull())
            b->setText(text);
        else
            b->setIcon(ToolIcon(icon, bar->iconSize().width()));
        b->setToolTip(hint);
        b->setStatusTip(hint);
        bar->addWidget(b);
        return b;
    };
    QStyle* st = style();
    QToolButton* open = button("ToolButton1", st->standardIcon(QStyle::SP_DialogOpenButton), "Open",
                                "Open a database (Ctrl+O)");
    connect(open, &QToolButton::clicked, this, &TfrmMain::OpenCommand);
    FSaveAll = button("ToolButton17", st->standardIcon(QStyle::SP_DialogSaveButton), "Save",
                      "Save all changed pages (Ctrl+Shift+S); Ctrl+S saves the active page");
    FSaveAll->setEnabled(false);
    connect(FSaveAll, &QToolButton::clicked, this, &TfrmMain::SaveAllCommand);
    bar->addSeparator();
    FGoto = button("btnGoto", st->standardIcon(QStyle::SP_ArrowRight), "Goto", "Goto Page (Ctrl+G)");
    FGoto->setEnabled(false);
    connect(FGoto, &QToolButton::clicked, this, &TfrmMain::GotoCommand);
    FFillPages =
        button("btnFillPages", st->standardIcon(QStyle::SP_FileDialogDetailedView), "Copy", "Copy page");
    FFillPages->setEnabled(false);
    connect(FFillPages, &QToolButton::clicked, this, &TfrmMain::CopyPageCommand);
    bar->addSeparator();
    QToolButton* preview =
        button("btnPrintPreview", st->standardIcon(QStyle::SP_FileDialogContentsView), "", "Print Preview");
    preview->setEnabled(false);
    QToolButton* print = button("btnPrint", st->standardIcon(QStyle::SP_DriveFDIcon), "", "Print page");
    print->setEnabled(false);
    bar->addSeparator();
    QToolButton* cascade =
        button("btnCascade", st->standardIcon(QStyle::SP_TitleBarNormalButton), "Cascade", "Cascade windows");
    connect(cascade, &QToolButton::clicked, this, &TfrmMain::CascadeWindows);
    QToolButton* tileH =
        button("btnTileHorizontal", st->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton), "",
               "Tile windows horizontally");
    connect(tileH, &QToolButton::clicked, this, &TfrmMain::TileHorizontally);
    QToolButton* tileV =
        button("btnTileVertical", st->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton), "",
               "Tile windows vertically");
    connect(tileV, &QToolButton::clicked, this, &TfrmMain::TileVertically);
    bar->addSeparator();
    for (int code = 0; code <= 10; ++code) {
        // The hints are the type names, but for two buttons that say it their own way.
        const char* hint = code == 0 ? "Undefined Page" : code == 9 ? "Generators Page" : PageTypeName(code);
        QToolButton* b =
            button(qPrintable(QString("tlbFilter%1").arg(code)), QIcon(), QString::number(code), hint);
        b->setProperty("Tag", code);
        b->setCheckable(true);
        b->setChecked(true);
        b->setEnabled(false);
        b->setMinimumWidth(24);
        connect(b, &QToolButton::clicked, this, [this, code] { FilterButtonClicked(code); });
        FFilters[static_cast<size_t>(code)] = b;
    }
    bar->addSeparator();
    QToolButton* support = button("btnSupport", st->standardIcon(QStyle::SP_MessageBoxQuestion), "Support",
                                  "Request Morvane technical suppor");
    connect(support, &QToolButton::clicked, this, [this] {
        if (!FBusy) Dialogs().OpenUrl(kSupportMail);
    });
    QToolButton* exit =
        button("btnExit", st->standardIcon(QStyle::SP_DialogCloseButton), "Exit", "Exit application");
    connect(exit, &QToolButton::clicked, this, &TfrmMain::ExitCommand);
    QToolButton* web = button("btnCorruption", st->standardIcon(QStyle::SP_DirHomeIcon), "", "Database corruption");
    connect(web, &QToolButton::clicked, this, [] { Dialogs().OpenUrl(kCorruptionPage); });
    bar->actions().last()->setVisible(false);
}

void TfrmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    QAction* openBase = file->addAction("&Open Base", this, &TfrmMain::OpenCommand);
    openBase->setShortcut(QKeySequence("Ctrl+O"));
    FCloseBase = file->addAction("&Close Base", this, &TfrmMain::CloseCommand);
    FCloseBase->setStatusTip("Close current file");
    connect(file, &QMenu::aboutToShow, this, [this] {
        FCloseBase->setEnabled(FManager && FManager->IsOpen());
        FCheckBase->setEnabled(FManager && FManager->IsOpen());
    });
    QAction* extractor = file->addAction("Extract &Records...", this, [this] { Extactor1Click(); });
    extractor->setObjectName("Extactor1");
    extractor->setStatusTip("Extract data from table");
    FCheckBase = file->addAction("Chec&k Database...", this, [this] { CheckDatabaseClick(); });
    FCheckBase->setObjectName("CheckDatabase1");
    FCheckBase->setStatusTip("Check every page of the database against the others, without writing");
    QAction* statistics = file->addAction("S&tatistics...", this, [this] { StatisticsClick(); });
    statistics->setObjectName("Statistics1");
    statistics->setStatusTip("Figures of every table and index, how full their pages are, and a map of the file");
    connect(file, &QMenu::aboutToShow, statistics,
            [this, statistics] { statistics->setEnabled(FManager && FManager->IsOpen()); });
    QAction* rebuild = file->addAction("Re&build Database...", this, [this] { RebuildDatabaseClick(); });
    rebuild->setObjectName("RebuildDatabase1");
    rebuild->setStatusTip("Make a new database the engine serves from what can be read of this one");
    connect(file, &QMenu::aboutToShow, rebuild,
            [this, rebuild] { rebuild->setEnabled(FManager && FManager->IsOpen()); });
    QAction* journal = file->addAction("Keep a &Journal of Written Pages");
    journal->setObjectName("KeepJournal1");
    journal->setCheckable(true);
    journal->setChecked(repair::JournalWanted(FSettings));
    journal->setStatusTip("Before a page is first written, keep its old bytes in DATABASE.journal beside the "
                          "database; morvane-cli undo puts them back");
    connect(journal, &QAction::toggled, this, [this, journal](bool on) {
        if (repair::SetJournalWanted(FSettings, on)) return;
        const QSignalBlocker keep(journal);
        journal->setChecked(!on);
        ShowMessage(this, "The journal setting could not be stored.");
    });
    file->addSeparator();
    QAction* savePage = file->addAction("&Save Page", this, &TfrmMain::SavePageCommand);
    savePage->setObjectName("SavePage1");
    savePage->setShortcut(QKeySequence::Save);
    savePage->setStatusTip("Write the page of the active editor window");
    QAction* saveAll = file->addAction("Save A&ll Pages", this, &TfrmMain::SaveAllCommand);
    saveAll->setObjectName("SaveAll1");
    saveAll->setShortcut(QKeySequence("Ctrl+Shift+S"));
    file->addSeparator();
    file->addAction("Print Setup")->setEnabled(false);
    file->addAction("Print Preview")->setEnabled(false);
    QAction* printIt = file->addAction("Print...");
    printIt->setShortcut(QKeySequence("Ctrl+P"));
    printIt->setEnabled(false);
    file->addSeparator();
    file->addAction("E&xit", this, &TfrmMain::ExitCommand);

    QMenu* search = menuBar()->addMenu("&Search");
    search->setObjectName("mnuSearch");
    QAction* find = search->addAction("&Find in Hex View...", this, [this] { FSearchBar->OpenFind(); });
    find->setObjectName("actFind");
    find->setShortcut(QKeySequence::Find);
    QAction* next = search->addAction("Find &Next", this, [this] { FSearchBar->FindNext(true); });
    next->setObjectName("actFindNext");
    next->setShortcut(QKeySequence(Qt::Key_F3));
    QAction* previous = search->addAction("Find &Previous", this, [this] { FSearchBar->FindNext(false); });
    previous->setObjectName("actFindPrevious");
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QAction* offset = search->addAction("Go to &Offset...", this, [this] { FSearchBar->OpenOffset(); });
    offset->setObjectName("actGotoOffset");
    offset->setShortcut(QKeySequence("Ctrl+L"));
    search->addSeparator();
    QAction* inspector = FInspector->toggleViewAction();
    inspector->setText("&Value Inspector");
    inspector->setShortcut(QKeySequence("Ctrl+I"));
    search->addAction(inspector);

    QAction* gotoItem = menuBar()->addAction("Goto", this, &TfrmMain::GotoCommand);
    gotoItem->setObjectName("mnuGoto");
    gotoItem->setShortcut(QKeySequence("Ctrl+G"));
    gotoItem->setShortcutContext(Qt::WindowShortcut);

    // The child windows' keys, held by the main window so that they work whatever has the focus.
    auto windowKey = [this](const char* name, const QKeySequence& key, auto slot) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    windowKey("actCloseWindow", QKeySequence("Ctrl+F4"), [this] { FMdi->closeActiveSubWindow(); });
    windowKey("actNextWindow", QKeySequence("Ctrl+Tab"), [this] { FMdi->activateNextSubWindow(); });
    windowKey("actPreviousWindow", QKeySequence("Ctrl+Shift+Tab"), [this] { FMdi->activatePreviousSubWindow(); });

    FWindowMenu = menuBar()->addMenu("&Window");
    connect(FWindowMenu, &QMenu::aboutToShow, this, &TfrmMain::FillWindowMenu);
    FillWindowMenu();

    menuBar()->addAction("&Purchase", this, [] { Dialogs().OpenUrl(kPurchasePage); });

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("Repair Help", this, [] { Dialogs().OpenUrl(kRepairMail); });
    help->addAction("Show Tips", this, [this] { ShowTipsFromMenu(FSettings, this); });
    help->addSeparator();
    help->addAction("Product Home Page", this, [] { Dialogs().OpenUrl(kHomePage); });
    help->addAction("Technical Support", this, [this] {
        if (!FBusy) Dialogs().OpenUrl(kSupportMail);
    });
    help->addSeparator();
    help->addAction("&About...", this, [this] {
        TfrmAbout about(this);
        Dialogs().Exec(about);
    });
}

void TfrmMain::FillWindowMenu() {
    FWindowMenu->clear();
    FWindowMenu->addAction("&Cascade", this, &TfrmMain::CascadeWindows);
    FWindowMenu->addAction("Tile &Horizontally", this, &TfrmMain::TileHorizontally);
    FWindowMenu->addAction("Tile &Vertically", this, &TfrmMain::TileVertically);
    FWindowMenu->addAction("&Minimize All", this, [this] {
        for (QMdiSubWindow* w : FMdi->subWindowList())
            w->showMinimized();
    });
    FWindowMenu->addAction("&Arrange All", this, &TfrmMain::ArrangeAll);
    const auto windows = FMdi->subWindowList();
    if (!windows.isEmpty()) FWindowMenu->addSeparator();
    int n = 1;
    for (QMdiSubWindow* w : windows) {
        QAction* a = FWindowMenu->addAction(QString("&%1 %2").arg(n++).arg(w->windowTitle().trimmed()));
        a->setCheckable(true);
        a->setChecked(w == FMdi->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, w] { FMdi->setActiveSubWindow(w); });
    }
}

void TfrmMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    FStatusText = new QLabel;
    FStatusText->setObjectName("pnlStatus");
    FStatusText->setFixedWidth(kStatusTextWidth);
    bar->addWidget(FStatusText);
    FProgressPanel = new QWidget;
    FProgressPanel->setObjectName("pnlProgress");
    FProgressPanel->setFixedWidth(300);
    FProgressPanel->setMinimumHeight(18);
    FProgressPanel->installEventFilter(this);
    FProgress = new QProgressBar(FProgressPanel);
    FProgress->setObjectName("ProgressBar1");
    FProgress->setGeometry(FProgressPanel->rect());
    FProgress->setRange(0, 100);
    FProgress->setValue(0);
    FProgress->setTextVisible(false);
    bar->addWidget(FProgressPanel);
    // Tool hints and the field under the mouse in a hex view: a panel of their own, so that they
    // never hide the file's line or the progress.
    FHint = new QLabel;
    FHint->setObjectName("pnlHint");
    FHint->setMinimumWidth(50);
    bar->addWidget(FHint, 1);
}

hexview::THexEditor* TfrmMain::CurrentHexView() const {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* view = qobject_cast<hexview::THexEditor*>(w)) return view;
    if (FLastHexView && FLastHexView->isVisible()) return FLastHexView.data();
    QMdiSubWindow* sub = FMdi->activeSubWindow();
    auto* form = sub ? qobject_cast<editors::TEditorForm*>(sub->widget()) : nullptr;
    return form ? form->PageHexView() : nullptr;
}

void TfrmMain::UnsavedStateChanged() {
    if (FUnsavedPending) return;
    FUnsavedPending = true;
    QTimer::singleShot(0, this, [this] {
        FUnsavedPending = false;
        UpdateUnsavedState();
    });
}

void TfrmMain::UpdateUnsavedState() {
    bool any = false;
    if (FManager) {
        for (editors::TAbstractEditor* e : FManager->Editors()) {
            if (editors::TEditorForm* form = e->Form()) form->RefreshTitle();
            try {
                any = any || e->HasUnsavedChanges();
            } catch (const std::exception&) {
                any = true;
            }
        }
        FManager->SetModified(any);
    }
    FSaveAll->setEnabled(any);
}

void TfrmMain::SavePageCommand() {
    QMdiSubWindow* sub = FMdi->activeSubWindow();
    auto* form = sub ? qobject_cast<editors::TEditorForm*>(sub->widget()) : nullptr;
    if (!form || !form->Editor()) {
        ShowHint("No page editor is active: nothing to save.");
        return;
    }
    editors::TAbstractEditor* editor = form->Editor();
    const int64_t page = editor->GetPage()->PageNumber();
    if (!editor->HasUnsavedChanges()) {
        ShowHint(QString("Page %1 has no unsaved changes: nothing was written.").arg(page));
        return;
    }
    try {
        editor->SavePage();
        ShowHint(QString("Page %1 saved.").arg(page));
    } catch (const std::exception& e) {
        Report(e);
    }
    UpdateUnsavedState();
}

void TfrmMain::ShowHint(const QString& text) {
    // A line longer than the panel ends in an ellipsis; the whole line is the panel's tool tip.
    const int room = FHint->contentsRect().width();
    FHint->setText(room > 0 ? FHint->fontMetrics().elidedText(text, Qt::ElideRight, room) : text);
    FHint->setToolTip(text);
}

void TfrmMain::ShowDatabaseStatus(const QString& scanning) {
    const TAnalyser* a = FManager && FManager->IsOpen() ? FManager->Analyser() : nullptr;
    if (!a) {
        FStatusText->setFixedWidth(kStatusTextWidth);
        FStatusText->setText(scanning);
        FStatusText->setToolTip({});
        return;
    }
    const QString rest = QString(" \u00B7 page size %1 \u00B7 %2 \u00B7 %3 pages")
                             .arg(a->PageSize())
                             .arg(QString::fromStdString(a->Version().Name()))
                             .arg(a->PageCount());
    const QString name = QFileInfo(FFileName).fileName();
    const QFontMetrics fm = FStatusText->fontMetrics();
    // As wide as the line needs, up to room for a long file name; the hints keep the rest.
    const int widest = std::max(kStatusTextWidth, fm.horizontalAdvance(QString(64, 'n')));
    FStatusText->setFixedWidth(std::clamp(fm.horizontalAdvance(name + rest) + 8, kStatusTextWidth, widest));
    const int room = FStatusText->width() - fm.horizontalAdvance(rest) - 8;
    FStatusText->setText(fm.elidedText(name, Qt::ElideMiddle, std::max(room, fm.horizontalAdvance("W..."))) +
                         rest);
    FStatusText->setToolTip(FFileName + rest);
}

// ------------------------------------------------------------------------------------ services
void TfrmMain::AddEditorWindow(QWidget* form) {
    if (auto* editor = qobject_cast<editors::TEditorForm*>(form)) editor->KeepDesignSize();
    AddChildWindow(form);
}

QMdiSubWindow* TfrmMain::AddChildWindow(QWidget* form) {
    QMdiSubWindow* sub = FMdi->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Each child window's own menu binds Ctrl+F4 too; with two windows open the key would name
    // several commands and run none. The main window's command closes the active one.
    if (QMenu* menu = sub->systemMenu())
        for (QAction* a : menu->actions())
            a->setShortcuts({});
    sub->setWindowIcon(ProgramIcon());
    return sub;
}

QRect TfrmMain::WorkspaceRect() const {
    return FMdi->viewport()->rect();
}

int TfrmMain::CascadeStep() const {
    return FMdi->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, FMdi) + 4;
}

// The frame's share of a child window's size: its title bar and borders.
static QSize FrameOf(const QMdiSubWindow* sub) {
    const QWidget* inner = sub->widget();
    return inner ? (sub->sizeHint() - inner->sizeHint()).expandedTo(QSize(0, 0)) : QSize(0, 0);
}

void TfrmMain::PlaceNewWindow(QMdiSubWindow* sub, QSize wanted) {
    int open = 0;
    for (QMdiSubWindow* w : FMdi->subWindowList())
        if (w != sub && w->isVisible() && !w->isMinimized()) ++open;
    const QSize whole = wanted + FrameOf(sub);
    // A workspace not yet laid out (the main window not shown) leaves the windows their size.
    const QRect area =
        FMdi->isVisible() ? WorkspaceRect() : QRect(QPoint(0, 0), whole.expandedTo(WorkspaceRect().size()));
    sub->setMinimumSize(kReadableWindowSize.boundedTo(area.size()));
    sub->setGeometry(CascadePlace(area, whole, kReadableWindowSize, open, CascadeStep()));
}

void TfrmMain::ShowEditorWindow(QWidget* form) {
    auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    if (!sub) throw EError("The editor window has no frame.");
    const bool first = !sub->property("placed").toBool();
    sub->show();
    if (first) {
        // Placed once shown: only then has the content its style's fonts and margins, which
        // decide the size it asks for.
        sub->setProperty("placed", true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto* editor = qobject_cast<editors::TEditorForm*>(form);
        PlaceNewWindow(sub, editor ? editor->PreferredSize() : form->size());
    }
    sub->raise();
    FMdi->setActiveSubWindow(sub);
}

void TfrmMain::CloseEditorWindows() {
    for (QMdiSubWindow* sub : FMdi->subWindowList()) {
        if (auto* form = qobject_cast<editors::TEditorForm*>(sub->widget()))
            form->CloseSilently();
        else
            sub->close();
    }
}

void TfrmMain::InvalidateStatusBar() {
    FProgressPanel->update();
    FProgress->update();
}

void TfrmMain::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TfrmMain::SetSaveAllEnabled(bool enabled) {
    FSaveAll->setEnabled(enabled);
}

void TfrmMain::RefreshPageList() {
    FPageList->Invalidate();
}

TPageSizeQuery TfrmMain::PageSizeQuery() {
    return [this] { return Dialogs().PageSize(this); };
}

// ------------------------------------------------------------------------------------ commands
void TfrmMain::Report(const std::exception& e) {
    ShowMessage(this, QString::fromStdString(e.what()));
}

void TfrmMain::OpenCommand() {
    if (FBusy) return;
    const auto name =
        Dialogs().OpenFileName(this, "All known databases (*.gdb *.ib *.fdb);;All files (*.*)", "gdb");
    if (name) OpenFlow(*name);
}

void TfrmMain::OpenFlow(const QString& fileName) {
    FBusy = true;
    try {
        if (FManager && !CloseCommand()) {
            FBusy = false;
            return;
        }
        FManager = std::make_unique<TManager>(*this);
        FManager->CloseDatabase();
        ProcessMessages();
        UpdateFilterButtons();
        ProcessMessages();
        FFileName = fileName;
        ShowDatabaseStatus(QString::fromUtf8("Scanning\u2026"));
        FManager->OpenDatabase(fileName.toStdString());
        ShowDatabaseStatus();
        ProcessMessages();
        if (FManager->IsOpen()) {
            setWindowTitle(Caption() + " - < " + fileName + " >");
            FPageList->SetRowCount(static_cast<int>(FManager->VisibleCount()));
            FPanel->show();
            FPageList->show();
            ProcessMessages();
            UpdateFilterButtons();
            ProcessMessages();
            FillRelations();
            FUnreadableSaid = 0;
            ShowWhereColumn();
            ReportUnreadablePages();
            FPageList->horizontalHeader()->setSortIndicator(FManager->Analyser()->PartialTable()->SortColumn(),
                                                            Qt::AscendingOrder);
            FPageList->horizontalHeader()->setSortIndicatorShown(true);
            ProcessMessages();
            FGoto->setEnabled(true);
            SetFilterButtonsToggling(true);
        }
        FBusy = false;
        ProcessMessages();
        if (FManager->IsOpen()) {
            if (FManager->Analyser()->Scanning()) FScanTimer->start();
            ReportDatabaseForm();
            ReportUnreadableGenerators();
            // The keyboard starts in the page list, on its first page.
            if (FPageList->FocusedRow() < 0 && FManager->VisibleCount() > 0) FPageList->SetFocusedRow(0);
            FPageList->setFocus();
        }
    } catch (const std::exception& e) {
        // The start-up steps are not re-armed: they would open the command-line database, and
        // show its error, again at every activation of the window.
        FBusy = false;
        ShowDatabaseStatus();
        ProcessMessages();
        Report(e);
    }
}

void TfrmMain::UpdateFilterButtons() {
    const bool open = FManager && FManager->IsOpen();
    for (QToolButton* b : FFilters) {
        b->setEnabled(open);
        if (open) b->setChecked(true);
    }
    // Type 10 is the write-ahead log up to ODS 11 and the SCN inventory from ODS 12 on.
    const TAnalyser* analyser = open ? FManager->Analyser() : nullptr;
    FFilters[ptWriteAheadLog]->setToolTip(analyser ? analyser->PageTypeName(ptWriteAheadLog)
                                                   : PageTypeName(ptWriteAheadLog));
}

void TfrmMain::SetFilterButtonsToggling(bool toggling) {
    for (QToolButton* b : FFilters) {
        b->setCheckable(toggling);
        if (toggling) b->setChecked(true);
    }
}

void TfrmMain::FillRelations() {
    // The relations whose data pages the scan found, so far; the list is made again when it ends.
    FRelations->blockSignals(true);
    const QVariant chosen = FRelations->currentData();
    FRelations->clear();
    FRelations->addItem("All Pages", -1);
    const TMemTable& table = *FManager->Analyser()->PartialTable();
    const std::map<int32_t, std::string> names = RelationNames(*FManager->Analyser());
    for (size_t i = 0; i < table.RelationCount(); ++i)
        FRelations->addItem(RelationItem(table.RelationAt(i), names), table.RelationAt(i));
    const int again = chosen.isValid() ? FRelations->findData(chosen) : 0;
    FRelations->setCurrentIndex(again < 0 ? 0 : again);
    FRelations->blockSignals(false);
    FitRelationColumn();
}

void TfrmMain::FitRelationColumn() {
    // As wide as the longest "id name" the page list can show, within a limit: longer names end
    // in an ellipsis and are whole in the cell's tool tip.
    const QFontMetrics fm = FPageList->fontMetrics();
    int widest = 0;
    for (int i = 1; i < FRelations->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(FRelations->itemText(i)));
    const int margins =
        2 * (FPageList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FPageList) + 1) + 8;
    // The column itself stretches over what the panel leaves it; the panel may grow that far.
    FRelationWidth = std::clamp(widest + margins, kRelationWidth, kRelationMaxWidth);
    FitPanel();
}

int TfrmMain::PageColumnWidth(int64_t largestPage) const {
    const int digits = static_cast<int>(QString::number(std::max<int64_t>(largestPage, 99999)).size());
    return FPageList->fontMetrics().horizontalAdvance(QString(digits, QChar('0'))) +
           2 * (FPageList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FPageList) + 1) + 6;
}

void TfrmMain::FitPanel() {
    // The page column as wide as the file's largest page number: the room goes to the relations.
    if (FManager && FManager->IsOpen())
        FPageList->setColumnWidth(
            0, std::max(55, PageColumnWidth(static_cast<int64_t>(FManager->Analyser()->PageCount()) - 1)));
    // The panel no wider than the page list's columns need; the relation column, the last,
    // takes what the panel has, so the list never scrolls sideways.
    const bool whereShown = !FPageList->isColumnHidden(3);
    FPanel->setMaximumWidth(kPanelMaxWidth - kRelationWidth - std::max(55, PageColumnWidth(9999999999)) +
                            FPageList->columnWidth(0) +
                            FRelationWidth + (whereShown ? kWhereWidth : 0));
    QList<int> sizes = FSplitter->sizes();
    if (sizes.size() != 2) return;
    const int total = sizes[0] + sizes[1];
    // Where the screen leaves the workspace room enough, the panel shows the whole relation column;
    // on a small screen it takes up to a third of the window, so that the relation column
    // shows short names whole and the start of long ones, and the editors keep the rest.
    const bool roomy = screen() && screen()->availableGeometry().width() >= 1600;
    const int wanted = std::max(sizes[0], std::min(FPanel->maximumWidth(), roomy ? total - 900 : total / 3));
    sizes[0] = std::clamp(wanted, FPanel->minimumWidth(), FPanel->maximumWidth());
    sizes[1] = total - sizes[0];
    FSplitter->setSizes(sizes);
}

void TfrmMain::ScanTick() {
    TAnalyser* a = FManager && FManager->IsOpen() ? FManager->Analyser() : nullptr;
    if (!a || !a->Scanning()) {
        FScanTimer->stop();
        return;
    }
    const bool done =
        a->PumpBackgroundScan([this](int lo, int hi, int pos) { FManager->ShowProgress(lo, hi, pos); });
    // The list is made again a few times a second, not at every batch: on a large file each
    // rebuild walks every page classified so far.
    if (done || ++FScanTicks % 5 == 0) {
        a->PartialTable()->RebuildView();
        FPageList->SetRowCount(static_cast<int>(FManager->VisibleCount()));
        FPageList->viewport()->update();
    }
    const int64_t total = static_cast<int64_t>(a->PageCount());
    if (!done) {
        ShowHint(QString("Scanning the pages: %1 of %2 classified").arg(a->PagesClassified()).arg(total));
        return;
    }
    FScanTimer->stop();
    FillRelations();
    ShowHint(QString("Every page classified: %1 pages").arg(total));
    ProgressBar()->setValue(0);
    ReportUnreadablePages();
}

void TfrmMain::ReportUnreadablePages() {
    const TPageStore& store = FManager->Analyser()->Store();
    const size_t count = store.UnreadablePages().size();
    if (count <= FUnreadableSaid) return;
    FUnreadableSaid = count;
    ShowWhereColumn();
    const QString note = QString::fromStdString(store.UnreadableNote());
    ShowHint(note);
    Dialogs().Message(this, note, TMessageKind::Warning, TButtons::Ok);
}

void TfrmMain::ShowWhereColumn() {
    // A plain database has nothing to say there: the column and its room are kept for those
    // that do (several files, a difference file, encrypted pages, pages the disk would not give).
    const TAnalyser& a = *FManager->Analyser();
    const bool shown = !a.Store().Plain() || a.HeaderSaysEncrypted() || !a.Store().UnreadablePages().empty();
    const bool wasHidden = FPageList->isColumnHidden(3);
    FPageList->setColumnHidden(3, !shown);
    FPageList->SetLastColumnFills(true);
    if (shown && wasHidden) {
        // A hidden column has no width of its own: the panel grows by its width, as far as the
        // workspace leaves room.
        QList<int> sizes = FSplitter->sizes();
        if (sizes.size() == 2) {
            const int grow = std::min(kWhereWidth, std::max(0, sizes[1] - 300));
            FSplitter->setSizes({sizes[0] + grow, sizes[1] - grow});
        }
    }
    FitPanel();
}

void TfrmMain::ReportDatabaseForm() {
    // Said once, before anything is read: a database in several files, under a backup lock or
    // encrypted is read otherwise than a plain file, and a piece missing loses pages.
    const std::vector<std::string>& notices = FManager->Analyser()->Notices();
    if (notices.empty()) return;
    QString text = "How this database is read:";
    for (const std::string& n : notices)
        text += "\r\n\u2022 " + QString::fromStdString(n);
    ShowHint(QString::fromStdString(notices.front()));
    Dialogs().Message(this, text, TMessageKind::Information, TButtons::Ok);
}

void TfrmMain::ReportUnreadableGenerators() {
    const TRelationID20* generators = FManager->GeneratorNames();
    if (!generators || generators->Problems().empty()) return;
    // A badly damaged relation may fail in every slot: the first lines say enough.
    constexpr size_t kShown = 20;
    const auto& problems = generators->Problems();
    QString text = "The database is open, but these generator records (relation 20) could not be read:";
    for (size_t i = 0; i < std::min(problems.size(), kShown); ++i)
        text += "\r\n" + QString::fromStdString(problems[i]);
    if (problems.size() > kShown) text += QString("\r\n... and %1 more.").arg(problems.size() - kShown);
    Dialogs().Message(this, text, TMessageKind::Warning, TButtons::Ok);
}

bool TfrmMain::SaveOrDropChanges() {
    if (!FManager) return true;
    std::vector<int64_t> pages;
    for (const editors::TAbstractEditor* e : FManager->Editors())
        if (e->HasUnsavedChanges()) pages.push_back(e->GetPage()->PageNumber());
    if (pages.empty()) return true;
    std::sort(pages.begin(), pages.end());
    QStringList numbers;
    for (int64_t p : pages)
        numbers << QString::number(p);
    const QString question =
        pages.size() == 1 ? QString("Page %1 has unsaved changes. Save it?").arg(numbers.front())
                          : QString("Pages %1 have unsaved changes. Save them?").arg(numbers.join(", "));
    switch (Ask(this, question, TButtons::YesNoCancel)) {
    case TAnswer::Yes:
        try {
            FManager->SaveAll();
        } catch (const std::exception& e) {
            Report(e);
            FSaveAll->setEnabled(FManager->Modified());
            return false;
        }
        FSaveAll->setEnabled(FManager->Modified());
        return true;
    case TAnswer::No:
        return true;
    default:
        return false;
    }
}

bool TfrmMain::CloseCommand() {
    if (!SaveOrDropChanges()) return false;
    try {
        if (FManager) {
            setWindowTitle(Caption());
            FManager->CloseDatabase();
            UpdateFilterButtons();
            FManager.reset();
            SetFilterButtonsToggling(false);
        }
    } catch (const std::exception& e) {
        FManager.reset();
        Report(e);
    }
    FPageList->SetRowCount(0);
    FPageList->horizontalHeader()->setSortIndicatorShown(false);
    FPanel->hide();
    FRelations->clear();
    FGoto->setEnabled(false);
    ShowDatabaseStatus();
    return true;
}

void TfrmMain::ExitCommand() {
    if (FBusy || FClosing) return;
    if (Ask(this, "Are you sure you wish to quit Morvane?", TButtons::YesNo) != TAnswer::Yes) return;
    FClosing = true;
    if (!CloseCommand()) {
        FClosing = false;
        return;
    }
    close();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!FClosing) ExitCommand();
    if (FClosing) {
        KeepPlace();
        event->accept();
    } else {
        event->ignore();
    }
}

namespace {
const char* const kWindowKey = "SOFTWARE\\MorvaneTeam\\Morvane\\Window";
}

void TfrmMain::PlaceOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1000, 700);
    QRect stored;
    bool maximized = false;
    if (FSettings.OpenKey(kWindowKey)) {
        const auto left = FSettings.ReadInteger(kWindowKey, "Left"), top = FSettings.ReadInteger(kWindowKey, "Top");
        const auto width = FSettings.ReadInteger(kWindowKey, "Width");
        const auto height = FSettings.ReadInteger(kWindowKey, "Height");
        if (left && top && width && height) stored = QRect(*left, *top, *width, *height);
        maximized = FSettings.ReadInteger(kWindowKey, "Maximized").value_or(0) != 0;
    }
    const QRect place = MainWindowPlace(available, stored);
    resize(place.size());
    move(place.topLeft());
    if (maximized && stored.isValid()) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::KeepPlace() {
    if (!FSettings.OpenKey(kWindowKey)) return;
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    FSettings.WriteInteger(kWindowKey, "Left", r.x());
    FSettings.WriteInteger(kWindowKey, "Top", r.y());
    FSettings.WriteInteger(kWindowKey, "Width", r.width());
    FSettings.WriteInteger(kWindowKey, "Height", r.height());
    FSettings.WriteInteger(kWindowKey, "Maximized", isMaximized() ? 1 : 0);
}

void TfrmMain::SaveAllCommand() {
    if (!FManager) return;
    if (!FManager->HasUnsavedChanges()) {
        ShowHint("No page has unsaved changes: nothing was written.");
        return;
    }
    try {
        FManager->SaveAll();
    } catch (const std::exception& e) {
        Report(e);
    }
    FSaveAll->setEnabled(FManager->Modified());
}

void TfrmMain::FilterButtonClicked(int code) {
    if (!FManager || !FManager->IsOpen() || FBusy) return;
    FPageList->SetRowCount(0);
    FManager->ToggleTypeFilter(code);
    FPageList->SetRowCount(static_cast<int>(FManager->VisibleCount()));
    FPageList->Invalidate();
}

void TfrmMain::RelationChosen(const QString& text) {
    if (!FManager || !FManager->IsOpen() || FBusy) return;
    FBlobSearchTimer->stop();
    FPageList->SetRowCount(0);
    try {
        // The item reads "id name": the id is its first word.
        const int32_t relation = text == "All Pages" ? -1 : StrToInt(text.section(' ', 0, 0).toStdString());
        // The relation's own pages are listed at once. Its blob pages do not name it: its records
        // do, and are read for them on a thread of their own; the list takes them when found.
        try {
            FManager->StartRelationBlobSearch(relation);
        } catch (const std::exception&) {
            // The relation's other pages are listed all the same.
        }
        FManager->Analyser()->SetRelationFilter(relation, true);
        if (FManager->RelationBlobSearchPending()) {
            ShowHint(QString("Looking for the blob pages of relation %1...").arg(FManager->RelationText(relation)));
            FBlobSearchTimer->start();
        }
    } catch (const std::exception& e) {
        Report(e);
    }
    FPageList->SetRowCount(static_cast<int>(FManager->VisibleCount()));
    FPageList->Invalidate();
}

void TfrmMain::BlobSearchTick() {
    if (!FManager || !FManager->IsOpen()) {
        FBlobSearchTimer->stop();
        return;
    }
    std::optional<std::pair<int32_t, std::vector<int32_t>>> found = FManager->TakeRelationBlobPages();
    if (!found) {
        if (!FManager->RelationBlobSearchPending()) FBlobSearchTimer->stop();
        return;
    }
    FBlobSearchTimer->stop();
    const auto& [relation, pages] = *found;
    if (FManager->Analyser()->RelationFilter() != relation) return;
    ShowHint(pages.empty() ? QString()
                           : QString("%1 blob pages of relation %2 listed.")
                                 .arg(pages.size())
                                 .arg(FManager->RelationText(relation)));
    if (pages.empty()) return;
    // The page the user is on stays chosen as the list grows around it.
    const int focused = FPageList->FocusedRow();
    const QString page = focused >= 0 ? FPageList->CellText(0, focused) : QString();
    FPageList->SetRowCount(0);
    FManager->Analyser()->SetRelationFilter(relation, true, std::move(found->second));
    const int rows = static_cast<int>(FManager->VisibleCount());
    FPageList->SetRowCount(rows);
    for (int row = 0; !page.isEmpty() && row < rows; ++row)
        if (FPageList->CellText(0, row) == page) {
            FPageList->SetFocusedRow(row);
            break;
        }
    FPageList->Invalidate();
}

void TfrmMain::PageListHeaderClicked(int column) {
    if (!FManager || !FManager->IsOpen() || FBusy) return;
    FPageList->SetRowCount(0);
    FManager->SetSortColumn(column);
    // Always ascending: the header's own click turned the arrow round, so it is set again.
    FPageList->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
    FPageList->horizontalHeader()->setSortIndicatorShown(true);
    FPageList->SetRowCount(static_cast<int>(FManager->VisibleCount()));
    FPageList->Invalidate();
}

void TfrmMain::PageListDoubleClicked() {
    if (FBusy) return;
    const int row = FPageList->FocusedRow();
    if (row < 0 || !FManager || !FManager->IsOpen()) return;
    try {
        FManager->OpenPageEditor(StrToInt(FPageList->CellText(0, row).toStdString()));
    } catch (const std::exception& e) {
        Report(e);
    }
    UpdateCopyPageButton();
}

void TfrmMain::GotoCommand() {
    if (FBusy || !FManager || !FManager->IsOpen()) return;
    const auto limit = static_cast<int64_t>(FManager->Analyser()->PageCount());
    const QString text = Dialogs().GotoPage(this, limit);
    int32_t n = -1;
    try {
        n = StrToInt(text.toStdString());
    } catch (const EConvertError&) {
    }
    if (n < 0) return;
    try {
        // The dialog's own check is skipped when it is closed by its close box.
        FManager->CheckPageNumber(n);
    } catch (const std::exception& e) {
        Report(e);
        return;
    }
    FPageList->SetFocusedRow(n);
    FPageList->setFocus();
    FPageList->Invalidate();
    try {
        if (FManager->IsOpen()) FManager->OpenPageEditor(n);
    } catch (const std::exception& e) {
        Report(e);
    }
    UpdateCopyPageButton();
}

void TfrmMain::CopyPageCommand() {
    if (FBusy || !FManager || !FManager->IsOpen() || FMdi->subWindowList().isEmpty()) return;
    const auto request = Dialogs().CopyPage(this, QString::number(FManager->GetCurrentPage()));
    if (!request) return;
    try {
        CopyPageConfirmed(*FManager, this, request->Source, request->Target);
    } catch (const std::exception& e) {
        Report(e);
    }
    FPageList->SetRowCount(static_cast<int>(FManager->VisibleCount()));
    FPageList->Invalidate();
}

QList<QMdiSubWindow*> TfrmMain::OpenWindows(bool minimized) const {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : FMdi->subWindowList())
        if (w->isVisible() && w->isMinimized() == minimized) windows << w;
    return windows;
}

// The open (not minimized) windows in one column (stacked) or one row (side by side), each at
// least the readable size: windows are scrolled inside rather than squeezed.
void TfrmMain::Tile(bool sideBySide) {
    const QList<QMdiSubWindow*> windows = OpenWindows(false);
    const std::vector<QRect> rects = TileRects(WorkspaceRect(), static_cast<int>(windows.size()), sideBySide,
                                               kReadableWindowSize, CascadeStep());
    for (int i = 0; i < windows.size(); ++i) {
        windows[i]->showNormal();
        windows[i]->setGeometry(rects[static_cast<size_t>(i)]);
    }
}

void TfrmMain::TileHorizontally() {
    Tile(false);
}
void TfrmMain::TileVertically() {
    Tile(true);
}

void TfrmMain::CascadeWindows() {
    const QList<QMdiSubWindow*> windows = OpenWindows(false);
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows[i];
        const auto* editor = qobject_cast<editors::TEditorForm*>(w->widget());
        const QSize wanted = (editor ? editor->PreferredSize() : w->widget()->sizeHint()) + FrameOf(w);
        w->setGeometry(CascadePlace(WorkspaceRect(), wanted, kReadableWindowSize, i, CascadeStep()));
        w->raise();
    }
}

// The minimized windows in rows along the workspace's bottom edge; the others stay where they are.
void TfrmMain::ArrangeAll() {
    const QList<QMdiSubWindow*> icons = OpenWindows(true);
    QSize icon(0, 0);
    for (const QMdiSubWindow* w : icons)
        icon = icon.expandedTo(w->size());
    const std::vector<QRect> rects = IconRects(WorkspaceRect(), static_cast<int>(icons.size()), icon);
    for (int i = 0; i < icons.size(); ++i)
        icons[i]->move(rects[static_cast<size_t>(i)].topLeft());
}

QWidget* TfrmMain::ShowChildWindow(const std::function<QWidget*()>& make, QSize size) {
    try {
        QWidget* window = make();
        QMdiSubWindow* sub = AddChildWindow(window);
        // Placed as the editors are, within the workspace: its title bar's buttons stay in reach.
        PlaceNewWindow(sub, size);
        sub->show();
        UpdateCopyPageButton();
        return window;
    } catch (...) {
        return nullptr; // a window that cannot be shown is not reported
    }
}

QWidget* TfrmMain::Extactor1Click() {
    return ShowChildWindow([this] { return new records::TfmExtracter([this] { return FManager.get(); }); },
                           QSize(840, 600));
}

QWidget* TfrmMain::CheckDatabaseClick() {
    auto* window = static_cast<check::TfmCheck*>(
        ShowChildWindow([this] { return new check::TfmCheck([this] { return FManager.get(); }); }, QSize(780, 440)));
    try {
        if (window) window->RunCheck();
    } catch (...) {
        // The check reports its own failures in its window.
    }
    return window;
}

QWidget* TfrmMain::StatisticsClick() {
    if (!FManager || !FManager->IsOpen()) return nullptr;
    auto* window = static_cast<TfmStatistics*>(
        ShowChildWindow([this] { return new TfmStatistics([this] { return FManager.get(); }); }, QSize(1000, 700)));
    try {
        if (window) window->Run();
    } catch (...) {
        // The statistics report their own failures in their window.
    }
    return window;
}

QWidget* TfrmMain::RebuildDatabaseClick() {
    if (!FManager || !FManager->IsOpen()) return nullptr;
    const bool unsaved = FManager->HasUnsavedChanges();
    auto* window = static_cast<TfmRebuild*>(
        ShowChildWindow([this, unsaved] { return new TfmRebuild(FFileName, unsaved); }, QSize(720, 480)));
    if (window) window->Target()->setFocus();
    return window;
}

void TfrmMain::UpdateCopyPageButton() {
    FFillPages->setEnabled(!FMdi->subWindowList().isEmpty());
}

void TfrmMain::RunFirstActivation() {
    if (!FFirstActivation) return;
    FFirstActivation = false;
    if (!FStartFile.isEmpty()) OpenFlow(FStartFile);
    TfrmTipOfTheDay tips(FSettings, this);
    if (tips.ShowTips()) Dialogs().Exec(tips);
}

bool TfrmMain::event(QEvent* event) {
    // Hints go to their own panel; the status bar's message line would cover every panel.
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    // Without a window manager a window may never be activated: the first show counts too.
    const bool firstShow = event->type() == QEvent::Show && !FShownOnce;
    if (firstShow) FShownOnce = true;
    if ((event->type() == QEvent::WindowActivate || firstShow) && FFirstActivation) {
        // Run after the activation itself has finished, from the event loop.
        QMetaObject::invokeMethod(this, &TfrmMain::RunFirstActivation, Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The bar is painted into its panel, whatever size the status bar gives the panel.
    if (watched == FProgressPanel && event->type() == QEvent::Resize)
        FProgress->setGeometry(FProgressPanel->rect());
    if (watched == FMdi->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            OpenCommand();
            return true;
        }
        if (event->type() == QEvent::MouseMove) UpdateCopyPageButton();
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace morvane::ui
