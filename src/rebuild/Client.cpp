#include "rebuild/Client.h"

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
    X(fb_interpret)                                                                                \
    X(fb_shutdown)

struct TCalls {
#define MORVANE_POINTER(name) decltype(&::name) name = nullptr;
    MORVANE_CLIENT_CALLS(MORVANE_POINTER)
#undef MORVANE_POINTER
};

void AddItem(std::string& dpb, char item, const std::string& value) {
    dpb += item;
    dpb += static_cast<char>(std::min<size_t>(value.size(), 255));
    dpb += value.substr(0, 255);
}

} // namespace

struct TClient::TImpl {
    void* Library = nullptr;
    TCalls Call;
    ISC_STATUS_ARRAY Status{};
    isc_db_handle Db = 0;
    isc_tr_handle Tr = 0;
    int Dialect = 3;
    std::string Path, Dpb; // where the new database is, and how it is connected to
    // A prepared statement and the room its parameters are bound in.
    struct TStatement {
        isc_stmt_handle Handle = 0;
        std::vector<char> Sqlda;
        std::vector<ISC_QUAD> BlobIds;
        std::vector<short> Nulls;
        XSQLDA* Params() { return reinterpret_cast<XSQLDA*>(Sqlda.data()); }
    };
    std::vector<TStatement> Statements;

    // The engine's message for the status vector, every line of it.
    std::string Message() {
        std::string text;
        const ISC_STATUS* s = Status;
        char line[1024];
        while (Call.fb_interpret(line, sizeof line, &s) > 0)
            text += (text.empty() ? "" : "; ") + std::string(line);
        return text.empty() ? "the engine refused it" : text;
    }
    bool Failed() const { return Status[0] == 1 && Status[1] != 0; }

    void Begin() {
        if (Tr) return;
        if (Call.isc_start_transaction(Status, &Tr, 1, &Db, 0, nullptr), Failed())
            throw EError("Cannot start a transaction: " + Message());
    }
};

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
        Close();
    } catch (...) {
    }
    // The embedded engine runs threads of its own, and its code stays loaded under them until the
    // process ends: it is shut down, not unloaded.
    if (F && F->Library) F->Call.fb_shutdown(0, fb_shutrsn_app_stopped);
}

void TClient::Create(const std::string& createStatement, const std::string& path, const std::string& user,
                     const std::string& password, int dialect) {
    F->Dialect = dialect;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    if (F->Call.isc_dsql_execute_immediate(F->Status, &db, &tr, 0, createStatement.c_str(),
                                            static_cast<unsigned short>(dialect), nullptr),
        F->Failed())
        throw EError("Cannot make the new database: " + F->Message());
    F->Call.isc_detach_database(F->Status, &db);
    // Connected again talking UTF-8: every text value the rebuild sends is UTF-8.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AddItem(dpb, isc_dpb_user_name, user);
    if (!password.empty()) AddItem(dpb, isc_dpb_password, password);
    AddItem(dpb, isc_dpb_lc_ctype, "UTF8");
    F->Path = path;
    F->Dpb = dpb;
    // Written without waiting for the disk at every page while it is being filled, as a restore
    // does: Finish sets the original's way of writing once everything is in.
    std::string loading = dpb;
    loading += {char(isc_dpb_force_write), 1, 0};
    if (F->Call.isc_attach_database(F->Status, 0, path.c_str(), &F->Db, static_cast<short>(loading.size()),
                                    loading.data()),
        F->Failed())
        throw EError("Cannot connect to the new database: " + F->Message());
}

void TClient::Finish(bool forcedWrites) {
    Close();
    std::string dpb = F->Dpb;
    dpb += {char(isc_dpb_force_write), 1, char(forcedWrites ? 1 : 0)};
    if (F->Call.isc_attach_database(F->Status, 0, F->Path.c_str(), &F->Db, static_cast<short>(dpb.size()), dpb.data()),
        F->Failed())
        throw EError("Cannot set how the new database is written: " + F->Message());
    Close();
}

