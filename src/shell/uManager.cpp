#include "shell/uManager.h"

#include "pages/BlobPage.h"
#include "pages/ListedBlobPages.h"

#include "editors/EditorFactory.h"
#include "editors/uAbstractEditor.h"
#include "editors/TDataEditor.h"
#include "shell/Dialogs.h"

#include "platform/Errors.h"
#include "records/Extractor.h"

#include <QProgressBar>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace morvane::ui {

TManager::TManager(TMainServices& main)
    : FMain(main), FJournal([this] { return repair::JournalWanted(FMain.Settings()); }) {
    FFile.Journal = &FJournal;
    FFile.AskSaveOnDestroy = [this] {
        return Ask(FMain.Window(), QString::fromUtf8("Файл был изменен! Сохранить?"), TButtons::YesNo,
                   TMessageKind::Warning) == TAnswer::Yes;
    };
}

TManager::~TManager() {
    StopRelationBlobSearch();
    // Editors still registered (none after CloseDatabase) lose their manager with it.
    const auto editors = FEditors;
    for (editors::TAbstractEditor* e : editors)
        delete e;
    FGenerators.reset();
}

void TManager::OpenDatabase(const std::string& fileName) {
    StopRelationBlobSearch();
    FFile.OpenOptions = {};
    // The pages are classified on a thread of their own: the window shows the list as it fills.
    FFile.Lazy = true;
    // A database another process has open (a running server) is written only when the user says
    // so, once for the opening.
    FWriteAllowed = false;
    FFile.BeforeWrite = [this](int64_t page) {
        if (FWriteAllowed || !FFile.Analyser()) return;
        const std::string inUse = FFile.Analyser()->InUseText();
        if (!inUse.empty() &&
            Dialogs().Message(FMain.Window(),
                              QString::fromStdString(inUse) +
                                  QString("\r\nA write now may be lost or damage what that process holds. "
                                          "Write page %1 all the same?")
                                      .arg(page),
                              TMessageKind::Warning, TButtons::YesNo) != TAnswer::Yes)
            throw EError("Nothing was written: the database is open in another process.");
        FWriteAllowed = true;
    };
    TAnalyser* analyser = nullptr;
    // A file of the database that is not where its header says is asked for, once each, and the
    // database opened again with it: its pages are lost to every reader until it is found.
    for (std::set<std::string> asked;;) {
        analyser = FFile.Open(
            fileName, [this](int lo, int hi, int pos) { ShowProgress(lo, hi, pos); }, FMain.PageSizeQuery());
        if (!analyser) return;
        const std::optional<std::string> where = LocateMissingFile(*analyser, asked);
        if (!where) break;
        FFile.Close(false);
    }
    analyser->StartBackgroundScan();
    // A small file is classified in the time the window takes to show it: wait that long, so it
    // opens whole as before; a large one goes on in the background.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    const TProgressCallback progress = [this](int lo, int hi, int pos) { ShowProgress(lo, hi, pos); };
    while (!analyser->PumpBackgroundScan(progress) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    analyser->PartialTable()->RebuildView();
    FMain.ProgressBar()->setValue(0);
    FMain.InvalidateStatusBar();
    FMain.ProcessMessages();
    FGenerators = std::make_unique<TRelationID20>(FFile);
}

std::optional<std::string> TManager::LocateMissingFile(const TAnalyser& analyser, std::set<std::string>& asked) {
    const TPageStore& store = analyser.Store();
    for (const TDatabasePiece& piece : store.Pieces()) {
        if (piece.Sequence == 0 || !piece.Path.empty() || !asked.insert("file:" + piece.StoredName).second) continue;
        const QString question = QString("File %1 of the database, %2, which holds its pages from %3 on, was not "
                                         "found. Locate it?")
                                     .arg(piece.Sequence + 1)
                                     .arg(QString::fromStdString(piece.StoredName))
                                     .arg(piece.FirstPage);
        if (Dialogs().Message(FMain.Window(), question, TMessageKind::Confirmation, TButtons::YesNo) != TAnswer::Yes)
            return std::nullopt;
        const std::optional<QString> chosen = Dialogs().OpenFileName(FMain.Window(), "All files (*)", "");
        if (!chosen) return std::nullopt;
        FFile.OpenOptions.Pieces[piece.Sequence] = chosen->toStdString();
        return chosen->toStdString();
    }
    const TDeltaInfo& delta = store.Delta();
    if (delta.State != TBackupState::Normal && !delta.Present && asked.insert("delta").second) {
        const QString question = QString("The database is locked for backup, and its difference file %1 was not "
                                         "found. Locate it?")
                                     .arg(QString::fromStdString(delta.Path));
        if (Dialogs().Message(FMain.Window(), question, TMessageKind::Confirmation, TButtons::YesNo) != TAnswer::Yes)
            return std::nullopt;
        const std::optional<QString> chosen = Dialogs().OpenFileName(FMain.Window(), "All files (*)", "");
        if (!chosen) return std::nullopt;
        FFile.OpenOptions.Delta = chosen->toStdString();
        return chosen->toStdString();
    }
    return std::nullopt;
}

void TManager::CloseDatabase() {
    StopRelationBlobSearch();
    FMain.CloseEditorWindows();
    // Every editor owns its page buffer: one still here (it has no window to close) frees its
    // buffer itself, before the file frees the buffers that are left.
    const auto editors = FEditors;
    for (editors::TAbstractEditor* e : editors)
        delete e;
    FFile.Close(true);
    FRelationNames.reset();
}

bool TManager::HasUnsavedChanges() const {
    return FModified || std::any_of(FEditors.begin(), FEditors.end(),
                                    [](const editors::TAbstractEditor* e) { return e->HasUnsavedChanges(); });
}

void TManager::SaveAll() {
    const auto editors = FEditors;
    for (editors::TAbstractEditor* e : editors)
        e->SavePage();
    FFile.WriteAll();
    FModified = false;
    RefreshPageList();
}

void TManager::CheckPageNumber(int64_t pageNumber) const {
    const TAnalyser* analyser = Analyser();
    // While the pages are being classified the file's own count holds (the table grows past it
    // only by a copy, which waits for the scan).
    const auto count = !analyser                   ? 0
                       : analyser->PageTableBuilt() ? static_cast<int64_t>(analyser->PageTable().EntryCount())
                                                    : static_cast<int64_t>(analyser->PageCount());
    if (pageNumber < 0 || pageNumber >= count)
        throw EError(Format("Page %lld is not in the file: its pages are 0 to %lld.",
                            static_cast<long long>(pageNumber), static_cast<long long>(count - 1)));
}

editors::TAbstractEditor* TManager::OpenPageEditor(int32_t pageNumber) {
    if (!IsOpen()) return nullptr;
    // A page past the end would open as zeros, and saving it would grow the file to reach it;
    // only the copy-page tool grows the file.
    CheckPageNumber(pageNumber);
    TPageFile* buffer = FFile.GetPageBuffer(pageNumber);
    for (editors::TAbstractEditor* e : FEditors) {
        if (e->GetPage() == buffer) {
            e->ShowEditor();
            return e;
        }
    }
    editors::TAbstractEditor* editor = editors::CreateEditor(*this, buffer);
    if (!editor->Form() && !FCollecting) {
        // It could not build its window ("Error to open page!" was shown): with nothing to show
        // and no window to close it, it would only hold its buffer. It gives the buffer back now.
        delete editor;
        return nullptr;
    }
    FEditors.push_back(editor);
    editor->ShowEditor();
    return editor;
}

namespace {
// Sets a flag for the length of a scope, and clears it however the scope is left.
class TFlagGuard {
  public:
    explicit TFlagGuard(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

  private:
    bool& FFlag;
    bool FOld;
};
} // namespace

void TManager::VisitDataPages(int32_t relation,
                              const std::function<void(int32_t page, TDataPageContent&)>& visit) {
    TAnalyser* analyser = Analyser();
    if (!analyser) return;
    const TMemTable& table = analyser->PageTable();
    const int32_t count = table.CountRelationPages(relation);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t page = table.RelationPageAt(relation, i);
        // A page that is not a data page has no records and no sequence.
        if (table.EntryType(static_cast<size_t>(page)) != ptData) continue;
        if (TPageFile* open = FFile.FindBuffer(page)) {
            // The user has this page open: read its buffer, leave the editor and window alone.
            TMemoryStream copy(open->Data().Bytes());
            TDataPageContent content = LoadDataPage(copy, analyser->Version());
            if (open->PageTypeCode() == ptData) visit(page, content);
            continue;
        }
        std::unique_ptr<editors::TAbstractEditor> editor(OpenPageEditor(page));
        auto* dataEditor = dynamic_cast<editors::TDataPageEditor*>(editor.get());
        if (!dataEditor) continue;
        visit(page, dataEditor->Content());
    }
}

void TManager::StartRelationBlobSearch(int32_t relation) {
    FBlobSearch.reset();
    TAnalyser* analyser = Analyser();
    if (!analyser || relation < 0) return;
    const TMemTable& table = analyser->PageTable();
    const TOdsVersion& version = analyser->Version();
    // What the search needs of the page table is taken here, on the window's thread, so that the
    // table may change while the search runs.
    std::vector<int32_t> holders;
    std::vector<bool> isBlobPage(table.EntryCount());
    for (size_t p = 0; p < table.EntryCount(); ++p)
        isBlobPage[p] = table.EntryType(p) == ptBlob;
    auto hold = [&](int32_t page) {
        const TRecordEntry& entry = table.Entry(static_cast<size_t>(page));
        if (version.PageKind(entry.Type) == ptData && !version.PageEncrypted(entry.Type, entry.Flags))
            holders.push_back(page);
    };
    const int32_t count = table.CountRelationPages(relation);
    for (int32_t i = 0; i < count; ++i)
        hold(table.RelationPageAt(relation, i));
    // InterBase from 15 keeps blob records on pages of their own, laid out as data pages.
    if (version.HasBlobRecordPages())
        for (size_t p = 0; p < table.EntryCount(); ++p)
            if (table.Entry(p).Relation == relation && table.EntryType(p) == TOdsVersion::kBlobRecordsType)
                hold(static_cast<int32_t>(p));
    if (holders.empty()) return;
    FBlobSearch = std::make_unique<TRelationBlobSearch>(analyser->Store(), analyser->PageSize(), relation,
                                                        std::move(holders), std::move(isBlobPage));
}

std::optional<std::pair<int32_t, std::vector<int32_t>>> TManager::TakeRelationBlobPages() {
    if (!FBlobSearch || !FBlobSearch->Done()) return std::nullopt;
    std::pair<int32_t, std::vector<int32_t>> result{FBlobSearch->Relation(), FBlobSearch->Found()};
    FBlobSearch.reset();
    return result;
}

std::vector<IBRec> TManager::CollectRecords(int32_t relation) {
    std::vector<IBRec> records;
    TFlagGuard collecting(FCollecting);
    VisitDataPages(relation, [&](int32_t, TDataPageContent& content) {
        for (IBRec& rec : content.Records)
            records.push_back(std::move(rec));
        content.Records.clear();
    });
    return records;
}

std::vector<TDataPageRef> TManager::CollectDataPages(int32_t relation, int mode) {
    std::vector<TDataPageRef> pages;
    TAnalyser* analyser = Analyser();
    if (!analyser) return pages;
    TFlagGuard collecting(FCollecting);
    VisitDataPages(relation, [&](int32_t page, TDataPageContent& content) {
        pages.push_back({content.Header.dpg_sequence, page});
    });
    auto bySequence = [](const TDataPageRef& a, const TDataPageRef& b) { return a.Sequence < b.Sequence; };
    std::sort(pages.begin(), pages.end(), bySequence);
    if (mode == 1) {
        // A relation cannot have more data pages than the file has pages: all the gaps together
        // get no more filler than that. A gap that would pass it comes from damaged sequence
        // numbers and is left open, so that many damaged pages cannot make the list grow without bound.
        int64_t room = static_cast<int64_t>(analyser->PageCount());
        std::vector<TDataPageRef> filled;
        int64_t last = -1;
        for (const TDataPageRef& p : pages) {
            const int64_t gap = p.Sequence - last - 1;
            if (gap > 0 && gap <= room) {
                room -= gap;
                for (int64_t s = last + 1; s < p.Sequence; ++s)
                    filled.push_back({static_cast<int32_t>(s), 0});
            }
            filled.push_back(p);
            last = p.Sequence;
        }
        pages = std::move(filled);
    } else if (mode == 2) {
        TFlagGuard suspended(analyser->RebuildSuspended);
        for (size_t j = 0; j < pages.size(); ++j) {
            SetDataPageSequence(static_cast<int32_t>(j), pages[j].Page);
            pages[j].Sequence = static_cast<int32_t>(j);
        }
    }
    std::sort(pages.begin(), pages.end(), bySequence);
    return pages;
}

void TManager::SetDataPageSequence(int32_t sequence, int32_t page) {
    if (!IsOpen()) return;
    if (TPageFile* open = FFile.FindBuffer(page)) {
        // Open in the user's editor: write the sequence through the shared buffer, as a page
        // copy would; the window keeps showing the bytes it loaded.
        WriteDataPageSequence(open->Data(), sequence);
        open->WritePage();
        return;
    }
    TFlagGuard collecting(FCollecting);
    std::unique_ptr<editors::TAbstractEditor> editor(OpenPageEditor(page));
    auto* dataEditor = dynamic_cast<editors::TDataPageEditor*>(editor.get());
    if (!dataEditor) throw EError(Format("Page %d is not a data page; its sequence was not changed.", page));
    dataEditor->SetSequence(sequence);
    dataEditor->SavePage();
}

void TManager::UnregisterEditor(editors::TAbstractEditor* editor) {
    FEditors.erase(std::remove(FEditors.begin(), FEditors.end(), editor), FEditors.end());
    FMain.UnsavedStateChanged();
}

size_t TManager::VisibleCount() const {
    return Analyser() ? Analyser()->VisibleCount() : 0;
}

std::string TManager::GetCellText(int column, size_t row) const {
    return Analyser() ? Analyser()->GetCellText(column, row) : std::string();
}

void TManager::ToggleTypeFilter(int code) {
    if (Analyser()) Analyser()->ToggleTypeFilter(code);
}

void TManager::SetSortColumn(int column) {
    if (Analyser()) Analyser()->SetSortColumn(static_cast<uint8_t>(column));
}

const std::map<int32_t, std::string>& TManager::RelationNames() {
    if (!FRelationNames) {
        FRelationNames.emplace();
        try {
            if (Analyser()) *FRelationNames = TDatabaseRecords(*Analyser()).Schema().RelationNames();
        } catch (const std::exception&) {
            // Relations are then shown by their ids.
        }
    }
    return *FRelationNames;
}

QString TManager::RelationText(int32_t relation) {
    if (relation < 0) return {};
    const auto& names = RelationNames();
    const auto it = names.find(relation);
    return it == names.end() || it->second.empty()
               ? QString::number(relation)
               : QString("%1 %2").arg(relation).arg(QString::fromStdString(it->second));
}

void TManager::SetModified(bool modified) {
    FModified = modified;
    FMain.SetSaveAllEnabled(modified);
}

void TManager::RefreshPageList() {
    FMain.RefreshPageList();
}

// At most 51 repaints a scan: only even positions that differ from the last one applied.
void TManager::ShowProgress(int minimum, int maximum, int position) {
    TProgressMemory& last = FMain.ProgressMemory();
    QProgressBar* bar = FMain.ProgressBar();
    if (minimum != last.Minimum) {
        bar->setMinimum(minimum);
        last.Minimum = minimum;
    }
    if (maximum != last.Maximum) {
        bar->setMaximum(maximum);
        last.Maximum = maximum;
    }
    if (position == last.Position || position % 2 != 0) return;
    last.Position = position;
    bar->setValue(position);
    FMain.InvalidateStatusBar();
    FMain.ProcessMessages();
}

} // namespace morvane::ui
