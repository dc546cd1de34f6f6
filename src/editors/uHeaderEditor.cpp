/*
 * Opens the header page in a window whose two grids show the header as named parameters and as
 * decoded items, both built from one byte copy, FRecord. The constructor reads FRecord from the
 * page buffer, loads the whole page into the hex tab, fills the "Header" box, wires each grid's
 * cell text and byte links to FRows and FItems, then calls Decode. Decode rebuilds FRows and
 * FItems and resizes the grids. PageViewChanged reads FRecord again from the hex tab's current
 * bytes, so typed edits show at once, and saving goes only through the hex tab.
 */
#include "editors/uHeaderEditor.h"

#include "editors/ByteLinks.h"
#include "editors/ufmHeaderEditor.h"
#include "widgets/hexeditor.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"
#include "widgets/GridView.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace morvane::editors {

// The date always uses the locale's short format; a time is appended only when HasTime is true, in
// the long time format.
QString LocaleCreationText(const TCreationMoment& m) {
    const QLocale locale;
    QString text = locale.toString(QDate(m.Year, m.Month, m.Day), QLocale::ShortFormat);
    if (m.HasTime()) {
        // The long format may name a time zone, which a stored time of day does not have.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Every 't' is removed from the format and trimmed drops the space left behind, e.g.
        // "h:mm:ss AP t" becomes "h:mm:ss AP".
        format.remove('t');
        text += ' ' + QTime(m.Hour, m.Minute, m.Second).toString(format.trimmed());
    }
    return text;
}

THeaderEditor::THeaderEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    // A failure anywhere in the setup only shows a message; the window already attached is left in
    // place.
    try {
        auto* form = new TfmHeaderEditor(this);
        AttachForm(form);
        form->Grid()->SetCellText([this](int column, int row) { return CellText(column, row); });
        // A header that cannot be read leaves FRecord empty, and the window still opens on no
        // decoded bytes.
        try {
            FRecord = ReadHeaderBytes(page->Data(), page->PageSize());
        } catch (const std::exception&) {
        }
        // A failed hex tab load is swallowed as well, so the decoded tabs still open.
        try {
            LoadPageView(*form->HeaderHexEditor());
        } catch (const std::exception&) {
        }
        form->FillHeaderBox(TPageHeader::Decode(FRecord.data(), FRecord.size()));
        // Every index is checked, so a row count out of step with FItems yields blank cells rather
        // than an out-of-range access.
        form->ItemGrid()->SetCellText([this](int column, int row) {
            if (row < 0 || row >= static_cast<int>(FItems.Rows.size())) return QString();
            const auto& cells = FItems.Rows[static_cast<size_t>(row)];
            return column >= 0 && column < static_cast<int>(cells.size())
                       ? QString::fromStdString(cells[static_cast<size_t>(column)])
                       : QString();
        });
        // Each parameter row is tied to its bytes in the page view; rows past FRows get an empty
        // link item.
        form->Links()->AddGrid(form->Grid(), [this](int row) {
            return row >= 0 && row < static_cast<int>(FRows.size())
                       ? LinkItem(FRows[static_cast<size_t>(row)])
                       : TLinkItem{};
        });
        form->Links()->AddGrid(form->ItemGrid(), [this](int row) {
            return row >= 0 ? LinkItem(FItems, static_cast<size_t>(row)) : TLinkItem{};
        });
        // Decode runs last, once both cell-text callbacks exist, because it sets the row counts
        // and repaints both grids.
        Decode();
    } catch (const std::exception&) {
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

TfmHeaderEditor* THeaderEditor::Window() const {
    return static_cast<TfmHeaderEditor*>(Form());
}

void THeaderEditor::Decode() {
    TfmHeaderEditor* form = Window();
    // The version is the one the analyser holds for the open database, not one taken from FRecord.
    const TOdsVersion& version = FManager.Analyser()->Version();
    FRows = HeaderRows(FRecord, version,
                       [](const TCreationMoment& m) { return LocaleCreationText(m).toStdString(); });
    FItems = HeaderItems(FRecord, version);
    form->Grid()->SetRowCount(static_cast<int>(FRows.size()));
    form->ItemGrid()->SetRowCount(static_cast<int>(FItems.Rows.size()));
    form->Grid()->Invalidate();
    form->ItemGrid()->Invalidate();
    // The note stays empty when the version's layouts are known; otherwise it is the page
    // description's first note, built with ISO creation text rather than the locale text.
    form->SetNote(
        version.LayoutsKnown()
            ? QString()
            : QString::fromStdString(DescribeHeaderPage(FRecord, version, CreationIsoText).Notes.front()));
}

// Typed bytes are decoded at once: the parameters and the items follow the hex tab. The version
// the database was opened with stays the one that reads them.
void THeaderEditor::PageViewChanged() {
    // Without a window there are no grids to refresh.
    if (!Window()) return;
    try {
        // CurrentBytes lays the hex tab's edits over the page as read, so FRecord follows what is
        // typed rather than the saved buffer.
        TMemoryStream bytes = CurrentBytes();
        FRecord = ReadHeaderBytes(bytes, FPage->PageSize());
        Window()->FillHeaderBox(TPageHeader::Decode(FRecord.data(), FRecord.size()));
        Decode();
    } catch (const std::exception&) {
        // What cannot be read stays out of the grids, as at opening.
    }
}

// Column 0 is the parameter's name and column 1 its value; other columns and rows outside FRows
// stay blank.
QString THeaderEditor::CellText(int column, int row) const {
    if (row < 0 || row >= static_cast<int>(FRows.size())) return {};
    const THeaderRow& r = FRows[static_cast<size_t>(row)];
    if (column == 0) return QString::fromStdString(r.Name);
    if (column == 1) return QString::fromStdString(r.Value);
    return {};
}

void THeaderEditor::ReleaseForm() {
    // Releasing closes the window as its close box would, so unsaved hex edits still get the save
    // question.
    CloseForm();
}

void THeaderEditor::SavePage() {
    // With no window, SaveThroughHexView receives null and performs only the common save.
    SaveThroughHexView(Window() ? Window()->HeaderHexEditor() : nullptr);
}

} // namespace morvane::editors
