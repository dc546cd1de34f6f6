#include "rebuild/Rebuild.h"

#include "core/BatchPipe.h"
#include "core/ByteReader.h"
#include "core/uBaseTools.h"
#include "core/uRelationID.h"
#include "platform/Errors.h"
#include "rebuild/Client.h"

#include <ibase.h>
#include "records/ArrayValue.h"
#include "records/BlobReader.h"
#include "records/Extractor.h"
#include "records/Metadata.h"
#include "records/RowWriters.h"
#include "records/SystemTables.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace morvane::rebuild {

namespace {

// Thrown through the reading when the loader has failed: its own failure is raised once it is
// joined.
struct TLoaderFailed {};

// Rows go in batches of this many to a transaction: a failure costs one batch's commit, not the
// table's, and the engine's undo log stays small.
constexpr int64_t kBatch = 10000;

void Bytes(std::string_view hex, std::string& bytes) {
    bytes.clear();
    const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
}

std::string FirstLine(const std::string& statement) {
    const std::string line = statement.substr(0, statement.find('\n'));
    return line.size() > 100 ? line.substr(0, 100) + "..." : line;
}

// A path on this machine, rather than a server's host:path.
bool IsLocal(const std::string& target) {
    const auto colon = target.find(':');
    return colon == std::string::npos || target.find('/') < colon;
}

// The types handed to the engine as they are stored: the client's messages lay numbers, dates,
// times and booleans out as records do, and no text is made of a value only for the engine to
// read it back. The client's type, scale and bytes of a field of such a type; nothing for the
// types that go as text (text, blobs, the rest).
struct TNativeType {
    short SqlType = 0;
    short Scale = 0;
    size_t Size = 0;
};
std::optional<TNativeType> NativeType(const TFieldDesc& f) {
    switch (f.Type) {
    case ftShort: return TNativeType{SQL_SHORT, f.Scale, 2};
    case ftLong: return TNativeType{SQL_LONG, f.Scale, 4};
    case ftInt64: return TNativeType{SQL_INT64, f.Scale, 8};
    case ftFloat: return TNativeType{SQL_FLOAT, 0, 4};
    case ftDouble: return TNativeType{SQL_DOUBLE, 0, 8};
    case ftDate: return TNativeType{SQL_TYPE_DATE, 0, 4};
    case ftTime: return TNativeType{SQL_TYPE_TIME, 0, 4};
    case ftTimestamp: return TNativeType{SQL_TIMESTAMP, 0, 8};
    case ftBoolean: return TNativeType{SQL_BOOLEAN, 0, 1};
    default: return std::nullopt;
    }
}

// A stored value of a native type, as its record holds it; false for the other types.
bool NativeParam(const TRecordFormat& format, int fieldId, const std::vector<uint8_t>& data, TParam& p) {
    if (fieldId < 0 || size_t(fieldId) >= format.Fields.size()) return false;
    const TFieldDesc& f = format.Fields[size_t(fieldId)];
    const std::optional<TNativeType> type = NativeType(f);
    if (!type || f.Offset > data.size() || data.size() - f.Offset < type->Size) return false;
    p.Kind = TParam::TKind::Native;
    p.SqlType = type->SqlType;
    p.Scale = type->Scale;
    p.Value.assign(reinterpret_cast<const char*>(data.data() + f.Offset), type->Size);
    return true;
}

// An array value as the client's array calls take it: numbers, dates, times and booleans laid out
// as they are stored; text as UTF-8 (the connection's), each element ended by a NUL. Why not,
// when the engine's calls cannot carry it.
std::string ArrayParam(const TArrayValue& a, TParam& p) {
    TArrayShape& shape = p.Shape;
    shape.Bounds.clear();
    for (const auto& [lower, upper] : a.Bounds) {
        if (lower < -32768 || upper > 32767)
            return "its bounds [" + std::to_string(lower) + ":" + std::to_string(upper) +
                   "] are beyond those the engine's array calls take";
        shape.Bounds.emplace_back(short(lower), short(upper));
    }
    const TFieldDesc& e = a.Element;
    shape.Scale = 0;
    shape.Length = e.Length;
    p.Kind = TParam::TKind::Array;
    const auto raw = [&](unsigned char blr) {
        shape.BlrType = blr;
        p.Value.assign(reinterpret_cast<const char*>(a.Data), a.Count * e.Length);
        return std::string();
    };
    switch (e.Type) {
    case ftShort: shape.Scale = e.Scale; return raw(blr_short);
    case ftLong: shape.Scale = e.Scale; return raw(blr_long);
    case ftInt64: shape.Scale = e.Scale; return raw(blr_int64);
    case ftFloat: return raw(blr_float);
    case ftDouble: return raw(blr_double);
    case ftDate: return raw(blr_sql_date);
    case ftTime: return raw(blr_sql_time);
    case ftTimestamp: return raw(blr_timestamp);
    case ftBoolean: return raw(blr_bool);
    case ftText:
    case ftVarying: {
        // The calls read a text element as the C library's strings are: up to a NUL, in a slot
        // of the length given. A slot holds the longest element and its NUL.
        std::vector<std::string> texts(a.Count);
        size_t longest = 0;
        for (size_t i = 0; i < a.Count; ++i) {
            const uint8_t* at = a.Data + i * e.Length;
            if (e.Charset() == 1) { // bytes, passed on as they are
                const size_t n = e.Type == ftText ? e.Length : std::min<size_t>(at[0] | at[1] << 8, e.Length - 2u);
                texts[i].assign(reinterpret_cast<const char*>(at + (e.Type == ftText ? 0 : 2)), n);
            } else {
                AppendValue(texts[i], e, at, e.Length);
            }
            if (texts[i].find('\0') != std::string::npos)
                return "an element holds a NUL byte, which the engine's array calls end a text at";
            longest = std::max(longest, texts[i].size());
        }
        if (longest + 1 > 32767) return "an element of " + std::to_string(longest) + " bytes";
        shape.BlrType = blr_cstring;
        shape.Length = static_cast<unsigned short>(longest + 1);
        p.Value.assign(a.Count * (longest + 1), '\0');
        for (size_t i = 0; i < a.Count; ++i)
            std::memcpy(p.Value.data() + i * (longest + 1), texts[i].data(), texts[i].size());
        return {};
    }
    default:
        return "an array of type " + std::to_string(e.Type) + ", which this engine's array calls do not take";
    }
}

// The array a record's field names, read from its blob, as the client's array calls take it;
// why not, when it cannot be.
std::string ArrayValueParam(const TRecordFormat& format, int fieldId, const std::vector<uint8_t>& data,
                            TBlobReader& blobs, TParam& p) {
    if (fieldId < 0 || size_t(fieldId) >= format.Fields.size()) return "its field is not in its record's format";
    const TFieldDesc& f = format.Fields[size_t(fieldId)];
    if (f.Type != ftArray || f.Offset > data.size() || data.size() - f.Offset < 8) return "its record holds no array id";
    uint16_t relation;
    uint64_t number;
    DecodeBlobId(data.data() + f.Offset, relation, number);
    std::string bytes, problem;
    if (!blobs.Read(relation, number, bytes, problem) || !problem.empty())
        return problem.empty() ? "its blob cannot be found" : problem;
    TArrayValue array;
    if (!DecodeArray(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), array, problem)) return problem;
    return ArrayParam(array, p);
}

