// Every editor ties what it shows to the page's bytes both ways: picking a box, a list line or a
// grid row selects its bytes in the page's hex view and scrolls to them; moving the caret there
// picks what holds the byte; the byte under the mouse is named in the status bar. Checked on the
// first page of each type of the bundled sample and of the real file of each version.

#include "editors/ByteLinks.h"
#include "core/FilePages.h"
#include "widgets/hexeditor.h"
#include "pages/PageDescription.h"
#include "support/EditorFixture.h"
#include "support/RealFiles.h"
#include "widgets/GridView.h"

#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace morvane;
using editors::TByteLinks;
using editors::TLinkItem;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

const char* const kSample = MORVANE_SOURCE_DIR "/samples/sample.fdb";

std::string SpanText(const TSpan& s) {
    return std::to_string(s.Offset) + "+" + std::to_string(s.Length);
}

class ByteLinksTest : public test::TEditorFixture {
  protected:
    void OpenFile(const std::string& path) {
        Path = Dir.File(std::filesystem::path(path).filename().string());
        std::filesystem::copy_file(path, Path, std::filesystem::copy_options::overwrite_existing);
        Window.OpenFlow(QString::fromStdString(Path));
        ASSERT_TRUE(Window.GetManager() && Window.GetManager()->IsOpen());
    }
    // A page of each type the file has, by type code (types past the known ones as 0): the first
    // whose lists have lines, else the first.
    std::map<int, int> PageOfEachType() {
        std::map<int, int> first, listing;
        TAnalyser& a = *M().Analyser();
        const TMemTable& t = a.PageTable();
        for (size_t p = 0; p < t.EntryCount(); ++p) {
            const int type = t.EntryType(p) <= 10 ? t.EntryType(p) : 0;
            first.emplace(type, static_cast<int>(p));
            if (listing.count(type)) continue;
            const TPageView view = DescribeFilePage(a, static_cast<int64_t>(p), nullptr);
            for (const TDecodedGrid& g : view.Grids)
                if (!g.Rows.empty()) listing.emplace(type, static_cast<int>(p));
        }
        for (const auto& [type, page] : listing)
            first[type] = page;
        return first;
    }

    // Brings the tab page holding w to the front, in every tab widget around it, as a click on
    // its tab would.
    static void Reveal(QWidget* w) {
        for (QWidget *child = w, *parent = w->parentWidget(); parent;
             child = parent, parent = parent->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(parent->parentWidget());
                tabs && tabs->indexOf(child) >= 0)
                tabs->setCurrentWidget(child);
    }

    // What the user picks: a click on the line or row, the focus on a box.
    static void Pick(const TByteLinks::TSourceInfo& source, int line) {
        QWidget* w = source.Widget;
        Reveal(w);
        QApplication::processEvents();
        if (auto* list = qobject_cast<QListWidget*>(w)) {
            list->scrollToItem(list->item(line));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(line)).center());
        } else if (auto* table = qobject_cast<QAbstractItemView*>(w)) {
            const QModelIndex index = table->model()->index(line, 0);
            table->scrollTo(index);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
        } else {
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(w, &in);
        }
    }

    // The line a list, grid or table shows as current; for a box, whether the caret marked it.
    static int Current(TByteLinks& links, const TByteLinks::TSourceInfo& source) {
        if (auto* list = qobject_cast<QListWidget*>(source.Widget)) return list->currentRow();
        if (auto* grid = qobject_cast<ui::TGridView*>(source.Widget)) return grid->FocusedRow();
        if (auto* table = qobject_cast<QTableWidget*>(source.Widget)) return table->currentRow();
        return links.Marked() == source.Widget ? 0 : -1;
    }

    static std::vector<int> Lines(int count) {
        std::set<int> lines;
        for (int l : {0, 1, 2, count / 2, count - 2, count - 1})
            if (l >= 0 && l < count) lines.insert(l);
        return {lines.begin(), lines.end()};
    }

    void CheckPage(int page);

    // The main window after a pick, for the first line picked in each list or box, when
    // MORVANE_SCREENSHOT_DIR names a directory.
    void Shot(const QString& name, int line) {
        const char* dir = std::getenv("MORVANE_SCREENSHOT_DIR");
        if (!dir || line != 0) return;
        QApplication::processEvents();
        const QString file = QString::fromLocal8Bit(dir) + "/" + name +
                             QString("-%1x%2.png").arg(Window.width()).arg(Window.height());
        if (!QFile::exists(file)) Window.grab().save(file);
    }
};

