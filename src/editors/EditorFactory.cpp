#include "editors/EditorFactory.h"

#include "editors/TBTreeNode.h"
#include "editors/TBlobEditor.h"
#include "editors/TGenEditor.h"
#include "editors/TIndexRoot.h"
#include "editors/TTIEditor.h"
#include "editors/U_fm_HexEditor.h"
#include "editors/uAbstractEditor.h"
#include "editors/uHeaderEditor.h"
#include "editors/uHexEditor.h"
#include "editors/uPIPEditor.h"
#include "editors/uPPEditor.h"
#include "editors/TDataEditor.h"
#include "shell/uManager.h"

#include <QLabel>

#include <array>

namespace morvane::editors {

namespace {

template <typename TEditor> TAbstractEditor* Make(ui::TManager& manager, TPageFile* page) {
    return new TEditor(manager, page);
}

// Undefined pages and write-ahead log pages have no editor of their own: they open as raw pages.
constexpr std::array<TEditorClass, 11> kEditorClasses = {
    &Make<THexEditor>,       // 0 undefined
    &Make<THeaderEditor>,    // 1 header
    &Make<TPIPEditor>,       // 2 page inventory
    &Make<TTIPEditor>,       // 3 transaction inventory
    &Make<TPPEditor>,        // 4 pointer
    &Make<TDataPageEditor>,  // 5 data
    &Make<TIndexRootEditor>, // 6 index root
    &Make<TBTreeNodeEditor>, // 7 B-tree
    &Make<TBlobEdit>,        // 8 blob
    &Make<TGeneratorEditor>, // 9 generators
    &Make<THexEditor>,       // 10 write-ahead log
};

} // namespace

TEditorClass EditorClassFor(TPageTypeCode code) {
    return kEditorClasses[code];
}

TAbstractEditor* CreateEditor(ui::TManager& manager, TPageFile* page) {
    // Of a version whose layouts are unknown only the header page's first words can be read; of
    // an encrypted page, only its common header.
    const TAnalyser* analyser = manager.Analyser();
    const std::vector<uint8_t>& bytes = page->Data().Bytes();
    const bool encrypted = analyser && analyser->Version().PageEncrypted(bytes[0], bytes[1]);
    TAbstractEditor* editor =
        (analyser && !analyser->Version().LayoutsKnown() && page->PageTypeCode() != ptHeader) || encrypted
            ? Make<THexEditor>(manager, page)
            : EditorClassFor(analyser ? analyser->Version().PageKind(bytes[0]) : page->PageTypeCode())(manager, page);
    // Where the page was read from, when the database is more than one plain file.
    const std::string where = analyser ? analyser->Store().LocationNote(page->PageNumber()) : std::string();
    if (editor && !where.empty()) {
        if (auto* common = dynamic_cast<TCommonEditorForm*>(editor->Form())) {
            common->TitleBand()->setText(common->TitleBand()->text() + "  \u00B7  " +
                                         QString::fromStdString(analyser->Store().SourceName(
                                                 analyser->Store().SourceOf(page->PageNumber())))
                                             .replace("delta", "from the difference file"));
            common->TitleBand()->setToolTip(QString::fromStdString(where));
        } else if (auto* raw = dynamic_cast<TfmhexEditor*>(editor->Form())) {
            raw->AddNote(QString::fromStdString(where));
        }
    }
    return editor;
}

} // namespace morvane::editors