// The rows a rebuild leaves out, each table's in a CSV of its own and every reason in
// report.txt; nothing is made until the first row is left out.
class TLeftOut {
  public:
    explicit TLeftOut(std::string directory) : FDirectory(std::move(directory)) {}
    ~TLeftOut() {
        if (FWriter) FWriter->End();
    }
    void Table(const std::string& name, const std::vector<TExtractColumn>& columns) {
        if (FWriter) FWriter->End();
        FWriter.reset();
        FCsv.reset();
        FName = name;
        FColumns = &columns;
    }
    void Row(const TRowVersion& version, const TExtractedRow& row, const std::string& why) {
        if (FDirectory.empty()) return;
        if (!FReport) {
            std::filesystem::create_directories(FDirectory);
            FReport = std::make_unique<std::ofstream>(std::filesystem::path(FDirectory) / "report.txt");
        }
        if (!FWriter) {
            FCsv = std::make_unique<std::ofstream>(std::filesystem::path(FDirectory) / (FileStem(FName) + ".csv"));
            FWriter = MakeRowWriter(TOutputFormat::Csv, *FCsv, true);
            FWriter->Begin(FName, *FColumns);
        }
        FWriter->Row(version, row);
        *FReport << FName << ", " << VersionPlace(version) << ": " << why << "\n";
        ++FWritten;
        if (!*FCsv || !*FReport) throw EError("Cannot write the rows left out in " + FDirectory + ".");
    }
    int64_t Written() const { return FWritten; }