std::string TClient::Execute(const std::string& sql) {
    Commit();
    F->Begin();
    if (F->Call.isc_dsql_execute_immediate(F->Status, &F->Db, &F->Tr, 0, sql.c_str(),
                                            static_cast<unsigned short>(F->Dialect), nullptr),
        F->Failed()) {
        const std::string why = F->Message();
        ISC_STATUS_ARRAY ignored;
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

int TClient::Prepare(const std::string& insert) {
    F->Begin();
    F->Statements.emplace_back();
    TImpl::TStatement& st = F->Statements.back();
    if (F->Call.isc_dsql_allocate_statement(F->Status, &F->Db, &st.Handle), F->Failed())
        throw EError("Cannot prepare the rows' statement: " + F->Message());
    if (F->Call.isc_dsql_prepare(F->Status, &F->Tr, &st.Handle, 0, insert.c_str(),
                                 static_cast<unsigned short>(F->Dialect), nullptr),
        F->Failed())
        throw EError("Cannot prepare " + insert.substr(0, 120) + (insert.size() > 120 ? "...: " : ": ") + F->Message());
    st.Sqlda.assign(XSQLDA_LENGTH(1), 0);
    st.Params()->version = SQLDA_VERSION1;
    st.Params()->sqln = 1;
    if (F->Call.isc_dsql_describe_bind(F->Status, &st.Handle, SQLDA_VERSION1, st.Params()), F->Failed())
        throw EError("Cannot describe " + insert.substr(0, 120) + ": " + F->Message());
    const short count = st.Params()->sqld;
    if (count > 1) {
        st.Sqlda.assign(XSQLDA_LENGTH(count), 0);
        st.Params()->version = SQLDA_VERSION1;
        st.Params()->sqln = count;
        if (F->Call.isc_dsql_describe_bind(F->Status, &st.Handle, SQLDA_VERSION1, st.Params()), F->Failed())
            throw EError("Cannot describe " + insert.substr(0, 120) + ": " + F->Message());
    }
    st.BlobIds.assign(size_t(std::max<short>(count, 1)), ISC_QUAD{});
    st.Nulls.assign(size_t(std::max<short>(count, 1)), 0);
    return int(F->Statements.size()) - 1;
}

int TClient::MessageBytes(int statement) {
    XSQLDA* p = F->Statements.at(size_t(statement)).Params();
    int bytes = 0;
    for (int i = 0; i < p->sqld; ++i)
        bytes += p->sqlvar[i].sqllen + 4; // its length word and null flag besides
    return bytes;
}

void TClient::Unprepare() {
    for (TImpl::TStatement& st : F->Statements)
        if (st.Handle) F->Call.isc_dsql_free_statement(F->Status, &st.Handle, DSQL_drop);
    F->Statements.clear();
}

std::string TClient::Insert(int statement, const std::vector<TParam>& values, const std::vector<int>& blobCharsets) {
    TImpl::TStatement& st = F->Statements.at(size_t(statement));
    XSQLDA* p = st.Params();
    const size_t count = size_t(p->sqld);
    if (values.size() != count) return "the row has " + std::to_string(values.size()) + " values for " +
                                      std::to_string(count) + " columns";
    F->Begin();
    for (size_t i = 0; i < count; ++i) {
        XSQLVAR& v = p->sqlvar[i];
        const TParam& value = values[i];
        st.Nulls[i] = value.Kind == TParam::TKind::Null ? -1 : 0;
        v.sqlind = &st.Nulls[i];
        if ((v.sqltype & ~1) == SQL_BLOB) {
            v.sqltype = SQL_BLOB | 1;
            if (value.Kind == TParam::TKind::Null) continue;
            // Text blobs come as UTF-8: the engine's filter turns them into the column's own.
            std::string bpb;
            const int charset = blobCharsets.empty() ? -1 : blobCharsets[i % blobCharsets.size()];
            if (charset > 1 && charset != 4) {
                bpb = {char(isc_bpb_version1), char(isc_bpb_source_type), 1, 1,
                       char(isc_bpb_source_interp), 1, 4, char(isc_bpb_target_type), 1, 1,
                       char(isc_bpb_target_interp), 1, char(charset)};
            }
            isc_blob_handle blob = 0;
            st.BlobIds[i] = ISC_QUAD{};
            if (F->Call.isc_create_blob2(F->Status, &F->Db, &F->Tr, &blob, &st.BlobIds[i],
                                         static_cast<short>(bpb.size()), bpb.empty() ? nullptr : bpb.data()),
                F->Failed())
                return F->Message();
            for (size_t at = 0; at < value.Value.size(); at += 32768) {
                const size_t n = std::min<size_t>(32768, value.Value.size() - at);
                if (F->Call.isc_put_segment(F->Status, &blob, static_cast<unsigned short>(n), value.Value.data() + at),
                    F->Failed()) {
                    const std::string why = F->Message();
                    F->Call.isc_close_blob(F->Status, &blob);
                    return why;
                }
            }
            if (F->Call.isc_close_blob(F->Status, &blob), F->Failed()) return F->Message();
            v.sqldata = reinterpret_cast<ISC_SCHAR*>(&st.BlobIds[i]);
            continue;
        }
        if (value.Kind == TParam::TKind::Native) {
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
        v.sqlsubtype = value.Kind == TParam::TKind::Bytes ? 1 : 4;
        v.sqllen = static_cast<ISC_SHORT>(value.Value.size());
        v.sqldata = const_cast<ISC_SCHAR*>(value.Value.data());
    }
    if (F->Call.isc_dsql_execute(F->Status, &F->Tr, &st.Handle, SQLDA_VERSION1, p), F->Failed())
        return F->Message();
    return {};
}

void TClient::Commit() {
    if (!F->Tr) return;
    if (F->Call.isc_commit_transaction(F->Status, &F->Tr), F->Failed()) {
        const std::string why = F->Message();
        ISC_STATUS_ARRAY ignored;
        F->Call.isc_rollback_transaction(ignored, &F->Tr);
        F->Tr = 0;
        throw EError("Cannot commit: " + why);
    }
    F->Tr = 0;
}

void TClient::Close() {
    if (!F || !F->Library) return;
    Unprepare();
    if (F->Tr) {
        ISC_STATUS_ARRAY ignored;
        F->Call.isc_rollback_transaction(ignored, &F->Tr);
        F->Tr = 0;
    }
    if (F->Db) F->Call.isc_detach_database(F->Status, &F->Db);
    F->Db = 0;
}

} // namespace morvane::rebuild
