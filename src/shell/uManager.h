#pragma once
// The database manager: one open database file, its page table and generator names, and
// the page editors open on it.

#include "records/RelationBlobSearch.h"
#include "core/uBaseTools.h"
#include "core/uRelationID.h"
#include "pages/DataPage.h"
#include "repair/Journal.h"
#include "shell/MainServices.h"

#include <functional>
#include <memory>

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvane::editors {
class TAbstractEditor;
}

namespace morvane::ui {

// A data page of a relation by its sequence; page 0 marks a sequence with no page.
struct TDataPageRef {
    int32_t Sequence;
    int32_t Page;
    bool operator==(const TDataPageRef&) const = default;
};

class TManager {
  public:
    explicit TManager(TMainServices& main);
    ~TManager();
    TManager(const TManager&) = delete;
    TManager& operator=(const TManager&) = delete;

    // Opens the database; a file of it that is missing is asked for and the database opened again.
    void OpenDatabase(const std::string& fileName);
    void CloseDatabase();
    bool IsOpen() const { return FFile.IsOpen(); }
    void SaveAll();
    // The editor of the page, shown; nullptr when no database is open or its window failed.
    // A page number outside the file is refused with an error.
    editors::TAbstractEditor* OpenPageEditor(int32_t pageNumber);
    // Raises an error naming the file's pages unless the number is one of them.
    void CheckPageNumber(int64_t pageNumber) const;

    size_t VisibleCount() const;
    std::string GetCellText(int column, size_t row) const;
    void ToggleTypeFilter(int code);
    void SetSortColumn(int column);
    TAnalyser* Analyser() const { return FFile.Analyser(); }
    TBaseFile& File() { return FFile; }
    TRelationID20* GeneratorNames() const { return FGenerators.get(); }
    // The relations' names as RDB$RELATIONS gives them, read once an opening first asks; none
    // where that relation cannot be read.
    const std::map<int32_t, std::string>& RelationNames();
    // "128 ITEMS", or the id alone when the name is not known; empty for -1.
    QString RelationText(int32_t relation);

    void SetCurrentPage(int64_t page) { FCurrentPage = page; }
    int64_t GetCurrentPage() const { return FCurrentPage; }
    void SetModified(bool modified);
    bool Modified() const { return FModified; }
    // Whether anything is not written yet: a page the manager holds, or an editor's changes.
    bool HasUnsavedChanges() const;
    void RefreshPageList();
    bool Collecting() const { return FCollecting; }
    void ShowProgress(int minimum, int maximum, int position);

    // The stored records of a relation's data pages, in page and slot order.
    std::vector<IBRec> CollectRecords(int32_t relation);
    // The relation's data pages by sequence. Mode 1 adds the missing sequences with page 0;
    // mode 2 renumbers the pages 0, 1, 2, ... in the order of their sequences.
    std::vector<TDataPageRef> CollectDataPages(int32_t relation, int mode);
    void SetDataPageSequence(int32_t sequence, int32_t page);
    // Starts looking, on a thread of its own, for the blob pages the relation's records name:
    // those of its blobs of level 1, and the pointer pages of its blobs of level 2 with the pages
    // they list. Only pages the page table holds as blob pages are given; pages that cannot be
    // read are passed over. A search still running is stopped first.
    void StartRelationBlobSearch(int32_t relation);
    // Stops the search, if one runs; what it found is dropped.
    void StopRelationBlobSearch() { FBlobSearch.reset(); }
    // A search started whose pages have not been taken yet.
    bool RelationBlobSearchPending() const { return FBlobSearch != nullptr; }
    // The relation searched and the pages found, once the search has ended; it is then let go.
    std::optional<std::pair<int32_t, std::vector<int32_t>>> TakeRelationBlobPages();

    TMainServices& Main() { return FMain; }
    const std::vector<editors::TAbstractEditor*>& Editors() const { return FEditors; }
    // Called by an editor as it is destroyed.
    void UnregisterEditor(editors::TAbstractEditor* editor);

  private:
    bool FWriteAllowed = false; // the user said to write although another process has the file
    // Asks where a file of the database that was not found is kept; the path chosen, or nothing
    // when every missing file was asked for already or the user declined.
    std::optional<std::string> LocateMissingFile(const TAnalyser& analyser, std::set<std::string>& asked);

    // Visits the relation's data pages in page order. Every page of the relation is looked at
    // and those that are not data pages are passed over: the index root page need not come
    // first, and taking the first page for it would lose a data page's records.
    void VisitDataPages(int32_t relation, const std::function<void(int32_t page, TDataPageContent&)>& visit);

    bool FCollecting = false;
    TMainServices& FMain;
    // Before the file: the file's last writes, as it closes, still go through it.
    repair::TJournalBeside FJournal;
    TBaseFile FFile;
    std::unique_ptr<TRelationID20> FGenerators;
    std::unique_ptr<TRelationBlobSearch> FBlobSearch; // reads the open file's store: stopped before it closes
    std::optional<std::map<int32_t, std::string>> FRelationNames;
    std::vector<editors::TAbstractEditor*> FEditors;
    int64_t FCurrentPage = 0;
    bool FModified = false;
};

} // namespace morvane::ui