  private:
    std::string FDirectory, FName;
    const std::vector<TExtractColumn>* FColumns = nullptr;
    std::unique_ptr<std::ofstream> FReport, FCsv;
    std::unique_ptr<TRowWriter> FWriter;
    int64_t FWritten = 0;
};

// A row as it was read, kept with its values should the new database refuse it: it then goes to
// the rows left out.
struct TPendingRow {
    TRowVersion Version;
    TExtractedRow Row;
};

// Text of no character set (NONE) is bytes the engine keeps as they are, whatever they
// are; sent as UTF-8 text, a byte of a letter the bytes meant in another set (0xE7 of
// ISO8859_1) is refused as a malformed string. It goes as binary text, as OCTETS does.
bool RawText(const TFieldDesc& f) { return f.IsText() && (f.Charset() == 0 || f.Charset() == 1); }

// How a column's values travel to a store request: as TParam gives them (NativeParam for the
// types stored as the message lays them out, UTF-8 text, bytes, blobs); nothing for a column
// of a type the request does not carry (its table goes by statements).
std::optional<TStoreColumn> StoreWay(const TExtractColumn& column) {
    const TFieldDesc& f = column.Desc;
    TStoreColumn c;
    c.Name = column.Name;
    if (const std::optional<TNativeType> type = NativeType(f)) {
        c.Way = TStoreColumn::TWay::Native;
        c.SqlType = type->SqlType;
        c.Scale = type->Scale;
        return c;
    }
    if (f.Type == ftBlob || f.Type == ftArray) {
        c.Way = f.Type == ftBlob ? TStoreColumn::TWay::Blob : TStoreColumn::TWay::Array;
        return c;
    }
    if (f.Type != ftText && f.Type != ftVarying) return std::nullopt;
    const unsigned charset = f.Charset();
    c.Way = RawText(f) ? TStoreColumn::TWay::Bytes : TStoreColumn::TWay::Text;
    const int stored = f.Type == ftVarying ? f.Length - 2 : f.Length;
    // The values come as UTF-8, and the engine takes a UTF-8 field of n bytes for n / 4
    // characters: room for four bytes of every character the column holds (a column of a
    // one-byte character set holds as many as its bytes; of UTF-8, a quarter).
    c.MaxBytes = std::clamp(RawText(f) || charset == 4 ? stored : 4 * stored, 1, 32764);
    return c;
}

// Rows for the engine, many at a time; a block goes back and forth between the threads and is
// filled again in place, so that a row costs no allocation.
struct TRowBlock {
    size_t Columns = 0;
    std::vector<TParam> Values; // row by row
    std::vector<TPendingRow> Places;
    std::span<const TParam> Row(size_t k) const { return {Values.data() + k * Columns, Columns}; }
};

} // namespace

std::string DefaultLeftOutDirectory(const std::string& target) {
    if (IsLocal(target)) return target + ".left-out";
    return std::filesystem::path(target.substr(target.find(':') + 1)).filename().string() + ".left-out";
}

