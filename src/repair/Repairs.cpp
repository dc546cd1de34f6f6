/*
 * Plans, describes and applies page repairs on an open database, and plans, describes and applies
 * the undo of a journal. Each Plan function reads the pages as they are now and returns a
 * TRepairPlan whose writes carry the new image plus the length and CRC-64 of the bytes they
 * replace. DescribePlan turns a plan into lines of a TChangeReport. ApplyPlan re-reads every page
 * and refuses one whose length or CRC no longer matches, so a plan can only land on the file it
 * was made from. Undo follows the same order: PlanUndo holds the database to the journal,
 * DescribeUndo reports, and ApplyUndo holds it again on the handle that writes before restoring
 * old bytes and cutting the file back.
 */
#include "repair/Repairs.h"

#include "pages/DataPage.h"
#include "pages/InventoryPages.h"
#include "platform/Errors.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <limits>
#include <ostream>

namespace morvane::repair {

namespace {

// The most differing bytes one offset line of a change report shows; a longer run is split over
// several lines.
constexpr size_t kRunBytes = 16;

// Two uppercase hex digits per byte, joined by single spaces: bytes 0x0A and 0xFF give "0A FF".
std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Only n == 1 takes the singular, so 0 reads "0 bytes".
std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "page 5" or "pages 5 to 9".
std::string PagesText(int64_t first, int64_t last) {
    return first == last ? "page " + std::to_string(first)
                         : "pages " + std::to_string(first) + " to " + std::to_string(last);
}

// Only an ASCII lowercase first letter is raised; anything else comes back unchanged.
std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// "3, 5 to 7, 9": pages in ascending order, neighbours joined.
std::string PageListText(const std::vector<int64_t>& pages) {
    std::string text;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        // Extends the run while the next page is exactly one more: {3, 5, 6, 7, 9} gives "3", then
        // "5 to 7", then "9". The input must already be ascending, and a repeated page is listed
        // twice.
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(pages[i]);
        if (j > i) text += " to " + std::to_string(pages[j]);
        i = j + 1;
    }
    return text;
}

TAnalyser& AnalyserOf(TBaseFile& file) {
    // Raises both when no database is open and when one is open without an analyser.
    if (!file.IsOpen() || !file.Analyser()) throw EError("No database is open.");
    return *file.Analyser();
}

int64_t PageOffsetOf(int64_t page, int32_t pageSize) {
    // The bound keeps (page + 1) × pageSize within int64, so callers can compute both a page's
    // start and its end without overflow.
    if (page < 0 || page > std::numeric_limits<int64_t>::max() / pageSize - 1)
        throw EError(Format("Page %lld is outside any file.", static_cast<long long>(page)));
    return page * pageSize;
}

// The page's bytes as the file holds them, zeros past its end; returns how many it holds.
int64_t ReadFilePage(TBaseFile& file, int64_t page, int32_t pageSize, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(pageSize), 0);
    const TAnalyser& analyser = AnalyserOf(file);
    // Outside a plain store the analyser places the page, and the count is all or nothing: the
    // page size below PageCount, 0 past it.
    if (!analyser.Store().Plain()) {
        // The page as the database reads it, wherever it lies; all of it is the page's own.
        PageOffsetOf(page, pageSize);
        analyser.ReadPage(page, out.data());
        return page < static_cast<int64_t>(analyser.PageCount()) ? pageSize : 0;
    }
    // A short read at the file's end returns fewer bytes, and the rest of out stays zero from the
    // assign above.
    return file.Handle().ReadAt(PageOffsetOf(page, pageSize), out.data(), pageSize);
}

void AddWrite(TRepairPlan& plan, int64_t page, const std::vector<uint8_t>& old, int64_t oldLength,
              std::shared_ptr<const std::vector<uint8_t>> now) {
    // The CRC covers only the oldLength bytes the file held, which is exactly what ApplyPlan
    // re-reads and compares. SizeAfter reaches the written page's end: page 9 at 4096-byte pages
    // makes it at least 40960.
    plan.Writes.push_back(
        {page, oldLength, Crc64(old.data(), static_cast<size_t>(oldLength)), std::move(now)});
    plan.SizeAfter = std::max(plan.SizeAfter, (page + 1) * int64_t(plan.PageSize));
}

