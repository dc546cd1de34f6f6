/*
 * Shows a generator page as a grid of value slots. The editor keeps the page's bytes in FBytes and
 * reads the sequence number from the page's first 20 bytes. It then builds FLayout from the file's
 * version, the page size and that sequence; the layout gives the first generator id and the slot
 * count. The grid's text and style callbacks read FBytes and FLayout each time a cell is drawn, so
 * no cell text is stored. A change in the hex tab replaces FBytes and runs Decode again, and
 * saving goes through that hex view.
 */
#include "editors/TGenEditor.h"

#include "core/ByteReader.h"
#include "editors/ByteLinks.h"
#include "editors/ufmGenEditor.h"
#include "widgets/hexeditor.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"
#include "widgets/GridView.h"

#include <QLineEdit>

namespace morvane::editors {

TGeneratorEditor::TGeneratorEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    try {
        // AttachForm must come before Decode: Decode reaches the form through Window(), which is
        // null until the form is attached.
        auto* form = new TfrmGenEditor(this);
        AttachForm(form);
        FBytes = TMemoryStream(page->Data().Bytes());
        Decode();
        form->Links()->AddGrid(
            form->Grid(),
            [this](int row) {
                // A row's id is its offset from the layout's first id: with FirstId 300, row 5 is
                // generator 305.
                const int64_t id = FLayout.FirstId + row;
                return TLinkItem{QString("Generator %1").arg(id),
                                 CellText(1, row) + ": " + CellText(2, row),
                                 FLayout.SlotSpan(row),
                                 {}};
            },
            [this](int64_t byte) { return FLayout.RowAt(byte); });
        // A page the hex view cannot load still gets its grid; the failure is dropped here.
        try {
            LoadPageView(*form->GenHexEditor());
        } catch (const std::exception&) {
        }
        form->Grid()->SetCellText([this](int column, int row) { return CellText(column, row); });
        form->Grid()->SetCellStyle([this](int, int row) -> std::optional<ui::TCellStyle> {
            const QString system = IsSystemText(FLayout.FirstId + row);
            // A system generator is green, a user one cyan, and one with neither answer (no name
            // record) white.
            const QColor back = system == "Yes"  ? QColor(0, 255, 0)
                                : system == "No" ? QColor(0, 255, 255)
                                                 : Qt::white;
            return ui::TCellStyle{back, Qt::black};
        });
    } catch (const std::exception&) {
        // Any failure while building shows one message; whatever was attached by then stays.
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

void TGeneratorEditor::Decode() {
    TfrmGenEditor* form = Window();
    std::array<uint8_t, 20> head{};
    // Reading a value for a cell moves FBytes' position, so the head is read from the start each
    // time.
    FBytes.Seek(0, TSeekOrigin::soBeginning);
    FBytes.Read(head.data(), static_cast<int64_t>(head.size()));
    const int32_t sequence = TByteReader(head.data(), head.size()).I32(kGenSequence.Offset);
    // The layout is rebuilt on every decode, because typed bytes may change the sequence and so
    // the ids and slots.
    FLayout = GeneratorLayout(FManager.Analyser()->Version(), FPage->PageSize(), sequence);
    form->edtSequence->setText(QString::number(sequence));
    form->Links()->AddWidget(form->edtSequence,
                             {kGenSequence.Label, QString::number(sequence), kGenSequence.Span(), {}});
    form->FillHeaderBox(TPageHeader::Decode(head.data(), head.size()));
    // The row count follows the layout, not the names: slots without a name record still get a
    // row.
    form->Grid()->SetRowCount(static_cast<int>(FLayout.Slots));
    form->Grid()->Invalidate();
}

// Typed bytes are decoded at once: the values, and the ids the sequence gives, follow the hex tab.
void TGeneratorEditor::PageViewChanged() {
    // The window may already be gone when the view reports a change.
    if (!Window()) return;
    FBytes = CurrentBytes();
    Decode();
}

TfrmGenEditor* TGeneratorEditor::Window() const {
    return static_cast<TfrmGenEditor*>(Form());
}

// Records are found by the id they store: slots need not follow the ids (generators are
// dropped and made again, and blob records of descriptions sit between them).
std::optional<TGeneratorName> TGeneratorEditor::NameRecordOf(int64_t id) const {
    const TRelationID20* names = FManager.GeneratorNames();
    // Without the names table, or for an id below 1, there is no record and the name and system
    // texts come from the id alone.
    return names && id >= 1 ? names->NameOf(id) : std::nullopt;
}

QString TGeneratorEditor::IsSystemText(int64_t id) const {
    return QString::fromStdString(GeneratorSystemText(id, NameRecordOf(id)));
}

QString TGeneratorEditor::CellText(int column, int row) const {
    const int64_t id = FLayout.FirstId + row;
    switch (column) {
    case 0:
        return QString::number(id);
    case 1:
        return QString::fromStdString(GeneratorNameText(id, NameRecordOf(id)));
    case 2: {
        // The page as the hex tab holds it, typed bytes included.
        const auto value = GeneratorValue(FBytes, FLayout, row);
        // A slot whose value cannot be read shows an empty cell.
        return value ? QString::number(*value) : QString();
    }
    case 3:
        return IsSystemText(id);
    default:
        return {};
    }
}

void TGeneratorEditor::SavePage() {
    // With no window only the base save runs, which writes the page buffer as it is.
    SaveThroughHexView(Window() ? Window()->GenHexEditor() : nullptr);
}

} // namespace morvane::editors
