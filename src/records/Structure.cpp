#include "records/Structure.h"

#include "core/ByteReader.h"
#include "records/RecordFormats.h"
#include "records/RowScanner.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

namespace morvane {

namespace {

std::string Str(int64_t v) {
    return std::to_string(v);
}

// A chain of pointer pages as the version describes it, and where the relation keeps its pages.
struct TChain {
    const TPointerChain& Kind;
    std::vector<int64_t> TRelationPages::*Pointers;
    std::vector<std::pair<int64_t, int64_t>> TRelationPages::*Listed;
};

// What lies where no page of the database is read.
std::string Beyond(const TAnalyser& analyser, int64_t page) {
    const TPageLocation at = analyser.Store().Locate(page);
    if (at.Kind == TPageLocation::MissingPiece)
        return "in file " + Str(at.Piece + 1) + " of the database, which is missing";
    return "past the database's end";
}

// The pages a pointer page of that sequence lists: (their sequence in the chain, page).
std::vector<std::pair<int64_t, int64_t>> ListedOn(const std::vector<uint8_t>& bytes, int64_t sequence,
                                                  int64_t perPointer) {
    const TByteReader r(bytes);
    const int64_t used = std::min<int64_t>(r.U16(24), perPointer);
    std::vector<std::pair<int64_t, int64_t>> found;
    for (int64_t i = 0; i < used && r.Has(32 + 4 * i, 4); ++i) {
        const int64_t page = r.U32(32 + 4 * i);
        if (page == 0) continue;
        found.emplace_back(sequence * perPointer + i, page);
    }
    return found;
}

// RDB$RELATIONS, which the walk reads for the relations' numbers of records a page.
constexpr int32_t kRelationsRelation = 6;

std::vector<TChain> Chains(const TOdsVersion& v) {
    std::vector<TChain> chains;
    for (const TPointerChain& kind : v.PointerChains()) {
        if (kind.PointerType == TOdsVersion::kBlobPointerType)
            chains.push_back({kind, &TRelationPages::BlobPointerPages, &TRelationPages::BlobPages});
        else if (kind.PointerType == TOdsVersion::kSecondaryPointerType)
            chains.push_back({kind, &TRelationPages::SecondaryPointerPages, &TRelationPages::SecondaryPages});
        else
            chains.push_back({kind, &TRelationPages::PointerPages, &TRelationPages::DataPages});
    }
    return chains;
}

// The pages a pointer page lists held to what they are: each must be a page of the chain's kind
// (a data page of the relation, say) within the database. What the page table says of each where
// every page is classified; else the start of each, not the whole page.
class TVerifier {
  public:
    explicit TVerifier(TAnalyser& analyser)
        : A(analyser), FCount(static_cast<int64_t>(analyser.PageCount())) {}

    void Verify(const std::vector<std::pair<int64_t, int64_t>>& found, int64_t sequence, int32_t relation,
                TRelationPages& pages, TReachedPages& out, const TChain& chain) {
        const TMemTable* table = A.PageTableBuilt() ? &A.PageTable() : nullptr;
        ReadHeads(found, table);
        for (const auto& [seq, page] : found) {
            std::string why;
            THead d;
            if (page >= FCount) {
                why = Beyond(A, page);
            } else if (table && static_cast<size_t>(page) < table->EntryCount()) {
                const TRecordEntry& e = table->Entry(static_cast<size_t>(page));
                d = {e.Type, e.Flags, static_cast<uint16_t>(e.Relation)};
            } else {
                d = FHeads.at(page);
            }
            if (page < FCount && A.Store().Unreadable(page)) {
                why = "a page the disk would not give";
            } else if (page < FCount) {
                if (d.Type != chain.Kind.ListedType || (d.Flags & chain.Kind.ListedFlag) != chain.Kind.ListedFlag)
                    why = std::string("no ") + chain.Kind.ListedName;
                // An encrypted page keeps its relation in the part the plugin encrypted.
                else if (!A.Version().PageEncrypted(d.Type, d.Flags) && d.Relation != relation)
                    why = std::string("a ") + chain.Kind.ListedName + " of relation " + Str(d.Relation);
            }
            if (why.empty()) {
                (pages.*chain.Listed).emplace_back(seq, page);
                if (chain.Listed != &TRelationPages::BlobPages) out.DataPages.insert(page);
            } else {
                pages.Skipped.push_back(std::string(chain.Kind.Name) + " " + Str(sequence) + " lists page " + Str(page) +
                                        " as " + chain.Kind.ListedName + " " + Str(seq) + ", but it is " + why);
                out.Skipped.push_back("relation " + Str(relation) + ": " + pages.Skipped.back());
            }
        }
    }