// The database's size: its one file's, or, read from several files or under a difference file,
// that of its logical pages, where a page past the end grows the last file.
int64_t DatabaseBytes(TBaseFile& file) {
    const TAnalyser& analyser = AnalyserOf(file);
    // A plain store's size is its file's, so it may end partway through a page.
    if (analyser.Store().Plain()) return file.Handle().Size();
    return static_cast<int64_t>(analyser.PageCount()) * analyser.PageSize();
}

TRepairPlan NewPlan(TBaseFile& file) {
    TRepairPlan plan;
    plan.PageSize = AnalyserOf(file).PageSize();
    plan.SizeBefore = DatabaseBytes(file);
    // SizeAfter starts equal to SizeBefore and only grows as writes are added.
    plan.SizeAfter = plan.SizeBefore;
    return plan;
}

// The sequence goes little-endian into bytes 16 to 19: 258 becomes 02 01 00 00. DescribeRenumber
// reports the same bytes with base 16.
void PutSequence(std::vector<uint8_t>& page, int32_t sequence) {
    const auto v = static_cast<uint32_t>(sequence);
    for (int i = 0; i < 4; ++i)
        page[static_cast<size_t>(16 + i)] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// ---------------------------------------------------------------------------------- TChangeReport
TChangeReport::TChangeReport(std::ostream& out, size_t maxLines) : FOut(out), FMaxLines(maxLines) {}

void TChangeReport::Line(const std::string& text) {
    // Every line is counted, shown or not, so Finish can say how many were held back.
    if (FLines++ < FMaxLines) FOut << text << '\n';
}

void TChangeReport::Page(int64_t page, const uint8_t* old, size_t oldLength, const uint8_t* now,
                         size_t newLength, int64_t base) {
    // Only the common prefix is compared byte by byte; bytes past it count only when the new image
    // is longer. An old length of 100 against a new 4096 counts 3996 bytes added.
    const size_t common = std::min(oldLength, newLength);
    int64_t changed = 0;
    for (size_t i = 0; i < common; ++i)
        if (old[i] != now[i]) ++changed;
    const auto added = static_cast<int64_t>(newLength > oldLength ? newLength - oldLength : 0);
    // A page with no difference writes no line and counts toward neither total.
    if (changed == 0 && added == 0) return;
    ++FPagesChanged;
    FBytesChanged += changed + added;
    std::string head = "page " + std::to_string(page) + ": ";
    // The unit and verb are one phrase: "1 byte changes", "5 bytes change".
    if (changed) head += Plural(changed, "byte changes", "bytes change");
    if (changed && added) head += ", ";
    if (added) head += Plural(added, "byte", "bytes") + " added past the end of the file";
    Line(head);
    for (size_t i = 0; i < common;) {
        if (old[i] == now[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        // A run ends at an equal byte, at the common length, or after 16 bytes: 40 differing bytes
        // from offset 0 give lines at offsets 0, 16 and 32.
        while (end < common && end - i < kRunBytes && old[end] != now[end])
            ++end;
        // base shifts the printed offsets, so bytes passed from inside a page can be shown at
        // their place in the page.
        Line("  offset " + std::to_string(base + static_cast<int64_t>(i)) + ": " + Hex(old + i, end - i) +
             " -> " + Hex(now + i, end - i));
        i = end;
    }
}

void TChangeReport::Finish() {
    // With 100 lines allowed and 130 written, this adds "... and 30 more lines".
    if (FLines > FMaxLines)
        FOut << "... and " << Plural(static_cast<int64_t>(FLines - FMaxLines), "more line", "more lines")
             << '\n';
}

// ------------------------------------------------------------------------------------------ plans
TRepairPlan PlanCopyPage(TBaseFile& file, int64_t source, int64_t first, int64_t last) {
    TRepairPlan plan = NewPlan(file);
    const int32_t pageSize = plan.PageSize;
    if (first < 0 || last < first)
        throw EError(Format("%lld-%lld names no pages to copy over.", static_cast<long long>(first),
                            static_cast<long long>(last)));
    // The page table numbers pages with 32 bits.
    if (last >= std::numeric_limits<int32_t>::max())
        throw EError(Format("Page %lld cannot be a copy target.", static_cast<long long>(last)));

    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(pageSize), 0);
    // An open buffer's bytes are copied in preference to the file's; a buffer shorter than a page
    // leaves the rest zero.
    if (TPageFile* open = file.FindBuffer(source)) {
        std::copy_n(open->Data().Memory(), std::min<int64_t>(open->Data().Size(), pageSize), bytes->begin());
    } else {
        // Without a buffer the source must start inside the database as it is now.
        if (source < 0 || PageOffsetOf(source, pageSize) >= plan.SizeBefore)
            throw EError(Format("Source page %lld lies beyond the end of the file; nothing was copied.",
                                static_cast<long long>(source)));
        ReadFilePage(file, source, pageSize, *bytes);
    }
    plan.CopySource = source;
    plan.CopyBytes = bytes;

    // A partial last page counts: 10000 bytes at 4096-byte pages make 3 pages.
    const int64_t pagesInFile = (plan.SizeBefore + pageSize - 1) / pageSize;
    std::vector<int64_t> same;
    std::vector<uint8_t> old;
    // Only targets inside the file are read; one already identical in full is skipped, while a
    // partial page always becomes a write.
    for (int64_t t = first; t <= std::min(last, pagesInFile - 1); ++t) {
        const int64_t got = ReadFilePage(file, t, pageSize, old);
        if (got == pageSize && old == *bytes)
            same.push_back(t);
        else
            AddWrite(plan, t, old, got, bytes);
    }
    // Targets past the end are not writes but one added range. With 3 pages in the file and
    // targets 5 to 7, pages 5 to 7 are added, page 3 and 4 read as zeros, and SizeAfter becomes 8
    // page sizes.
    if (last >= pagesInFile) {
        plan.AddedFirst = std::max(first, pagesInFile);
        plan.AddedLast = last;
        plan.SizeAfter = std::max(plan.SizeAfter, (last + 1) * int64_t(pageSize));
    }
    if (!same.empty())
        plan.Notes.push_back((same.size() == 1 ? "Page " : "Pages ") + PageListText(same) +
                             (same.size() == 1 ? " already holds" : " already hold") + " the bytes of page " +
                             std::to_string(source) + " and " + (same.size() == 1 ? "is" : "are") +
                             " not written.");
    return plan;
}

TRepairPlan PlanSetAllocated(TBaseFile& file, int64_t page, bool allocated) {
    TRepairPlan plan = NewPlan(file);
    TAnalyser& a = AnalyserOf(file);
    const int headSize = a.Version().PageInventoryHeadSize();
    const int64_t perPage = PagesPerInventoryPage(plan.PageSize, headSize);
    // perPage at zero or below means the inventory pages carry no bits at this page size.
    if (page < 0 || perPage <= 0)
        throw EError(Format("Page %lld has no allocation bit.", static_cast<long long>(page)));

    // The k-th page inventory page in page order covers pages k × perPage on, as its editor numbers them.
    const int64_t wanted = page / perPage;
    const TMemTable& table = a.PageTable();
    int64_t seen = 0, inventory = -1;
    // Counts page inventory pages in page-table order and stops at the wanted one; when none is
    // found, seen ends as their total, which the message uses. At 32000 pages each, page 70000
    // needs the third.
    for (size_t i = 0; i < table.EntryCount() && inventory < 0; ++i)
        if (table.EntryType(i) == ptPageInventory && seen++ == wanted) inventory = static_cast<int64_t>(i);
    if (inventory < 0)
        throw EError(
            Format("No page inventory page covers page %lld: the file's %lld page inventory pages cover "
                   "pages 0 to %lld.",
                   static_cast<long long>(page), static_cast<long long>(seen),
                   static_cast<long long>(seen * perPage - 1)));

    std::vector<uint8_t> old;
    const int64_t got = ReadFilePage(file, inventory, plan.PageSize, old);
    // The page's bit lies in its inventory page's bitmap after the head, lowest bit first: row 13
    // is bit 5 of byte headSize + 1.
    const int64_t row = page - wanted * perPage;
    const auto at = static_cast<size_t>(headSize + row / 8);
    const int bit = static_cast<int>(row % 8);
    // A set bit marks the page free.
    const bool free = (old[at] >> bit) & 1;
    const std::string where =
        Format("on page inventory page %lld (byte %zu, bit %d)", static_cast<long long>(inventory), at, bit);
    const char* now = free ? "free" : "allocated";
    // Already in the asked state: the plan carries a note and no write.
    if (free == !allocated) {
        plan.Notes.push_back(Format("Page %lld is already marked %s %s; nothing changes.",
                                    static_cast<long long>(page), now, where.c_str()));
        return plan;
    }
    plan.Notes.push_back(Format("Page %lld is marked %s %s and becomes %s.", static_cast<long long>(page),
                                now, where.c_str(), allocated ? "allocated" : "free"));
    auto bytes = std::make_shared<std::vector<uint8_t>>(old);
    (*bytes)[at] ^= static_cast<uint8_t>(1u << bit);
    AddWrite(plan, inventory, old, got, bytes);
    return plan;
}

TRepairPlan PlanRebuildPointerPage(TBaseFile& file, int64_t page, bool renumber) {
    TRepairPlan plan = NewPlan(file);
    TAnalyser& a = AnalyserOf(file);
    const TMemTable& table = a.PageTable();
    const auto count = static_cast<int64_t>(table.EntryCount());
    // The page must have an entry in the page table, whose entries run 0 to count − 1.
    if (page < 0 || page >= count)
        throw EError(Format("Page %lld is not in the file: its pages are 0 to %lld.",
                            static_cast<long long>(page), static_cast<long long>(count - 1)));
    const uint8_t type = table.EntryType(static_cast<size_t>(page));
    if (type != ptPointer)
        throw EError(Format("Page %lld is a %s, not a pointer page; nothing was changed.",
                            static_cast<long long>(page), a.PageTypeName(type)));

    std::vector<uint8_t> old;
    const int64_t got = ReadFilePage(file, page, plan.PageSize, old);
    // Decodes from the bytes read, zero-padded past the file's end.
    TMemoryStream stream(old);
    TPointerPage pointer = DecodePointerPage(stream, a.Version());
    const int64_t capacity = a.Version().PointerSlotsPerPage();
    // Refuses a page that owns no share before any data page is renumbered.
    PointerPageShare({}, pointer.Sequence, capacity);

    std::vector<TSequencedDataPage> pages;
    // Where the version lists records' pieces and back versions through a chain of their own, their
    // pages are that chain's, not this one's.
    const uint8_t secondary = a.Version().ChainDataFlags();
    // Gathers the relation's data pages in page-table order, leaving out those flagged as a chain
    // of their own.
    for (size_t i = 0; i < table.EntryCount(); ++i) {
        const TRecordEntry& e = table.Entry(i);
        if (e.Type == ptData && e.Relation == pointer.Relation && !(e.Flags & secondary))
            pages.push_back({static_cast<int64_t>(i), e.Sequence});
    }
    if (renumber) {
        // In page order where two pages carry one sequence, so the same file always renumbers alike.
        std::stable_sort(
            pages.begin(), pages.end(),
            [](const TSequencedDataPage& x, const TSequencedDataPage& y) { return x.Sequence < y.Sequence; });
        std::vector<uint8_t> data;
        int64_t changed = 0;
        // Sequences become 0 to n − 1 in sorted order; a page already holding its new number is
        // not written. Sequences 0, 2, 5 give two writes, to 1 and 2. The vector keeps the new
        // numbers, so the slots below list pages by them.
        for (size_t j = 0; j < pages.size(); ++j) {
            const auto sequence = static_cast<int32_t>(j);
            if (pages[j].Sequence == sequence) continue;
            const int64_t held = ReadFilePage(file, pages[j].Page, plan.PageSize, data);
            auto bytes = std::make_shared<std::vector<uint8_t>>(data);
            PutSequence(*bytes, sequence);
            AddWrite(plan, pages[j].Page, data, held, bytes);
            pages[j].Sequence = sequence;
            ++changed;
        }
        plan.Notes.push_back(
            Format("The %zu data pages of relation %u are numbered 0 to %lld in the order of their "
                   "sequences; %lld of them change.",
                   pages.size(), pointer.Relation, static_cast<long long>(pages.size()) - 1,
                   static_cast<long long>(changed)));
    }

    std::vector<TSequencedPage> sequenced;
    for (const TSequencedDataPage& p : pages)
        sequenced.push_back({p.Sequence, static_cast<uint32_t>(p.Page)});
    // The slots are the share of sequences this pointer page covers: from Sequence × capacity for
    // capacity sequences.
    const std::vector<uint32_t> share = PointerPageShare(sequenced, pointer.Sequence, capacity);
    TPointerPage rebuilt = pointer;
    rebuilt.Slots = share;
    // The count is the vector's own: slots past it would not be read, and old ones before it would.
    rebuilt.Count = static_cast<uint16_t>(share.size());
    // Encoding starts from the page's present bytes, and the stream's result then replaces them.
    auto bytes = std::make_shared<std::vector<uint8_t>>(old);
    TMemoryStream encoded(*bytes);
    EncodePointerPage(encoded, rebuilt);
    *bytes = encoded.Bytes();
    const int64_t firstSequence = pointer.Sequence * capacity;
    // A zero slot lists no page.
    const auto listed = std::count_if(share.begin(), share.end(), [](uint32_t p) { return p != 0; });
    plan.Notes.push_back(
        Format("Pointer page %lld (relation %u, sequence %d) lists the data pages of sequences %lld "
               "to %lld: %lld found, %zu slots.",
               static_cast<long long>(page), pointer.Relation, pointer.Sequence,
               static_cast<long long>(firstSequence), static_cast<long long>(firstSequence + capacity - 1),
               static_cast<long long>(listed), share.size()));
    // Only a full-length page already holding the encoded bytes is skipped; a short page is always
    // written.
    if (got == plan.PageSize && *bytes == old)
        plan.Notes.push_back(Format("Pointer page %lld already holds this vector and is not written.",
                                    static_cast<long long>(page)));
    else
        AddWrite(plan, page, old, got, bytes);
    return plan;
}

void DescribePlan(TBaseFile& file, const TRepairPlan& plan, TChangeReport& report) {
    std::vector<uint8_t> old;
    for (const TPageWrite& w : plan.Writes) {
        // Re-reads each page, so the report compares the file as it is at description time with
        // the planned image.
        const int64_t got = ReadFilePage(file, w.Page, plan.PageSize, old);
        report.Page(w.Page, old.data(), static_cast<size_t>(got), w.New->data(), w.New->size());
    }
    if (plan.PagesAdded() > 0) {
        // The first page number holding no byte of the file: a partial last page counts as
        // present.
        const int64_t firstPast = (plan.SizeBefore + plan.PageSize - 1) / plan.PageSize;
        // Pages between the old end and the added range get a line of their own, since nothing
        // writes them.
        if (plan.AddedFirst > firstPast)
            report.Line(Capitalised(PagesText(firstPast, plan.AddedFirst - 1)) +
                        ", between the end of the file and the first page added, read as zeros.");
        // Of the plans made here, only PlanCopyPage sets an added range, and it sets CopySource
        // first.
        const std::string copy =
            "page " + std::to_string(*plan.CopySource) + " (" + Plural(plan.PageSize, "byte", "bytes") + ").";
        report.Line(Capitalised(PagesText(plan.AddedFirst, plan.AddedLast)) +
                    (plan.PagesAdded() == 1 ? " is added past the end of the file as a copy of "
                                            : " are added past the end of the file, each a copy of ") +
                    copy);
    }
    if (plan.SizeAfter != plan.SizeBefore)
        report.Line(Format("The file grows from %lld to %lld bytes.", static_cast<long long>(plan.SizeBefore),
                           static_cast<long long>(plan.SizeAfter)));
    for (const std::string& note : plan.Notes)
        report.Line(note);
}

void ApplyPlan(TBaseFile& file, const TRepairPlan& plan) {
    TAnalyser& a = AnalyserOf(file);
    // Writes are sized to the page size of planning, so a different size stops everything before
    // any write.
    if (a.PageSize() != plan.PageSize) throw EError("The file's page size changed; nothing was written.");
    // The source is read the way planning read it, buffer first, and padded or cut to one page
    // before comparing with the captured bytes.
    if (plan.CopySource) {
        std::vector<uint8_t> source;
        if (TPageFile* open = file.FindBuffer(*plan.CopySource))
            source.assign(open->Data().Bytes().begin(), open->Data().Bytes().end());
        else
            ReadFilePage(file, *plan.CopySource, plan.PageSize, source);
        source.resize(static_cast<size_t>(plan.PageSize), 0);
        if (source != *plan.CopyBytes)
            throw EError(Format("Page %lld has changed since the changes were listed; nothing was written.",
                                static_cast<long long>(*plan.CopySource)));
    }
    std::vector<uint8_t> old;
    for (const TPageWrite& w : plan.Writes) {
        const int64_t got = ReadFilePage(file, w.Page, plan.PageSize, old);
        // Checked just before each write; a mismatch stops here, leaving the earlier pages of the
        // plan already written.
        if (got != w.OldLength || Crc64(old.data(), static_cast<size_t>(got)) != w.OldCrc)
            throw EError(
                Format("Page %lld has changed since the changes were listed; it and the pages after it were "
                       "not written.",
                       static_cast<long long>(w.Page)));
        // A copy plan writes through CopyPage from the source page rather than from its stored
        // image.
        if (plan.CopySource) {
            file.CopyPage(w.Page, *plan.CopySource);
            continue;
        }
        // An open buffer is written through so it stays in step with the file; otherwise a buffer
        // owned here is made and freed at the end of this pass.
        std::unique_ptr<TPageFile> own;
        TPageFile* buffer = file.FindBuffer(w.Page);
        if (!buffer) {
            own.reset(new TPageFile(file, w.Page));
            buffer = own.get();
        }
        // The whole new image is written from offset 0 before the page goes to the file.
        buffer->Data().Seek(0, TSeekOrigin::soBeginning);
        buffer->Data().WriteBuffer(w.New->data(), static_cast<int64_t>(w.New->size()));
        buffer->WritePage();
    }
    if (plan.PagesAdded() > 0) {
        const int64_t firstPast = (plan.SizeBefore + plan.PageSize - 1) / plan.PageSize;
        // The check counts whole pages: the file must not reach past the pages it had when
        // planned, or nothing is added.
        if ((DatabaseBytes(file) + plan.PageSize - 1) / plan.PageSize > firstPast)
            throw EError("The file has grown since the changes were listed; no page was added.");
        for (int64_t t = plan.AddedFirst; t <= plan.AddedLast; ++t)
            file.CopyPage(t, *plan.CopySource);
    }
}

// Reports each page's sequence bytes at offsets 16 to 19, its old sequence against its place j;
// inOrder must already be in the new order, and a page whose sequence equals j yields no line.
void DescribeRenumber(const std::vector<TSequencedDataPage>& inOrder, TChangeReport& report) {
    for (size_t j = 0; j < inOrder.size(); ++j) {
        uint8_t old[4], now[4];
        for (int i = 0; i < 4; ++i) {
            old[i] = static_cast<uint8_t>(static_cast<uint32_t>(inOrder[j].Sequence) >> (8 * i));
            now[i] = static_cast<uint8_t>(static_cast<uint32_t>(j) >> (8 * i));
        }
        report.Page(inOrder[j].Page, old, 4, now, 4, 16);
    }
}

// ------------------------------------------------------------------------------------------- undo
TUndoPlan PlanUndo(const std::string& journalPath) {
    // Read raises on a file that is not a whole, checksummed journal, before the database is
    // touched.
    TUndoPlan plan{TJournalFile::Read(journalPath), {}, 0};
    const std::string& name = plan.Journal.Database();
    if (!FileExists(name))
        throw EError("The database " + name + " that the journal names is not an existing file.");
    TOSFile database;
    database.Open(name, true);
    // Raises when the database holds bytes the journal did not see written; the pages returned are
    // those still to be put back.
    plan.Restore = HoldDatabaseToJournal(plan.Journal, database);
    plan.SizeNow = database.Size();
    return plan;
}

void DescribeUndo(const TUndoPlan& plan, TChangeReport& report) {
    const TJournalFile& j = plan.Journal;
    TOSFile database;
    database.Open(j.Database(), true);
    std::vector<uint8_t> now(static_cast<size_t>(j.PageSize()));
    for (int64_t page : plan.Restore) {
        const TJournalFile::TKept& kept = j.Pages().at(page);
        const std::vector<uint8_t> old = j.OldBytes(kept);
        // Reported from now to old; only as many current bytes as the old image had are compared,
        // so an old image longer than what the file now holds shows as bytes added.
        const int64_t got = database.ReadAt(page * j.PageSize(), now.data(), j.PageSize());
        report.Page(page, now.data(), static_cast<size_t>(std::min(got, kept.OldLength)), old.data(),
                    old.size());
    }
    if (plan.SizeNow > j.SizeBefore()) {
        // Pages are rounded up at both ends: old size 8192, now 16384 at 4096-byte pages gives
        // pages 2 to 3; old 10000, now 12000 gives firstGone 3 past lastGone 2, and no pages are
        // named.
        const int64_t firstGone = (j.SizeBefore() + j.PageSize() - 1) / j.PageSize();
        const int64_t lastGone = (plan.SizeNow + j.PageSize() - 1) / j.PageSize() - 1;
        report.Line(Format("The file is cut from %lld back to %lld bytes",
                           static_cast<long long>(plan.SizeNow), static_cast<long long>(j.SizeBefore())) +
                    (lastGone >= firstGone ? ": " + PagesText(firstGone, lastGone) + " go." : "."));
    }
    // Said only when nothing is restored and the size is already the old one.
    if (plan.Restore.empty() && plan.SizeNow == j.SizeBefore())
        report.Line("The database already holds the old bytes of every page the journal kept.");
}

void ApplyUndo(const TUndoPlan& plan) {
    const TJournalFile& j = plan.Journal;
    TOSFile database;
    database.Open(j.Database(), false);
    // Held again on the handle that writes: the file may have changed since the plan was made.
    const std::vector<int64_t> restore = HoldDatabaseToJournal(j, database);
    for (int64_t page : restore) {
        const std::vector<uint8_t> old = j.OldBytes(j.Pages().at(page));
        // The old bytes may be shorter than a page when the page lay across the database's old
        // end; only they are written.
        database.WriteAt(page * j.PageSize(), old.data(), static_cast<int64_t>(old.size()));
    }
    // The restored pages are flushed first; the file is then cut back to its size before the
    // journal's first write and flushed again.
    database.Flush();
    if (database.Size() > j.SizeBefore()) {
        database.SetSize(j.SizeBefore());
        database.Flush();
    }
    database.Close();
}

} // namespace morvane::repair
