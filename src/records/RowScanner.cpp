#include "records/RowScanner.h"

#include "core/ByteReader.h"
#include "records/uRLE.h"

#include <algorithm>
#include <map>
#include <set>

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
    const TMemTable& table = pages.Analyser().PageTable();
    std::vector<int64_t> tips;
    std::map<int64_t, int64_t> next;
    std::set<int64_t> named;
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        if (table.EntryType(p) != ptTransactionInventory) continue;
        tips.push_back(static_cast<int64_t>(p));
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
    const TMemTable& table = FPages.Analyser().PageTable();
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        const TRecordEntry& e = table.Entry(p);
        if (e.Type != ptData || e.Relation != FRelation) continue;
        const auto page = static_cast<int64_t>(p);
        const uint16_t slots = TByteReader(FPages.Page(page)).GetOr<uint16_t>(22, 0);
        if (24 + 4 * int64_t(slots) > FPages.PageSize())
            report.AddProblem("page " + std::to_string(page) + ": its slot array runs past the page; " +
                              "the slots that fit are read");
        FindSharedSlots(FPages.Page(page), slots);
        for (int line = 0; line < slots; ++line)
            Row(page, line, emit, report);
        if (FCarving) CarvePage(page, emit, report);
    }
}

void TRowScanner::CarvePage(int64_t page, const std::function<void(const TRowVersion&)>& emit,
                            TScanReport& report) {
    const std::vector<uint8_t>& bytes = FPages.Page(page);
    const TByteReader r(bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t fit = (size - 24) / 4;
    const int64_t lines = std::min<int64_t>(r.U16(22), fit);
    const int64_t slotsEnd = 24 + 4 * lines;
    bool damaged = r.U16(22) > fit;
    std::vector<std::pair<int64_t, int64_t>> held; // bytes the slots' good records hold
    for (int64_t line = 0; line < lines; ++line) {
        const uint16_t offset = r.U16(24 + 4 * line), length = r.U16(26 + 4 * line);
        if (offset == 0 || length == 0) continue;
        TRecordHead head;
        if (offset < slotsEnd || offset + int64_t(length) > size ||
            !ReadRecordHead(bytes, offset, length, FPages.Version(), head)) {
            damaged = true;
            continue;
        }
        held.emplace_back(offset, offset + int64_t(length));
    }
    std::sort(held.begin(), held.end());
    for (size_t i = 1; i < held.size(); ++i)
        damaged |= held[i].first < held[i - 1].second;
    if (!damaged) return;
    const bool longRuns = FPages.Version().HasLongRuns();
    const auto inHeld = [&](int64_t from, int64_t to) {
        for (const auto& [b, e] : held)
            if (from < e && b < to) return true;
        return false;
    };
    // A slot count past the page is no guide to where the records start.
    for (int64_t at = r.U16(22) > fit ? 24 : slotsEnd; at + 13 <= size; ++at) {
        if (inHeld(at, at + 1)) continue;
        TRecordHead head;
        if (!ReadRecordHead(bytes, static_cast<uint16_t>(at), static_cast<uint16_t>(size - at),
                            FPages.Version(), head))
            continue;
        // Whole current records only: pieces, older versions and blobs hang off rows found otherwise.
        if (head.Flags & (rfBlob | rfFragment | rfOldVersion | rfIncomplete | rfDeleted) ||
            (head.Flags & 0xF000))
            continue;
        if (head.BackPage != 0 && !FPages.Exists(head.BackPage)) continue;
        const auto format = FCarving->RecordLengths.find(head.Format);
        if (format == FCarving->RecordLengths.end()) continue;
        const int64_t data = at + head.Size;
        const size_t used =
            FPages.Version().StoredUnpacked(head.Flags)
                ? (data + int64_t(format->second) <= size ? format->second : 0)
                : PackedLengthOf(bytes.data() + data, size_t(size - data), format->second, longRuns);
        if (used == 0 || inHeld(at, data + int64_t(used))) continue;
        const auto length = static_cast<uint16_t>(data + int64_t(used) - at);
        held.emplace_back(at, data + int64_t(used));
        ++report.Stored;
        ++report.Records;
        ++report.Carved;
        if (!FReader.ReadAt(page, static_cast<uint16_t>(at), length, FNewer)) continue;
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
        &FNewer, carvedAt};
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
                        current};
    }
    report.AddProblem(Where(page, line, carvedAt) + ": its chain of older versions loops");
}

} // namespace morvane
