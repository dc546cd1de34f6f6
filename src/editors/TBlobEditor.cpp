/*
 * Shows a blob page as its common header, the blob header boxes, the blob's bytes as hex and as
 * text, and, for a pointer page, the list of data pages it names. LoadBlob decodes all of it from
 * a stream: at construction from the page, then from the hex tab's bytes after each edit. Each run
 * refills the boxes, ties them to their bytes again, and keeps the pages grid in FPages for the
 * list's links. Double-clicking a listed page opens that page's editor, and saving goes through
 * the header hex view.
 */
#include "editors/TBlobEditor.h"

#include "editors/ByteLinks.h"
#include "editors/ufmBlobEditor.h"
#include "widgets/hexeditor.h"
#include "pages/StructurePages.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace morvane::editors {

TBlobEdit::TBlobEdit(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    // A failure shows one message, and the editor keeps whatever was set up before it.
    try {
        auto* form = new TfrmBlobEditor(this);
        AttachForm(form);
        FHeader = page->PageHeader();
        LoadPageView(*form->HeaderHexEditor());
        LoadBlob(page->Data());
        // The blob's bytes and the pages it lists, tied to where the page keeps them.
        form->Links()->AddList(form->lstBlobPages,
                               [this](int line) { return LinkItem(FPages, static_cast<size_t>(line)); });
        QObject::connect(form->lstBlobPages, &QListWidget::itemDoubleClicked, form,
                         [this](QListWidgetItem* item) {
                             try {
                                 // The line's text is the page number LoadBlob added; a text that
                                 // does not parse, or a page that cannot be opened, shows its
                                 // error instead.
                                 FManager.OpenPageEditor(
                                     static_cast<int32_t>(ParsePageNumber(item->text().toStdString())));
                             } catch (const std::exception& e) {
                                 ui::ShowMessage(Window(), QString::fromStdString(e.what()));
                             }
                         });
    } catch (const std::exception&) {
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

TfrmBlobEditor* TBlobEdit::Window() const {
    return static_cast<TfrmBlobEditor*>(Form());
}

// Typed bytes are decoded at once: the boxes, the blob's bytes and its pages follow the hex tab.
void TBlobEdit::PageViewChanged() {
    if (!Window()) return;
    TMemoryStream bytes = CurrentBytes();
    LoadBlob(bytes);
}

void TBlobEdit::LoadBlob(TMemoryStream& data) {
    TfrmBlobEditor* form = Window();
    // Zero-filled, so a stream shorter than the blob header leaves its missing bytes as zero.
    uint8_t head[kBlbData]{};
    data.Seek(0, TSeekOrigin::soBeginning);
    data.Read(head, sizeof head);
    // Only the first 16 bytes are the common page header; the whole head goes to the blob header
    // decoder.
    FHeader = TPageHeader::Decode(head, 16);
    FBlob = DecodeBlobHeader(head, sizeof head);
    form->FillHeaderBox(FHeader);
    form->edtLeadPage->setText(QString::number(FBlob.LeadPage));
    form->edtSequence->setText(QString::number(FBlob.Sequence));
    form->edtLength->setText(QString::number(FBlob.Length));
    const TPageView view = DescribeBlobPage(data.Bytes());
    const std::pair<QWidget*, const char*> widgets[] = {{form->edtLeadPage, kBlbLeadPage.Label},
                                                        {form->edtSequence, kBlbSequence.Label},
                                                        {form->edtLength, kBlbLength.Label},
                                                        {form->hxPacked, "Binary"},
                                                        {form->edtText, "Binary"}};
    for (const auto& [widget, name] : widgets) {
        const TFieldRow* row = view.FieldNamed(name);
        form->Links()->AddWidget(widget, row ? LinkItem(*row) : TLinkItem{});
    }
    const TDecodedGrid* pages = view.GridNamed("Blob pages");
    FPages = pages ? *pages : TDecodedGrid{};
    // A length past the page's end leaves the blob's bytes unread, and the views say so rather
    // than keep what an earlier length showed.
    const bool fits = kBlbData + int64_t(FBlob.Length) <= data.Size();
    std::vector<uint8_t> bytes;
    // When it does not fit, both views load an empty buffer, clearing what an earlier length
    // showed.
    if (fits) bytes.assign(data.Memory() + kBlbData, data.Memory() + kBlbData + FBlob.Length);
    form->hxPacked->LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (!bytes.empty()) form->hxPacked->SetSelStart(0);
    const std::u32string text = BlobText(bytes);
    form->edtText->setPlainText(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
    const QString unread =
        fits ? QString()
             : QString("%1 bytes on the page would run past its end: the blob's bytes cannot be read.")
                   .arg(FBlob.Length);
    form->edtText->setPlaceholderText(unread);
    form->hxPacked->setToolTip(fits ? QString("Content of the Blob") : unread);
    form->edtLength->setToolTip(unread);
    QPalette palette = form->edtLength->palette();
    // The length box turns dark red while its length runs past the page, and goes back to the
    // window's text colour otherwise.
    palette.setColor(QPalette::Text, fits ? form->palette().color(QPalette::Text) : QColor(192, 0, 0));
    form->edtLength->setPalette(palette);
    // A pointer page of a large blob lists the blob's data pages instead of holding its bytes.
    form->lstBlobPages->clear();
    if (FBlob.IsPointerPage())
        for (uint32_t p : BlobPointerPages(data.Memory(), static_cast<size_t>(data.Size()), FBlob))
            form->lstBlobPages->addItem(QString::number(p));
    // The page list is shown only for a pointer page.
    form->ShowBlobPages(FBlob.IsPointerPage());
}

void TBlobEdit::SavePage() {
    // Without a window a null view is passed to the save.
    SaveThroughHexView(Window() ? Window()->HeaderHexEditor() : nullptr);
}

} // namespace morvane::editors
