#include "records/RowScanner.h"

#include "core/ByteReader.h"
#include "records/Structure.h"
#include "records/uRLE.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace morvane {

namespace {
constexpr int kMaxVersions = 100000; // a chain longer than this loops
std::string Where(int64_t page, int line, int carvedAt = -1) {
    return "page " + std::to_string(page) +
           (carvedAt >= 0 ? ", found at " + std::to_string(carvedAt) : ", slot " + std::to_string(line));
}
} // namespace

const char* TransactionStateName(int state) {
    static const char* const kNames[] = {"active", "limbo", "dead", "committed"};
    return state >= 0 && state < 4 ? kNames[state] : "unknown";
}

const char* RowKindName(TRowKind kind) {
    switch (kind) {
    case TRowKind::Current:
        return "current";
    case TRowKind::OldVersion:
        return "old version";
    case TRowKind::Deleted:
        return "deleted";
    default:
        return "fragment";
    }
}

TTransactionStates::TTransactionStates(TPageSource& pages) {
    std::vector<int64_t> tips;
    std::map<int64_t, int64_t> next;
    std::set<int64_t> named;
    for (const int64_t p : PagesOfType(pages.Analyser(), ptTransactionInventory)) {
        if (!pages.Exists(p) || pages.Page(p)[0] != ptTransactionInventory) continue;
        tips.push_back(p);
        const int64_t n = TByteReader(pages.Page(static_cast<int64_t>(p))).GetOr<uint32_t>(16, 0);
        next[static_cast<int64_t>(p)] = n;
        if (n) named.insert(n);
    }
    if (tips.empty()) {
        FProblem = "the database has no transaction inventory page: every version counts as committed";
        return;
    }
    // The chain starts at the one page no other names, and names each page once.
    std::vector<int64_t> chain;
    for (int64_t p : tips)
        if (!named.count(p)) chain.push_back(p);
    if (chain.size() == 1) {
        while (chain.size() < tips.size()) {
            const int64_t n = next[chain.back()];
            if (!next.count(n) || std::find(chain.begin(), chain.end(), n) != chain.end()) break;
            chain.push_back(n);
        }
    }
    if (chain.size() != tips.size()) {
        FProblem = "the transaction inventory pages do not form one chain: they are taken in file order";
        chain = tips;
    }
    for (int64_t p : chain) {
        const std::vector<uint8_t>& page = pages.Page(p);
        FStates.insert(FStates.end(), page.begin() + 20, page.end());
    }
}

int TTransactionStates::State(uint64_t transaction) const {
    // Transaction 0 is the engine's own, which writes the system relations at creation and is
    // committed whatever its bits say.
    if (transaction == 0 || transaction / 4 >= FStates.size()) return tsCommitted;
    return (FStates[transaction / 4] >> (2 * (transaction % 4))) & 3;
}

TRowScanner::TRowScanner(TPageSource& pages, const TTransactionStates& states, int32_t relation,
                         bool allVersions)
    : FPages(pages), FStates(states), FRelation(relation), FAll(allVersions), FReader(pages) {}

