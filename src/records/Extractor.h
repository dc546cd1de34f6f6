#pragma once
// A relation's rows as the engine shows them: each stored record laid out by its own format,
// named by the relation's columns in their order, its values rendered by type and character set,
// blobs read from their pages, fields the record's format lacks given their default or NULL.

#include "platform/Errors.h"
#include "records/RecordFormats.h"
#include "records/RowScanner.h"
#include "records/Schema.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// What the record side reads of an open file, made once: its pages, formats, transaction states
// and names.
class TDatabaseRecords {
  public:
    explicit TDatabaseRecords(TAnalyser& analyser);
    TPageSource& Pages() { return FPages; }
    const TRelationPageIndex& Index() const { return FIndex; }
    TFormatCatalog& Formats() { return FFormats; }
    const TTransactionStates& States() const { return FStates; }
    const TSchema& Schema() const { return FSchema; }
    // The relation a name or a number names; nothing when neither does.
    std::optional<int32_t> FindRelation(const std::string& nameOrId) const;
    // Relations that own data pages, by id.
    std::vector<int32_t> RelationsWithData() const;

  private:
    TPageSource FPages;
    TRelationPageIndex FIndex;
    TFormatCatalog FFormats;
    TTransactionStates FStates;
    TSchema FSchema;
};

struct TExtractOptions {
    bool AllVersions = false;     // every stored version, deleted and uncommitted ones too
    bool BlobContent = true;      // blobs as their content, else as their id
    bool Carve = false;           // pages whose slot array is damaged searched for the records it lost
    bool FlagImplausible = false; // rows holding a value the engine cannot have written are marked
    bool IgnoreNullFlags = false; // a layout guessed without the fields' count: the flags mean nothing
    // A layout given by hand describes records of this format number only; with FlagImplausible,
    // rows of another are read by it but not vouched for. -1: records of any format.
    int LayoutFormat = -1;
    // A layout given by hand reads only the records of a format the relation does not store; the
    // stored ones read their own (InterBase keeps a system relation's changed formats).
    bool StoredFormatsFirst = false;
    // With FlagImplausible: the layout given by hand was guessed, so no row of it is vouched for.
    bool LayoutGuessed = false;
    // With Carve and FlagImplausible: the columns of the relation's primary (or else a unique)
    // key. A carved record whose key a row read before it has is flagged as a copy of that row;
    // with no key given, one whose every value is that of a row read before it.
    std::vector<std::string> KeyColumns;
};

struct TExtractColumn {
    std::string Name;
    int FieldId = 0;
    TFieldDesc Desc; // as the relation's newest format describes it
    bool NotNull = false;
};

// One row: the text of every value in one buffer, each cell a part of it.
struct TExtractedRow {
    struct TCell {
        TValueKind Kind = TValueKind::Null;
        size_t Begin = 0, End = 0;
    };
    std::string Text;
    std::vector<TCell> Cells;
    std::string Flag; // why the row cannot be vouched for (FlagImplausible); empty when it can
    std::string_view Value(size_t i) const {
        return std::string_view(Text).substr(Cells[i].Begin, Cells[i].End - Cells[i].Begin);
    }
};

struct TExtractReport {
    TScanReport Scan;
    int64_t Undecodable = 0;
};

// Raised by TRelationExtractor::Run when the relation's records cannot be read on (a page or a
// record the reading cannot get past): the rows handed on before it stand, and a rescue goes on
// with the next relation. What the caller's own handling of a row raises passes as it is.
class EReadingStopped : public EError {
  public:
    using EError::EError;
};

// Where a version lies, as reports say it: "page 12, slot 3", or "page 12, found at 4020".
std::string VersionPlace(const TRowVersion& version);

class TRelationExtractor {
  public:
    // The relation's rows by its stored formats and names.
    TRelationExtractor(TDatabaseRecords& db, int32_t relation, TExtractOptions options = {});
    // The records of `data` laid out by the formats and named by the names of `meta`: another copy,
    // or an older backup, of the same database, for a file that lost its own.
    TRelationExtractor(TDatabaseRecords& data, TDatabaseRecords& meta, int32_t relation,
                       TExtractOptions options);
    // The relation's rows read by a layout given by hand (each column's field id its place in
    // the layout, its descriptor where it lies), whatever format its records name.
    TRelationExtractor(TDatabaseRecords& db, int32_t relation, std::vector<TExtractColumn> layout,
                       TExtractOptions options);

    const std::string& RelationName() const { return FName; }
    const std::vector<TExtractColumn>& Columns() const { return FColumns; }
    bool HasFormats() const { return FLayout || !FFormats->empty(); }
    // The stored format that lays out records of this number, as this extractor reads them; none
    // where it has no such format (a layout by hand gives none but where stored ones come first).
    const TRecordFormat* FormatOf(int number) const {
        if (FLayout && !FOptions.StoredFormatsFirst) return nullptr;
        const auto found = FFormats->find(number);
        return found == FFormats->end() ? nullptr : found->second;
    }
    // Decodes the rows in file order, handing on each with the version it came from. Raises
    // EReadingStopped when the records cannot be read on.
    void Run(const std::function<void(const TRowVersion&, const TExtractedRow&)>& row);
    const TExtractReport& Report() const { return FReport; }
    // The report of a finished run that handed on `written` rows: a line of counts, then a line
    // for each problem.
    std::string ReportText(int64_t written) const;

  private:
    // What one decoding thread keeps: the format found last, and where the problems of the
    // version being decoded go (they are said in row order, whichever thread decoded it).
    struct TDecoding {
        std::map<int, const TRecordFormat*>::const_iterator Format;
        std::vector<std::string>* Problems = nullptr;
    };
    // The row of a version into row; false when no format of the relation lays it out.
    bool Decode(const TRowVersion& version, TExtractedRow& row, TDecoding& decoding);
    // Whether rows can be decoded on two threads at once: no value of theirs is read from blob pages.
    bool DecodesAnywhere() const;
    void UseBlobs();
    TCarving Carving() const;

    TDatabaseRecords& FDb;
    int32_t FRelation;
    TExtractOptions FOptions;
    std::string FName;
    std::vector<TExtractColumn> FColumns;
    const std::map<int, const TRecordFormat*>* FFormats;
    const TRecordFormat* FNewest = nullptr;
    std::optional<TRecordFormat> FLayout; // read by hand: every record by this one
    TExtractReport FReport;
    TBlobSource FBlobs;
    std::vector<std::string>* FBlobProblems = nullptr; // of the version being decoded
    // Why the blob read last could not be read whole ("blob 81:1ea: why"); empty when it was.
    // Blobs are read on one thread only.
    std::string FBlobFailure;
    std::unique_ptr<TBlobReader> FBlobReader;
};

} // namespace morvane
