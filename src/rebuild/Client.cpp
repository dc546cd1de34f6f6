/*
 * Fills a new database through the engine's client library, opened at run time with each call
 * looked up by name. Create makes the database and connects talking UTF-8 with forced writes off;
 * Execute runs one statement in a transaction of its own, committing any open one first. Rows go
 * either through a prepared statement (Prepare, then Insert) or through a compiled request in the
 * engine's request language (PrepareStore, then Store) that stays started between rows. Both row
 * paths share one transaction that Begin opens on first use and Commit ends, after first telling
 * each waiting request its loop is done. Finish reconnects once with the wanted forced-write
 * setting, and Close releases the statements, requests, transaction and connections.
 */
#include "rebuild/Client.h"

#include "core/Charsets.h"
#include "platform/Errors.h"

#include <ibase.h>

#include <dlfcn.h>

#include <cstring>

namespace morvane::rebuild {

namespace {

// The calls a rebuild makes, looked up by name in the loaded library.
#define MORVANE_CLIENT_CALLS(X)                                                                    \
    X(isc_attach_database)                                                                         \
    X(isc_detach_database)                                                                         \
    X(isc_start_transaction)                                                                       \
    X(isc_commit_transaction)                                                                      \
    X(isc_rollback_transaction)                                                                    \
    X(isc_dsql_execute_immediate)                                                                  \
    X(isc_dsql_allocate_statement)                                                                 \
    X(isc_dsql_prepare)                                                                            \
    X(isc_dsql_describe_bind)                                                                      \
    X(isc_dsql_execute)                                                                            \
    X(isc_dsql_free_statement)                                                                     \
    X(isc_create_blob2)                                                                            \
    X(isc_put_segment)                                                                             \
    X(isc_close_blob)                                                                              \
    X(isc_array_put_slice)                                                                         \
    X(isc_compile_request)                                                                         \
    X(isc_start_and_send)                                                                          \
    X(isc_send)                                                                                    \
    X(isc_unwind_request)                                                                          \
    X(isc_release_request)                                                                         \
    X(fb_interpret)                                                                                \
    X(fb_shutdown)

// One pointer per listed call, each typed as its declaration in ibase.h, so calls through it are
// checked against the header; all stay null until the constructor fills them.
struct TCalls {
#define MORVANE_POINTER(name) decltype(&::name) name = nullptr;
    MORVANE_CLIENT_CALLS(MORVANE_POINTER)
#undef MORVANE_POINTER
};

// A parameter-block item is its tag, one length byte, then the value; so a value is cut to its
// first 255 bytes, and a 300-byte password is sent as 255.
void AddItem(std::string& dpb, char item, const std::string& value) {
    dpb += item;
    dpb += static_cast<char>(std::min<size_t>(value.size(), 255));
    dpb += value.substr(0, 255);
}

} // namespace

// All state behind TClient: the library and its calls, the status vector each call writes and
// Failed and Message read back, the connections, the one shared transaction, and the statements
// and requests whose indexes Prepare and PrepareStore hand out.
struct TClient::TImpl {
    void* Library = nullptr;
    TCalls Call;
    // Holds whatever the last call given it left; Failed and Message only mean something right
    // after such a call.
    ISC_STATUS_ARRAY Status{};
    isc_db_handle Db = 0;
    // Zero when no transaction is open; Begin, Commit, Execute and Close each test or reset it.
    isc_tr_handle Tr = 0;
    // A second connection talking no character set, made when a statement needs it (below).
    isc_db_handle RawDb = 0;
    // Set by Create and passed to each statement prepared or executed.
    int Dialect = 3;
    // Where the new database is, and how it is connected to (BaseDpb: without a character set).
    std::string Path, Dpb, BaseDpb;
    // A prepared statement and the room its parameters are bound in.
    struct TStatement {
        isc_stmt_handle Handle = 0;
        // Raw bytes of the size XSQLDA_LENGTH gives for the parameter count, which Params reads as
        // the descriptor.
        std::vector<char> Sqlda;
        // One slot per parameter for a blob or array id; the slot's address is bound as the
        // parameter's data, so it must keep its place until the statement runs.
        std::vector<ISC_QUAD> BlobIds;
        // One null flag per parameter: -1 for null, 0 for a value.
        std::vector<short> Nulls;
        std::string Table;                // where its array parameters go
        std::vector<std::string> Columns;
        XSQLDA* Params() { return reinterpret_cast<XSQLDA*>(Sqlda.data()); }
    };
    std::vector<TStatement> Statements;
    // A compiled store request, its message and where each column's value and null flag lie.
    struct TStore {
        isc_req_handle Handle = 0;
        std::string Table;
        std::vector<TStoreColumn> Columns;
        // Byte offsets in Message of each column's value and of its null flag, as PrepareStore
        // placed them.
        std::vector<size_t> At, NullAt;
        std::vector<size_t> Sizes; // of each native value, as the message lays it out
        size_t EndAt = 0;      // the flag that ends the request's loop
        // Reused for each row: Store overwrites the fields it sends, and a null column's old value
        // bytes are left as they were.
        std::vector<char> Message;
        bool Open = false;     // started, and waiting for the next row
    };
    std::vector<TStore> Stores;

