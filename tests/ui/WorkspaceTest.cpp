// The main window as a user meets it: child windows that fit the workspace at the common screen
// sizes, the status bar's panels, the relation choice, the page list's sort and keys, the tool
// buttons' looks and the program's icon.

#include "editors/uAbstractEditor.h"
#include "widgets/hexeditor.h"
#include "shell/ProgramIcon.h"
#include "shell/WindowPlacement.h"
#include "shell/uMain.h"
#include "support/DbBuilder.h"
#include "support/ScriptedDialogs.h"
#include "widgets/GridView.h"

#include "platform/Settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace morvane;
using namespace morvane::ui;

namespace {


// --------------------------------------------------------------------------- placement, as geometry
TEST(WindowPlacement, NewWindowsCascadeFromTheTopLeftAndFitWhatIsLeft) {
    const QRect area(0, 0, 750, 640);
    const QSize min(440, 300);
    struct Case {
        QSize Wanted;
        int Open;
        QRect Expected;
    };
    const Case cases[] = {
        {{600, 400}, 0, {0, 0, 600, 400}},    // fits whole
        {{600, 400}, 2, {52, 52, 600, 400}},  // two steps down and right
        {{1000, 580}, 0, {0, 0, 750, 580}},   // wider than the workspace: cut to it
        {{1000, 900}, 3, {78, 78, 672, 562}}, // cut to what is left from its place
        {{200, 100}, 0, {0, 0, 440, 300}},    // never below the readable size
        {{600, 400}, 12, {0, 0, 600, 400}},   // past the last place that keeps it readable: back to the top
        {{600, 400}, 13, {26, 26, 600, 400}},
    };
    for (const Case& c : cases) {
        const QRect r = CascadePlace(area, c.Wanted, min, c.Open, 26);
        EXPECT_EQ(r, c.Expected) << c.Open << " open, wanted " << c.Wanted.width() << "x"
                                 << c.Wanted.height();
        EXPECT_TRUE(area.contains(r)) << c.Open;
    }
}

TEST(WindowPlacement, TilingKeepsTheReadableSizeAndStaysInTheWorkspace) {
    const QRect area(0, 0, 1640, 900);
    const QSize min(440, 300);
    for (bool sideBySide : {false, true}) {
        for (int n = 1; n <= 14; ++n) {
            const std::vector<QRect> rects = TileRects(area, n, sideBySide, min, 26);
            ASSERT_EQ(rects.size(), static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                const QRect& r = rects[static_cast<size_t>(i)];
                EXPECT_TRUE(area.contains(r)) << n << " windows, #" << i;
                EXPECT_GE(r.width(), min.width()) << n << " windows, #" << i;
                EXPECT_GE(r.height(), min.height()) << n << " windows, #" << i;
            }
        }
        // Few windows share the workspace's whole length in one line.
        const std::vector<QRect> two = TileRects(area, 2, sideBySide, min, 26);
        EXPECT_EQ(two[0].united(two[1]), area);
        EXPECT_FALSE(two[0].intersects(two[1]));
    }
    // Stacked windows that would be too low take a second column.
    const std::vector<QRect> five = TileRects(area, 5, false, min, 26);
    EXPECT_EQ(five[0].width(), 820);
    EXPECT_EQ(five[3].left(), 820);
}

// The main window takes most of the screen, or its place as last left while enough of that is
// on the screen; a place larger than the screen is made to fit.
TEST(WindowPlacement, MainWindowTakesMostOfTheScreenOrItsLastPlace) {
    const QRect fullHd(0, 0, 1920, 1040), small(0, 0, 1024, 740);
    struct Case {
        const char* Name;
        QRect Available, Stored, Expected;
    } cases[] = {
        {"first start, large", fullHd, {}, QRect(96, 52, 1728, 936)},
        {"first start, small: at least the usual size", small, {}, QRect(12, 20, 1000, 700)},
        {"first start, tiny screen", QRect(0, 0, 800, 600), {}, QRect(0, 0, 800, 600)},
        {"last place", fullHd, QRect(100, 80, 1200, 800), QRect(100, 80, 1200, 800)},
        {"last place, larger than now", small, QRect(0, 0, 1900, 1000), QRect(0, 0, 1024, 740)},
        {"last place, partly off to the right", small, QRect(600, 100, 800, 600), QRect(224, 100, 800, 600)},
        {"last place, off the screen", small, QRect(3000, 100, 800, 600), QRect(12, 20, 1000, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MainWindowPlace(c.Available, c.Stored), c.Expected);
    }
}

TEST(WindowPlacement, MinimizedWindowsLineUpAlongTheBottomAndWrapUpwards) {
    const std::vector<QRect> rects = IconRects(QRect(0, 0, 500, 400), 5, QSize(160, 30));
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[0], QRect(0, 370, 160, 30));
    EXPECT_EQ(rects[2], QRect(320, 370, 160, 30));
    EXPECT_EQ(rects[3], QRect(0, 340, 160, 30));
    EXPECT_EQ(rects[4], QRect(160, 340, 160, 30));
}

// ------------------------------------------------------------------------------ the main window
class Workspace : public testing::Test {
  protected:
    Workspace() : Window(Settings) {}