TRebuildResult Rebuild(const std::string& file, const std::string& target, const TRebuildOptions& options) {
    if (IsLocal(target) && std::filesystem::exists(target))
        throw EError("'" + target + "' exists: a rebuild makes a new database and never writes over a file.");
    TBaseFile data;
    data.ReadOnly = true;
    TAnalyser* analyser = data.Open(file, {}, [&]() -> std::optional<int> {
        return options.PageSize ? std::optional<int>(options.PageSize) : std::nullopt;
    });
    if (!analyser) throw EError("'" + file + "' is not an existing file.");
    TDatabaseRecords db(*analyser);
    TSystemTables tables(db);
    TMetadataOptions metadata;
    metadata.PageSize = analyser->PageSize();
    for (const auto& [id, value] : ReadGeneratorValues(*analyser))
        metadata.GeneratorValues[int(id)] = value;
    const TMetadataScript script = MetadataScript(tables, metadata);
    TRebuildResult result;
    result.Problems = script.Problems;
    // Why no table could be made is what the metadata's reading said (InterBase's later
    // versions: their metadata relations are not known).
    if (script.Tables.empty())
        throw EError("No table of '" + file + "' could be made again: there is nothing to rebuild." +
                     (script.Problems.empty() ? std::string() : " " + script.Problems.front()) +
                     " Its rows can be salvaged (morvane-cli salvage).");

    std::string charset = "NONE";
    const TMetaTable& database = tables.Table("RDB$DATABASE");
    if (!database.Rows().empty()) charset = database.Text(database.Rows().front(), "RDB$CHARACTER_SET_NAME", "NONE");
    if (charset.empty()) charset = "NONE";
    // The engine here takes no page smaller than 4 KiB.
    const int pageSize = std::max<int>(4096, analyser->PageSize());
    TClient client;
    client.Create("CREATE DATABASE " + SqlString(target) + " USER " + SqlString(options.User) +
                      (options.Password.empty() ? "" : " PASSWORD " + SqlString(options.Password)) +
                      " PAGE_SIZE " + std::to_string(pageSize) + " DEFAULT CHARACTER SET " + SqlName(charset),
                  target, options.User, options.Password, 3);

    const auto run = [&](const std::vector<std::string>& statements) {
        for (const std::string& statement : statements)
            if (const std::string why = client.Execute(statement); !why.empty())
                result.Problems.push_back("refused: " + FirstLine(statement) + ": " + why);
    };
    run(script.BeforeStatements);

    TLeftOut leftOut(options.LeftOutDirectory);
    TBlobReader arrays(db.Pages(), db.Index());
    for (const std::string& name : script.Tables) {
        TRebuiltTable table;
        table.Name = name;
        const int32_t id = db.Schema().RelationId(name);
        if (id < 0) {
            result.Problems.push_back("table " + name + ": its relation could not be found; no rows loaded");
            result.Tables.push_back(table);
            continue;
        }
        TExtractOptions extract;
        extract.Carve = true;
        extract.FlagImplausible = true;
        extract.KeyColumns = tables.KeyColumns(name);
        TRelationExtractor rows(db, id, extract);
        const auto& columns = rows.Columns();
        leftOut.Table(name, columns);
        std::string insert = "INSERT INTO " + SqlName(name) + " (", marks;
        std::vector<int> blobCharsets;
        // Array values the new database does not get, by why.
        std::map<std::string, int64_t> arraysDropped;
        for (size_t i = 0; i < columns.size(); ++i) {
            insert += (i ? ", " : "") + SqlName(columns[i].Name);
            marks += i ? ", ?" : "?";
            blobCharsets.push_back(columns[i].Desc.IsTextBlob() ? int(columns[i].Desc.Charset()) : -1);
        }
        if (columns.empty()) {
            result.Problems.push_back("table " + name + ": its columns could not be read; no rows loaded");
            result.Tables.push_back(table);
            continue;
        }
        client.Unprepare();
        std::vector<std::string> names;
        for (const TExtractColumn& c : columns)
            names.push_back(c.Name);
        // A table the new database did not make (a type its engine does not have): its rows are
        // kept beside it, each with why, not dropped.
        int single = -1;
        std::string unmade;
        try {
            single = client.Prepare(insert + ") VALUES (" + marks + ")", name, names);
        } catch (const EError& e) {
            unmade = e.what();
            result.Problems.push_back("table " + name + " is not in the new database; its rows are left out: " + unmade);
        }
        // Rows go to a request that stores each row sent to it, as a restore stores them: no
        // statement runs per row. A table whose columns it cannot carry goes by statements.
        int store = -1;
        if (unmade.empty()) {
            std::vector<TStoreColumn> ways;
            for (const TExtractColumn& c : columns) {
                if (const std::optional<TStoreColumn> way = StoreWay(c)) {
                    ways.push_back(*way);
                } else {
                    ways.clear();
                    break;
                }
            }
            try {
                if (!ways.empty()) store = client.PrepareStore(name, ways);
            } catch (const EError&) {
                store = -1;
            }
        }
        // Else rows go many to a statement, as a block of INSERTs whose parameters take each column's
        // type: one trip into the engine for all of them. The engine takes up to 64 KB of
        // statement and of parameters: the block holds as many rows as fit both.
        const int rowBytes = unmade.empty() ? client.MessageBytes(single) : 60000;
        std::string block = "EXECUTE BLOCK (", inserts;
        size_t perBlock = 0;
        while (store < 0 && perBlock < 256 && (perBlock + 1) * size_t(rowBytes) < 60000) {
            std::string declared, used;
            for (size_t i = 0; i < columns.size(); ++i) {
                const std::string p = "P" + std::to_string(perBlock) + "_" + std::to_string(i);
                declared += (perBlock || i ? ", " : "") + p + " TYPE OF COLUMN " + SqlName(name) + "." +
                            SqlName(columns[i].Name) + " = ?";
                used += (i ? ", :" : ":") + p;
            }
            const std::string row = insert + ") VALUES (" + used + ");\n";
            if (block.size() + declared.size() + inserts.size() + row.size() + 32 > 60000) break;
            block += declared;
            inserts += row;
            ++perBlock;
        }
        // A column the block cannot take the type of (an array) leaves the rows one to a statement.
        int many = -1;
        if (perBlock > 1) {
            try {
                many = client.Prepare(block + ") AS BEGIN\n" + inserts + "END", name, names);
            } catch (const EError&) {
                many = -1;
            }
        }
        // What both threads write: the rows left out and the problems said.
        std::mutex outMutex;
        const auto one = [&](std::span<const TParam> values, const TPendingRow& read) {
            std::string why;
            // A row the request does not carry (a value of an older format's type) goes by a statement.
            if (store < 0 || !client.Store(store, values, blobCharsets, why)) why = client.Insert(single, values, blobCharsets);
            if (!why.empty()) {
                const std::lock_guard<std::mutex> lock(outMutex);
                ++table.Refused;
                if (table.Refused <= 100)
                    result.Problems.push_back("table " + name + ", " + VersionPlace(read.Version) + ": refused: " + why);
                leftOut.Row(read.Version, read.Row, "refused by the new database: " + why);
                return;
            }
            ++table.Loaded;
        };
        // Row by row to the store request; else each block as one statement, or, when the block
        // is refused, row by row, so that only the rows the new database will not take are left
        // out, each with its reason.
        // The engine takes a table's rows on a thread of its own while the next are read from the
        // file and decoded on this one: the two halves of a rebuild cost about the same.
        TBatchPipe<TRowBlock> pipe;
        std::exception_ptr loadFailure;
        std::thread loader([&] {
            try {
                TRowBlock block;
                size_t count = 0;
                int64_t inBatch = 0;
                while (pipe.TakeFull(block, count)) {
                    const std::span<const TParam> all(block.Values.data(), count * block.Columns);
                    if (store < 0 && many >= 0 && count == perBlock && client.Insert(many, all, blobCharsets).empty())
                        table.Loaded += int64_t(count);
                    else
                        for (size_t k = 0; k < count; ++k)
                            one(block.Row(k), block.Places[k]);
                    inBatch += int64_t(count);
                    if (inBatch >= kBatch) {
                        client.Commit();
                        inBatch = 0;
                    }
                    pipe.GiveBack(std::move(block));
                }
                client.Commit();
            } catch (...) {
                loadFailure = std::current_exception();
                pipe.Stop();
            }
        });
        // However reading ends, the loader is told and waited for before what it uses goes.
        struct TJoin {
            TBatchPipe<TRowBlock>& Pipe;
            std::thread& Loader;
            ~TJoin() {
                Pipe.Finish(nullptr);
                if (Loader.joinable()) Loader.join();
            }
        } join{pipe, loader};
        TRowBlock pending;
        size_t filled = 0;
        // False once the loader has failed: what failed it ends the reading too.
        const auto nextBlock = [&] {
            if (!pipe.TakeEmpty(pending)) throw TLoaderFailed();
            filled = 0;
        };
        const size_t blockRows = store >= 0 ? 256 : std::max<size_t>(perBlock, 1);
        // A table whose records cannot be read on loads the rows read before, and the other
        // tables are rebuilt; the loader's failure, or one to write the rows left out, ends the
        // rebuild.
        std::string stopped;
        try {
            nextBlock();
            rows.Run([&](const TRowVersion& version, const TExtractedRow& row) {
                if (!row.Flag.empty()) {
                    const std::lock_guard<std::mutex> lock(outMutex);
                    ++table.Flagged;
                    leftOut.Row(version, row, "not vouched for: " + row.Flag);
                    return;
                }
                if (!unmade.empty()) {
                    const std::lock_guard<std::mutex> lock(outMutex);
                    ++table.Refused;
                    leftOut.Row(version, row, "its table is not in the new database");
                    return;
                }
                const size_t k = filled++;
                pending.Columns = columns.size();
                if (pending.Values.size() < filled * columns.size()) pending.Values.resize(filled * columns.size());
                TParam* values = pending.Values.data() + k * columns.size();
                const TRecordFormat* format =
                    version.Record ? rows.FormatOf(version.Record->Head.Format) : nullptr;
                for (size_t i = 0; i < columns.size(); ++i) {
                    const auto kind = i < row.Cells.size() ? row.Cells[i].Kind : TValueKind::Null;
                    TParam& p = values[i];
                    if (kind != TValueKind::Null && format && NativeParam(*format, columns[i].FieldId,
                                                                         version.Record->Data, p))
                        continue;
                    if (kind == TValueKind::Array) {
                        // The extractor has read the array whole; its elements are read again as they
                        // are stored rather than back from their text.
                        const std::string why = format ? ArrayValueParam(*format, columns[i].FieldId,
                                                                         version.Record->Data, arrays, p)
                                                       : "its record's format is not known";
                        if (!why.empty()) {
                            ++arraysDropped[why];
                            p.Kind = TParam::TKind::Null;
                        }
                    } else if (kind == TValueKind::Null || columns[i].Desc.Type == ftArray) {
                        // An array shown by its id, arrays not being read: said, not guessed.
                        if (kind != TValueKind::Null) ++arraysDropped["its elements were not read"];
                        p.Kind = TParam::TKind::Null;
                    } else if (kind == TValueKind::Binary) {
                        p.Kind = TParam::TKind::Bytes;
                        Bytes(row.Value(i), p.Value);
                    } else {
                        p.Kind = RawText(columns[i].Desc) ? TParam::TKind::Bytes : TParam::TKind::Text;
                        p.Value.assign(row.Value(i));
                    }
                }
                if (pending.Places.size() < filled) pending.Places.emplace_back();
                TPendingRow& read = pending.Places[k];
                read.Version = version;
                read.Version.Record = nullptr; // the record is the scan's, and gone by the time it is written
                read.Row = row;
                if (filled >= blockRows) {
                    pipe.PutFull(std::move(pending), filled);
                    nextBlock();
                }
            });
        } catch (const TLoaderFailed&) {
            filled = 0; // no block is held: the failure is raised below, once the loader is joined
        } catch (const EReadingStopped& e) {
            stopped = e.what();
        }
        if (filled > 0) pipe.PutFull(std::move(pending), filled);
        pipe.Finish(nullptr);
        loader.join();
        if (loadFailure) std::rethrow_exception(loadFailure);
        for (const auto& [why, count] : arraysDropped)
            result.Problems.push_back("table " + name + ": " + std::to_string(count) +
                                      " array values are not loaded (left NULL): " + why);
        if (!stopped.empty())
            result.Problems.push_back("table " + name + ": its reading stopped, the rows read before loaded: " + stopped);
        for (const std::string& problem : rows.Report().Scan.Problems)
            result.Problems.push_back("table " + name + ": " + problem);
        if (options.Progress)
            options.Progress(name + ": " + std::to_string(table.Loaded) + (table.Loaded == 1 ? " row" : " rows") + " loaded" +
                             (table.Refused ? ", " + std::to_string(table.Refused) + " refused" : "") +
                             (table.Flagged ? ", " + std::to_string(table.Flagged) + " not vouched for" : ""));
        result.Tables.push_back(table);
    }

    result.LeftOutWritten = leftOut.Written();
    if (const std::string unread = analyser->Store().UnreadableNote(); !unread.empty())
        result.Problems.push_back(unread);
    run(script.AfterStatements);
    // As the original was written: waiting for the disk at every page, or not.
    const std::vector<uint8_t>& header = db.Pages().Page(0);
    const TByteReader flags(header);
    client.Finish(flags.Has(42, 2) && (flags.U16(42) & TOdsVersion::kForcedWritesFlag));
    return result;
}

} // namespace morvane::rebuild