  private:
    struct THead {
        uint8_t Type = 0, Flags = 0;
        uint16_t Relation = 0;
    };
    // The first bytes of each listed page inside the file that the table does not say (a page
    // the database grew by since it was made): its type, flags and relation.
    void ReadHeads(const std::vector<std::pair<int64_t, int64_t>>& listed, const TMemTable* table) {
        FHeads.clear();
        uint8_t start[24];
        for (const auto& [seq, page] : listed) {
            if (page < 0 || page >= FCount || FHeads.count(page)) continue;
            if (table && static_cast<size_t>(page) < table->EntryCount()) continue;
            A.Store().ReadPageStart(page, sizeof start, start);
            const TByteReader d(start, sizeof start);
            FHeads[page] = {d.U8(0), d.U8(1), d.U16(20)};
        }
    }

    TAnalyser& A;
    int64_t FCount;
    std::unordered_map<int64_t, THead> FHeads; // of the pointer page being read
};

// Its listed pages verified, pointer page by pointer page, in the order they were listed.
void VerifyRelation(TAnalyser& analyser, int32_t relation, TRelationPages& pages, TReachedPages& out) {
    if (pages.Verified) return;
    pages.Verified = true;
    const std::vector<TChain> chains = Chains(analyser.Version());
    TVerifier verifier(analyser);
    TPageSource source(analyser, 4);
    const int64_t perPointer = analyser.Version().PointerSlotsPerPage();
    for (const TRelationPages::TListed& listed : pages.Listed)
        if (listed.Chain < chains.size())
            verifier.Verify(ListedOn(source.Page(listed.Pointer), listed.PointerSequence, perPointer),
                            listed.PointerSequence, relation, pages, out, chains[listed.Chain]);
}

class TStructureWalk {
  public:
    explicit TStructureWalk(TAnalyser& analyser)
        : A(analyser), FPages(analyser, 64), FCount(static_cast<int64_t>(analyser.PageCount())),
          FPerPointer(analyser.Version().PointerSlotsPerPage()), FChains(Chains(analyser.Version())) {}

    TReachedPages Run() {
        TReachedPages out;
        if (!A.Version().LayoutsKnown()) {
            out.Problem = "the page layouts of " + A.Version().Name() + " are not known";
            return out;
        }
        const int64_t first = TByteReader(FPages.Page(0)).GetOr<uint32_t>(A.Version().PagesPointerOffset(), 0);
        TRelationPages& pages0 = out.Relations[0];
        // RDB$PAGES's own pointer pages follow from the header, each naming the next.
        std::set<int64_t> seen;
        for (int64_t p = first, k = 0; p != 0; ++k) {
            std::string why;
            if (!seen.insert(p).second)
                why = "its chain comes back to page " + Str(p);
            else
                PointerOf(p, 0, k, why);
            if (!why.empty()) {
                if (k == 0) {
                    out.Problem = "the header names page " + Str(first) + " as the first pointer page of "
                                  "RDB$PAGES, but " + why;
                    return out;
                }
                out.Skipped.push_back("RDB$PAGES pointer page " + Str(k) + ": " + why);
                break;
            }
            pages0.PointerPages.push_back(p);
            AddDataPages(p, k, 0, pages0, out);
            p = TByteReader(FPages.Page(p)).U32(20);
        }
        if (pages0.PointerPages.empty()) {
            out.Problem = "the header names no first pointer page of RDB$PAGES";
            return out;
        }
        const bool sealed = std::any_of(pages0.DataPages.begin(), pages0.DataPages.end(), [&](const auto& d) {
            const std::vector<uint8_t>& page = FPages.Page(d.second);
            return A.Version().PageEncrypted(page[0], page[1]);
        });
        if (sealed) {
            out.Problem = "the data pages of RDB$PAGES are encrypted";
            FromScan(out);
            return out;
        }
        ReadRows(pages0, out);
        if (out.Rows.empty()) {
            out.Problem = "RDB$PAGES, on the pages its pointer pages list, holds no row";
            return out;
        }
        for (const TChain& chain : FChains) {
            std::map<int32_t, std::vector<const TPagesRow*>> pointers;
            for (const TPagesRow& r : out.Rows)
                if (r.Type == chain.Kind.PointerType && (r.Relation != 0 || chain.Kind.PointerType != ptPointer))
                    pointers[r.Relation].push_back(&r);
            for (auto& [relation, rows] : pointers) {
                std::sort(rows.begin(), rows.end(),
                          [](const TPagesRow* a, const TPagesRow* b) { return a->Sequence < b->Sequence; });
                TRelationPages& pages = out.Relations[relation];
                for (const TPagesRow* r : rows) {
                    std::string why;
                    if (!PointerOf(r->Page, relation, r->Sequence, why, chain)) {
                        pages.Skipped.push_back("its " + std::string(chain.Kind.Name) + " " + Str(r->Sequence) +
                                                " cannot be read: " + why);
                        out.Skipped.push_back("relation " + Str(relation) + ": " + pages.Skipped.back());
                        continue;
                    }
                    (pages.*chain.Pointers).push_back(r->Page);
                    AddDataPages(r->Page, r->Sequence, relation, pages, out, chain);
                }
            }
        }
        for (const TPagesRow& r : out.Rows)
            if (r.Type == ptIndexRoot) out.Relations[r.Relation].IndexRoot = r.Page;
        ReadRecordsPerPage(out);
        out.Followed = true;
        return out;
    }