    // A request left waiting for rows is told there are no more, so that its rows are done with
    // before the transaction ends.
    std::string EndStores() {
        // Each open request is sent its message with the end flag set, and every one is tried even
        // after a failure; the last failure's message is returned, empty when all went through.
        std::string why;
        for (TStore& s : Stores) {
            if (!s.Open) continue;
            s.Open = false;
            *reinterpret_cast<short*>(s.Message.data() + s.EndAt) = 1;
            if (Call.isc_send(Status, &s.Handle, 0, static_cast<short>(s.Message.size()), s.Message.data(), 0),
                Failed()) {
                why = Message();
                ISC_STATUS_ARRAY ignored;
                // Unwound with a status vector of its own, so Status keeps what the failed send
                // left.
                Call.isc_unwind_request(ignored, &s.Handle, 0);
            }
        }
        return why;
    }

    // A blob of the new database holding bytes (text blobs: UTF-8 text, which the engine's
    // filter turns into the column's own character set); the engine's message when it cannot.
    std::string PutBlob(const std::string& bytes, int charset, ISC_QUAD& id) {
        std::string bpb;
        // A blob block asks the engine to convert from UTF-8 text (interpretation 4) into the
        // column's character set; for 4 itself, 0, 1, and the -1 passed when no character sets are
        // given, no block is sent and the bytes go in unchanged.
        if (charset > 1 && charset != 4) {
            bpb = {char(isc_bpb_version1), char(isc_bpb_source_type), 1, 1, char(isc_bpb_source_interp), 1, 4,
                   char(isc_bpb_target_type), 1, 1, char(isc_bpb_target_interp), 1, char(charset)};
        }
        isc_blob_handle blob = 0;
        // Zeroed first: the create call writes the new blob's id into it.
        id = ISC_QUAD{};
        if (Call.isc_create_blob2(Status, &Db, &Tr, &blob, &id, static_cast<short>(bpb.size()),
                                  bpb.empty() ? nullptr : bpb.data()),
            Failed())
            return Message();
        // Written in pieces of at most 32768 bytes, since a segment's length is an unsigned short:
        // 70000 bytes go as 32768, 32768 and 4464.
        for (size_t at = 0; at < bytes.size(); at += 32768) {
            const size_t n = std::min<size_t>(32768, bytes.size() - at);
            if (Call.isc_put_segment(Status, &blob, static_cast<unsigned short>(n), bytes.data() + at), Failed()) {
                const std::string why = Message();
                // The message is taken before closing, since the close call overwrites Status.
                Call.isc_close_blob(Status, &blob);
                return why;
            }
        }
        if (Call.isc_close_blob(Status, &blob), Failed()) return Message();
        return {};
    }

    // An array of the new database holding an array value's elements, for the column `column`
    // of `table`; the engine's message when it cannot.
    std::string PutArray(const std::string& table, const std::string& column, const TParam& value, ISC_QUAD& id) {
        ISC_ARRAY_DESC desc{};
        // The name fields of the zeroed descriptor keep at least one trailing zero byte, since
        // memcpy below copies no terminator.
        if (table.size() >= sizeof desc.array_desc_relation_name || column.size() >= sizeof desc.array_desc_field_name)
            return "the name of its table or column is too long for the engine's array calls";
        // At least one dimension, and no more than the descriptor's bounds array holds.
        if (value.Shape.Bounds.empty() || value.Shape.Bounds.size() > std::size(desc.array_desc_bounds))
            return "an array of " + std::to_string(value.Shape.Bounds.size()) + " dimensions";
        desc.array_desc_dtype = value.Shape.BlrType;
        desc.array_desc_scale = value.Shape.Scale;
        desc.array_desc_length = value.Shape.Length;
        std::memcpy(desc.array_desc_relation_name, table.data(), table.size());
        std::memcpy(desc.array_desc_field_name, column.data(), column.size());
        desc.array_desc_dimensions = static_cast<short>(value.Shape.Bounds.size());
        for (size_t d = 0; d < value.Shape.Bounds.size(); ++d) {
            desc.array_desc_bounds[d].array_bound_lower = value.Shape.Bounds[d].first;
            desc.array_desc_bounds[d].array_bound_upper = value.Shape.Bounds[d].second;
        }
        // The elements' byte count, passed by pointer as the call wants it.
        auto length = static_cast<ISC_LONG>(value.Value.size());
        id = ISC_QUAD{};
        // The call takes the elements by a pointer to change, and reads them only.
        if (Call.isc_array_put_slice(Status, &Db, &Tr, &id, &desc, const_cast<char*>(value.Value.data()), &length),
            Failed())
            return Message();
        return {};
    }

