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
    try {
        auto* form = new TfrmBlobEditor(this);
        AttachForm(form);
        FHeader = page->PageHeader();
        LoadBlob();
        form->FillHeaderBox(FHeader);
        form->edtLeadPage->setText(QString::number(FBlob.LeadPage));
        form->edtSequence->setText(QString::number(FBlob.Sequence));
        form->edtLength->setText(QString::number(FBlob.Length));
        // The boxes, the blob's bytes and the pages it lists, tied to where the page keeps them.
        const TPageView view = DescribeBlobPage(page->Data().Bytes());
        const std::pair<QWidget*, const char*> widgets[] = {{form->edtLeadPage, kBlbLeadPage.Label},
                                                            {form->edtSequence, kBlbSequence.Label},
                                                            {form->edtLength, kBlbLength.Label},
                                                            {form->hxPacked, "Binary"},
                                                            {form->edtText, "Binary"}};
        for (const auto& [widget, name] : widgets)
            if (const TFieldRow* row = view.FieldNamed(name))
                form->Links()->AddWidget(widget, LinkItem(*row));
        if (const TDecodedGrid* pages = view.GridNamed("Blob pages")) {
            FPages = *pages;
            form->Links()->AddList(form->lstBlobPages,
                                   [this](int line) { return LinkItem(FPages, static_cast<size_t>(line)); });
        }
        QObject::connect(form->lstBlobPages, &QListWidget::itemDoubleClicked, form,
                         [this](QListWidgetItem* item) {
                             try {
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

void TBlobEdit::LoadBlob() {
    TfrmBlobEditor* form = Window();
    TMemoryStream& data = FPage->Data();
    LoadPageView(*form->HeaderHexEditor());
    try {
        uint8_t head[kBlbData];
        data.Seek(0, TSeekOrigin::soBeginning);
        data.ReadBuffer(head, sizeof head);
        FHeader = TPageHeader::Decode(head, 16);
        FBlob = DecodeBlobHeader(head, sizeof head);
        std::vector<uint8_t> bytes(FBlob.Length);
        data.ReadBuffer(bytes.data(), FBlob.Length); // a length past the page fails here
        form->hxPacked->LoadFromBuffer(bytes.data(), FBlob.Length);
        if (FBlob.Length > 0) form->hxPacked->SetSelStart(0);
        const std::u32string text = BlobText(bytes);
        form->edtText->setPlainText(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
        // A pointer page of a large blob lists the blob's data pages instead of holding its bytes.
        form->lstBlobPages->clear();
        if (FBlob.IsPointerPage()) {
            const std::vector<uint32_t> pages =
                BlobPointerPages(data.Memory(), static_cast<size_t>(data.Size()), FBlob);
            for (uint32_t p : pages)
                form->lstBlobPages->addItem(QString::number(p));
        }
        form->ShowBlobPages(FBlob.IsPointerPage());
    } catch (const std::exception&) {
        // What was set stays; the views keep their earlier content.
    }
}

void TBlobEdit::SavePage() {
    SaveThroughHexView(Window() ? Window()->HeaderHexEditor() : nullptr);
}

} // namespace morvane::editors