  private:
    // What the clear pages found by the scan say of themselves, standing in for RDB$PAGES.
    void FromScan(TReachedPages& out) {
        out.FromScan = true;
        out.Relations.clear();
        const TMemTable& table = A.PageTable();
        std::map<int32_t, std::vector<std::pair<int64_t, int64_t>>> pointers; // relation -> (sequence, page)
        int64_t tips = 0, gens = 0;
        for (size_t i = 0; i < table.EntryCount(); ++i) {
            const auto p = static_cast<int64_t>(i);
            switch (table.EntryType(i)) {
            case ptPointer: {
                const TByteReader r(FPages.Page(p));
                pointers[r.U16(26)].emplace_back(r.U32(16), p);
                break;
            }
            case ptIndexRoot:
                out.Rows.push_back({p, table.Entry(i).Relation, 0, ptIndexRoot});
                out.Relations[table.Entry(i).Relation].IndexRoot = p;
                break;
            case ptTransactionInventory:
                out.Rows.push_back({p, 0, tips++, ptTransactionInventory});
                break;
            case ptGenerators:
                out.Rows.push_back({p, 0, gens++, ptGenerators});
                break;
            default:
                break;
            }
        }
        for (auto& [relation, list] : pointers) {
            std::sort(list.begin(), list.end());
            TRelationPages& pages = out.Relations[relation];
            for (const auto& [sequence, page] : list) {
                out.Rows.push_back({page, relation, sequence, ptPointer});
                pages.PointerPages.push_back(page);
                AddDataPages(page, sequence, relation, pages, out);
            }
        }
    }

    // Whether page p is pointer page `sequence` of the relation; why not when it is not.
    bool PointerOf(int64_t p, int32_t relation, int64_t sequence, std::string& why) {
        return PointerOf(p, relation, sequence, why, FChains.front());
    }
    bool PointerOf(int64_t p, int32_t relation, int64_t sequence, std::string& why, const TChain& chain) {
        if (p <= 0 || p >= FCount) {
            why = "page " + Str(p) + " is " + Beyond(A, p);
            return false;
        }
        const TByteReader r(FPages.Page(p));
        if (r.U8(0) != chain.Kind.PointerType) {
            why = "page " + Str(p) + " is no " + chain.Kind.Name;
            return false;
        }
        if (r.U16(26) != relation || r.U32(16) != sequence) {
            why = "page " + Str(p) + " is " + chain.Kind.Name + " " + Str(r.U32(16)) + " of relation " + Str(r.U16(26));
            return false;
        }
        return true;
    }

    void AddDataPages(int64_t pointer, int64_t sequence, int32_t relation, TRelationPages& pages,
                      TReachedPages& out) {
        AddDataPages(pointer, sequence, relation, pages, out, FChains.front());
    }
    void AddDataPages(int64_t pointer, int64_t sequence, int32_t relation, TRelationPages& pages,
                      TReachedPages& out, const TChain& chain) {
        const std::vector<std::pair<int64_t, int64_t>> found = ListedOn(FPages.Page(pointer), sequence, FPerPointer);
        pages.Listed.push_back({size_t(&chain - FChains.data()), sequence, pointer, int64_t(found.size())});
        // The relations the walk reads itself are verified as they are found; the others when
        // they are asked for, or at once where the page table says what each page is.
        if (relation == 0 || relation == kRelationsRelation || A.PageTableBuilt()) {
            TVerifier(A).Verify(found, sequence, relation, pages, out, chain);
            pages.Verified = true;
        }
    }