void TRowScanner::Run(const std::function<void(const TRowVersion&)>& emit, TScanReport& report) {
    bool fallback = false;
    std::vector<int64_t> pages =
        FGivenPages ? *FGivenPages : RelationDataPages(FPages.Analyser(), FRelation, &fallback);
    // A rescue reads what the structure no longer reaches too (a pointer page lost, a page
    // dropped from its vector), after the rest: its rows are never vouched for.
    const size_t reachedCount = pages.size();
    if (FCarving && !FGivenPages && !fallback) {
        const std::unordered_set<int64_t>& reached = VerifyReached(FPages.Analyser()).DataPages;
        const TMemTable& table = FPages.Analyser().PageTable();
        for (size_t p = 0; p < table.EntryCount(); ++p) {
            const TRecordEntry& e = table.Entry(p);
            if (e.Type == ptData && e.Relation == FRelation && !reached.count(static_cast<int64_t>(p)))
                pages.push_back(static_cast<int64_t>(p));
        }
    }
    if (fallback)
        report.Fallback = "the database's structure cannot be followed (" + ReachedPages(FPages.Analyser()).Problem +
                          "): the relation's rows are read from every data page naming it, reached or not";
    if (!FGivenPages && !fallback)
        if (const TRelationPages* listed = ReachedRelation(FPages.Analyser(), FRelation))
            for (const std::string& why : listed->Skipped)
                report.AddProblem(why + ": its rows are not read");
    // Pages to search for lost records, with their readable slots: searched once every slot of
    // the relation has been read, so that a row read through its slot always comes before a
    // record carved from elsewhere (an older copy of it left in a page's free space, say) that a
    // reader may then know for what it is.
    struct TToCarve {
        size_t Index; // in pages
        int Slots;
        std::vector<std::pair<int64_t, int64_t>> Held;
    };
    std::vector<TToCarve> toCarve;
    std::vector<std::pair<int64_t, int64_t>> held;
    // Pages given are read while the structure is being made (RDB$PAGES itself): their records
    // are not numbered.
    FRecordsPerPage = FGivenPages ? 0 : RelationRecordsPerPage(FPages.Analyser(), FRelation);
    for (size_t k = 0; k < pages.size(); ++k) {
        const int64_t page = pages[k];
        FUnreached = k >= reachedCount;
        const std::vector<uint8_t>& bytes = FPages.Page(page);
        if (FPages.Analyser().Store().Unreadable(page)) {
            report.AddProblem("page " + std::to_string(page) +
                              " could not be read from the disk: the rows it holds are not read");
            continue;
        }
        FFirstRecord = int64_t(TByteReader(bytes).GetOr<uint32_t>(16, 0)) * FRecordsPerPage;
        if (FPages.Version().PageEncrypted(bytes[0], bytes[1])) {
            ++report.EncryptedPages;
            continue;
        }
        int slots = ReadableSlots(bytes);
        if (slots < TByteReader(bytes).GetOr<uint16_t>(22, 0)) {
            // Without a count to go by, the first record a search finds ends the array as well:
            // slots read from inside records would hand on their bytes as rows.
            if (FCarving)
                for (int64_t at = 24; at + 13 <= int64_t(bytes.size()) && at < 24 + 4 * int64_t(slots); ++at)
                    if (CarvableLength(bytes, at) > 0) {
                        slots = static_cast<int>((at - 24) / 4);
                        break;
                    }
            report.AddProblem("page " + std::to_string(page) + ": its slot array runs past the page; " +
                              "the " + std::to_string(slots) + " slots before the first record are read");
        }
        FindSharedSlots(bytes, slots);
        // Looked at before the rows are read: reading them reads other pages, and `bytes` with them.
        if (FCarving && SlotsDamaged(bytes, slots, held)) toCarve.push_back({k, slots, held});
        for (int line = 0; line < slots; ++line)
            Row(page, line, emit, report);
    }
    for (TToCarve& page : toCarve) {
        FUnreached = page.Index >= reachedCount;
        CarvePage(pages[page.Index], page.Slots, std::move(page.Held), emit, report);
    }
}

// The length of a whole current record whose header starts at `at`, or 0 when none does: its
// flags, format and back page must be ones the engine writes and its packed data must end exactly
// where the format's length is reached.
int64_t TRowScanner::CarvableLength(const std::vector<uint8_t>& bytes, int64_t at) const {
    const auto size = static_cast<int64_t>(bytes.size());
    TRecordHead head;
    if (at + 13 > size || !ReadRecordHead(bytes, static_cast<uint16_t>(at), static_cast<uint16_t>(size - at),
                                          FPages.Version(), head))
        return 0;
    // Whole current records only: pieces, older versions and blobs hang off rows found otherwise.
    if (head.Flags & (rfBlob | rfFragment | rfOldVersion | rfIncomplete | rfDeleted) ||
        (head.Flags & FPages.Version().FlagsNoRecordHas()))
        return 0;
    if (head.BackPage != 0 && !FPages.Exists(head.BackPage)) return 0;
    const auto format = FCarving->RecordLengths.find(head.Format);
    if (format == FCarving->RecordLengths.end()) return 0;
    const int64_t data = at + head.Size;
    if (data > size) return 0;
    const size_t used = FPages.Version().StoredUnpacked(head.Flags)
                            ? (data + int64_t(format->second) <= size ? format->second : 0)
                            : PackedLengthOf(bytes.data() + data, size_t(size - data), format->second,
                                             FPages.Version().HasLongRuns());
    return used == 0 ? 0 : data + int64_t(used) - at;
}