    // The engine's message for the status vector, every line of it.
    std::string Message() {
        std::string text;
        const ISC_STATUS* s = Status;
        char line[1024];
        while (Call.fb_interpret(line, sizeof line, &s) > 0)
            text += (text.empty() ? "" : "; ") + std::string(line);
        return text.empty() ? "the engine refused it" : text;
    }
    // Status[0] of 1 marks a status vector, and a nonzero Status[1] an error code in it.
    bool Failed() const { return Status[0] == 1 && Status[1] != 0; }

    void Begin() {
        // An open transaction is reused, so rows from Insert and Store pile up in it until Commit.
        if (Tr) return;
        // No undo log kept for the whole transaction: a load adds a row at a time and never
        // rolls back a batch (a refused statement is undone by its own savepoint), and the log
        // of a batch of thousands of rows costs the engine more than the rows themselves.
        static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait,
                                   isc_tpb_no_auto_undo};
        // Begun on the main connection only, never on the one without a character set.
        if (Call.isc_start_transaction(Status, &Tr, 1, &Db, short(sizeof tpb), tpb), Failed())
            throw EError("Cannot start a transaction: " + Message());
    }
};

// The versioned name is tried first; RTLD_NOW resolves the library's own symbols at once, and
// every call is then looked up, so a missing one throws here rather than leaving a null pointer
// for later.
TClient::TClient() : F(std::make_unique<TImpl>()) {
    for (const char* name : {"libfbclient.so.2", "libfbclient.so"}) {
        F->Library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (F->Library) break;
    }
    if (!F->Library)
        throw EError("The engine's client library (libfbclient.so.2, Debian's libfbclient2) is not installed: "
                     "a rebuild needs it to make the new database.");
#define MORVANE_LOOKUP(name)                                                                       \
    F->Call.name = reinterpret_cast<decltype(F->Call.name)>(dlsym(F->Library, #name));             \
    if (!F->Call.name) throw EError("The engine's client library lacks " #name ".");
    MORVANE_CLIENT_CALLS(MORVANE_LOOKUP)
#undef MORVANE_LOOKUP
}

TClient::~TClient() {
    try {
        // Errors from closing are dropped, since a destructor must not throw.
        Close();
    } catch (...) {
    }
    // The embedded engine runs threads of its own, and its code stays loaded under them until the
    // process ends: it is shut down, not unloaded.
    if (F && F->Library) F->Call.fb_shutdown(0, fb_shutrsn_app_stopped);
}

void TClient::Create(const std::string& createStatement, const std::string& path, const std::string& user,
                     const std::string& password, int dialect) {
    // Kept for Execute, Prepare and the rest; the create statement itself runs with the same
    // dialect.
    F->Dialect = dialect;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // With both handles zero, the create statement makes the database and leaves db connected to
    // it, which is dropped at once.
    if (F->Call.isc_dsql_execute_immediate(F->Status, &db, &tr, 0, createStatement.c_str(),
                                            static_cast<unsigned short>(dialect), nullptr),
        F->Failed())
        throw EError("Cannot make the new database: " + F->Message());
    F->Call.isc_detach_database(F->Status, &db);
    // Connected again talking UTF-8: every text value the rebuild sends is UTF-8.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AddItem(dpb, isc_dpb_user_name, user);
    if (!password.empty()) AddItem(dpb, isc_dpb_password, password);
    // Kept without a character set, so Execute can connect again with NONE instead.
    F->BaseDpb = dpb;
    AddItem(dpb, isc_dpb_lc_ctype, "UTF8");
    F->Path = path;
    F->Dpb = dpb;
    // Written without waiting for the disk at every page while it is being filled, as a restore
    // does: Finish sets the original's way of writing once everything is in.
    std::string loading = dpb;
    // Forced writes off only for this connection; Dpb stays without the item, so Finish can add
    // its own.
    loading += {char(isc_dpb_force_write), 1, 0};
    if (F->Call.isc_attach_database(F->Status, 0, path.c_str(), &F->Db, static_cast<short>(loading.size()),
                                    loading.data()),
        F->Failed())
        throw EError("Cannot connect to the new database: " + F->Message());
}

void TClient::Finish(bool forcedWrites) {
    // The setting is given as the database is connected to, so all is closed, connected once with
    // it, and closed again; nothing stays connected afterwards.
    Close();
    std::string dpb = F->Dpb;
    dpb += {char(isc_dpb_force_write), 1, char(forcedWrites ? 1 : 0)};
    if (F->Call.isc_attach_database(F->Status, 0, F->Path.c_str(), &F->Db, static_cast<short>(dpb.size()), dpb.data()),
        F->Failed())
        throw EError("Cannot set how the new database is written: " + F->Message());
    Close();
}

std::string TClient::Execute(const std::string& sql) {
    // Any pending rows are committed first, so the statement always runs in a transaction of its
    // own.
    Commit();
    // A statement whose text is not UTF-8 holds bytes of a database of no character set (a
    // message, a literal in a trigger's source): the UTF-8 connection would refuse it as a
    // malformed string, so it goes through a connection that takes the bytes as they are.
    isc_db_handle* db = &F->Db;
    if (!ValidUtf8(reinterpret_cast<const uint8_t*>(sql.data()), sql.size())) {
        // The raw connection is made once and reused by later statements that are not UTF-8; Close
        // detaches it.
        if (!F->RawDb) {
            std::string dpb = F->BaseDpb;
            AddItem(dpb, isc_dpb_lc_ctype, "NONE");
            if (F->Call.isc_attach_database(F->Status, 0, F->Path.c_str(), &F->RawDb, static_cast<short>(dpb.size()),
                                            dpb.data()),
                F->Failed()) {
                // Left at zero, so the next statement that is not UTF-8 tries to connect again.
                F->RawDb = 0;
                return "its text is not UTF-8, and a connection of no character set could not be made: " +
                       F->Message();
            }
        }
        db = &F->RawDb;
    }
    // No parameter block: the engine's default transaction, held in Tr, which Commit left at zero.
    if (F->Call.isc_start_transaction(F->Status, &F->Tr, 1, db, 0, nullptr), F->Failed())
        return "no transaction could be started: " + F->Message();
    if (F->Call.isc_dsql_execute_immediate(F->Status, db, &F->Tr, 0, sql.c_str(),
                                            static_cast<unsigned short>(F->Dialect), nullptr),
        F->Failed()) {
        const std::string why = F->Message();
        ISC_STATUS_ARRAY ignored;
        // Tr reset after rolling back, so a later Begin or Execute starts a new transaction.
        F->Call.isc_rollback_transaction(ignored, &F->Tr);
        F->Tr = 0;
        return why;
    }
    if (F->Call.isc_commit_transaction(F->Status, &F->Tr), F->Failed()) {
        const std::string why = F->Message();
        ISC_STATUS_ARRAY ignored;
        F->Call.isc_rollback_transaction(ignored, &F->Tr);
        F->Tr = 0;
        return why;
    }
    F->Tr = 0;
    return {};
}

// Begin comes first, since preparing takes a transaction; the statement's index is returned for
// Insert and MessageBytes.
int TClient::Prepare(const std::string& insert, const std::string& table, const std::vector<std::string>& columns) {
    F->Begin();
    F->Statements.emplace_back();
    // A statement is listed before its calls are made, so one that throws still has its handle
    // freed by Unprepare.
    TImpl::TStatement& st = F->Statements.back();
    st.Table = table;
    st.Columns = columns;
    if (F->Call.isc_dsql_allocate_statement(F->Status, &F->Db, &st.Handle), F->Failed())
        throw EError("Cannot prepare the rows' statement: " + F->Message());
    if (F->Call.isc_dsql_prepare(F->Status, &F->Tr, &st.Handle, 0, insert.c_str(),
                                 static_cast<unsigned short>(F->Dialect), nullptr),
        F->Failed())
        throw EError("Cannot prepare " + insert.substr(0, 120) + (insert.size() > 120 ? "...: " : ": ") + F->Message());
    // Described first with room for one parameter; sqld then reports the real count.
    st.Sqlda.assign(XSQLDA_LENGTH(1), 0);
    st.Params()->version = SQLDA_VERSION1;
    st.Params()->sqln = 1;
    if (F->Call.isc_dsql_describe_bind(F->Status, &st.Handle, SQLDA_VERSION1, st.Params()), F->Failed())
        throw EError("Cannot describe " + insert.substr(0, 120) + ": " + F->Message());
    // With five parameters, the first description reports sqld 5 with sqln 1, so the descriptor
    // grows to five and is described again.
    const short count = st.Params()->sqld;
    if (count > 1) {
        st.Sqlda.assign(XSQLDA_LENGTH(count), 0);
        st.Params()->version = SQLDA_VERSION1;
        st.Params()->sqln = count;
        if (F->Call.isc_dsql_describe_bind(F->Status, &st.Handle, SQLDA_VERSION1, st.Params()), F->Failed())
            throw EError("Cannot describe " + insert.substr(0, 120) + ": " + F->Message());
    }
    // At least one slot each, even for a statement with no parameters.
    st.BlobIds.assign(size_t(std::max<short>(count, 1)), ISC_QUAD{});
    st.Nulls.assign(size_t(std::max<short>(count, 1)), 0);
    return int(F->Statements.size()) - 1;
}

// Each parameter's declared length plus 4 bytes: a 4-byte integer and an 80-byte text give
// 4+4+80+4 = 92.
int TClient::MessageBytes(int statement) {
    XSQLDA* p = F->Statements.at(size_t(statement)).Params();
    int bytes = 0;
    for (int i = 0; i < p->sqld; ++i)
        bytes += p->sqlvar[i].sqllen + 4; // its length word and null flag besides
    return bytes;
}

void TClient::Unprepare() {
    // Waiting requests are finished before they are released; a failure there is not reported.
    F->EndStores();
    for (TImpl::TStatement& st : F->Statements)
        if (st.Handle) F->Call.isc_dsql_free_statement(F->Status, &st.Handle, DSQL_drop);
    F->Statements.clear();
    for (TImpl::TStore& s : F->Stores)
        if (s.Handle) F->Call.isc_release_request(F->Status, &s.Handle);
    F->Stores.clear();
}

namespace {

// The request's language, as the engine's client header numbers it.
void Put16(std::string& blr, int value) {
    // Low byte first: 300 is written as 0x2C then 0x01.
    blr += static_cast<char>(value & 0xFF);
    blr += static_cast<char>((value >> 8) & 0xFF);
}
void PutName(std::string& blr, const std::string& name) {
    // One length byte, so callers keep names to 255 bytes.
    blr += static_cast<char>(name.size());
    blr += name;
}

} // namespace

// Builds a request that loops receiving message 0 and, unless the end flag is 1, stores one row
// into the table from its parameter pairs; it is compiled here and started by the first Store.
// Returns the request's index.
int TClient::PrepareStore(const std::string& table, const std::vector<TStoreColumn>& columns) {
    if (table.size() > 255 || columns.empty() || columns.size() > 1000)
        throw EError("Cannot store the rows of " + table + " by a request: too many columns");
    TImpl::TStore store;
    store.Table = table;
    store.Columns = columns;
    // The message: each value, then its null flag; last the flag that ends the loop. Each field
    // lies where the engine puts it: at the next multiple of its type's alignment.
    std::string blr;
    blr += char(blr_version5);
    blr += char(blr_begin);
    blr += char(blr_message);
    blr += char(0);
    // Two fields per column plus the end flag: three columns give 7.
    Put16(blr, int(columns.size()) * 2 + 1);
    size_t at = 0;
    // Rounds at up to the alignment, returns that offset and moves past the field: at 5 with
    // alignment 4 gives 8, and at becomes 8 plus the size.
    const auto place = [&](size_t size, size_t alignment) {
        at = (at + alignment - 1) / alignment * alignment;
        const size_t here = at;
        at += size;
        return here;
    };
    for (const TStoreColumn& c : columns) {
        if (c.Name.size() > 255) throw EError("Cannot store the rows of " + table + " by a request: a long name");
        switch (c.Way) {
        case TStoreColumn::TWay::Native: {
            size_t size = 0;
            switch (c.SqlType) {
            // Exact numbers carry their scale in the byte after the type.
            case SQL_SHORT: blr += char(blr_short), blr += char(c.Scale), size = 2; break;
            case SQL_LONG: blr += char(blr_long), blr += char(c.Scale), size = 4; break;
            case SQL_INT64: blr += char(blr_int64), blr += char(c.Scale), size = 8; break;
            case SQL_FLOAT: blr += char(blr_float), size = 4; break;
            case SQL_DOUBLE: blr += char(blr_double), size = 8; break;
            case SQL_TYPE_DATE: blr += char(blr_sql_date), size = 4; break;
            case SQL_TYPE_TIME: blr += char(blr_sql_time), size = 4; break;
            case SQL_TIMESTAMP: blr += char(blr_timestamp), size = 8; break;
            case SQL_BOOLEAN: blr += char(blr_bool), size = 1; break;
            default: throw EError("Cannot store the rows of " + table + " by a request: a type it does not carry");
            }
            // A timestamp is two 4-byte numbers, and aligned as they are.
            store.At.push_back(place(size, c.SqlType == SQL_TIMESTAMP ? 4 : size));
            store.Sizes.push_back(size);
            break;
        }
        case TStoreColumn::TWay::Text:
        case TStoreColumn::TWay::Bytes:
            // Must be from 1 to 32765 bytes.
            if (c.MaxBytes <= 0 || c.MaxBytes > 32765)
                throw EError("Cannot store the rows of " + table + " by a request: a text too long");
            blr += char(blr_varying2);
            // The varying type names a character set, then the length: 1 for bytes, as Insert also
            // uses for them, and 4 for UTF-8 text.
            Put16(blr, c.Way == TStoreColumn::TWay::Bytes ? 1 : 4);
            Put16(blr, c.MaxBytes);
            // The length word and the room for the longest text: an integer at 0, its flag at 4,
            // then text of 10 bytes at 6 to 18, its flag at 18, and the end flag at 20 make a
            // 22-byte message.
            store.At.push_back(place(2 + size_t(c.MaxBytes), 2));
            store.Sizes.push_back(0);
            break;
        case TStoreColumn::TWay::Blob:
        case TStoreColumn::TWay::Array:
            // A blob or array goes by its 8-byte id, aligned as two 4-byte numbers.
            blr += char(blr_quad);
            blr += char(0);
            store.At.push_back(place(8, 4));
            store.Sizes.push_back(0);
            break;
        }
        blr += char(blr_short);
        blr += char(0);
        store.NullAt.push_back(place(2, 2));
    }
    blr += char(blr_short);
    blr += char(0);
    store.EndAt = place(2, 2);
    // The message's length is passed to the engine as a short.
    if (at > 32767) throw EError("Cannot store the rows of " + table + " by a request: its message is too long");
    store.Message.assign(at, 0);
    // Loop: take a message; a set end flag leaves, else the row is stored.
    const int end = int(columns.size()) * 2;
    blr += char(blr_label);
    blr += char(0);
    blr += char(blr_loop);
    blr += char(blr_begin);
    blr += char(blr_receive);
    blr += char(0);
    // Compares that parameter with the literal short 1 and leaves label 0, ending the loop.
    blr += char(blr_if);
    blr += char(blr_eql);
    blr += char(blr_parameter);
    blr += char(0);
    Put16(blr, end);
    blr += char(blr_literal);
    blr += char(blr_short);
    blr += char(0);
    Put16(blr, 1);
    blr += char(blr_leave);
    blr += char(0);
    blr += char(blr_store);
    blr += char(blr_relation);
    PutName(blr, table);
    blr += char(0);
    blr += char(blr_begin);
    for (size_t i = 0; i < columns.size(); ++i) {
        blr += char(blr_assignment);
        // Each value paired with its null flag: value 2i, flag 2i+1, so a flag of -1 stores null.
        blr += char(blr_parameter2);
        blr += char(0);
        Put16(blr, int(i) * 2);
        Put16(blr, int(i) * 2 + 1);
        blr += char(blr_field);
        blr += char(0);
        PutName(blr, columns[i].Name);
    }
    // Closes the store's assignments, the loop's body and the outer block.
    blr += char(blr_end);
    blr += char(blr_end);
    blr += char(blr_end);
    blr += char(blr_eoc);
    // The request's length is passed as a short.
    if (blr.size() > 32767) throw EError("Cannot store the rows of " + table + " by a request: too many columns");
    if (F->Call.isc_compile_request(F->Status, &F->Db, &store.Handle, static_cast<short>(blr.size()), blr.data()),
        F->Failed())
        throw EError("Cannot compile the request that stores the rows of " + table + ": " + F->Message());
    F->Stores.push_back(std::move(store));
    return int(F->Stores.size()) - 1;
}

// Whether a row can go through the request: the count matches and each non-null value suits its
// column, natives of the same type, scale and native size, text or bytes of the same kind within
// MaxBytes, blobs from text or bytes, arrays from array values.
bool TClient::Carries(int request, std::span<const TParam> values) const {
    const TImpl::TStore& s = F->Stores.at(size_t(request));
    if (values.size() != s.Columns.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const TParam& v = values[i];
        const TStoreColumn& c = s.Columns[i];
        if (v.Kind == TParam::TKind::Null) continue;
        switch (c.Way) {
        case TStoreColumn::TWay::Native:
            if (v.Kind != TParam::TKind::Native || v.SqlType != c.SqlType || v.Scale != c.Scale ||
                v.Value.size() != s.Sizes[i])
                return false;
            break;
        case TStoreColumn::TWay::Text:
        case TStoreColumn::TWay::Bytes:
            if (v.Kind != (c.Way == TStoreColumn::TWay::Text ? TParam::TKind::Text : TParam::TKind::Bytes) ||
                v.Value.size() > size_t(c.MaxBytes))
                return false;
            break;
        case TStoreColumn::TWay::Blob:
            if (v.Kind != TParam::TKind::Text && v.Kind != TParam::TKind::Bytes) return false;
            break;
        case TStoreColumn::TWay::Array:
            if (v.Kind != TParam::TKind::Array) return false;
            break;
        }
    }
    return true;
}

// Returns false, having written nothing, when Carries refuses the row; otherwise true, with why
// empty when the row was sent and holding the reason when it was not.
bool TClient::Store(int request, std::span<const TParam> values, const std::vector<int>& blobCharsets,
                    std::string& why) {
    TImpl::TStore& s = F->Stores.at(size_t(request));
    if (!Carries(request, values)) return false;
    why.clear();
    F->Begin();
    char* m = s.Message.data();
    for (size_t i = 0; i < values.size(); ++i) {
        const TParam& v = values[i];
        const bool null = v.Kind == TParam::TKind::Null;
        *reinterpret_cast<short*>(m + s.NullAt[i]) = null ? -1 : 0;
        if (null) continue;
        switch (s.Columns[i].Way) {
        case TStoreColumn::TWay::Native:
            std::memcpy(m + s.At[i], v.Value.data(), v.Value.size());
            break;
        case TStoreColumn::TWay::Text:
        case TStoreColumn::TWay::Bytes: {
            // Carries has kept the length within MaxBytes, at most 32765, so it fits the 16-bit
            // word.
            const auto length = static_cast<unsigned short>(v.Value.size());
            std::memcpy(m + s.At[i], &length, 2);
            std::memcpy(m + s.At[i] + 2, v.Value.data(), v.Value.size());
            break;
        }
        case TStoreColumn::TWay::Blob: {
            ISC_QUAD id{};
            // Character sets are picked by column index modulo the list: with three listed, column
            // 4 takes the second; an empty list gives -1.
            why = F->PutBlob(v.Value, blobCharsets.empty() ? -1 : blobCharsets[i % blobCharsets.size()], id);
            // The row is left unsent, and the request as it was.
            if (!why.empty()) return true;
            std::memcpy(m + s.At[i], &id, sizeof id);
            break;
        }
        case TStoreColumn::TWay::Array: {
            ISC_QUAD id{};
            why = F->PutArray(s.Table, s.Columns[i].Name, v, id);
            if (!why.empty()) return true;
            std::memcpy(m + s.At[i], &id, sizeof id);
            break;
        }
        }
    }
    *reinterpret_cast<short*>(m + s.EndAt) = 0;
    const short size = static_cast<short>(s.Message.size());
    // The first row starts the request in the current transaction with its message; later rows
    // only send into the waiting loop.
    if (s.Open ? F->Call.isc_send(F->Status, &s.Handle, 0, size, m, 0)
               : F->Call.isc_start_and_send(F->Status, &s.Handle, &F->Tr, 0, size, m, 0),
        F->Failed()) {
        // The rows before this one are stored; the request is started again for the next.
        why = F->Message();
        ISC_STATUS_ARRAY ignored;
        F->Call.isc_unwind_request(ignored, &s.Handle, 0);
        // Marked closed, so the next Store starts the request again.
        s.Open = false;
        return true;
    }
    s.Open = true;
    return true;
}

// Binds each value to its parameter and runs the statement; returns empty on success, else the
// reason. Blobs and arrays are written first and bound by their ids, natives by their own type,
// and the rest as text the engine converts.
std::string TClient::Insert(int statement, std::span<const TParam> values, const std::vector<int>& blobCharsets) {
    TImpl::TStatement& st = F->Statements.at(size_t(statement));
    XSQLDA* p = st.Params();
    const size_t count = size_t(p->sqld);
    if (values.size() != count) return "the row has " + std::to_string(values.size()) + " values for " +
                                      std::to_string(count) + " columns";
    F->Begin();
    for (size_t i = 0; i < count; ++i) {
        XSQLVAR& v = p->sqlvar[i];
        const TParam& value = values[i];
        // The flag's address is bound anew each row, as the descriptor may be reused.
        st.Nulls[i] = value.Kind == TParam::TKind::Null ? -1 : 0;
        v.sqlind = &st.Nulls[i];
        // The low bit marks a nullable parameter; stripped to test the type, then set so the null
        // flag is read.
        if ((v.sqltype & ~1) == SQL_BLOB) {
            v.sqltype = SQL_BLOB | 1;
            if (value.Kind == TParam::TKind::Null) continue;
            const int charset = blobCharsets.empty() ? -1 : blobCharsets[i % blobCharsets.size()];
            // PutBlob writes the id into the slot whose address is bound next.
            if (std::string why = F->PutBlob(value.Value, charset, st.BlobIds[i]); !why.empty()) return why;
            v.sqldata = reinterpret_cast<ISC_SCHAR*>(&st.BlobIds[i]);
            continue;
        }
        if ((v.sqltype & ~1) == SQL_ARRAY) {
            v.sqltype = SQL_ARRAY | 1;
            if (value.Kind == TParam::TKind::Null) continue;
            if (value.Kind != TParam::TKind::Array || st.Columns.empty())
                return "an array column takes only an array's elements, by the name of its column";
            // The column is named by index modulo Columns, as PutArray needs its table and column.
            if (std::string why = F->PutArray(st.Table, st.Columns[i % st.Columns.size()], value, st.BlobIds[i]);
                !why.empty())
                return why;
            v.sqldata = reinterpret_cast<ISC_SCHAR*>(&st.BlobIds[i]);
            continue;
        }
        if (value.Kind == TParam::TKind::Array) return "an array's elements for a column that is not an array";
        if (value.Kind == TParam::TKind::Native) {
            // The value's own type replaces what the statement described, so the engine converts
            // it to the column's type.
            v.sqltype = static_cast<ISC_SHORT>(value.SqlType | 1);
            v.sqlscale = value.Scale;
            v.sqlsubtype = 0;
            v.sqllen = static_cast<ISC_SHORT>(value.Value.size());
            v.sqldata = const_cast<ISC_SCHAR*>(value.Value.data());
            continue;
        }
        // Every other value goes as text the engine converts; bytes of a binary column in the
        // character set that takes them as they are.
        // One text parameter holds at most 32767 bytes, and no column of these types more.
        if (value.Value.size() > 32767)
            return "a value of " + std::to_string(value.Value.size()) + " bytes is longer than any column takes";
        v.sqltype = SQL_TEXT | 1;
        v.sqlscale = 0;
        // For text the subtype names the character set: 1 for bytes, 4 for UTF-8.
        v.sqlsubtype = value.Kind == TParam::TKind::Bytes ? 1 : 4;
        v.sqllen = static_cast<ISC_SHORT>(value.Value.size());
        v.sqldata = const_cast<ISC_SCHAR*>(value.Value.data());
    }
    if (F->Call.isc_dsql_execute(F->Status, &F->Tr, &st.Handle, SQLDA_VERSION1, p), F->Failed())
        return F->Message();
    return {};
}

void TClient::Commit() {
    // Nothing to do without an open transaction.
    if (!F->Tr) return;
    // Waiting requests are finished first, since their rows belong to this transaction; after this
    // each is closed, so the next Store starts it again in a new one.
    if (const std::string why = F->EndStores(); !why.empty()) {
        ISC_STATUS_ARRAY ignored;
        F->Call.isc_rollback_transaction(ignored, &F->Tr);
        F->Tr = 0;
        throw EError("Cannot finish storing rows: " + why);
    }
    // On a failed commit the transaction is rolled back and Tr reset before throwing, so Begin can
    // start anew.
    if (F->Call.isc_commit_transaction(F->Status, &F->Tr), F->Failed()) {
        const std::string why = F->Message();
        ISC_STATUS_ARRAY ignored;
        F->Call.isc_rollback_transaction(ignored, &F->Tr);
        F->Tr = 0;
        throw EError("Cannot commit: " + why);
    }
    F->Tr = 0;
}

// Does not commit: rows sent since the last Commit are rolled back. Statements and requests are
// released before the transaction ends and the connections are dropped.
void TClient::Close() {
    // Returns at once when there is no state or no library.
    if (!F || !F->Library) return;
    Unprepare();
    if (F->Tr) {
        ISC_STATUS_ARRAY ignored;
        F->Call.isc_rollback_transaction(ignored, &F->Tr);
        F->Tr = 0;
    }
    if (F->Db) F->Call.isc_detach_database(F->Status, &F->Db);
    F->Db = 0;
    if (F->RawDb) F->Call.isc_detach_database(F->Status, &F->RawDb);
    F->RawDb = 0;
}

} // namespace morvane::rebuild
