/*
 * Opens any page as raw bytes: the whole page goes into the window's one hex view, and the common
 * header's bytes get names shown under the mouse. A note explains a typed page whose layout the
 * version cannot decode, or an encrypted page. Saving writes the view's bytes back through the
 * common hex-view save.
 */
#include "editors/uHexEditor.h"

#include "editors/ByteLinks.h"
#include "editors/U_fm_HexEditor.h"
#include "widgets/hexeditor.h"
#include "pages/PageDescription.h"
#include "shell/Dialogs.h"
#include "shell/uManager.h"

namespace morvane::editors {

THexEditor::THexEditor(ui::TManager& manager, TPageFile* page) : TAbstractEditor(manager, page) {
    try {
        auto* form = new TfmhexEditor(this);
        AttachForm(form);
        LoadPageView(*form->MainHexEditor);
        const TOdsVersion& version = manager.Analyser()->Version();
        // Nothing here to pick, but the mouse names the common header's bytes.
        const std::vector<uint8_t>& bytes = page->Data().Bytes();
        for (const TFieldRow& row : CommonHeaderRows(bytes.data(), bytes.size(), version))
            form->Links()->AddName(LinkItem(row));
        // The undecoded-layout note takes precedence for typed pages; otherwise only an encrypted
        // page gets a note, the first one of its page description.
        if (!version.LayoutsKnown() && page->PageTypeCode() != ptUndefined)
            form->SetNote(QString::fromStdString(version.UndecodedNote()));
        else if (version.PageEncrypted(bytes[0], bytes[1]))
        {
            TPageContext context;
            context.Version = version;
            form->SetNote(QString::fromStdString(DescribePage(bytes, context).Notes.front()));
        }
        manager.SetCurrentPage(page->PageNumber());
    } catch (const std::exception&) {
        // On any failure the window is freed without questions before the message, so no
        // half-built window remains.
        FreeForm();
        ui::ShowMessage(manager.Main().Window(), "Error to open page!");
    }
}

TfmhexEditor* THexEditor::Window() const {
    return static_cast<TfmhexEditor*>(Form());
}

void THexEditor::SavePage() {
    SaveThroughHexView(Window() ? Window()->MainHexEditor : nullptr);
}

} // namespace morvane::editors