// Whether the slot array of a page is damaged (its count runs past the page, a slot names bytes
// outside the page or inside the array, or two slots' records overlap), with the bytes the
// slots' readable records hold, sorted.
bool TRowScanner::SlotsDamaged(const std::vector<uint8_t>& bytes, int lines,
                               std::vector<std::pair<int64_t, int64_t>>& held) const {
    const TByteReader r(bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t slotsEnd = 24 + 4 * int64_t(lines);
    bool damaged = lines < r.U16(22);
    held.clear();
    for (int64_t line = 0; line < lines; ++line) {
        const uint16_t offset = r.U16(24 + 4 * line), length = r.U16(26 + 4 * line);
        if (offset == 0 || length == 0) continue;
        TRecordHead head;
        if (offset + int64_t(length) > size ||
            !ReadRecordHead(bytes, offset, length, FPages.Version(), head)) {
            damaged = true;
            continue;
        }
        // Read as a row all the same, so its bytes are not carved a second time.
        damaged |= offset < slotsEnd;
        held.emplace_back(offset, offset + int64_t(length));
    }
    std::sort(held.begin(), held.end());
    for (size_t i = 1; i < held.size(); ++i)
        damaged |= held[i].first < held[i - 1].second;
    return damaged;
}

void TRowScanner::CarvePage(int64_t page, int lines, std::vector<std::pair<int64_t, int64_t>> held,
                            const std::function<void(const TRowVersion&)>& emit, TScanReport& report) {
    const std::vector<uint8_t>& bytes = FPages.Page(page);
    const int64_t size = static_cast<int64_t>(bytes.size());
    const bool countDamaged = lines < TByteReader(bytes).U16(22);
    const int64_t slotsEnd = 24 + 4 * int64_t(lines);
    const auto inHeld = [&](int64_t from, int64_t to) {
        for (const auto& [b, e] : held)
            if (from < e && b < to) return true;
        return false;
    };
    // A damaged slot count is no guide to where the records start.
    for (int64_t at = countDamaged ? 24 : slotsEnd; at + 13 <= size; ++at) {
        if (inHeld(at, at + 1)) continue;
        const int64_t length = CarvableLength(bytes, at);
        if (length == 0 || inHeld(at, at + length)) continue;
        held.emplace_back(at, at + length);
        ++report.Stored;
        ++report.Records;
        ++report.Carved;
        if (!FReader.ReadAt(page, static_cast<uint16_t>(at), static_cast<uint16_t>(length), FNewer)) continue;
        const int carvedAt = static_cast<int>(at);
        at += length - 1;
        Versions(page, -1, carvedAt, emit, report);
    }
}

// Two slots naming the same bytes are one record: a damaged slot array would otherwise hand it on
// once per slot, thousands of times a page. Each slot is given the first slot with its bytes.
void TRowScanner::FindSharedSlots(const std::vector<uint8_t>& page, int slots) {
    FSlotKeys.clear();
    for (int line = 0; line < slots; ++line) {
        uint16_t offset = 0, length = 0;
        if (ReadSlot(page, line, offset, length))
            FSlotKeys.push_back(uint64_t(offset) << 48 | uint64_t(length) << 32 | uint32_t(line));
    }
    std::sort(FSlotKeys.begin(), FSlotKeys.end());
    FFirstSlot.resize(size_t(std::max(slots, 0)));
    for (int line = 0; line < slots; ++line)
        FFirstSlot[size_t(line)] = line;
    for (size_t i = 1; i < FSlotKeys.size(); ++i)
        if (FSlotKeys[i] >> 32 == FSlotKeys[i - 1] >> 32)
            FFirstSlot[FSlotKeys[i] & 0xFFFFFFFF] = FFirstSlot[FSlotKeys[i - 1] & 0xFFFFFFFF];
}

void TRowScanner::Row(int64_t page, int line, const std::function<void(const TRowVersion&)>& emit,
                      TScanReport& report) {
    const std::vector<uint8_t>& bytes = FPages.Page(page);
    uint16_t offset = 0, length = 0;
    TRecordHead head;
    if (!ReadSlot(bytes, line, offset, length)) return;
    if (FFirstSlot[size_t(line)] != line) {
        report.AddProblem(Where(page, line) + ": names the same bytes as slot " +
                          std::to_string(FFirstSlot[size_t(line)]) + "; read once");
        return;
    }
    if (!ReadRecordHead(bytes, offset, length, FPages.Version(), head)) {
        report.AddProblem(Where(page, line) +
                          ": the record lies outside the page or is shorter than its header");
        return;
    }
    ++report.Stored;
    if (head.Flags & rfBlob) {
        ++report.Blobs;
        return;
    }
    // Pieces and older versions are reached from the record they belong to.
    if (head.Flags & (rfFragment | rfOldVersion)) return;
    ++report.Records;
    if (!FReader.Read(page, line, FNewer)) {
        report.AddProblem(Where(page, line) + ": " + FNewer.Problem);
        return;
    }
    Versions(page, line, -1, emit, report);
}

void TRowScanner::Versions(int64_t page, int line, int carvedAt,
                           const std::function<void(const TRowVersion&)>& emit, TScanReport& report) {
    if (!FNewer.Complete()) report.AddProblem(Where(page, line, carvedAt) + ": " + FNewer.Problem);
    TRowVersion v{
        page,    line,    FNewer.Head.Transaction, FStates.State(FNewer.Head.Transaction), TRowKind::Current,
        &FNewer, carvedAt, FUnreached, line >= 0 && FRecordsPerPage > 0 ? FFirstRecord + line : -1};
    TStoredRecord* current = &FNewer;
    TStoredRecord* older = &FOlder;
    for (int step = 0; step < kMaxVersions; ++step) {
        const bool deleted = current->Head.Flags & rfDeleted;
        if (FAll) {
            v.Kind = deleted                ? TRowKind::Deleted
                     : !current->Complete() ? TRowKind::Fragment
                     : step == 0            ? TRowKind::Current
                                            : TRowKind::OldVersion;
            emit(v);
            ++report.Rows;
        } else if (v.State == tsCommitted) {
            if (deleted) {
                ++report.Deleted;
            } else {
                v.Kind = current->Complete() ? TRowKind::Current : TRowKind::Fragment;
                emit(v);
                ++report.Rows;
            }
            return;
        }
        const int64_t backPage = current->Head.BackPage;
        const int backLine = current->Head.BackLine;
        if (!FReader.ReadOlder(*current, *older)) {
            if (!older->Problem.empty() && backPage)
                report.AddProblem(Where(page, line, carvedAt) + ": its older version at " +
                                  Where(backPage, backLine) + ": " + older->Problem);
            if (!FAll) ++report.Uncommitted;
            return;
        }
        std::swap(current, older);
        v = TRowVersion{backPage,
                        backLine,
                        current->Head.Transaction,
                        FStates.State(current->Head.Transaction),
                        TRowKind::OldVersion,
                        current,
                        -1,
                        FUnreached};
    }
    report.AddProblem(Where(page, line, carvedAt) + ": its chain of older versions loops");
}

} // namespace morvane