void ByteLinksTest::CheckPage(int page) {
    SCOPED_TRACE("page " + std::to_string(page));
    editors::TAbstractEditor* editor = M().OpenPageEditor(page);
    ASSERT_NE(editor, nullptr);
    QApplication::processEvents();
    editors::TEditorForm* form = editor->Form();
    hexview::THexEditor* hex = form->PageHexView();
    TByteLinks& links = *form->Links();
    QLabel* hint = Window.HintPanel();

    // Every field the page decodes to is named in the window by the same bytes; every grid row
    // by its own bytes or a run that holds them (a list line that stands for several rows).
    const TPageView view =
        DescribePage(editor->GetPage()->Data().Bytes(), FilePageContext(*M().Analyser(), page, nullptr));
    std::set<std::pair<int64_t, int64_t>> shown;
    for (const auto& source : links.Sources())
        for (int line = 0; line < source.Count; ++line) {
            const TLinkItem item = source.Item(line);
            for (const TSpan& s : {item.Span, item.Extra})
                if (!s.Empty()) shown.insert({s.Offset, s.Length});
        }
    auto inWindow = [&](const TSpan& s) { return shown.count({s.Offset, s.Length}) > 0; };
    auto heldInWindow = [&](const TSpan& s) {
        for (const auto& [offset, length] : shown)
            if (offset <= s.Offset && s.Offset + s.Length <= offset + length) return true;
        return false;
    };
    for (const TFieldRow& f : view.Fields)
        if (!f.Span.Empty()) {
            EXPECT_TRUE(inWindow(f.Span)) << f.Name << " at " << SpanText(f.Span);
            EXPECT_FALSE(links.Describe(f.Span.Offset).isEmpty()) << f.Name;
        }
    for (const TDecodedGrid& g : view.Grids)
        for (int r : Lines(static_cast<int>(g.Rows.size()))) {
            const TSpan row = g.Spans[static_cast<size_t>(r)];
            bool found = inWindow(row) || heldInWindow(row);
            for (size_t c = 0; c < g.Columns.size() && !found; ++c)
                found = inWindow(g.CellSpan(static_cast<size_t>(r), static_cast<int>(c)));
            EXPECT_TRUE(found) << g.Name << " row " << r << " at " << SpanText(row);
            EXPECT_FALSE(links.Describe(row.Offset).isEmpty()) << g.Name << " row " << r;
        }

    // Both ways, for what each box, list, grid and table shows: the lists first, as the boxes
    // that show a line's details are tied to the line picked last.
    int checked = 0;
    for (const bool boxes : {false, true})
        for (const auto& source : links.Sources()) {
            if (!source.Widget) continue;
            const bool box = !qobject_cast<QAbstractItemView*>(source.Widget);
            if (box != boxes) continue;
            for (int line : Lines(source.Count)) {
                const TLinkItem item = box ? links.WidgetItem(source.Widget) : source.Item(line);
                if (!item.Linked()) continue;
                SCOPED_TRACE(item.Name.toStdString() + " at " + SpanText(item.Span));
                ++checked;
                // Picked: its bytes are selected, whole, and in view; the status bar names them.
                Pick(source, line);
                const hexview::THexModel& model = hex->Model();
                const int64_t last = std::min(item.Span.Offset + item.Span.Length, model.DataSize()) - 1;
                EXPECT_EQ(model.SelStart(), item.Span.Offset);
                EXPECT_EQ(model.SelEnd(), last);
                EXPECT_TRUE(hint->toolTip().startsWith(QString("Byte %1 ").arg(item.Span.Offset)))
                    << hint->toolTip().toStdString();
                Shot(QString("links-page%1-%2-picked").arg(page).arg(source.Widget->objectName()), line);

                // The hex view, brought to the front, shows them: whole when they fit.
                Reveal(hex);
                QApplication::processEvents();
                const int64_t top = item.Span.Offset / model.BytesPerLine(),
                              bottom = last / model.BytesPerLine();
                ASSERT_GT(model.VisibleRows, 1);
                EXPECT_GE(top, model.TopRow);
                EXPECT_LT(std::min(bottom, top + model.VisibleRows - 1), model.TopRow + model.VisibleRows);
                Shot(QString("links-page%1-%2-bytes").arg(page).arg(source.Widget->objectName()), line);

                // The caret on its first and last byte picks this line, or one holding the byte more
                // closely.
                for (int64_t byte : {item.Span.Offset, last}) {
                    hex->SetSelStart(byte == 0 ? model.DataSize() - 1 : 0); // from elsewhere
                    if (auto* view = qobject_cast<QAbstractItemView*>(source.Widget))
                        view->setCurrentIndex({}); // and with no line current
                    hex->SetSelStart(byte);
                    const int current = Current(links, source);
                    if (!box) {
                        ASSERT_GE(current, 0) << "byte " << byte;
                        const TLinkItem picked = source.Item(current);
                        EXPECT_TRUE(picked.Holds(byte))
                            << "byte " << byte << ": " << picked.Name.toStdString();
                    } else {
                        QWidget* marked = links.Marked();
                        ASSERT_NE(marked, nullptr) << "byte " << byte;
                        const TLinkItem picked = links.WidgetItem(marked);
                        EXPECT_TRUE(picked.Holds(byte))
                            << "byte " << byte << ": " << picked.Name.toStdString();
                        EXPECT_LE(picked.Span.Length, item.Span.Length) << picked.Name.toStdString();
                    }
                }

                if (box) {
                    Reveal(source.Widget);
                    Shot(QString("links-page%1-%2-marked").arg(page).arg(source.Widget->objectName()), line);
                    Reveal(hex);
                }

                // The mouse on its first byte: the status bar names the byte's innermost field.
                hex->SetSelStart(item.Span.Offset); // in view
                QApplication::processEvents();
                const QPoint at = hex->ByteRect(item.Span.Offset).center();
                QMouseEvent move(QEvent::MouseMove, at, hex->viewport()->mapToGlobal(at), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(hex->viewport(), &move);
                EXPECT_EQ(hint->toolTip(), links.Describe(item.Span.Offset));
                EXPECT_TRUE(hint->toolTip().startsWith(QString("Byte %1 ").arg(item.Span.Offset)));
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(hex->viewport(), &leave);
                EXPECT_EQ(hint->text(), "");
            }
        }
    if (!view.Fields.empty() && editor->Form()->inherits("morvane::editors::TCommonEditorForm")) {
        EXPECT_GT(checked, 0);
    }
    EXPECT_TRUE(Dialogs.Shown.empty());
    CloseWindowOf(editor);
}

TEST_F(ByteLinksTest, EveryPageTypeOfTheSample) {
    Window.resize(1024, 768);
    Window.show();
    OpenFile(kSample);
    const std::map<int, int> pages = PageOfEachType();
    ASSERT_EQ(pages.size(), 11u);
    for (const auto& [type, page] : pages)
        CheckPage(page);
}

// A blob pointer page: its list of the blob's pages, line by line.
TEST_F(ByteLinksTest, TheBlobPagesOfABlobPointerPage) {
    Window.resize(1024, 768);
    Window.show();
    test::TDbBuilder b(1024, 0x800C);
    b.Typed(1, 8, 1).Put32(1, 16, 4).Put32(1, 20, 0).Put16(1, 24, 12);
    b.Put32(1, 28, 4).Put32(1, 32, 5).Put32(1, 36, 6);
    for (int p = 4; p <= 6; ++p)
        b.Typed(p, 8).Put32(p, 16, 4).Put32(p, 20, p - 4).Put16(p, 24, 3);
    Open(b);
    CheckPage(1);
}

class ByteLinksReal : public ByteLinksTest, public testing::WithParamInterface<test::TRealFile> {};

TEST_P(ByteLinksReal, EveryPageType) {
    MORVANE_NEEDS_REAL_FILES();
    Window.resize(1920, 1080);
    Window.show();
    OpenFile(test::RealFile(GetParam().Name));
    for (const auto& [type, page] : PageOfEachType())
        CheckPage(page);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, ByteLinksReal, testing::ValuesIn(test::RealFiles()),
                         test::RealFileParamName);

} // namespace
