#include "records/Extractor.h"

#include "core/BatchPipe.h"
#include "platform/IntConv.h"
#include "records/CarvedCopies.h"
#include "records/IndexKeys.h"
#include "records/Structure.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace morvane {

TDatabaseRecords::TDatabaseRecords(TAnalyser& analyser)
    : FPages(analyser), FIndex(analyser), FFormats(FPages, FIndex), FStates(FPages),
      FSchema(FPages, FFormats, FStates) {}

std::optional<int32_t> TDatabaseRecords::FindRelation(const std::string& nameOrId) const {
    const int32_t byName = FSchema.RelationId(nameOrId);
    if (byName >= 0) return byName;
    try {
        const int64_t id = StrToInt64(nameOrId);
        if (id >= 0 && id <= 0xFFFF) return static_cast<int32_t>(id);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<int32_t> TDatabaseRecords::RelationsWithData() const {
    return RelationsWithDataPages(FPages.Analyser());
}

namespace {

std::string NameOf(const TDatabaseRecords& db, int32_t relation) {
    const auto name = db.Schema().RelationNames().find(relation);
    return name != db.Schema().RelationNames().end() ? name->second : std::to_string(relation);
}

} // namespace

TRelationExtractor::TRelationExtractor(TDatabaseRecords& db, int32_t relation, TExtractOptions options)
    : TRelationExtractor(db, db, relation, options) {}

TRelationExtractor::TRelationExtractor(TDatabaseRecords& data, TDatabaseRecords& db, int32_t relation,
                                       TExtractOptions options)
    : FDb(data), FRelation(relation), FOptions(options), FName(NameOf(db, relation)),
      FFormats(&db.Formats().Formats(relation)) {
    if (!FFormats->empty()) FNewest = FFormats->rbegin()->second;
    const auto fieldOf = [&](int id) -> TFieldDesc {
        return FNewest && id >= 0 && size_t(id) < FNewest->Fields.size() ? FNewest->Fields[size_t(id)]
                                                                         : TFieldDesc{};
    };
    // The relation's columns in their order; fields the newest format no longer has were dropped.
    // Computed columns store nothing: the engine works their values out from the others.
    for (const TColumnInfo& c : db.Schema().Columns(relation))
        if (fieldOf(c.FieldId).Used() && !c.Computed)
            FColumns.push_back({c.Name, c.FieldId, fieldOf(c.FieldId), c.NotNull});
    if (FColumns.empty() && FNewest)
        for (size_t id = 0; id < FNewest->Fields.size(); ++id)
            if (FNewest->Fields[id].Used())
                FColumns.push_back(
                    {"FIELD_" + std::to_string(id), static_cast<int>(id), FNewest->Fields[id], false});
    UseBlobs();
}

TRelationExtractor::TRelationExtractor(TDatabaseRecords& db, int32_t relation,
                                       std::vector<TExtractColumn> layout, TExtractOptions options)
    : FDb(db), FRelation(relation), FOptions(options), FName(NameOf(db, relation)),
      FColumns(std::move(layout)), FFormats(&db.Formats().Formats(relation)) {
    FLayout.emplace();
    for (const TExtractColumn& c : FColumns) {
        if (c.FieldId < 0) continue;
        if (FLayout->Fields.size() <= size_t(c.FieldId)) FLayout->Fields.resize(size_t(c.FieldId) + 1);
        FLayout->Fields[size_t(c.FieldId)] = c.Desc;
    }
    UseBlobs();
}

// The unpacked length of each of the relation's formats: where its last field ends.
TCarving TRelationExtractor::Carving() const {
    TCarving carving;
    const auto length = [](const TRecordFormat& f) {
        size_t end = 0;
        for (const TFieldDesc& d : f.Fields)
            if (d.Used()) end = std::max<size_t>(end, size_t(d.Offset) + d.Length);
        return end;
    };
    if (FLayout) {
        // A layout given by hand fits records of any format.
        for (int number = 0; number < 256; ++number)
            carving.RecordLengths[number] = length(*FLayout);
    }
    if (!FLayout || FOptions.StoredFormatsFirst)
        for (const auto& [number, format] : *FFormats)
            carving.RecordLengths[number] = length(*format);
    return carving;
}

void TRelationExtractor::UseBlobs() {
    if (!FOptions.BlobContent) return;
    FBlobReader = std::make_unique<TBlobReader>(FDb.Pages(), FDb.Index());
    FBlobs = [this](uint16_t blobRelation, uint64_t number) {
        TBlobContent content;
        std::string problem;
        content.Found = FBlobReader->Read(blobRelation, number, content.Bytes, problem);
        if (!content.Found || !problem.empty())
            FBlobFailure = "blob " + BlobIdText(blobRelation, number) + ": " +
                           (problem.empty() ? std::string("it cannot be found") : problem);
        if (!problem.empty() && FBlobProblems) FBlobProblems->push_back(FBlobFailure);
        return content;
    };
}

bool TRelationExtractor::DecodesAnywhere() const {
    if (!FOptions.BlobContent) return true;
    const auto blobFree = [](const TRecordFormat& f) {
        for (const TFieldDesc& d : f.Fields)
            if (d.Type == ftBlob || d.Type == ftArray) return false;
        for (const auto& [id, value] : f.Defaults)
            if (value.Desc.Type == ftBlob || value.Desc.Type == ftArray) return false;
        return true;
    };
    if (FLayout && !blobFree(*FLayout)) return false;
    if (FLayout && !FOptions.StoredFormatsFirst) return true; // its formats are not read
    return std::all_of(FFormats->begin(), FFormats->end(),
                       [&](const auto& f) { return blobFree(*f.second); });
}

bool TRelationExtractor::Decode(const TRowVersion& v, TExtractedRow& row, TDecoding& decoding) {
    auto& found = decoding.Format;
    row.Text.clear();
    row.Flag.clear();
    row.Cells.assign(FColumns.size(), {});
    const bool deleted = v.Kind == TRowKind::Deleted;
    const std::vector<uint8_t>& data = v.Record->Data;
    // Rows mostly share their format: the last one found is tried first.
    const bool stored = !FLayout || FOptions.StoredFormatsFirst;
    if (stored && (found == FFormats->end() || found->first != v.Record->Head.Format))
        found = FFormats->find(v.Record->Head.Format);
    const TRecordFormat* format = stored && found != FFormats->end() ? found->second
                                  : FLayout                          ? &*FLayout
                                                                     : nullptr;
    if (!deleted && !format) {
        decoding.Problems->push_back(VersionPlace(v) + ": its format " +
                                     std::to_string(v.Record->Head.Format) +
                                     " is not among the relation's formats");
        return false;
    }
    // The metadata makes the current format alone: a record of another is read by it only where
    // its row is flagged for it.
    const bool notMetadataFormat = FLayout && format == &*FLayout && !deleted && FOptions.LayoutFormat >= 0 &&
                                   v.Record->Head.Format != FOptions.LayoutFormat;
    const auto notMetadataText = [&] {
        return "its format " + std::to_string(v.Record->Head.Format) + " is not the relation's current " +
               std::to_string(FOptions.LayoutFormat) + ", the only one its metadata describes";
    };
    if (notMetadataFormat && !FOptions.FlagImplausible) {
        decoding.Problems->push_back(VersionPlace(v) + ": " + notMetadataText() + ": not read");
        return false;
    }
    bool shortRecord = false;
    for (size_t i = 0; i < FColumns.size() && !deleted; ++i) {
        const int id = FColumns[i].FieldId;
        TExtractedRow::TCell& cell = row.Cells[i];
        cell.Begin = row.Text.size();
        const std::vector<TFieldDesc>& fields = format->Fields;
        if (size_t(id) < fields.size() && fields[size_t(id)].Used()) {
            const bool isNull = !FOptions.IgnoreNullFlags && size_t(id) / 8 < data.size() &&
                                (data[size_t(id) / 8] >> (id % 8)) & 1;
            if (!isNull) {
                // Only a value read from blob pages sets what the blob reader says, and those
                // are decoded on one thread: where rows are decoded on two, no member is touched.
                const TFieldDesc& field = fields[size_t(id)];
                const bool fetched = FOptions.BlobContent && (field.Type == ftBlob || field.Type == ftArray);
                if (fetched) {
                    FBlobFailure.clear();
                    FBlobProblems = decoding.Problems;
                }
                std::string unreadable;
                cell.Kind = AppendValue(row.Text, field, data.data(), data.size(),
                                        FOptions.BlobContent ? &FBlobs : nullptr, &unreadable);
                std::string failure = fetched ? FBlobFailure : std::string();
                if (!unreadable.empty()) {
                    failure = unreadable;
                    if (decoding.Problems) decoding.Problems->push_back(VersionPlace(v) + ": " + unreadable);
                }
                shortRecord |= cell.Kind == TValueKind::Null;
                if (FOptions.FlagImplausible && !failure.empty()) {
                    // A rescued row never holds a blob's id, nor part of it, for its content: the
                    // value is left out and the row is not vouched for.
                    row.Text.resize(cell.Begin);
                    cell.Kind = TValueKind::Null;
                    if (row.Flag.empty())
                        row.Flag = FColumns[i].Name + ": its " + failure + "; the value is left empty";
                }
                if (FOptions.FlagImplausible && row.Flag.empty()) {
                    const std::string why = ImplausibleValue(fields[size_t(id)], data.data(), data.size());
                    if (!why.empty()) row.Flag = FColumns[i].Name + ": " + why;
                }
            }
        } else if (FNewest && !FLayout) {
            // A field added after the record was written: its default, when the table keeps one.
            const auto d = FNewest->Defaults.find(id);
            if (d != FNewest->Defaults.end()) {
                const uint8_t type = d->second.Desc.Type;
                if (FOptions.BlobContent && (type == ftBlob || type == ftArray)) FBlobProblems = decoding.Problems;
                cell.Kind = AppendValue(row.Text, d->second.Desc, d->second.Value.data(),
                                        d->second.Value.size(), FOptions.BlobContent ? &FBlobs : nullptr);
            }
        }
        cell.End = row.Text.size();
    }
    if (FLayout && !deleted && FOptions.FlagImplausible && row.Flag.empty()) {
        if (FOptions.LayoutGuessed)
            row.Flag = "its columns are guessed from the records' lengths";
        else if (notMetadataFormat)
            row.Flag = notMetadataText();
    }
    if (v.Unreached && FOptions.FlagImplausible && row.Flag.empty())
        row.Flag =
            "its page " + std::to_string(v.Page) +
            " is listed by none of the relation's pointer pages: a released page, a stray copy, or one "
            "a damaged pointer page lost";
    if (FOptions.FlagImplausible && row.Flag.empty() && v.Record && !v.Record->Complete())
        row.Flag = "its record could not be read whole (" + v.Record->Problem + ")";
    if (shortRecord) {
        decoding.Problems->push_back(
            VersionPlace(v) + ": the record ends before the fields of its format; those are left empty");
        if (FOptions.FlagImplausible && row.Flag.empty())
            row.Flag = "the record ends before the fields of its format";
    }
    return true;
}

std::string VersionPlace(const TRowVersion& v) {
    return "page " + std::to_string(v.Page) +
           (v.CarvedAt >= 0 ? ", found at " + std::to_string(v.CarvedAt)
                            : ", slot " + std::to_string(v.Line));
}

namespace {

// A stored version as the scan found it, copied so that the scan can go on while it is decoded.
struct TQueuedVersion {
    enum TState : uint8_t { Pending, Decoded, Undecodable };
    TRowVersion Version;
    TStoredRecord Record;
    TExtractedRow Row;
    TState State = Pending;
    std::vector<std::string> Problems; // what decoding it found
};

// Batches of versions handed from the scanning thread to the decoding one, in file order.
using TVersionPipe = TBatchPipe<std::vector<TQueuedVersion>>;
// Versions a batch holds.
constexpr size_t kVersionBatch = 2048;

struct TStopScan {}; // thrown through the scan when the consumer has stopped

// What failed the reading of the records, raised as the reading's having stopped; anything
// that is not an error of this program's passes as it is.
[[noreturn]] void RaiseStopped(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EReadingStopped&) {
        throw;
    } catch (const std::exception& e) {
        throw EReadingStopped(e.what());
    }
}

} // namespace

// Reading pages and joining records, decoding values, and writing the rows out take about as long
// as each other: the scan runs in a thread of its own, with its own page cache, and the rows are
// handed on in this one, in file order. Each batch of rows is decoded by whichever thread is the
// less busy when it is full: the scanning one when this one has batches waiting, else this one.
// Where values are read from blob pages, this thread decodes every row: the blob reader and its
// pages are this thread's.
void TRelationExtractor::Run(const std::function<void(const TRowVersion&, const TExtractedRow&)>& row) {
    TVersionPipe pipe;
    TScanReport scanned;
    const bool anywhere = DecodesAnywhere();
    const auto decode = [&](TQueuedVersion& q, TDecoding& decoding) {
        TRowVersion v = q.Version;
        if (v.Record) v.Record = &q.Record;
        q.Problems.clear();
        decoding.Problems = &q.Problems;
        q.State = Decode(v, q.Row, decoding) ? TQueuedVersion::Decoded : TQueuedVersion::Undecodable;
    };
    std::thread scan([&] {
        std::exception_ptr failure;
        std::vector<TQueuedVersion> batch;
        size_t count = 0;
        TDecoding decoding{FFormats->end(), nullptr};
        const auto put = [&] {
            if (anywhere && pipe.ConsumerBehind())
                for (size_t i = 0; i < count; ++i)
                    decode(batch[i], decoding);
            pipe.PutFull(std::move(batch), count);
            count = 0;
        };
        try {
            TPageSource pages(FDb.Pages().Analyser(), 16); // few buffers: they stay in the processor cache
            TRowScanner scanner(pages, FDb.States(), FRelation, FOptions.AllVersions);
            if (FOptions.Carve) scanner.Carve(Carving());
            if (!pipe.TakeEmpty(batch)) throw TStopScan();
            scanner.Run(
                [&](const TRowVersion& v) {
                    if (count == batch.size()) batch.emplace_back();
                    TQueuedVersion& q = batch[count++];
                    q.Version = v;
                    q.State = TQueuedVersion::Pending;
                    if (v.Record) {
                        q.Record.Head = v.Record->Head;
                        q.Record.Data.assign(v.Record->Data.begin(), v.Record->Data.end());
                        q.Record.Problem = v.Record->Problem;
                    }
                    if (count < kVersionBatch) return;
                    put();
                    if (!pipe.TakeEmpty(batch)) throw TStopScan();
                },
                scanned);
            put();
        } catch (const TStopScan&) {
        } catch (...) {
            failure = std::current_exception();
            // The versions read before it are handed on all the same (the consumer decodes them).
            if (count > 0) pipe.PutFull(std::move(batch), count);
        }
        pipe.Finish(failure);
    });
    std::optional<TCarvedCopies> copies;
    if (FOptions.Carve && FOptions.FlagImplausible && !FOptions.AllVersions) {
        copies.emplace(FColumns, FOptions.KeyColumns);
        // Most relations have nothing carved: their rows' keys are read again only if one has.
        copies->KeepSlotKeys(false);
    }
    struct THeld {
        TRowVersion Version;
        TStoredRecord Record;
        TExtractedRow Row;
        int Index = -1; // held for the key this index of indexKeys holds; -1: carved
    };
    std::vector<THeld> held;
    // A rescue holds each row read through its slot to the keys the relation's indices hold for
    // it, by the relation's own formats (a layout by hand names no field the indices know).
    std::optional<TIndexKeys> indexKeys;
    if (copies && !FLayout) {
        TAnalyser& analyser = FDb.Pages().Analyser();
        const auto reached = ReachedPages(analyser).Relations.find(FRelation);
        if (reached != ReachedPages(analyser).Relations.end() && reached->second.IndexRoot > 0) {
            indexKeys.emplace(FDb.Pages(), FRelation, reached->second.IndexRoot);
            // An index left out because its entries could not be set aside is said after the rows.
            if (indexKeys->Empty()) {
                for (std::string& problem : indexKeys->TakeProblems())
                    FReport.Scan.AddProblem(std::move(problem));
                indexKeys.reset();
            }
        }
    }
    try {
        std::vector<TQueuedVersion> batch;
        size_t count = 0;
        TDecoding decoding{FFormats->end(), nullptr};
        while (pipe.TakeFull(batch, count)) {
            for (size_t i = 0; i < count; ++i) {
                TQueuedVersion& q = batch[i];
                if (q.State == TQueuedVersion::Pending) {
                    try {
                        decode(q, decoding);
                    } catch (const std::exception&) {
                        RaiseStopped(std::current_exception());
                    }
                }
                for (std::string& problem : q.Problems)
                    FReport.Scan.AddProblem(std::move(problem));
                q.Problems.clear();
                if (q.State == TQueuedVersion::Undecodable) {
                    ++FReport.Undecodable;
                    continue;
                }
                TRowVersion v = q.Version;
                if (v.Record) v.Record = &q.Record;
                if (copies) {
                    copies->Add(v, q.Row);
                    // Held until every row is in, and judged together: carved rows (they come
                    // after every row read through a slot), and rows whose key an index does not
                    // hold (how well the index agrees with the rest decides).
                    int index = -1;
                    const TRecordFormat* format =
                        indexKeys && v.CarvedAt < 0 && v.RecordNumber >= 0 && v.Record && q.Row.Flag.empty() &&
                                v.Kind == TRowKind::Current
                            ? FormatOf(v.Record->Head.Format)
                            : nullptr;
                    if (format) index = indexKeys->Mismatch(v.RecordNumber, *format, v.Record->Data);
                    if (v.CarvedAt >= 0 || index >= 0) {
                        held.push_back({v, q.Record, q.Row, index});
                        continue;
                    }
                }
                row(v, q.Row);
            }
            pipe.GiveBack(std::move(batch));
        }
    } catch (...) {
        pipe.Stop();
        scan.join();
        throw;
    }
    scan.join();
    if (indexKeys)
        for (std::string& problem : indexKeys->TakeProblems())
            FReport.Scan.AddProblem(std::move(problem));
    // A reading that stopped still hands on every row it read, those held for judging too: they
    // are then not vouched for. What stopped it is raised last.
    std::exception_ptr stopped = pipe.Failure();
    if (!stopped && copies && copies->Carved()) {
        // A record was carved from a damaged page: the keys of the rows read through their slots,
        // not kept as they went by, are read again for the carved ones to be held to. The same
        // pages are read (those no pointer page reaches too); what was said of them is not again.
        copies->KeepSlotKeys(true);
        TPageSource pages(FDb.Pages().Analyser(), 16);
        TRowScanner scanner(pages, FDb.States(), FRelation, false);
        scanner.Carve(Carving());
        TScanReport again;
        std::vector<std::string> said;
        TDecoding decoding{FFormats->end(), &said};
        TExtractedRow slotRow;
        try {
            scanner.Run(
                [&](const TRowVersion& v) {
                    if (v.CarvedAt >= 0) return;
                    said.clear();
                    if (Decode(v, slotRow, decoding)) copies->Add(v, slotRow);
                },
                again);
        } catch (const std::exception&) {
            stopped = std::current_exception();
        }
        FBlobProblems = nullptr; // they went to `said`, which goes now
    }
    if (copies) {
        const std::vector<std::string> why = stopped ? std::vector<std::string>() : copies->Judge();
        size_t carved = 0;
        for (THeld& h : held) {
            if (stopped) {
                if (h.Row.Flag.empty())
                    h.Row.Flag = "the relation's reading stopped before the row could be held to the rest of it";
            } else if (h.Index < 0) {
                if (carved < why.size() && !why[carved].empty()) h.Row.Flag = why[carved];
                ++carved;
            } else if (indexKeys->Trusted(h.Index)) {
                // Every column the index's key is made of: which of them changed cannot be told.
                const std::vector<uint16_t> fields = indexKeys->Fields(h.Index);
                std::string names;
                for (const uint16_t field : fields) {
                    const auto column = std::find_if(FColumns.begin(), FColumns.end(),
                                                     [&](const TExtractColumn& c) { return c.FieldId == field; });
                    names += (names.empty() ? "" : ", ") +
                             (column != FColumns.end() ? column->Name : "field " + std::to_string(field));
                }
                const bool one = fields.size() == 1;
                h.Row.Flag = names + (one ? ": its value does not make the key " : ": their values do not make the key ") +
                             indexKeys->Name(h.Index) + " of the relation holds for its record: a byte of " +
                             (one ? "it" : "one of them") + " changed after the engine wrote it";
            }
            if (h.Version.Record) h.Version.Record = &h.Record;
            row(h.Version, h.Row);
        }
    }
    // The scan's counts and problems first, then what decoding found.
    const TScanReport decoded = std::move(FReport.Scan);
    FReport.Scan = std::move(scanned);
    for (const std::string& problem : decoded.Problems)
        FReport.Scan.AddProblem(problem);
    FReport.Scan.ProblemCount += decoded.ProblemCount - static_cast<int64_t>(decoded.Problems.size());
    if (stopped) RaiseStopped(stopped);
}

} // namespace morvane

namespace morvane {

std::string TRelationExtractor::ReportText(int64_t written) const {
    const TScanReport& r = FReport.Scan;
    std::string text = "relation " + std::to_string(FRelation) + " " + FName + ": " +
                       std::to_string(r.Records) + " records seen, " + std::to_string(written) +
                       " rows written";
    if (!FOptions.AllVersions)
        text += ", " + std::to_string(r.Deleted) + " deleted, " + std::to_string(r.Uncommitted) +
                " never committed";
    text += ", " + std::to_string(r.ProblemCount) + " problems\n";
    if (!r.Fallback.empty()) text += "  " + r.Fallback + "\n";
    for (const std::string& problem : r.Problems)
        text += "  " + problem + "\n";
    if (r.ProblemCount > static_cast<int64_t>(r.Problems.size()))
        text += "  and " + std::to_string(r.ProblemCount - static_cast<int64_t>(r.Problems.size())) +
                " more not listed\n";
    return text;
}

} // namespace morvane