    void Show(QSize size) {
        Window.resize(size);
        Window.show();
        QApplication::processEvents();
    }
    void Open(const std::string& path) {
        Window.OpenFlow(QString::fromStdString(path));
        ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
        QApplication::processEvents();
    }
    QRect Area() { return Window.Workspace()->viewport()->rect(); }
    QMdiSubWindow* SubOf(editors::TAbstractEditor* e) {
        return e && e->Form() ? qobject_cast<QMdiSubWindow*>(e->Form()->parentWidget()) : nullptr;
    }
    // The first page of each type of the open file, by type code.
    std::map<int, int> FirstPageOfEachType() {
        std::map<int, int> first;
        const TMemTable& t = Window.GetManager()->Analyser()->PageTable();
        for (size_t p = t.EntryCount(); p-- > 0;)
            first[t.EntryType(p) <= 10 ? t.EntryType(p) : 0] = static_cast<int>(p);
        return first;
    }
    static bool SameImage(const QIcon& icon, int size) {
        return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32) ==
               ProgramIconImage(size).convertToFormat(QImage::Format_ARGB32);
    }

    // Checks a child window as placed: inside the workspace, readable, with the program's icon,
    // its content never squeezed below its minimum (what the window lacks scrolls) and not
    // scrolled at all when the window has room for that minimum.
    void ExpectWholeAndReadable(QMdiSubWindow* sub, int page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const QRect g = sub->geometry();
        EXPECT_TRUE(Area().contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        EXPECT_GE(g.width(), kReadableWindowSize.width());
        EXPECT_GE(g.height(), kReadableWindowSize.height());
        EXPECT_TRUE(SameImage(sub->windowIcon(), 16));
        auto* common = qobject_cast<editors::TCommonEditorForm*>(sub->widget());
        if (!common) return;
        const QSize body = common->Body()->size();
        const QSize least = common->Body()->minimumSizeHint();
        EXPECT_GE(body.width(), least.width());
        EXPECT_GE(body.height(), least.height());
        // Room for the content's least size is room enough: nothing scrolls.
        const QWidget* viewport = common->BodyScroller()->viewport();
        if (viewport->width() >= least.width()) {
            EXPECT_EQ(common->BodyScroller()->horizontalScrollBar()->maximum(), 0);
        }
        if (viewport->height() >= least.height()) {
            EXPECT_EQ(common->BodyScroller()->verticalScrollBar()->maximum(), 0);
        }
    }
    void Shot(QWidget* w, const QString& name) {
        if (const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR"))
            w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }

    test::TTempDir Dir;
    TMemorySettings Settings;
    test::TScriptedDialogs Dialogs;
    TfrmMain Window;
};

// Every editor of the bundled sample opens whole inside the workspace at the common screen sizes:
// alone, at the top left; together, cascaded one step apart. Screenshots of each editor alone
// and of the cascade when MORVANE_SCREENSHOT_DIR names a directory.
TEST_F(Workspace, EveryEditorOpensInsideTheWorkspaceAtTheCommonScreenSizes) {
    for (const QSize screen : {QSize(1024, 768), QSize(1920, 1080)}) {
        const QString size = QString("%1x%2").arg(screen.width()).arg(screen.height());
        SCOPED_TRACE(size.toStdString());
        Show(screen);
        Open(test::SampleCopy(Dir));
        ASSERT_GT(Area().width(), 600);
        const std::map<int, int> pages = FirstPageOfEachType();
        ASSERT_EQ(pages.size(), 11u);
        for (const auto& [type, page] : pages) {
            QMdiSubWindow* sub = SubOf(Window.GetManager()->OpenPageEditor(page));
            QApplication::processEvents();
            ASSERT_NE(sub, nullptr) << "page " << page;
            EXPECT_EQ(sub->pos(), QPoint(0, 0)) << "page " << page;
            ExpectWholeAndReadable(sub, page);
            Shot(sub, QString("editor-%1-type%2").arg(size).arg(type));
            // With room enough, the page's hex view shows its lines whole, characters included.
            if (screen.width() >= 1920) {
                auto* form = qobject_cast<editors::TEditorForm*>(sub->widget());
                hexview::THexEditor* hex = form->PageHexView();
                if (auto* common = qobject_cast<editors::TCommonEditorForm*>(form))
                    for (int i = 0; i < common->Tabs()->count(); ++i)
                        if (common->Tabs()->widget(i)->isAncestorOf(hex)) common->Tabs()->setCurrentIndex(i);
                QApplication::processEvents();
                EXPECT_EQ(hex->horizontalScrollBar()->maximum(), 0) << "page " << page;
            }
            sub->close();
            QApplication::processEvents();
        }
        // Each one step further than the last, or back at the top left where the next step would
        // leave a window of readable size no room.
        const int step = Window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
        QPoint last(-step, -step);
        int restarts = 0;
        for (const auto& [type, page] : pages) {
            QMdiSubWindow* sub = SubOf(Window.GetManager()->OpenPageEditor(page));
            QApplication::processEvents();
            ASSERT_NE(sub, nullptr) << "page " << page;
            const QPoint next = last + QPoint(step, step);
            if (sub->pos() != next) {
                EXPECT_EQ(sub->pos(), QPoint(0, 0)) << "page " << page;
                EXPECT_TRUE(next.x() + kReadableWindowSize.width() > Area().width() ||
                            next.y() + kReadableWindowSize.height() > Area().height())
                    << "page " << page;
                ++restarts;
            }
            last = sub->pos();
            ExpectWholeAndReadable(sub, page);
        }
        EXPECT_LE(restarts, 1);
        Shot(&Window, "workspace-" + size);
        Window.CloseCommand();
    }
}

TEST_F(Workspace, TilingKeepsEveryEditorReadableAndArrangeAllLinesUpTheMinimizedOnes) {
    Show(QSize(1024, 768));
    Open(test::SampleCopy(Dir));
    std::vector<QMdiSubWindow*> subs;
    for (const auto& [type, page] : FirstPageOfEachType())
        subs.push_back(SubOf(Window.GetManager()->OpenPageEditor(page)));
    QApplication::processEvents();
    for (auto tile : {&TfrmMain::TileHorizontally, &TfrmMain::TileVertically}) {
        (Window.*tile)();
        QApplication::processEvents();
        for (QMdiSubWindow* sub : subs) {
            EXPECT_TRUE(Area().contains(sub->geometry()));
            EXPECT_GE(sub->width(), kReadableWindowSize.width());
            EXPECT_GE(sub->height(), kReadableWindowSize.height());
            if (auto* common = qobject_cast<editors::TCommonEditorForm*>(sub->widget())) {
                EXPECT_GE(common->Body()->height(), common->Body()->minimumSizeHint().height());
                EXPECT_GE(common->Body()->width(), common->Body()->minimumSizeHint().width());
            }
        }
    }

    // Three minimized windows left in the middle of the workspace; one stays open where it is.
    const QRect kept = subs[0]->geometry();
    for (int i = 1; i <= 3; ++i) {
        subs[static_cast<size_t>(i)]->showMinimized();
        subs[static_cast<size_t>(i)]->move(200 + 30 * i, 150 + 20 * i);
    }
    QApplication::processEvents();
    Window.ArrangeAll();
    QApplication::processEvents();
    EXPECT_EQ(subs[0]->geometry(), kept);
    EXPECT_FALSE(subs[0]->isMinimized());
    for (int i = 1; i <= 3; ++i) {
        const QRect g = subs[static_cast<size_t>(i)]->geometry();
        EXPECT_TRUE(subs[static_cast<size_t>(i)]->isMinimized());
        EXPECT_TRUE(Area().contains(g)) << i;
        EXPECT_EQ(g.bottom(), Area().bottom()) << i;
        if (i > 1) {
            EXPECT_GE(g.left(), subs[static_cast<size_t>(i - 1)]->geometry().right()) << i;
        }
    }
    EXPECT_EQ(subs[1]->geometry().left(), 0);
}

TEST_F(Workspace, StatusBarNamesTheFileAndShowsTheScanAndHintsApart) {
    Show(QSize(1024, 768));
    QStringList duringScan;
    int highest = 0;
    QObject::connect(Window.ProgressBar(), &QProgressBar::valueChanged, &Window, [&](int value) {
        duringScan << Window.StatusText()->text();
        highest = std::max(highest, value);
    });
    EXPECT_EQ(Window.StatusText()->text(), "");
    Open(test::SampleCopy(Dir));
    ASSERT_FALSE(duringScan.isEmpty());
    EXPECT_EQ(duringScan.front(), QString::fromUtf8("Scanning\u2026"));
    EXPECT_EQ(highest, Window.ProgressBar()->maximum()); // the scan's end is shown full
    // The bar fills its panel, no more.
    EXPECT_EQ(Window.ProgressBar()->geometry(), Window.ProgressPanel()->rect());
    const QString status = Window.StatusText()->text();
    for (const char* part : {"sample.fdb", "page size 4096", "Firebird ODS 12.0", "280 pages"})
        EXPECT_TRUE(status.contains(part)) << status.toStdString() << " lacks " << part;
    EXPECT_LE(Window.StatusText()->fontMetrics().horizontalAdvance(status), Window.StatusText()->width());

    // A tool button's hint takes its own panel; the file's line and the progress panel stay.
    QStatusTipEvent tip("Goto Page");
    QApplication::sendEvent(Window.GotoButton(), &tip);
    EXPECT_EQ(Window.HintPanel()->text(), "Goto Page");
    EXPECT_EQ(Window.StatusText()->text(), status);
    EXPECT_TRUE(Window.StatusText()->isVisible());
    EXPECT_TRUE(Window.ProgressPanel()->isVisible());
    QStatusTipEvent none("");
    QApplication::sendEvent(Window.GotoButton(), &none);
    EXPECT_EQ(Window.HintPanel()->text(), "");

    Window.CloseCommand();
    EXPECT_EQ(Window.StatusText()->text(), "");
}

TEST_F(Workspace, RelationChoiceNamesRelationsAndOpensTwentyLinesHigh) {
    Open(test::SampleCopy(Dir));
    QComboBox* choice = Window.RelationChoice();
    QStringList items;
    for (int i = 0; i < choice->count(); ++i)
        items << choice->itemText(i);
    EXPECT_EQ(items.front(), "All Pages");
    for (const char* item :
         {"0 RDB$PAGES", "6 RDB$RELATIONS", "128 CUSTOMERS", "129 ORDERS", "130 DOCUMENTS"})
        EXPECT_TRUE(items.contains(item)) << item;
    const int orders = items.indexOf("129 ORDERS");
    choice->setCurrentIndex(orders);
    Window.RelationChosen(choice->currentText());
    const TMemTable& t = Window.GetManager()->Analyser()->PageTable();
    ASSERT_GT(Window.PageList()->RowCount(), 0);
    for (int r = 0; r < Window.PageList()->RowCount(); ++r)
        EXPECT_EQ(t.Entry(static_cast<size_t>(Window.PageList()->CellText(0, r).toInt())).Relation, 129);

    // Thirty relations without readable names: ids alone, and the open list shows twenty lines.
    test::TDbBuilder b(1024);
    for (int i = 0; i < 30; ++i)
        b.Data(1 + i, static_cast<uint16_t>(200 + i), 0, {});
    Open(b.Write(Dir.File("many.fdb")));
    ASSERT_EQ(choice->count(), 31);
    EXPECT_EQ(choice->itemText(1), "200");
    Window.show();
    choice->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = choice->view();
    const int rowHeight = view->sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    const int lines = view->viewport()->height() / rowHeight;
    EXPECT_GE(lines, 19);
    EXPECT_LE(lines, 20);
    choice->hidePopup();
}

// Type 5 pages in scrambled page order under type 3 and 4 pages: a sort by type lists each
// type's pages by number, and the header's arrow stays ascending whatever it is clicked.
TEST_F(Workspace, SortByAColumnKeepsPageOrderAndShowsItsArrow) {
    test::TDbBuilder b(1024);
    for (int p = 1; p < 40; ++p) {
        if (p % 3 == 0)
            b.Data(p, 12, p, {});
        else
            b.Typed(p, static_cast<uint8_t>(p % 3 == 1 ? 4 : 3));
    }
    Show(QSize(1024, 768));
    Open(b.Write(Dir.File("db.fdb")));
    QHeaderView* header = Window.PageList()->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    for (int click = 0; click < 2; ++click) {
        const QPoint at(header->sectionViewportPosition(1) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(header->sortIndicatorSection(), 1);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder) << "click " << click;
        const TMemTable& t = Window.GetManager()->Analyser()->PageTable();
        for (int r = 1; r < Window.PageList()->RowCount(); ++r) {
            const int a = Window.PageList()->CellText(0, r - 1).toInt();
            const int c = Window.PageList()->CellText(0, r).toInt();
            const uint8_t ta = t.EntryType(static_cast<size_t>(a)), tc = t.EntryType(static_cast<size_t>(c));
            ASSERT_LE(ta, tc);
            if (ta == tc) {
                ASSERT_LT(a, c) << "rows " << r - 1 << " and " << r;
            }
        }
    }
    // The page column shows the file's page numbers whole, without the room of ten digits.
    const QFontMetrics fm = Window.PageList()->fontMetrics();
    const int margin = Window.PageList()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    EXPECT_GE(Window.PageList()->columnWidth(0), fm.horizontalAdvance("39") + 2 * margin);
    EXPECT_LT(Window.PageList()->columnWidth(0), fm.horizontalAdvance("4294967295") + 2 * margin);
    Window.CloseCommand();
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(Workspace, EnterOpensTheSelectedPage) {
    Show(QSize(1024, 768));
    Open(test::SampleCopy(Dir));
    TGridView* list = Window.PageList();
    list->setFocus();
    list->SetFocusedRow(3);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(Window.GetManager()->Editors().size(), 1u);
    EXPECT_EQ(Window.GetManager()->Editors()[0]->GetPage()->PageNumber(), 4);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(Window.GetManager()->Editors().size(), 2u);
    EXPECT_EQ(Window.GetManager()->Editors()[1]->GetPage()->PageNumber(), 5);
}

// The ink of a widget as it is painted: how far its pixels are from the background, summed.
double Ink(QWidget* w) {
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(0, 0);
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += std::abs(qGray(image.pixel(x, y)) - qGray(background));
    return ink;
}

TEST_F(Workspace, DisabledToolButtonsLookDisabledAndWindowsCarryTheProgramIcon) {
    Show(QSize(1024, 768));
    for (const char* name : {"btnPrintPreview", "btnPrint", "btnFillPages", "btnGoto"}) {
        auto* button = Window.findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_FALSE(button->isEnabled()) << name;
        const double disabled = Ink(button);
        button->setEnabled(true);
        const double enabled = Ink(button);
        button->setEnabled(false);
        EXPECT_LT(disabled, enabled * 0.6) << name << ": disabled " << disabled << ", enabled " << enabled;
    }
    EXPECT_TRUE(SameImage(Window.windowIcon(), 32));
    Open(test::SampleCopy(Dir));
    QWidget* extractor = Window.Extactor1Click();
    ASSERT_NE(extractor, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(extractor->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(SameImage(sub->windowIcon(), 16));
    EXPECT_TRUE(Area().contains(sub->geometry()));
}

} // namespace

// Room at both screen sizes: every editor kind of the sample, maximised, fills the workspace and
// needs no sideways scroll bar, on its structured tab nor on its hex tab (whose lines are whole);
// the page list needs none either, and its relation column has room for the longest name within
// its limit, each name whole in its cell's tool tip.
TEST_F(Workspace, MaximisedEditorsGrowWithTheWindowAndNothingScrollsSideways) {
    for (const QSize screen : {QSize(1024, 768), QSize(1920, 1080)}) {
        const QString size = QString("%1x%2").arg(screen.width()).arg(screen.height());
        SCOPED_TRACE(size.toStdString());
        Show(screen);
        Open(test::SampleCopy(Dir));
        TGridView* list = Window.PageList();
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        QString longest;
        for (int i = 1; i < Window.RelationChoice()->count(); ++i)
            if (Window.RelationChoice()->itemText(i).size() > longest.size())
                longest = Window.RelationChoice()->itemText(i);
        int others = 0;
        for (int c = 0; c < 4; ++c)
            others += list->isColumnHidden(c) ? 0 : list->columnWidth(c);
        EXPECT_GE(Window.LeftPanel()->maximumWidth() - others, list->fontMetrics().horizontalAdvance(longest))
            << longest.toStdString();
        // As opened, even on the small screen, the column shows an id and the start of its name.
        EXPECT_GE(list->columnWidth(4), list->fontMetrics().horizontalAdvance("128 CUST"));
        for (int row = 0; row < list->RowCount(); ++row)
            if (list->CellText(4, row) == longest) {
                EXPECT_EQ(list->model()->data(list->model()->index(row, 4), Qt::ToolTipRole).toString(),
                          longest);
                break;
            }

        for (const auto& [type, page] : FirstPageOfEachType()) {
            SCOPED_TRACE("page type " + std::to_string(type));
            QMdiSubWindow* sub = SubOf(Window.GetManager()->OpenPageEditor(page));
            ASSERT_NE(sub, nullptr);
            QApplication::processEvents();
            const QSize placed = sub->widget()->size();
            sub->showMaximized();
            QApplication::processEvents();
            EXPECT_EQ(sub->geometry(), Area());
            EXPECT_GE(sub->widget()->width(), placed.width());
            EXPECT_GT(sub->widget()->height(), placed.height());
            auto* common = qobject_cast<editors::TCommonEditorForm*>(sub->widget());
            hexview::THexEditor* hex = qobject_cast<editors::TEditorForm*>(sub->widget())->PageHexView();
            if (common) {
                EXPECT_GT(common->Tabs()->height(), placed.height() - common->TitleBand()->height() - 40);
                for (int tab = 0; tab < common->Tabs()->count(); ++tab) {
                    common->Tabs()->setCurrentIndex(tab);
                    QApplication::processEvents();
                    EXPECT_EQ(common->BodyScroller()->horizontalScrollBar()->maximum(), 0) << "tab " << tab;
                    // The record, blob and key views show as many bytes a line as fit.
                    for (hexview::THexEditor* view :
                         common->Tabs()->widget(tab)->findChildren<hexview::THexEditor*>())
                        if (view != hex && view->isVisible()) {
                            EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0)
                                << view->objectName().toStdString();
                        }
                }
                common->Tabs()->setCurrentIndex(common->Tabs()->indexOf(hex->parentWidget()));
                QApplication::processEvents();
            }
            EXPECT_EQ(hex->horizontalScrollBar()->maximum(), 0);
            Shot(sub, QString("maximised-%1-type%2").arg(size).arg(type));
            sub->close();
            QApplication::processEvents();
        }
        Window.CloseCommand();
    }
}
