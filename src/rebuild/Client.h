#pragma once
// The engine's client library, loaded when a rebuild needs it rather than linked: the program
// reads and repairs files without it, and a machine without the engine still runs everything
// else. Local paths are served by the embedded engine, host:path by a server.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace morvane::rebuild {

// An array's elements as the client's array calls take them: their type in the engine's request
// language, its scale and length (the bytes each element takes), and the bounds of each dimension.
struct TArrayShape {
    unsigned char BlrType = 0;
    signed char Scale = 0;
    unsigned short Length = 0;
    std::vector<std::pair<short, short>> Bounds;
};

// A value to bind: text (the engine converts it to the column's type), bytes kept as they are
// (binary text and blobs), or NULL.
struct TParam {
    // Native: the value's bytes as the client's messages lay out SqlType (with Scale), taken as
    // they are stored; the engine converts them only where the column's type differs.
    // Array: every element, the last subscript fastest, laid out as Shape says.
    enum class TKind { Null, Text, Bytes, Native, Array } Kind = TKind::Null;
    std::string Value;
    short SqlType = 0;
    short Scale = 0;
    TArrayShape Shape;
};

// A column of a store request (below): how its values travel in the request's message.
struct TStoreColumn {
    std::string Name;
    // Native: as TParam's native values of SqlType and Scale; Text: UTF-8 text of at most
    // MaxBytes (Bytes: bytes as they are); Blob: text or bytes put in a blob of the column;
    // Array: an array's elements, put in an array of the column.
    enum class TWay { Native, Text, Bytes, Blob, Array } Way = TWay::Text;
    short SqlType = 0, Scale = 0;
    int MaxBytes = 0;
};

class TClient {
  public:
    // Raises, saying what is missing, when the library cannot be loaded.
    TClient();
    ~TClient();
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    // Creates the database by a CREATE DATABASE statement, then connects to it talking UTF-8.
    // Raises with the engine's message when it cannot.
    void Create(const std::string& createStatement, const std::string& path, const std::string& user,
                const std::string& password, int dialect);
    // Runs one statement in its own transaction; the engine's message when it fails, else empty.
    std::string Execute(const std::string& sql);

    // Inserting rows: prepared statements whose parameters take the rows' values. An array
    // parameter needs the table and the column it goes to, named by `columns` (which repeat when
    // the statement takes several rows).
    int Prepare(const std::string& insert, const std::string& table = {},
                const std::vector<std::string>& columns = {});
    // Bytes of the message that carries a statement's parameters.
    int MessageBytes(int statement);
    // The engine's message when the statement fails, else empty. `blobCharsets` says, for each
    // parameter that is a text blob, the character set it stores (the values are UTF-8), and -1
    // for every other; it repeats when the statement takes several rows.
    std::string Insert(int statement, std::span<const TParam> values, const std::vector<int>& blobCharsets);
    // Storing rows the way a restore does: a request compiled once that stores each row sent
    // to it, with no statement to run per row. Raises when the engine will not compile it.
    int PrepareStore(const std::string& table, const std::vector<TStoreColumn>& columns);
    // Whether the request's message carries a row: each value of its column's type, text within
    // its length; a row that it does not is inserted by a statement instead.
    bool Carries(int request, std::span<const TParam> values) const;
    // Stores one row: false, doing nothing, when the request does not carry it; else true, with
    // why the engine's message when it refuses the row (which then is not stored; the rows
    // before it are), else empty.
    bool Store(int request, std::span<const TParam> values, const std::vector<int>& blobCharsets,
               std::string& why);
    // Every prepared statement and request let go.
    void Unprepare();
    void Commit();
    // Disconnects, leaving the database written as `forcedWrites` says from then on.
    void Finish(bool forcedWrites);
    void Close();

  private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

} // namespace morvane::rebuild