    // Each committed record of a relation read through the pages given, as the engine reads the
    // relations it needs before it knows where the transaction inventory is: every version
    // counts as committed.
    void EachRecord(const std::vector<std::pair<int64_t, int64_t>>& listed, int32_t relation,
                    const std::function<void(const TByteReader&)>& visit) {
        std::vector<int64_t> dataPages;
        for (const auto& [seq, page] : listed)
            dataPages.push_back(page);
        const TTransactionStates states;
        TRowScanner scanner(FPages, states, relation, false);
        scanner.ReadPages(std::move(dataPages));
        TScanReport report;
        scanner.Run(
            [&](const TRowVersion& row) {
                if (row.Record && row.Kind != TRowKind::Deleted) visit(TByteReader(row.Record->Data));
            },
            report);
    }

    // The numbers of records a page that relations keep in their RDB$RELATIONS rows. A number no
    // page of the version could hold (more than its smallest records allow) is taken as damage.
    void ReadRecordsPerPage(TReachedPages& out) {
        const TOdsVersion& v = A.Version();
        const int dataAt = v.RelationRecordsPerPageOffset();
        const int blobAt = v.RelationBlobRecordsPerPageOffset();
        if (dataAt < 0) return;
        constexpr int kRelationIdAt = 28; // RDB$RELATION_ID, after the null flags and three blob ids
        const auto listed = out.Relations.find(kRelationsRelation);
        if (listed == out.Relations.end()) return;
        const auto own = [&](uint16_t n) { return n <= v.RecordsPerPage() ? n : 0; };
        EachRecord(listed->second.DataPages, kRelationsRelation, [&](const TByteReader& r) {
            if (!r.Has(blobAt, 2) || (r.U8(0) >> 3 & 1)) return;
            const auto found = out.Relations.find(r.U16(kRelationIdAt));
            if (found == out.Relations.end()) return;
            found->second.RecordsPerPage = own(r.U16(dataAt));
            found->second.BlobRecordsPerPage = own(r.U16(blobAt));
        });
    }

    void ReadRows(const TRelationPages& pages0, TReachedPages& out) {
        const std::vector<TFieldDesc> fields =
            LayOutFields({TFieldDesc{ftLong, 0, 4, 0, 0, 0}, TFieldDesc{ftShort, 0, 2, 0, 0, 0},
                          TFieldDesc{ftLong, 0, 4, 0, 0, 0}, TFieldDesc{ftShort, 0, 2, 0, 0, 0}},
                         A.Version());
        EachRecord(pages0.DataPages, 0, [&](const TByteReader& r) {
            if (!r.Has(fields[3].Offset, 2)) return;
            out.Rows.push_back(
                {r.U32(fields[0].Offset), r.I16(fields[1].Offset), r.U32(fields[2].Offset), r.I16(fields[3].Offset)});
        });
    }

