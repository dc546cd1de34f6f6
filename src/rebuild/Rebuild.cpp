#include "rebuild/Rebuild.h"

#include "core/ByteReader.h"
#include "core/uBaseTools.h"
#include "core/uRelationID.h"
#include "platform/Errors.h"
#include "rebuild/Client.h"

#include <ibase.h>
#include "records/Extractor.h"
#include "records/Metadata.h"
#include "records/RowWriters.h"
#include "records/SystemTables.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace morvane::rebuild {

namespace {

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

// A stored number, date, time or boolean handed to the engine as it is stored: the client's
// messages lay these types out as records do, and no text is made of the value only for the
// engine to read it back. False for the types that go as text (text, blobs, the rest).
bool NativeParam(const TRecordFormat& format, int fieldId, const std::vector<uint8_t>& data, TParam& p) {
    if (fieldId < 0 || size_t(fieldId) >= format.Fields.size()) return false;
    const TFieldDesc& f = format.Fields[size_t(fieldId)];
    short type = 0;
    size_t size = 0;
    switch (f.Type) {
    case ftShort: type = SQL_SHORT, size = 2; break;
    case ftLong: type = SQL_LONG, size = 4; break;
    case ftInt64: type = SQL_INT64, size = 8; break;
    case ftFloat: type = SQL_FLOAT, size = 4; break;
    case ftDouble: type = SQL_DOUBLE, size = 8; break;
    case ftDate: type = SQL_TYPE_DATE, size = 4; break;
    case ftTime: type = SQL_TYPE_TIME, size = 4; break;
    case ftTimestamp: type = SQL_TIMESTAMP, size = 8; break;
    case ftBoolean: type = SQL_BOOLEAN, size = 1; break;
    default: return false;
    }
    if (f.Offset > data.size() || data.size() - f.Offset < size) return false;
    p.Kind = TParam::TKind::Native;
    p.SqlType = type;
    p.Scale = (f.Type == ftShort || f.Type == ftLong || f.Type == ftInt64) ? f.Scale : 0;
    p.Value.assign(reinterpret_cast<const char*>(data.data() + f.Offset), size);
    return true;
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

// How a column's values travel to a store request: as TParam gives them (NativeParam for the
// types stored as the message lays them out, UTF-8 text, bytes, blobs); nothing for a column
// of a type the request does not carry (its table goes by statements).
std::optional<TStoreColumn> StoreWay(const TExtractColumn& column) {
    const TFieldDesc& f = column.Desc;
    TStoreColumn c;
    c.Name = column.Name;
    c.Way = TStoreColumn::TWay::Native;
    const bool integer = f.Type == ftShort || f.Type == ftLong || f.Type == ftInt64;
    c.Scale = integer ? f.Scale : 0;
    switch (f.Type) {
    case ftShort: c.SqlType = SQL_SHORT; break;
    case ftLong: c.SqlType = SQL_LONG; break;
    case ftInt64: c.SqlType = SQL_INT64; break;
    case ftFloat: c.SqlType = SQL_FLOAT; break;
    case ftDouble: c.SqlType = SQL_DOUBLE; break;
    case ftDate: c.SqlType = SQL_TYPE_DATE; break;
    case ftTime: c.SqlType = SQL_TYPE_TIME; break;
    case ftTimestamp: c.SqlType = SQL_TIMESTAMP; break;
    case ftBoolean: c.SqlType = SQL_BOOLEAN; break;
    case ftBlob: c.Way = TStoreColumn::TWay::Blob; break;
    case ftText:
    case ftVarying: {
        const unsigned charset = f.Charset();
        c.Way = charset == 1 ? TStoreColumn::TWay::Bytes : TStoreColumn::TWay::Text;
        const int stored = f.Type == ftVarying ? f.Length - 2 : f.Length;
        // The values come as UTF-8, and the engine takes a UTF-8 field of n bytes for n / 4
        // characters: room for four bytes of every character the column holds (a column of a
        // one-byte character set holds as many as its bytes; of UTF-8, a quarter).
        c.MaxBytes = charset == 1 || charset == 4 ? stored : 4 * stored;
        c.MaxBytes = std::clamp(c.MaxBytes, 1, 32764);
        break;
    }
    default: return std::nullopt;
    }
    return c;
}

// Rows for the engine, many at a time. A block goes back and forth between the threads and is
// filled again in place: its values and rows keep their room, so that a row costs no allocation.
struct TRowBlock {
    size_t Rows = 0;
    size_t Columns = 0;
    std::vector<TParam> Values; // row by row
    std::vector<TPendingRow> Places;
    std::span<const TParam> Row(size_t k) const { return {Values.data() + k * Columns, Columns}; }
};

// The engine takes a table's rows on a thread of its own while the next are read from the file
// and decoded on this one: the two halves of a rebuild cost about the same, and each has a core.
// A few blocks wait at most, so memory stays that of a few blocks whatever the table's size.
class TLoadQueue {
  public:
    // Waits while the loader is behind; raises what ended the loader, so that reading stops.
    void Put(TRowBlock&& block) {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return FBlocks.size() < kDepth || FFailure; });
        if (FFailure) std::rethrow_exception(FFailure);
        FBlocks.push_back(std::move(block));
        FChanged.notify_all();
    }
    // The next block; false once every block is taken and no more will come.
    bool Take(TRowBlock& block) {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return !FBlocks.empty() || FClosed; });
        if (FBlocks.empty()) return false;
        block = std::move(FBlocks.front());
        FBlocks.pop_front();
        FChanged.notify_all();
        return true;
    }
    // A block done with, to be filled again; and one to fill (a new one while none has come back).
    void GiveBack(TRowBlock&& block) {
        const std::lock_guard<std::mutex> lock(FMutex);
        FSpare.push_back(std::move(block));
    }
    TRowBlock Spare() {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FSpare.empty()) return {};
        TRowBlock block = std::move(FSpare.back());
        FSpare.pop_back();
        block.Rows = 0;
        return block;
    }
    void Close() {
        const std::lock_guard<std::mutex> lock(FMutex);
        FClosed = true;
        FChanged.notify_all();
    }
    void Fail(std::exception_ptr failure) {
        const std::lock_guard<std::mutex> lock(FMutex);
        FFailure = std::move(failure);
        FBlocks.clear();
        FChanged.notify_all();
    }
    std::exception_ptr Failure() {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FFailure;
    }

  private:
    static constexpr size_t kDepth = 4;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TRowBlock> FBlocks;
    std::vector<TRowBlock> FSpare;
    bool FClosed = false;
    std::exception_ptr FFailure;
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
    if (script.Tables.empty()) throw EError("No table of '" + file + "' could be read: there is nothing to rebuild.");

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
        int64_t arraysDropped = 0;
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
        const int single = client.Prepare(insert + ") VALUES (" + marks + ")");
        // Rows go to a request that stores each row sent to it, as a restore stores them: no
        // statement runs per row. A table whose columns it cannot carry goes by statements.
        int store = -1;
        {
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
        const int rowBytes = client.MessageBytes(single);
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
                many = client.Prepare(block + ") AS BEGIN\n" + inserts + "END");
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
        TLoadQueue queue;
        std::thread loader([&] {
            try {
                TRowBlock block;
                int64_t inBatch = 0;
                while (queue.Take(block)) {
                    const std::span<const TParam> all(block.Values.data(), block.Rows * block.Columns);
                    if (store < 0 && many >= 0 && block.Rows == perBlock && client.Insert(many, all, blobCharsets).empty())
                        table.Loaded += int64_t(block.Rows);
                    else
                        for (size_t k = 0; k < block.Rows; ++k)
                            one(block.Row(k), block.Places[k]);
                    inBatch += int64_t(block.Rows);
                    if (inBatch >= kBatch) {
                        client.Commit();
                        inBatch = 0;
                    }
                    queue.GiveBack(std::move(block));
                }
                client.Commit();
            } catch (...) {
                queue.Fail(std::current_exception());
            }
        });
        // However reading ends, the loader is told and waited for before what it uses goes.
        struct TJoin {
            TLoadQueue& Queue;
            std::thread& Loader;
            ~TJoin() {
                Queue.Close();
                if (Loader.joinable()) Loader.join();
            }
        } join{queue, loader};
        TRowBlock pending;
        const size_t blockRows = store >= 0 ? 256 : std::max<size_t>(perBlock, 1);
        rows.Run([&](const TRowVersion& version, const TExtractedRow& row) {
            if (!row.Flag.empty()) {
                const std::lock_guard<std::mutex> lock(outMutex);
                ++table.Flagged;
                leftOut.Row(version, row, "not vouched for: " + row.Flag);
                return;
            }
            const size_t k = pending.Rows++;
            pending.Columns = columns.size();
            if (pending.Values.size() < pending.Rows * columns.size()) pending.Values.resize(pending.Rows * columns.size());
            TParam* values = pending.Values.data() + k * columns.size();
            const TRecordFormat* format =
                version.Record ? rows.FormatOf(version.Record->Head.Format) : nullptr;
            for (size_t i = 0; i < columns.size(); ++i) {
                const auto kind = i < row.Cells.size() ? row.Cells[i].Kind : TValueKind::Null;
                TParam& p = values[i];
                if (kind != TValueKind::Null && format && NativeParam(*format, columns[i].FieldId,
                                                                     version.Record->Data, p))
                    continue;
                if (kind == TValueKind::Null || columns[i].Desc.Type == ftArray) {
                    // An array's elements lie in its own pages, which are not read: said, not guessed.
                    arraysDropped += kind != TValueKind::Null;
                    p.Kind = TParam::TKind::Null;
                } else if (kind == TValueKind::Binary) {
                    p.Kind = TParam::TKind::Bytes;
                    Bytes(row.Value(i), p.Value);
                } else {
                    p.Kind = TParam::TKind::Text;
                    p.Value.assign(row.Value(i));
                }
            }
            if (pending.Places.size() < pending.Rows) pending.Places.emplace_back();
            TPendingRow& read = pending.Places[k];
            read.Version = version;
            read.Version.Record = nullptr; // the record is the scan's, and gone by the time it is written
            read.Row = row;
            if (pending.Rows >= blockRows) {
                queue.Put(std::move(pending));
                pending = queue.Spare();
            }
        });
        if (pending.Rows > 0) queue.Put(std::move(pending));
        queue.Close();
        loader.join();
        if (const std::exception_ptr failure = queue.Failure()) std::rethrow_exception(failure);
        if (arraysDropped)
            result.Problems.push_back("table " + name + ": " + std::to_string(arraysDropped) +
                                      " array values are not loaded (left NULL)");
        for (const std::string& problem : rows.Report().Scan.Problems)
            result.Problems.push_back("table " + name + ": " + problem);
        if (options.Progress)
            options.Progress(name + ": " + std::to_string(table.Loaded) + " rows loaded" +
                             (table.Refused ? ", " + std::to_string(table.Refused) + " refused" : "") +
                             (table.Flagged ? ", " + std::to_string(table.Flagged) + " not vouched for" : ""));
        result.Tables.push_back(table);
    }

    result.LeftOutWritten = leftOut.Written();
    run(script.AfterStatements);
    // As the original was written: waiting for the disk at every page, or not.
    const std::vector<uint8_t>& header = db.Pages().Page(0);
    const TByteReader flags(header);
    client.Finish(flags.Has(42, 2) && (flags.U16(42) & TOdsVersion::kForcedWritesFlag));
    return result;
}

} // namespace morvane::rebuild