    TAnalyser& A;
    TPageSource FPages;
    int64_t FCount;
    int64_t FPerPointer;
    const std::vector<TChain> FChains;
};

} // namespace

namespace {

// Every relation not verified yet, under the lock.
void VerifyAll(TAnalyser& analyser, TReachedPages& reached) {
    if (reached.AllVerified) return;
    for (auto& [relation, pages] : reached.Relations)
        VerifyRelation(analyser, relation, pages, reached);
    reached.AllVerified = true;
}

TReachedPages& Reached(TAnalyser& analyser) {
    if (!analyser.ReachedCache) {
        auto reached = std::make_shared<TReachedPages>();
        try {
            *reached = TStructureWalk(analyser).Run();
        } catch (const std::exception& e) {
            reached->Followed = false;
            reached->Problem = std::string("it could not be read: ") + e.what();
        }
        analyser.ReachedCache = std::move(reached);
    }
    TReachedPages& reached = *analyser.ReachedCache;
    // Once every page is classified, verifying reads nothing: the table says what each page is.
    if (analyser.PageTableBuilt()) {
        const std::lock_guard<std::mutex> lock(*reached.Lock);
        VerifyAll(analyser, reached);
    }
    return reached;
}

} // namespace

const TReachedPages& ReachedPages(TAnalyser& analyser) {
    return Reached(analyser);
}

const TRelationPages* ReachedRelation(TAnalyser& analyser, int32_t relation) {
    TReachedPages& reached = Reached(analyser);
    const auto it = reached.Relations.find(relation);
    if (it == reached.Relations.end()) return nullptr;
    const std::lock_guard<std::mutex> lock(*reached.Lock);
    VerifyRelation(analyser, relation, it->second, reached);
    return &it->second;
}

const TReachedPages& VerifyReached(TAnalyser& analyser) {
    TReachedPages& reached = Reached(analyser);
    const std::lock_guard<std::mutex> lock(*reached.Lock);
    VerifyAll(analyser, reached);
    return reached;
}

std::vector<int64_t> RelationDataPages(TAnalyser& analyser, int32_t relation, bool* fallback) {
    std::vector<int64_t> pages;
    const TReachedPages& reached = ReachedPages(analyser);
    if (fallback) *fallback = !reached.Followed;
    if (reached.Followed || reached.FromScan) {
        if (const TRelationPages* listed = ReachedRelation(analyser, relation))
            for (const auto& [seq, page] : listed->DataPages)
                pages.push_back(page);
        return pages;
    }
    const TMemTable& table = analyser.PageTable();
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        const TRecordEntry& e = table.Entry(p);
        if (e.Type == ptData && e.Relation == relation) pages.push_back(static_cast<int64_t>(p));
    }
    return pages;
}

int64_t RelationRecordsPerPage(TAnalyser& analyser, int32_t relation, bool blobs) {
    const TReachedPages& reached = ReachedPages(analyser);
    const auto it = reached.Relations.find(relation);
    if (it != reached.Relations.end()) {
        const int64_t own = blobs ? it->second.BlobRecordsPerPage : it->second.RecordsPerPage;
        if (own > 0) return own;
    }
    return analyser.Version().RecordsPerPage();
}

std::pair<int64_t, int64_t> EncryptedDataPages(TAnalyser& analyser, int32_t relation) {
    const std::vector<int64_t> pages = RelationDataPages(analyser, relation);
    int64_t encrypted = 0;
    // Only a database whose header says so has encrypted pages: the others are not read for it.
    if (analyser.HeaderSaysEncrypted()) {
        std::vector<uint8_t> page(analyser.PageSize());
        for (const int64_t p : pages) {
            if (p < 0 || static_cast<uint64_t>(p) >= analyser.PageCount()) continue;
            analyser.ReadPage(p, page.data());
            encrypted += analyser.Version().PageEncrypted(page[0], page[1]);
        }
    }
    return {encrypted, static_cast<int64_t>(pages.size())};
}

std::vector<int64_t> PagesOfType(TAnalyser& analyser, int32_t type) {
    std::vector<int64_t> pages;
    const TReachedPages& reached = ReachedPages(analyser);
    if (reached.Followed) {
        std::vector<std::pair<int64_t, int64_t>> listed;
        for (const TPagesRow& r : reached.Rows)
            if (r.Type == type) listed.emplace_back(r.Sequence, r.Page);
        std::sort(listed.begin(), listed.end());
        for (const auto& [sequence, page] : listed)
            pages.push_back(page);
        if (!pages.empty()) return pages;
    }
    const TMemTable& table = analyser.PageTable();
    for (size_t p = 0; p < table.EntryCount(); ++p)
        if (table.EntryType(p) == type) pages.push_back(static_cast<int64_t>(p));
    return pages;
}

std::vector<int32_t> RelationsWithDataPages(TAnalyser& analyser) {
    std::vector<int32_t> ids;
    const TReachedPages& reached = ReachedPages(analyser);
    if (reached.Followed || reached.FromScan) {
        // Those whose pointer pages list data pages, whatever those pages turn out to be: one
        // whose every page is lost is still a relation whose rows are asked for, and reading it
        // says what its pointer pages list that is not its pages.
        const size_t data = 0; // the version's chains start with the data pages'
        for (const auto& [relation, pages] : reached.Relations)
            if (std::any_of(pages.Listed.begin(), pages.Listed.end(),
                            [&](const TRelationPages::TListed& l) { return l.Chain == data && l.Pages > 0; }))
                ids.push_back(relation);
        return ids;
    }
    const TMemTable& table = analyser.PageTable();
    for (size_t i = 0; i < table.RelationCount(); ++i)
        ids.push_back(table.RelationAt(i));
    return ids;
}

} // namespace morvane
