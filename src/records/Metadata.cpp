/*
 * Builds a SQL script that recreates a database's schema from the rows of its system relations,
 * and reports what it cannot carry over. TWriter's constructor reads the lookup relations once
 * into maps keyed by name or id. Write then runs one section per kind of object, in the order the
 * script must run: what must exist before the data goes into one text, and keys, indices, routines
 * and what depends on them go into another. Each statement is followed by the kStatementEnd mark,
 * and MetadataScript cuts each text at those marks into a list of bare statements and then strips
 * the marks from the text. Problems found along the way are collected as messages rather than
 * thrown.
 */
#include "records/Metadata.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

namespace morvane {

namespace {

using TRow = TMetaTable::TRow;

// Written after each statement's terminator, and taken out of the script's text.
constexpr char kStatementEnd = '\x1e';

// Words the engine does not take as a plain name (those of every version from 2.5 to 5).
const std::set<std::string>& ReservedWords() {
    // Built once on first use and then shared by every call. SqlName quotes any name found here
    // even when its letters alone would let it stand bare, so a column named VALUE is written as
    // "VALUE".
    static const std::set<std::string> kWords = {
        "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT", "BINARY",
        "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHAR_LENGTH", "CHARACTER",
        "CHARACTER_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN", "COMMENT", "COMMIT", "CONNECT", "CONSTRAINT",
        "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CURRENT", "CURRENT_CONNECTION",
        "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_TRANSACTION", "CURRENT_USER",
        "CURSOR", "DATE", "DAY", "DEC", "DECFLOAT", "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DELETING",
        "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS",
        "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION",
        "GDSCODE", "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE", "INSERT",
        "INSERTING", "INT", "INT128", "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LOCAL",
        "LOCALTIME", "LOCALTIMESTAMP", "LONG", "LOWER", "MAX", "MERGE", "MIN", "MINUTE", "MONTH", "NATIONAL",
        "NATURAL", "NCHAR", "NO", "NOT", "NULL", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN",
        "OR", "ORDER", "OUTER", "OVER", "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY",
        "PROCEDURE", "PUBLICATION", "RDB$DB_KEY", "RDB$ERROR", "RDB$GET_CONTEXT", "RDB$GET_TRANSACTION_CN",
        "RDB$RECORD_VERSION", "RDB$ROLE_IN_USE", "RDB$SET_CONTEXT", "RDB$SYSTEM_PRIVILEGE", "REAL",
        "RECORD_VERSION", "RECREATE", "RECURSIVE", "REFERENCES", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT",
        "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE", "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RESETTING",
        "RETURN", "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROW_COUNT", "ROWS",
        "SAVEPOINT", "SCROLL", "SECOND", "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT", "SOME", "SQLCODE",
        "SQLSTATE", "START", "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP",
        "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING", "TRIGGER", "TRIM", "TRUE", "UNBOUNDED", "UNION",
        "UNIQUE", "UNKNOWN", "UPDATE", "UPDATING", "UPPER", "USER", "USING", "VALUE", "VALUES", "VAR_POP",
        "VAR_SAMP", "VARBINARY", "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE", "WHILE", "WINDOW",
        "WITH", "WITHOUT", "YEAR"};
    return kWords;
}

// compare with a count past the end of text compares only what text holds, so a text shorter than
// prefix gives false rather than throwing.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Upper-cases byte by byte with the C library's toupper. Each byte is cast to unsigned char first,
// because toupper takes no negative value but EOF.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Drops leading whitespace only. Indices uses it to test an index expression for a leading
// COMPUTED keyword, whatever spaces come before it.
std::string TrimLeft(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return s.substr(i);
}

// The separator goes only between items, so an empty list gives an empty string and a single item
// gives that item alone.
std::string Join(const std::vector<std::string>& parts, const std::string& with) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? with : "") + parts[i];
    return out;
}

// A row is the engine's own when RDB$SYSTEM_FLAG is nonzero. A missing flag reads as 0, so such a
// row counts as the user's.
bool IsSystem(const TMetaTable& t, const TRow& row) {
    return t.Number(row, "RDB$SYSTEM_FLAG", 0) != 0;
}

// Reads what the script needs from the system relations, once, and writes it.
class TWriter {
  public:
    // Each lookup the sections need is built here in one pass per system relation, so later
    // sections ask a map instead of scanning a relation again. Rows are kept as pointers into the
    // tables FTables hands out, so those tables must stay unchanged while the writer is used. A
    // duplicate name keeps the last row read.
    TWriter(TSystemTables& tables, const TMetadataOptions& options) : FTables(tables), FOptions(options) {
        const TMetaTable& fields = T("RDB$FIELDS");
        for (const TRow& row : fields.Rows())
            FDomainRows[fields.Text(row, "RDB$FIELD_NAME")] = &row;
        const TMetaTable& sets = T("RDB$CHARACTER_SETS");
        for (const TRow& row : sets.Rows()) {
            // A character set row without an id files its name and width under -1. A width missing
            // from a row counts as one byte per character.
            const int id = int(sets.Number(row, "RDB$CHARACTER_SET_ID", -1));
            FCharsetNames[id] = sets.Text(row, "RDB$CHARACTER_SET_NAME");
            FBytesPerChar[id] = int(sets.Number(row, "RDB$BYTES_PER_CHARACTER", 1));
        }
        const TMetaTable& collations = T("RDB$COLLATIONS");
        // Collations are keyed by the pair (character set id, collation id), because the same
        // collation id recurs under different character sets.
        for (const TRow& row : collations.Rows())
            FCollationNames[{int(collations.Number(row, "RDB$CHARACTER_SET_ID", -1)),
                             int(collations.Number(row, "RDB$COLLATION_ID", -1))}] =
                collations.Text(row, "RDB$COLLATION_NAME");
        const TMetaTable& dims = T("RDB$FIELD_DIMENSIONS");
        // Each array domain's dimensions are gathered under its field name. A missing bound
        // defaults to 1, so a dimension with neither bound reads as [1:1].
        for (const TRow& row : dims.Rows())
            FDimensions[dims.Text(row, "RDB$FIELD_NAME")].push_back(
                {int(dims.Number(row, "RDB$DIMENSION")), dims.Number(row, "RDB$LOWER_BOUND", 1),
                 dims.Number(row, "RDB$UPPER_BOUND", 1)});
        // TDimension orders by dimension number alone, so this sort puts each domain's bounds in
        // dimension order for TypeText.
        for (auto& [name, list] : FDimensions)
            std::sort(list.begin(), list.end());
        const TMetaTable& relations = T("RDB$RELATIONS");
        // FUserRelations holds every non-system relation, tables and views alike. Keys, Indices,
        // Checks and GeneratorValues test against it to leave out objects of the engine's own
        // relations.
        for (const TRow& row : relations.Rows())
            if (!IsSystem(relations, row)) FUserRelations.insert(relations.Text(row, "RDB$RELATION_NAME"));
        // Fields by relation and segments by index, grouped once: a schema of thousands of tables
        // would otherwise be scanned whole for each of them.
        const TMetaTable& rf = T("RDB$RELATION_FIELDS");
        for (const TRow& row : rf.Rows())
            FFieldsOf[rf.Text(row, "RDB$RELATION_NAME")].push_back(&row);
        // stable_sort keeps the read order among fields that share a position, for example two
        // fields with no position, which both read as 0.
        for (auto& [name, rows] : FFieldsOf)
            std::stable_sort(rows.begin(), rows.end(), [&](const TRow* a, const TRow* b) {
                return rf.Number(*a, "RDB$FIELD_POSITION", 0) < rf.Number(*b, "RDB$FIELD_POSITION", 0);
            });
        const TMetaTable& segments = T("RDB$INDEX_SEGMENTS");
        // Segments are gathered per index as (position, quoted name) pairs, so sorting orders them
        // by position and by name on a tie. The joined text, such as "A, B", is what Keys and
        // Indices put inside parentheses.
        std::map<std::string, std::vector<std::pair<int64_t, std::string>>> parts;
        for (const TRow& row : segments.Rows())
            parts[segments.Text(row, "RDB$INDEX_NAME")].emplace_back(
                segments.Number(row, "RDB$FIELD_POSITION"), SqlName(segments.Text(row, "RDB$FIELD_NAME")));
        for (auto& [index, list] : parts) {
            std::sort(list.begin(), list.end());
            std::vector<std::string> names;
            for (auto& p : list)
                names.push_back(p.second);
            FSegments[index] = Join(names, ", ");
        }
        const TMetaTable& indices = T("RDB$INDICES");
        for (const TRow& row : indices.Rows())
            FIndexRows[indices.Text(row, "RDB$INDEX_NAME")] = &row;
        const TMetaTable& database = T("RDB$DATABASE");
        // Only the first row of RDB$DATABASE is read. An empty relation, or a missing or empty
        // name, leaves the default character set as NONE.
        if (!database.Rows().empty())
            FDefaultCharset = database.Text(database.Rows().front(), "RDB$CHARACTER_SET_NAME", "NONE");
        if (FDefaultCharset.empty()) FDefaultCharset = "NONE";
    }

    // Sections run in the order the statements must run. Generators, exceptions, external
    // functions, collations, domains, roles and tables all go to the before-data text. Keys and
    // indices go to the after-data text, followed by a COMMIT WORK. Routines (with views), checks,
    // computed columns, triggers, grants, comments and generator values come after that.
    TMetadataScript Write() {
        TMetadataScript script;
        std::ostringstream before, after;
        Header(before);
        Generators(before);
        Exceptions(before);
        ExternalFunctions(before);
        Collations(before);
        Domains(before);
        Roles(before);
        Tables(before, script.Tables);
        before << "COMMIT WORK;\n";
        Keys(after);
        Indices(after);
        after << "COMMIT WORK;\n";
        Routines(after);
        Checks(after);
        ComputedColumns(after);
        Triggers(after);
        Grants(after);
        Comments(after);
        GeneratorValues(after);
        after << "COMMIT WORK;\n";
        // NotCarried only adds problems, so it has to run before FProblems is copied into the
        // script below.
        NotCarried();
        script.BeforeData = before.str();
        script.AfterData = after.str();
        script.Problems = FProblems;
        // Problems the system tables met while being read are listed after the writer's own.
        for (const std::string& p : FTables.Problems())
            script.Problems.push_back(p);
        return script;
    }

  private:
    // Orders by Number alone, so two bounds with the same dimension number keep no particular
    // order after std::sort.
    struct TDimension {
        int Number;
        int64_t Lower, Upper;
        bool operator<(const TDimension& o) const { return Number < o.Number; }
    };

    const TMetaTable& T(const std::string& name) { return FTables.Table(name); }

    // Problems keep the order in which they were found and pass unchanged into the script's
    // Problems list.
    void Problem(const std::string& text) { FProblems.push_back(text); }

    // InterBase keeps objects of kinds this script's engine has none of: each kind that holds
    // any is named, with how many, rather than dropped unsaid.
    void NotCarried() {
        // Each pair is a system relation and the words the report uses for its rows. A relation
        // with no rows says nothing; exactly one row is reported as "1 row", and 3 rows as "holds
        // 3 rows".
        static const std::pair<const char*, const char*> kKinds[] = {
            {"RDB$SUBSCRIPTIONS", "change subscriptions"},  {"RDB$SUBSCRIBERS", "subscribers"},
            {"RDB$ENCRYPTIONS", "encryption keys"},         {"RDB$USERS", "the database's own users"},
            {"RDB$FILESPACES", "file spaces"},              {"RDB$JOURNAL_ARCHIVES", "journal archives"}};
        for (const auto& [relation, kind] : kKinds) {
            const size_t rows = T(relation).Rows().size();
            if (rows > 0)
                Problem(std::string(relation) + " holds " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                        " (InterBase's " + kind + "): the engine has no such object, and the script leaves "
                        "them out");
        }
    }

    // A source text the object needs; its absence is said and the object written as a comment.
    std::optional<std::string> Source(const TMetaTable& t, const TRow& row, const std::string& field,
                                      const std::string& what) {
        // An absent field and an empty text are treated alike: both report a problem naming what,
        // and return nothing so that the caller skips writing the object.
        auto s = t.Get(row, field);
        if (!s || s->empty()) {
            Problem(what + ": its source text is missing; not written");
            return std::nullopt;
        }
        return s;
    }

    // An id with no character set row is written as its number, so id 7 becomes "7" and the script
    // still shows which set was meant.
    std::string CharsetName(int id) const {
        const auto it = FCharsetNames.find(id);
        return it == FCharsetNames.end() ? std::to_string(id) : it->second;
    }

    // An empty result means the pair is unknown. Callers then leave out the COLLATE clause rather
    // than write an empty name.
    std::string CollationName(int charset, int collation) const {
        const auto it = FCollationNames.find({charset, collation});
        return it == FCollationNames.end() ? std::string() : it->second;
    }

    // The SQL type a domain row describes, with its character set for text.
    std::string TypeText(const TMetaTable& f, const TRow& row, bool withCharset = true) {
        const int type = int(f.Number(row, "RDB$FIELD_TYPE"));
        const int sub = int(f.Number(row, "RDB$FIELD_SUB_TYPE"));
        const int scale = int(f.Number(row, "RDB$FIELD_SCALE"));
        const int length = int(f.Number(row, "RDB$FIELD_LENGTH"));
        const int charset = int(f.Number(row, "RDB$CHARACTER_SET_ID", 0));
        int64_t precision = f.Number(row, "RDB$FIELD_PRECISION", 0);
        // The character count is RDB$CHARACTER_LENGTH when that is positive. Otherwise it is the
        // byte length divided by the set's bytes per character, with an unknown set or a width
        // below 1 counted as 1, so a 40-byte field of a 4-byte set gives 10.
        const auto charLength = [&] {
            // Older engines left it 0 in the domains they made for computed columns.
            if (const int64_t given = f.Number(row, "RDB$CHARACTER_LENGTH", 0); given > 0) return given;
            const auto bpc = FBytesPerChar.find(charset);
            return int64_t(length / std::max(1, bpc == FBytesPerChar.end() ? 1 : bpc->second));
        };
        // An integer type keeps its plain name only with sub-type 0 and scale 0. Anything else
        // becomes NUMERIC, or DECIMAL for sub-type 2, with the negated scale as its decimals. A
        // precision of 0, or one below the decimals, is replaced by the type's default: an INTEGER
        // with scale -2 and precision 0 gives NUMERIC(9, 2). precision is captured by reference,
        // so the replaced value is the one written.
        const auto exact = [&](const char* plain, int64_t defaultPrecision) -> std::string {
            if (sub == 0 && scale == 0) return plain;
            // InterBase leaves a computed column's precision below its scale, which no engine takes.
            if (precision == 0 || precision < -scale) precision = defaultPrecision;
            return std::string(sub == 2 ? "DECIMAL(" : "NUMERIC(") + std::to_string(precision) + ", " +
                   std::to_string(-scale) + ")";
        };
        std::string text;
        switch (type) {
        case 7: text = exact("SMALLINT", 4); break;
        case 8: text = exact("INTEGER", 9); break;
        case 16: text = exact("BIGINT", 18); break;
        case 26: text = exact("INT128", 38); break;
        case 10: text = "FLOAT"; break;
        // A nonzero scale on type 27 gives NUMERIC(15, n) with n the negated scale, so scale -3
        // gives NUMERIC(15, 3); with no scale the type is DOUBLE PRECISION.
        case 27:
            text = scale ? "NUMERIC(15, " + std::to_string(-scale) + ")" : "DOUBLE PRECISION";
            break;
        case 12: text = "DATE"; break;
        case 13: text = "TIME"; break;
        case 35: text = "TIMESTAMP"; break;
        case 28: text = "TIME WITH TIME ZONE"; break;
        case 29: text = "TIMESTAMP WITH TIME ZONE"; break;
        case 23:
        case 17: // InterBase's
            text = "BOOLEAN";
            break;
        case 24: text = "DECFLOAT(16)"; break;
        case 25: text = "DECFLOAT(34)"; break;
        case 14: text = "CHAR(" + std::to_string(charLength()) + ")"; break;
        case 37: text = "VARCHAR(" + std::to_string(charLength()) + ")"; break;
        case 40: text = "CSTRING(" + std::to_string(length) + ")"; break;
        // Blobs return early and take no array bounds. Sub-type 0 is written BINARY, 1 is written
        // TEXT, and any other is written as its number. Only a text blob gets a character set,
        // placed after the segment size.
        case 261: {
            text = "BLOB SUB_TYPE ";
            text += sub == 0 ? "BINARY" : sub == 1 ? "TEXT" : std::to_string(sub);
            const int64_t segment = f.Number(row, "RDB$SEGMENT_LENGTH", 0);
            if (segment > 0) text += " SEGMENT SIZE " + std::to_string(segment);
            if (withCharset && sub == 1) text += " CHARACTER SET " + CharsetName(charset);
            return text;
        }
        // An unknown type is reported by domain name and written as BLOB, returning before any
        // bounds or character set are added.
        default:
            Problem("domain " + f.Text(row, "RDB$FIELD_NAME") + ": type " + std::to_string(type) +
                    " is not known; written as BLOB");
            return "BLOB";
        }
        // Bounds are looked up by the row's RDB$FIELD_NAME, so for a column's engine-made domain
        // they are the ones stored under that domain's name.
        const auto dims = FDimensions.find(f.Text(row, "RDB$FIELD_NAME"));
        const bool isText = type == 14 || type == 37 || type == 40;
        if (isText && withCharset) text += " CHARACTER SET " + CharsetName(charset);
        // For text written with a character set, the bounds go between the length and the
        // CHARACTER SET clause. CHAR(10) CHARACTER SET UTF8 with one dimension 1:5 becomes
        // CHAR(10)[1:5] CHARACTER SET UTF8.
        if (dims != FDimensions.end()) {
            std::vector<std::string> bounds;
            for (const TDimension& d : dims->second)
                bounds.push_back(std::to_string(d.Lower) + ":" + std::to_string(d.Upper));
            // The bounds follow the type; a character set, when given, follows them.
            if (isText && withCharset) {
                const size_t at = text.find(" CHARACTER SET ");
                text = text.substr(0, at) + "[" + Join(bounds, ", ") + "]" + text.substr(at);
            } else {
                text += "[" + Join(bounds, ", ") + "]";
            }
        }
        return text;
    }

    // Returns null when the name is not among the RDB$FIELDS rows; callers then report the problem
    // or skip the object.
    const TRow* DomainRow(const std::string& name) const {
        const auto it = FDomainRows.find(name);
        return it == FDomainRows.end() ? nullptr : it->second;
    }

    // Names with the RDB$ prefix are the domains the engine makes for columns. Every other name is
    // a user domain and is written by its name.
    static bool UserDomain(const std::string& name) { return !StartsWith(name, "RDB$"); }

    // The CREATE DATABASE line is written inside a comment, so running the script creates no
    // database. The page size appears only when the options give a nonzero one.
    void Header(std::ostringstream& out) {
        out << "SET SQL DIALECT 3;\n\n/* CREATE DATABASE '" << FOptions.DatabaseName << "'";
        if (FOptions.PageSize) out << " PAGE_SIZE " << FOptions.PageSize;
        out << " DEFAULT CHARACTER SET " << FDefaultCharset << "; */\n\n";
    }

    // The rows of a relation but the engine's own, by a name field.
    std::vector<const TRow*> UserRows(const TMetaTable& t, const std::string& nameField) {
        // Non-system rows are sorted by the name field as std::string compares, that is by byte
        // value, so "B" comes before "a".
        std::vector<const TRow*> rows;
        for (const TRow& row : t.Rows())
            if (!IsSystem(t, row)) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(),
                  [&](const TRow* a, const TRow* b) { return t.Text(*a, nameField) < t.Text(*b, nameField); });
        return rows;
    }

    // A start value of 0 and an increment of 1 are left out; those are also what a missing field
    // reads as. The heading comes before the first generator and a blank line after the last, and
    // nothing is written when there are none.
    void Generators(std::ostringstream& out) {
        const TMetaTable& t = T("RDB$GENERATORS");
        bool any = false;
        for (const TRow* r : UserRows(t, "RDB$GENERATOR_NAME")) {
            const TRow& row = *r;
            if (!any) out << "/* Generators or sequences */\n";
            any = true;
            out << "CREATE GENERATOR " << SqlName(t.Text(row, "RDB$GENERATOR_NAME"));
            if (const int64_t start = t.Number(row, "RDB$INITIAL_VALUE", 0)) out << " START WITH " << start;
            if (const int64_t step = t.Number(row, "RDB$GENERATOR_INCREMENT", 1); step != 1)
                out << " INCREMENT BY " << step;
            // The ';' ends the statement for the script's runner. The mark after it is where
            // MetadataScript cuts the statement out, and it is later removed from the text.
            out << ";\x1e\n";
        }
        if (any) out << "\n";
    }

    // Each message goes through SqlString, so any single quote inside it is doubled.
    void Exceptions(std::ostringstream& out) {
        const TMetaTable& t = T("RDB$EXCEPTIONS");
        bool any = false;
        for (const TRow* r : UserRows(t, "RDB$EXCEPTION_NAME")) {
            const TRow& row = *r;
            if (!any) out << "/* Exceptions */\n";
            any = true;
            out << "CREATE EXCEPTION " << SqlName(t.Text(row, "RDB$EXCEPTION_NAME")) << " "
                << SqlString(t.Text(row, "RDB$MESSAGE")) << ";\x1e\n";
        }
        if (any) out << "\n";
    }

    // A function counts as external when it names a module and has no source text. A function that
    // has source text is written by Routines instead.
    static bool IsExternal(const TMetaTable& t, const TRow& row) {
        return t.Get(row, "RDB$MODULE_NAME").has_value() && !t.Get(row, "RDB$FUNCTION_SOURCE");
    }

    // Functions of a library, as DECLARE EXTERNAL FUNCTION names them: each argument's type and
    // how it is passed, what is returned and how, the entry point and the library.
    void ExternalFunctions(std::ostringstream& out) {
        // Packaged functions are left out. For each function, every argument row is scanned and
        // matched by name and by having no package, and the matches are then ordered by position.
        const TMetaTable& functions = T("RDB$FUNCTIONS");
        const TMetaTable& a = T("RDB$FUNCTION_ARGUMENTS");
        bool any = false;
        for (const TRow* row : UserRows(functions, "RDB$FUNCTION_NAME")) {
            if (!IsExternal(functions, *row) || functions.Get(*row, "RDB$PACKAGE_NAME")) continue;
            const std::string name = functions.Text(*row, "RDB$FUNCTION_NAME");
            const int64_t returned = functions.Number(*row, "RDB$RETURN_ARGUMENT", 0);
            std::vector<std::pair<int64_t, const TRow*>> args;
            for (const TRow& arg : a.Rows())
                if (a.Text(arg, "RDB$FUNCTION_NAME") == name && !a.Get(arg, "RDB$PACKAGE_NAME"))
                    args.emplace_back(a.Number(arg, "RDB$ARGUMENT_POSITION"), &arg);
            std::sort(args.begin(), args.end());
            std::vector<std::string> in;
            std::string returns;
            for (const auto& [position, arg] : args) {
                const int64_t mechanism = a.Number(*arg, "RDB$MECHANISM", 1);
                // A library's blob argument is a blob of any sub-type.
                const std::string type = a.Number(*arg, "RDB$FIELD_TYPE") == 261 ? "BLOB" : TypeText(a, *arg);
                // With RDB$RETURN_ARGUMENT 0, the argument at position 0 is the returned value. A
                // mechanism with absolute value 0 adds BY VALUE, 2 adds BY DESCRIPTOR, and any
                // negative mechanism adds FREE_IT: -1 gives just FREE_IT and -2 gives BY
                // DESCRIPTOR FREE_IT.
                if (position == returned && returned == 0) {
                    returns = type + (std::llabs(mechanism) == 0 ? " BY VALUE" : std::llabs(mechanism) == 2 ? " BY DESCRIPTOR" : "") +
                              (mechanism < 0 ? " FREE_IT" : "");
                    continue;
                }
                // An input takes BY DESCRIPTOR for mechanism 2 and NULL for mechanism 5; any other
                // mechanism adds nothing.
                in.push_back(type + (mechanism == 2 ? " BY DESCRIPTOR" : mechanism == 5 ? " NULL" : ""));
            }
            // When another argument is the returned one, RETURNS names its position, as in
            // PARAMETER 2. That argument is also listed among the inputs, since only position 0
            // was held out above.
            if (returned != 0) returns = "PARAMETER " + std::to_string(returned);
            if (!any) out << "/* External functions */\n";
            any = true;
            out << "DECLARE EXTERNAL FUNCTION " << SqlName(name) << (in.empty() ? "" : "\n  " + Join(in, ",\n  "))
                << "\nRETURNS " << returns << "\nENTRY_POINT " << SqlString(functions.Text(*row, "RDB$ENTRYPOINT"))
                << " MODULE_NAME " << SqlString(functions.Text(*row, "RDB$MODULE_NAME")) << ";\x1e\n";
        }
        if (any) out << "\n";
    }

    // Collations made by users: on an installed one (FROM EXTERNAL) or on one of the database's.
    void Collations(std::ostringstream& out) {
        // All collation names, the engine's included, are gathered first. A base that is one of
        // them is written FROM that name; any other is written FROM EXTERNAL with the base quoted
        // as a string.
        const TMetaTable& t = T("RDB$COLLATIONS");
        std::set<std::string> names;
        for (const TRow& row : t.Rows())
            names.insert(t.Text(row, "RDB$COLLATION_NAME"));
        bool any = false;
        for (const TRow* row : UserRows(t, "RDB$COLLATION_NAME")) {
            const std::string base = t.Text(*row, "RDB$BASE_COLLATION_NAME");
            // Without bit 1 the collation is NO PAD; bit 2 adds CASE INSENSITIVE and bit 4 adds
            // ACCENT INSENSITIVE. A missing value reads as 1, which adds no clause. A value of 6
            // gives NO PAD CASE INSENSITIVE ACCENT INSENSITIVE.
            const int64_t attributes = t.Number(*row, "RDB$COLLATION_ATTRIBUTES", 1);
            if (!any) out << "/* Collations */\n";
            any = true;
            out << "CREATE COLLATION " << SqlName(t.Text(*row, "RDB$COLLATION_NAME")) << " FOR "
                << SqlName(CharsetName(int(t.Number(*row, "RDB$CHARACTER_SET_ID")))) << " FROM "
                << (names.count(base) ? SqlName(base) : "EXTERNAL (" + SqlString(base) + ")")
                << ((attributes & 1) ? "" : " NO PAD") << ((attributes & 2) ? " CASE INSENSITIVE" : "")
                << ((attributes & 4) ? " ACCENT INSENSITIVE" : "");
            if (const auto specific = t.Get(*row, "RDB$SPECIFIC_ATTRIBUTES"); specific && !specific->empty())
                out << " " << SqlString(*specific);
            out << ";\x1e\n";
        }
        if (any) out << "\n";
    }

    // Domains whose names start with RDB$ are left out as per-column domains, even when they are
    // not flagged as system.
    void Domains(std::ostringstream& out) {
        const TMetaTable& f = T("RDB$FIELDS");
        std::vector<const TRow*> rows;
        for (const TRow& row : f.Rows())
            if (!IsSystem(f, row) && UserDomain(f.Text(row, "RDB$FIELD_NAME"))) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(), [&](const TRow* a, const TRow* b) {
            return f.Text(*a, "RDB$FIELD_NAME") < f.Text(*b, "RDB$FIELD_NAME");
        });
        if (rows.empty()) return;
        out << "/* Domains */\n";
        for (const TRow* row : rows) {
            const std::string name = f.Text(*row, "RDB$FIELD_NAME");
            out << "CREATE DOMAIN " << SqlName(name) << " AS " << TypeText(f, *row);
            // The default and check texts are written as stored, with no keyword added in front of
            // them.
            if (const auto d = f.Get(*row, "RDB$DEFAULT_SOURCE")) out << " " << *d;
            if (f.Number(*row, "RDB$NULL_FLAG", 0) == 1) out << " NOT NULL";
            if (const auto check = f.Get(*row, "RDB$VALIDATION_SOURCE")) out << " " << *check;
            // A collation id of 0 writes no COLLATE clause, and neither does an id whose name is
            // unknown.
            const int collation = int(f.Number(*row, "RDB$COLLATION_ID", 0));
            if (collation != 0) {
                const std::string c = CollationName(int(f.Number(*row, "RDB$CHARACTER_SET_ID", 0)), collation);
                if (!c.empty()) out << " COLLATE " << SqlName(c);
            }
            out << ";\x1e\n";
        }
        out << "\n";
    }

    // Roles get no heading and are written in row order, not sorted.
    void Roles(std::ostringstream& out) {
        const TMetaTable& t = T("RDB$ROLES");
        for (const TRow& row : t.Rows()) {
            if (IsSystem(t, row)) continue;
            out << "CREATE ROLE " << SqlName(t.Text(row, "RDB$ROLE_NAME")) << ";\x1e\n";
        }
    }

    // A relation's fields in their position order.
    const std::vector<const TRow*>& FieldsOf(const std::string& relation) const {
        // A relation with no field rows gets one shared empty list, so callers can loop over the
        // result without checking for it.
        static const std::vector<const TRow*> kNone;
        const auto it = FFieldsOf.find(relation);
        return it == FFieldsOf.end() ? kNone : it->second;
    }

    // A column's type: its domain's name, or the type of the domain the engine made for it.
    std::string ColumnType(const TMetaTable& rf, const TRow& column, bool& computed) {
        // computed is set whenever the column's domain has RDB$COMPUTED_BLR, so Tables can write a
        // column that ComputedColumns fills in later. An unknown domain is reported, and its name
        // is written in place of a type.
        const std::string source = rf.Text(column, "RDB$FIELD_SOURCE");
        const TMetaTable& f = T("RDB$FIELDS");
        const TRow* domain = DomainRow(source);
        computed = domain && f.Get(*domain, "RDB$COMPUTED_BLR").has_value();
        if (!domain) {
            Problem("column " + rf.Text(column, "RDB$RELATION_NAME") + "." + rf.Text(column, "RDB$FIELD_NAME") +
                    ": its domain " + source + " is not in RDB$FIELDS");
            return SqlName(source);
        }
        // A user domain is written by its name. An engine-made domain is replaced by its full
        // type, character set included.
        if (UserDomain(source)) return SqlName(source);
        return TypeText(f, *domain);
    }

    // The collation a column names beside its type: any but the character set's default for a
    // type of its own, one other than its domain's for a column of a domain.
    std::string Collate(const TMetaTable& rf, const TRow& column) {
        // The column's own RDB$COLLATION_ID wins, and the domain's is used when the column has
        // none. For a user domain, a collation equal to the domain's adds nothing, because Domains
        // already wrote it; for an engine-made domain any nonzero id is written.
        const std::string source = rf.Text(column, "RDB$FIELD_SOURCE");
        const TRow* domain = DomainRow(source);
        if (!domain) return {};
        const TMetaTable& f = T("RDB$FIELDS");
        const int own = int(f.Number(*domain, "RDB$COLLATION_ID", 0));
        const int id = int(rf.Number(column, "RDB$COLLATION_ID", own));
        if (id == 0 || (UserDomain(source) && id == own)) return {};
        const std::string name = CollationName(int(f.Number(*domain, "RDB$CHARACTER_SET_ID", 0)), id);
        return name.empty() ? std::string() : " COLLATE " + SqlName(name);
    }

    // A relation counts as a view when it has view BLR, whatever else its row says.
    bool IsView(const TMetaTable& r, const TRow& row) { return r.Get(row, "RDB$VIEW_BLR").has_value(); }

    // Tables are ordered by name and views by relation id number, so views come out in id order
    // rather than in name order.
    std::vector<const TRow*> UserRelations(bool views) {
        const TMetaTable& r = T("RDB$RELATIONS");
        std::vector<const TRow*> rows;
        for (const TRow& row : r.Rows())
            if (!IsSystem(r, row) && IsView(r, row) == views) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(), [&](const TRow* a, const TRow* b) {
            return views ? r.Number(*a, "RDB$RELATION_ID") < r.Number(*b, "RDB$RELATION_ID")
                         : r.Text(*a, "RDB$RELATION_NAME") < r.Text(*b, "RDB$RELATION_NAME");
        });
        return rows;
    }

    // Columns NOT NULL by their constraints, as relation and column: a NOT NULL constraint names
    // its column in RDB$CHECK_CONSTRAINTS, where InterBase may keep it alone (the column's null
    // flag left unset) and keeps the old name of a column renamed since; a primary key's columns
    // are NOT NULL whatever says so, as the engine makes no primary key of others.
    std::set<std::pair<std::string, std::string>> ConstrainedNotNull() {
        // NOT NULL constraints are mapped to their relation by constraint name, and primary keys
        // by the name of their index. Check-constraint rows then give each NOT NULL constraint's
        // column through RDB$TRIGGER_NAME, and index segments give each primary key's columns. The
        // result is a set of (relation, column) pairs, so duplicates collapse.
        const TMetaTable& c = T("RDB$RELATION_CONSTRAINTS");
        const TMetaTable& cc = T("RDB$CHECK_CONSTRAINTS");
        const TMetaTable& segments = T("RDB$INDEX_SEGMENTS");
        std::map<std::string, std::string> relationOf, keyOf; // constraint or key index, relation
        for (const TRow& row : c.Rows()) {
            const std::string type = c.Text(row, "RDB$CONSTRAINT_TYPE");
            if (type == "NOT NULL")
                relationOf[c.Text(row, "RDB$CONSTRAINT_NAME")] = c.Text(row, "RDB$RELATION_NAME");
            else if (type == "PRIMARY KEY")
                keyOf[c.Text(row, "RDB$INDEX_NAME")] = c.Text(row, "RDB$RELATION_NAME");
        }
        std::set<std::pair<std::string, std::string>> columns;
        for (const TRow& row : cc.Rows())
            if (const auto it = relationOf.find(cc.Text(row, "RDB$CONSTRAINT_NAME")); it != relationOf.end())
                columns.emplace(it->second, cc.Text(row, "RDB$TRIGGER_NAME"));
        for (const TRow& row : segments.Rows())
            if (const auto it = keyOf.find(segments.Text(row, "RDB$INDEX_NAME")); it != keyOf.end())
                columns.emplace(it->second, segments.Text(row, "RDB$FIELD_NAME"));
        return columns;
    }

    // Every user table is written with all its columns, and each table's name is appended to names
    // in the same name order for the caller.
    void Tables(std::ostringstream& out, std::vector<std::string>& names) {
        const TMetaTable& r = T("RDB$RELATIONS");
        const TMetaTable& rf = T("RDB$RELATION_FIELDS");
        const std::set<std::pair<std::string, std::string>> notNull = ConstrainedNotNull();
        for (const TRow* table : UserRelations(false)) {
            const std::string name = r.Text(*table, "RDB$RELATION_NAME");
            names.push_back(name);
            const int64_t type = r.Number(*table, "RDB$RELATION_TYPE", 0);
            out << "/* Table: " << name << ", Owner: " << r.Text(*table, "RDB$OWNER_NAME") << " */\n";
            // Relation types 4 and 5 are written as global temporary tables. Type 4 gets ON COMMIT
            // PRESERVE ROWS and type 5 gets ON COMMIT DELETE ROWS after the closing parenthesis.
            out << (type == 4 || type == 5 ? "CREATE GLOBAL TEMPORARY TABLE " : "CREATE TABLE ") << SqlName(name);
            if (const auto file = r.Get(*table, "RDB$EXTERNAL_FILE")) out << " EXTERNAL FILE " << SqlString(*file);
            out << " (";
            const auto& columns = FieldsOf(name);
            // A table with no field rows is still written, with empty parentheses, and is
            // reported.
            if (columns.empty()) Problem("table " + name + ": no columns are described");
            for (size_t i = 0; i < columns.size(); ++i) {
                const TRow& c = *columns[i];
                bool computed = false;
                const std::string type = ColumnType(rf, c, computed);
                // Each column after the first starts on a new indented line, so the first column
                // sits on the CREATE line.
                out << (i ? ",\n        " : "") << SqlName(rf.Text(c, "RDB$FIELD_NAME")) << " ";
                if (computed) {
                    // The expression may name what does not exist yet: it is set after the tables.
                    const TRow* domain = DomainRow(rf.Text(c, "RDB$FIELD_SOURCE"));
                    // domain cannot be null here, because ColumnType sets computed to true only
                    // when it found the domain row.
                    out << TypeText(T("RDB$FIELDS"), *domain) << " COMPUTED BY (NULL)";
                    continue;
                }
                out << type;
                // Identity type 0 is written GENERATED ALWAYS and any other value GENERATED BY
                // DEFAULT. The start value comes from the RDB$GENERATORS row with the column's
                // generator name and is left out when it is 0.
                if (rf.Get(c, "RDB$IDENTITY_TYPE")) {
                    out << (rf.Number(c, "RDB$IDENTITY_TYPE") == 0 ? " GENERATED ALWAYS AS IDENTITY"
                                                                    : " GENERATED BY DEFAULT AS IDENTITY");
                    const TMetaTable& g = T("RDB$GENERATORS");
                    for (const TRow& row : g.Rows())
                        if (g.Text(row, "RDB$GENERATOR_NAME") == rf.Text(c, "RDB$GENERATOR_NAME"))
                            if (const int64_t start = g.Number(row, "RDB$INITIAL_VALUE", 0))
                                out << " (START WITH " << start << ")";
                }
                if (const auto d = rf.Get(c, "RDB$DEFAULT_SOURCE")) out << " " << *d;
                // NOT NULL comes from the column's own flag or from ConstrainedNotNull's set, so a
                // NOT NULL constraint or a primary key naming the column is enough.
                if (rf.Number(c, "RDB$NULL_FLAG", 0) == 1 || notNull.count({name, rf.Text(c, "RDB$FIELD_NAME")}))
                    out << " NOT NULL";
                out << Collate(rf, c);
            }
            out << ")";
            if (type == 4) out << " ON COMMIT PRESERVE ROWS";
            if (type == 5) out << " ON COMMIT DELETE ROWS";
            out << ";\x1e\n\n";
        }
    }

    // An index's columns in order.
    std::string Segments(const std::string& index) const {
        // An unknown index name gives an empty list, which writes "()" in the statement.
        const auto it = FSegments.find(index);
        return it == FSegments.end() ? std::string() : it->second;
    }

    const TRow* IndexRow(const std::string& name) const {
        const auto it = FIndexRows.find(name);
        return it == FIndexRows.end() ? nullptr : it->second;
    }

    // "USING [DESCENDING] INDEX name" where the index was named by the user.
    std::string UsingIndex(const std::string& index) {
        // Index names starting with RDB$ are engine-given and are not written, so the new database
        // names the index itself. Index type 1 adds DESCENDING.
        if (index.empty() || StartsWith(index, "RDB$")) return {};
        const TRow* row = IndexRow(index);
        const bool descending = row && T("RDB$INDICES").Number(*row, "RDB$INDEX_TYPE", 0) == 1;
        return std::string(" USING ") + (descending ? "DESCENDING " : "") + "INDEX " + SqlName(index);
    }

    // Constraint names starting with INTEG_ are left out, so the new database gives its own. Other
    // names are written as CONSTRAINT name with a trailing space, ready to be followed by the
    // type.
    static std::string ConstraintName(const std::string& name) {
        return StartsWith(name, "INTEG_") ? std::string() : "CONSTRAINT " + SqlName(name) + " ";
    }

    // Constraints are written primary keys first, then unique keys, then foreign keys, each group
    // ordered by relation name. That way every referenced key exists before the foreign key that
    // needs it. stable_sort keeps the read order within a relation, and other types, such as CHECK
    // and NOT NULL, sort last and are skipped.
    void Keys(std::ostringstream& out) {
        const TMetaTable& c = T("RDB$RELATION_CONSTRAINTS");
        const TMetaTable& ref = T("RDB$REF_CONSTRAINTS");
        std::map<std::string, const TRow*> byName, refOf;
        for (const TRow& row : c.Rows())
            byName[c.Text(row, "RDB$CONSTRAINT_NAME")] = &row;
        for (const TRow& row : ref.Rows())
            refOf[ref.Text(row, "RDB$CONSTRAINT_NAME")] = &row;
        std::vector<const TRow*> rows;
        for (const TRow& row : c.Rows())
            if (FUserRelations.count(c.Text(row, "RDB$RELATION_NAME"))) rows.push_back(&row);
        const auto order = [&](const TRow* row) {
            const std::string type = c.Text(*row, "RDB$CONSTRAINT_TYPE");
            return type == "PRIMARY KEY" ? 0 : type == "UNIQUE" ? 1 : type == "FOREIGN KEY" ? 2 : 3;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const TRow* a, const TRow* b) {
            return std::make_pair(order(a), c.Text(*a, "RDB$RELATION_NAME")) <
                   std::make_pair(order(b), c.Text(*b, "RDB$RELATION_NAME"));
        });
        bool any = false;
        for (const TRow* row : rows) {
            const int kind = order(row);
            if (kind > 2) continue;
            const std::string name = c.Text(*row, "RDB$CONSTRAINT_NAME");
            const std::string index = c.Text(*row, "RDB$INDEX_NAME");
            if (!any) out << "/* Keys */\n";
            any = true;
            const auto found = refOf.find(name);
            const TRow* r = found == refOf.end() ? nullptr : found->second;
            // A foreign key's RDB$REF_CONSTRAINTS row names the constraint it references. That
            // constraint's row gives the target relation, and its index gives the referenced
            // columns.
            const auto target = r ? byName.find(ref.Text(*r, "RDB$CONST_NAME_UQ")) : byName.end();
            // A foreign key whose referenced key is lost is written as a comment: it names no table.
            const bool lost = kind == 2 && target == byName.end();
            // A lost foreign key is still written, inside a comment, and reported. The comment is
            // closed before any REFERENCES clause would be added.
            if (lost) out << "/* (the key it references could not be read) ";
            out << "ALTER TABLE " << SqlName(c.Text(*row, "RDB$RELATION_NAME")) << " ADD " << ConstraintName(name)
                << c.Text(*row, "RDB$CONSTRAINT_TYPE") << " (" << Segments(index) << ")";
            if (kind == 2) {
                if (lost) {
                    out << " */\n";
                    Problem("foreign key " + name + ": the key it references could not be read");
                    continue;
                }
                out << " REFERENCES " << SqlName(c.Text(*target->second, "RDB$RELATION_NAME")) << " ("
                    << Segments(c.Text(*target->second, "RDB$INDEX_NAME")) << ")";
                // RESTRICT, and a missing rule, add no clause.
                const std::string update = ref.Text(*r, "RDB$UPDATE_RULE", "RESTRICT");
                const std::string del = ref.Text(*r, "RDB$DELETE_RULE", "RESTRICT");
                if (update != "RESTRICT") out << " ON UPDATE " << update;
                if (del != "RESTRICT") out << " ON DELETE " << del;
            }
            out << UsingIndex(index) << ";\x1e\n";
        }
        if (any) out << "\n";
    }

    // Indices that back a constraint are left out, because Keys makes them with the constraint.
    // The rest are written in order of relation name, then index name.
    void Indices(std::ostringstream& out) {
        const TMetaTable& t = T("RDB$INDICES");
        std::set<std::string> ofConstraints;
        const TMetaTable& c = T("RDB$RELATION_CONSTRAINTS");
        for (const TRow& row : c.Rows())
            if (const auto index = c.Get(row, "RDB$INDEX_NAME")) ofConstraints.insert(*index);
        std::vector<const TRow*> rows;
        for (const TRow& row : t.Rows())
            if (!IsSystem(t, row) && FUserRelations.count(t.Text(row, "RDB$RELATION_NAME")) &&
                !ofConstraints.count(t.Text(row, "RDB$INDEX_NAME")))
                rows.push_back(&row);
        std::sort(rows.begin(), rows.end(), [&](const TRow* a, const TRow* b) {
            return std::make_pair(t.Text(*a, "RDB$RELATION_NAME"), t.Text(*a, "RDB$INDEX_NAME")) <
                   std::make_pair(t.Text(*b, "RDB$RELATION_NAME"), t.Text(*b, "RDB$INDEX_NAME"));
        });
        if (rows.empty()) return;
        out << "/* Indices */\n";
        std::vector<std::string> inactive;
        for (const TRow* row : rows) {
            const std::string name = t.Text(*row, "RDB$INDEX_NAME");
            out << "CREATE " << (t.Number(*row, "RDB$UNIQUE_FLAG", 0) == 1 ? "UNIQUE " : "")
                << (t.Number(*row, "RDB$INDEX_TYPE", 0) == 1 ? "DESCENDING " : "") << "INDEX " << SqlName(name)
                << " ON " << SqlName(t.Text(*row, "RDB$RELATION_NAME"));
            // An expression index's source may or may not begin with COMPUTED. The keyword is
            // added only when it is missing, tested after leading spaces and regardless of case.
            if (const auto expression = t.Get(*row, "RDB$EXPRESSION_SOURCE"))
                out << " " << (StartsWith(Upper(TrimLeft(*expression)), "COMPUTED") ? "" : "COMPUTED BY ")
                    << *expression;
            else
                out << " (" << Segments(name) << ")";
            if (const auto condition = t.Get(*row, "RDB$CONDITION_SOURCE")) out << " " << *condition;
            out << ";\x1e\n";
            // Inactive indices are created active and are switched off together after all of them
            // are made.
            if (t.Number(*row, "RDB$INDEX_INACTIVE", 0) == 1) inactive.push_back(name);
        }
        for (const std::string& name : inactive)
            out << "ALTER INDEX " << SqlName(name) << " INACTIVE;\x1e\n";
        out << "\n";
    }

    // The parameters of a routine, as its header lists them.
    std::string Parameter(const TMetaTable& p, const TRow& row, const std::string& nameField,
                          const std::string& mechanismField) {
        // A parameter line is its name and type, then NOT NULL when flagged, then its default text
        // as stored.
        std::string text = SqlName(p.Text(row, nameField)) + " " + ParameterType(p, row, mechanismField);
        if (p.Number(row, "RDB$NULL_FLAG", 0) == 1) text += " NOT NULL";
        if (const auto d = p.Get(row, "RDB$DEFAULT_SOURCE")) text += " " + *d;
        return text;
    }

    // A parameter tied to a column is written TYPE OF COLUMN relation.column. One of a user domain
    // is written by the domain's name, with TYPE OF when its mechanism field is 1. An engine-made
    // type is written in full, and an unknown one is reported and written INTEGER so the header
    // still parses.
    std::string ParameterType(const TMetaTable& p, const TRow& row, const std::string& mechanismField) {
        const auto relation = p.Get(row, "RDB$RELATION_NAME");
        const auto field = p.Get(row, "RDB$FIELD_NAME");
        if (relation && field) return "TYPE OF COLUMN " + SqlName(*relation) + "." + SqlName(*field);
        const std::string source = p.Text(row, "RDB$FIELD_SOURCE");
        if (UserDomain(source))
            return (p.Number(row, mechanismField, 0) == 1 ? "TYPE OF " : "") + SqlName(source);
        const TRow* domain = DomainRow(source);
        if (!domain) {
            Problem("parameter " + p.Text(row, "RDB$PARAMETER_NAME") + ": its type " + source + " is not in RDB$FIELDS");
            return "INTEGER";
        }
        return TypeText(T("RDB$FIELDS"), *domain);
    }

    // Parameter type 0 rows are inputs and any other are outputs. Each list is ordered by
    // parameter number with one parameter per line, and RETURNS is left out when there are no
    // outputs.
    std::string ProcedureHeader(const std::string& name) {
        const TMetaTable& p = T("RDB$PROCEDURE_PARAMETERS");
        std::vector<std::pair<int64_t, std::string>> in, outs;
        for (const TRow& row : p.Rows()) {
            if (p.Text(row, "RDB$PROCEDURE_NAME") != name || p.Get(row, "RDB$PACKAGE_NAME")) continue;
            auto& list = p.Number(row, "RDB$PARAMETER_TYPE", 0) == 0 ? in : outs;
            list.emplace_back(p.Number(row, "RDB$PARAMETER_NUMBER"),
                              Parameter(p, row, "RDB$PARAMETER_NAME", "RDB$PARAMETER_MECHANISM"));
        }
        std::sort(in.begin(), in.end());
        std::sort(outs.begin(), outs.end());
        const auto list = [](const std::vector<std::pair<int64_t, std::string>>& v) {
            std::vector<std::string> s;
            for (auto& x : v)
                s.push_back(x.second);
            return Join(s, ",\n");
        };
        std::string text = SqlName(name);
        if (!in.empty()) text += " (" + list(in) + ")";
        if (!outs.empty()) text += "\nRETURNS (" + list(outs) + ")";
        return text;
    }

    // The returned value is the row at the return position that has no argument name; every other
    // row is an input. Inputs are ordered by position.
    std::string FunctionHeader(const std::string& name, int64_t returnPosition) {
        const TMetaTable& a = T("RDB$FUNCTION_ARGUMENTS");
        std::vector<std::pair<int64_t, std::string>> in;
        std::string returns;
        for (const TRow& row : a.Rows()) {
            if (a.Text(row, "RDB$FUNCTION_NAME") != name || a.Get(row, "RDB$PACKAGE_NAME")) continue;
            const int64_t position = a.Number(row, "RDB$ARGUMENT_POSITION");
            if (position == returnPosition && !a.Get(row, "RDB$ARGUMENT_NAME"))
                returns = ParameterType(a, row, "RDB$ARGUMENT_MECHANISM") +
                          (a.Number(row, "RDB$NULL_FLAG", 0) == 1 ? " NOT NULL" : "");
            else
                in.emplace_back(position, Parameter(a, row, "RDB$ARGUMENT_NAME", "RDB$ARGUMENT_MECHANISM"));
        }
        std::sort(in.begin(), in.end());
        std::vector<std::string> s;
        for (auto& x : in)
            s.push_back(x.second);
        return SqlName(name) + " (" + Join(s, ",\n") + ")\nRETURNS " + returns;
    }

    // Only non-system procedures and functions outside packages are written here, and of functions
    // only those that are not external. Packaged routines come with their package texts.
    void Routines(std::ostringstream& out) {
        const TMetaTable& procedures = T("RDB$PROCEDURES");
        const TMetaTable& functions = T("RDB$FUNCTIONS");
        const TMetaTable& packages = T("RDB$PACKAGES");
        std::vector<const TRow*> procs, funcs, packs;
        for (const TRow& row : procedures.Rows())
            if (!IsSystem(procedures, row) && !procedures.Get(row, "RDB$PACKAGE_NAME")) procs.push_back(&row);
        for (const TRow& row : functions.Rows()) {
            if (IsSystem(functions, row) || functions.Get(row, "RDB$PACKAGE_NAME")) continue;
            if (!IsExternal(functions, row)) funcs.push_back(&row);
        }
        for (const TRow& row : packages.Rows())
            if (!IsSystem(packages, row)) packs.push_back(&row);
        const auto byName = [](const TMetaTable& t, const std::string& field) {
            // The comparator captures the table by reference and the field name by copy, so the
            // temporary string passed in need not outlive the call.
            return [&t, field](const TRow* a, const TRow* b) { return t.Text(*a, field) < t.Text(*b, field); };
        };
        std::sort(procs.begin(), procs.end(), byName(procedures, "RDB$PROCEDURE_NAME"));
        std::sort(funcs.begin(), funcs.end(), byName(functions, "RDB$FUNCTION_NAME"));
        std::sort(packs.begin(), packs.end(), byName(packages, "RDB$PACKAGE_NAME"));

        // Routines may call each other and views may call routines: first each routine with an
        // empty body, then the views, the packages' headers, and then the bodies.
        if (!procs.empty() || !funcs.empty()) {
            // SET TERM switches the terminator to ^, so the semicolons inside the bodies do not
            // end the statements early.
            out << "SET TERM ^ ;\n\n/* Procedure and function headers */\n";
            for (const TRow* row : procs)
                out << "CREATE OR ALTER PROCEDURE " << ProcedureHeader(procedures.Text(*row, "RDB$PROCEDURE_NAME"))
                    // Selectable whatever its kind, as other bodies may select from it before
                    // its own body (older versions do not always say which kind it is).
                    << "\nAS\nBEGIN\n  SUSPEND;\nEND ^\x1e\n";
            for (const TRow* row : funcs)
                out << "CREATE OR ALTER FUNCTION "
                    << FunctionHeader(functions.Text(*row, "RDB$FUNCTION_NAME"),
                                      functions.Number(*row, "RDB$RETURN_ARGUMENT", 0))
                    << "\nAS\nBEGIN\n  RETURN NULL;\nEND ^\x1e\n";
            out << "\nSET TERM ; ^\nCOMMIT WORK;\n\n";
        }
        // Views are written even when there are no routines, after the stubs so they can name
        // routines that exist by then.
        Views(out);
        if (procs.empty() && funcs.empty() && packs.empty()) return;
        out << "SET TERM ^ ;\n\n";
        for (const TRow* row : packs) {
            const std::string name = packages.Text(*row, "RDB$PACKAGE_NAME");
            // Package headers come first, then the real procedure and function bodies by ALTER,
            // then the package bodies, so each body finds every header it may call.
            if (const auto s = Source(packages, *row, "RDB$PACKAGE_HEADER_SOURCE", "package " + name))
                out << "CREATE PACKAGE " << SqlName(name) << "\nAS\n" << *s << " ^\x1e\n\n";
        }
        for (const TRow* row : procs) {
            const std::string name = procedures.Text(*row, "RDB$PROCEDURE_NAME");
            if (const auto s = Source(procedures, *row, "RDB$PROCEDURE_SOURCE", "procedure " + name))
                out << "ALTER PROCEDURE " << ProcedureHeader(name) << "\nAS\n" << *s << " ^\x1e\n\n";
        }
        for (const TRow* row : funcs) {
            const std::string name = functions.Text(*row, "RDB$FUNCTION_NAME");
            if (const auto s = Source(functions, *row, "RDB$FUNCTION_SOURCE", "function " + name))
                out << "ALTER FUNCTION " << FunctionHeader(name, functions.Number(*row, "RDB$RETURN_ARGUMENT", 0))
                    << "\nAS\n" << *s << " ^\x1e\n\n";
        }
        for (const TRow* row : packs) {
            const std::string name = packages.Text(*row, "RDB$PACKAGE_NAME");
            // A package without a body text simply gets no CREATE PACKAGE BODY, and unlike the
            // header nothing is reported for it.
            if (const auto s = packages.Get(*row, "RDB$PACKAGE_BODY_SOURCE"))
                out << "CREATE PACKAGE BODY " << SqlName(name) << "\nAS\n" << *s << " ^\x1e\n\n";
        }
        out << "SET TERM ; ^\nCOMMIT WORK;\n\n";
    }

    // Each view is written with a column list taken from its field rows in position order and its
    // stored text after AS. A view with no source text is reported and skipped.
    void Views(std::ostringstream& out) {
        const TMetaTable& r = T("RDB$RELATIONS");
        const TMetaTable& rf = T("RDB$RELATION_FIELDS");
        for (const TRow* view : UserRelations(true)) {
            const std::string name = r.Text(*view, "RDB$RELATION_NAME");
            const auto source = Source(r, *view, "RDB$VIEW_SOURCE", "view " + name);
            if (!source) continue;
            std::vector<std::string> columns;
            for (const TRow* c : FieldsOf(name))
                columns.push_back(SqlName(rf.Text(*c, "RDB$FIELD_NAME")));
            out << "/* View: " << name << ", Owner: " << r.Text(*view, "RDB$OWNER_NAME") << " */\n"
                << "CREATE VIEW " << SqlName(name) << " (" << Join(columns, ", ") << ") AS\n"
                << *source << ";\x1e\n\n";
        }
    }

    // A CHECK constraint's text is kept on a trigger. Its RDB$CHECK_CONSTRAINTS rows name the
    // triggers, and the first of them that has source text gives what is written after ADD.
    void Checks(std::ostringstream& out) {
        const TMetaTable& c = T("RDB$RELATION_CONSTRAINTS");
        const TMetaTable& cc = T("RDB$CHECK_CONSTRAINTS");
        const TMetaTable& tr = T("RDB$TRIGGERS");
        std::map<std::string, const TRow*> triggers;
        for (const TRow& row : tr.Rows())
            triggers[tr.Text(row, "RDB$TRIGGER_NAME")] = &row;
        bool any = false;
        for (const TRow& row : c.Rows()) {
            if (c.Text(row, "RDB$CONSTRAINT_TYPE") != "CHECK" || !FUserRelations.count(c.Text(row, "RDB$RELATION_NAME")))
                continue;
            const std::string name = c.Text(row, "RDB$CONSTRAINT_NAME");
            std::optional<std::string> source;
            for (const TRow& x : cc.Rows()) {
                if (cc.Text(x, "RDB$CONSTRAINT_NAME") != name) continue;
                const auto t = triggers.find(cc.Text(x, "RDB$TRIGGER_NAME"));
                // The assignment inside the condition keeps the text it found, and the loop stops
                // at the first trigger that has one.
                if (t != triggers.end() && (source = tr.Get(*t->second, "RDB$TRIGGER_SOURCE"))) break;
            }
            if (!source) {
                Problem("check constraint " + name + " of " + c.Text(row, "RDB$RELATION_NAME") +
                        ": its source text is missing; not written");
                continue;
            }
            if (!any) out << "/* Check constraints */\n";
            any = true;
            out << "ALTER TABLE " << SqlName(c.Text(row, "RDB$RELATION_NAME")) << " ADD " << ConstraintName(name)
                << *source << ";\x1e\n";
        }
        if (any) out << "\n";
    }

    // Tables wrote each computed column as COMPUTED BY (NULL). Here each is altered to its real
    // expression, after the routines and views it may name have been written.
    void ComputedColumns(std::ostringstream& out) {
        const TMetaTable& r = T("RDB$RELATIONS");
        const TMetaTable& rf = T("RDB$RELATION_FIELDS");
        const TMetaTable& f = T("RDB$FIELDS");
        bool any = false;
        for (const TRow* table : UserRelations(false)) {
            const std::string name = r.Text(*table, "RDB$RELATION_NAME");
            for (const TRow* c : FieldsOf(name)) {
                const TRow* domain = DomainRow(rf.Text(*c, "RDB$FIELD_SOURCE"));
                if (!domain || !f.Get(*domain, "RDB$COMPUTED_BLR")) continue;
                const std::string column = rf.Text(*c, "RDB$FIELD_NAME");
                const auto source = Source(f, *domain, "RDB$COMPUTED_SOURCE", "computed column " + name + "." + column);
                if (!source) continue;
                if (!any) out << "/* Computed columns */\n";
                any = true;
                out << "ALTER TABLE " << SqlName(name) << " ALTER " << SqlName(column) << " TYPE "
                    << TypeText(f, *domain) << " COMPUTED BY " << *source << ";\x1e\n";
            }
        }
        if (any) out << "\n";
    }

    // Types 8192 to 8196 are database triggers, named by offset, so 8192 is ON CONNECT and 8196 is
    // ON TRANSACTION ROLLBACK. Lower types are relation triggers: odd is BEFORE and even is AFTER.
    // After adding 1 to an odd type, each two-bit group at shifts 1, 3 and 5 names one action (1
    // INSERT, 2 UPDATE, 3 DELETE). Type 17 gives 18, whose groups are 1, 2 and 0, so it is BEFORE
    // INSERT OR UPDATE.
    static std::string TriggerWhen(int64_t type) {
        if (type >= 8192 && type < 8192 + 5) {
            static const char* const kDatabase[] = {"CONNECT", "DISCONNECT", "TRANSACTION START",
                                                    "TRANSACTION COMMIT", "TRANSACTION ROLLBACK"};
            return std::string("ON ") + kDatabase[type - 8192];
        }
        // Zero, negative types and types from 8197 up give an empty text, which Triggers reports
        // as an unknown kind.
        if (type <= 0 || type >= 8192) return {};
        const bool before = type % 2 == 1;
        const int64_t suffix = before ? type + 1 : type;
        static const char* const kActions[] = {"", "INSERT", "UPDATE", "DELETE"};
        std::vector<std::string> actions;
        for (int shift : {1, 3, 5}) {
            const int64_t a = (suffix >> shift) & 3;
            if (a) actions.push_back(kActions[a]);
        }
        if (actions.empty()) return {};
        return std::string(before ? "BEFORE " : "AFTER ") + Join(actions, " OR ");
    }

    // Triggers that carry CHECK constraints are left out, because Checks writes them as
    // constraints. The rest are ordered by relation, then sequence, then name.
    void Triggers(std::ostringstream& out) {
        const TMetaTable& tr = T("RDB$TRIGGERS");
        const TMetaTable& cc = T("RDB$CHECK_CONSTRAINTS");
        std::set<std::string> ofChecks;
        for (const TRow& row : cc.Rows())
            ofChecks.insert(cc.Text(row, "RDB$TRIGGER_NAME"));
        std::vector<const TRow*> rows;
        for (const TRow& row : tr.Rows())
            if (!IsSystem(tr, row) && !ofChecks.count(tr.Text(row, "RDB$TRIGGER_NAME"))) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(), [&](const TRow* a, const TRow* b) {
            return std::make_tuple(tr.Text(*a, "RDB$RELATION_NAME"), tr.Number(*a, "RDB$TRIGGER_SEQUENCE"),
                                   tr.Text(*a, "RDB$TRIGGER_NAME")) <
                   std::make_tuple(tr.Text(*b, "RDB$RELATION_NAME"), tr.Number(*b, "RDB$TRIGGER_SEQUENCE"),
                                   tr.Text(*b, "RDB$TRIGGER_NAME"));
        });
        if (rows.empty()) return;
        out << "SET TERM ^ ;\n\n/* Triggers */\n";
        for (const TRow* row : rows) {
            const std::string name = tr.Text(*row, "RDB$TRIGGER_NAME");
            const int64_t type = tr.Number(*row, "RDB$TRIGGER_TYPE");
            const std::string when = TriggerWhen(type);
            if (when.empty()) {
                Problem("trigger " + name + ": its kind (" + std::to_string(type) + ") is not known; not written");
                continue;
            }
            const auto source = Source(tr, *row, "RDB$TRIGGER_SOURCE", "trigger " + name);
            if (!source) continue;
            out << "CREATE TRIGGER " << SqlName(name);
            // Older versions keep an empty name for a database's own triggers.
            if (const auto relation = tr.Get(*row, "RDB$RELATION_NAME"); relation && !relation->empty())
                out << " FOR " << SqlName(*relation);
            // POSITION carries each trigger's sequence number, so triggers on one relation keep
            // their relative order.
            out << "\n" << (tr.Number(*row, "RDB$TRIGGER_INACTIVE", 0) == 1 ? "INACTIVE " : "ACTIVE ") << when
                << " POSITION " << tr.Number(*row, "RDB$TRIGGER_SEQUENCE") << "\n"
                << *source << " ^\x1e\n\n";
        }
        out << "SET TERM ; ^\nCOMMIT WORK;\n\n";
    }

    // Rows are grouped by object, object type, grantee, grantee type, column and grant option, so
    // each group becomes one GRANT listing its privileges. A row with no grantor, one whose
    // grantor is its own grantee, and one on a relation starting with RDB$, MON$ or SEC$ are all
    // skipped. So is a privilege letter that is not in kPrivileges.
    void Grants(std::ostringstream& out) {
        const TMetaTable& p = T("RDB$USER_PRIVILEGES");
        // One statement per object, grantee, column and grant option, as GRANT writes them.
        std::map<std::tuple<std::string, int64_t, std::string, int64_t, std::string, int64_t>, std::vector<std::string>>
            grants;
        static const std::map<std::string, std::string> kPrivileges = {
            {"S", "SELECT"}, {"I", "INSERT"}, {"U", "UPDATE"}, {"D", "DELETE"}, {"R", "REFERENCES"},
            {"X", "EXECUTE"}, {"G", "USAGE"}, {"M", "MEMBER"}};
        for (const TRow& row : p.Rows()) {
            const auto grantor = p.Get(row, "RDB$GRANTOR");
            const std::string user = p.Text(row, "RDB$USER");
            const std::string object = p.Text(row, "RDB$RELATION_NAME");
            // The engine's own grants and an owner's rights on what it owns come with the objects.
            if (!grantor || *grantor == user || StartsWith(object, "RDB$") || StartsWith(object, "MON$") ||
                StartsWith(object, "SEC$"))
                continue;
            const auto privilege = kPrivileges.find(p.Text(row, "RDB$PRIVILEGE"));
            if (privilege == kPrivileges.end()) continue;
            // A missing grantee type reads as 8, which kGrantees does not hold, so such a grantee
            // is written with no kind before its name.
            grants[{object, p.Number(row, "RDB$OBJECT_TYPE", 0), user, p.Number(row, "RDB$USER_TYPE", 8),
                    p.Text(row, "RDB$FIELD_NAME"), p.Number(row, "RDB$GRANT_OPTION", 0)}]
                .push_back(privilege->second);
        }
        if (grants.empty()) return;
        out << "/* Grants */\n";
        static const std::map<int64_t, std::string> kGrantees = {{1, "VIEW "},       {2, "TRIGGER "}, {5, "PROCEDURE "},
                                                                 {13, "ROLE "},      {15, "FUNCTION "},
                                                                 {18, "PACKAGE "}};
        static const std::map<int64_t, std::string> kObjects = {{5, "PROCEDURE "}, {7, "EXCEPTION "},
                                                                {14, "GENERATOR "}, {15, "FUNCTION "},
                                                                {18, "PACKAGE "},   {9, "DOMAIN "}};
        for (auto& [key, privileges] : grants) {
            const auto& [object, objectType, user, userType, field, option] = key;
            const auto grantee = kGrantees.find(userType);
            // PUBLIC is written as it is, with no kind and no quoting. Any other grantee gets the
            // kind its type maps to, if there is one, and its name through SqlName.
            const std::string to = (user == "PUBLIC" ? "" : grantee == kGrantees.end() ? "" : grantee->second) +
                                   (user == "PUBLIC" ? user : SqlName(user));
            // Object type 13, or a group whose first privilege is MEMBER, is a role granted to a
            // user. It is written GRANT role TO user, with WITH ADMIN OPTION in place of WITH
            // GRANT OPTION.
            if (objectType == 13 || privileges.front() == "MEMBER") {
                out << "GRANT " << SqlName(object) << " TO " << to << (option ? " WITH ADMIN OPTION" : "") << ";\x1e\n";
                continue;
            }
            std::sort(privileges.begin(), privileges.end());
            std::string list = Join(privileges, ", ");
            // A column grant repeats the column after each privilege. UPDATE and REFERENCES on
            // column C, once sorted, give "REFERENCES (C), UPDATE (C)".
            if (!field.empty()) list = Join(privileges, " (" + SqlName(field) + "), ") + " (" + SqlName(field) + ")";
            const auto kind = kObjects.find(objectType);
            out << "GRANT " << list << " ON " << (kind == kObjects.end() ? "" : kind->second) << SqlName(object)
                << " TO " << to << (option ? " WITH GRANT OPTION" : "") << ";\x1e\n";
        }
        out << "\n";
    }

    // Comments are collected in their own stream, so the heading is written only when at least one
    // exists. Each relation is walked in row order, and rows without a description or flagged as
    // system are skipped.
    void Comments(std::ostringstream& out) {
        std::ostringstream lines;
        const auto each = [&](const std::string& relation, const std::string& kind, const std::string& nameField,
                              const std::function<bool(const TMetaTable&, const TRow&)>& take) {
            const TMetaTable& t = T(relation);
            for (const TRow& row : t.Rows()) {
                const auto d = t.Get(row, "RDB$DESCRIPTION");
                if (!d || IsSystem(t, row) || (take && !take(t, row))) continue;
                lines << "COMMENT ON " << kind << " " << SqlName(t.Text(row, nameField)) << " IS " << SqlString(*d)
                      << ";\x1e\n";
            }
        };
        // RDB$RELATIONS is walked twice, once for tables and once for views, because the two take
        // different COMMENT ON kinds.
        each("RDB$RELATIONS", "TABLE", "RDB$RELATION_NAME",
             [&](const TMetaTable& t, const TRow& row) { return !IsView(t, row); });
        each("RDB$RELATIONS", "VIEW", "RDB$RELATION_NAME",
             [&](const TMetaTable& t, const TRow& row) { return IsView(t, row); });
        each("RDB$FIELDS", "DOMAIN", "RDB$FIELD_NAME",
             [](const TMetaTable& t, const TRow& row) { return UserDomain(t.Text(row, "RDB$FIELD_NAME")); });
        each("RDB$PROCEDURES", "PROCEDURE", "RDB$PROCEDURE_NAME",
             [](const TMetaTable& t, const TRow& row) { return !t.Get(row, "RDB$PACKAGE_NAME"); });
        each("RDB$TRIGGERS", "TRIGGER", "RDB$TRIGGER_NAME", nullptr);
        each("RDB$EXCEPTIONS", "EXCEPTION", "RDB$EXCEPTION_NAME", nullptr);
        each("RDB$GENERATORS", "SEQUENCE", "RDB$GENERATOR_NAME", nullptr);
        each("RDB$INDICES", "INDEX", "RDB$INDEX_NAME", nullptr);
        each("RDB$ROLES", "ROLE", "RDB$ROLE_NAME", nullptr);
        const TMetaTable& rf = T("RDB$RELATION_FIELDS");
        // Column comments skip relations whose names start with RDB$, MON$ or SEC$, so columns of
        // views are included too.
        for (const TRow& row : rf.Rows()) {
            const auto d = rf.Get(row, "RDB$DESCRIPTION");
            if (!d || StartsWith(rf.Text(row, "RDB$RELATION_NAME"), "RDB$") ||
                StartsWith(rf.Text(row, "RDB$RELATION_NAME"), "MON$") ||
                StartsWith(rf.Text(row, "RDB$RELATION_NAME"), "SEC$"))
                continue;
            lines << "COMMENT ON COLUMN " << SqlName(rf.Text(row, "RDB$RELATION_NAME")) << "."
                  << SqlName(rf.Text(row, "RDB$FIELD_NAME")) << " IS " << SqlString(*d) << ";\x1e\n";
        }
        const TMetaTable& database = T("RDB$DATABASE");
        // Every RDB$DATABASE row that has a description adds a COMMENT ON DATABASE line.
        for (const TRow& row : database.Rows())
            if (const auto d = database.Get(row, "RDB$DESCRIPTION"))
                lines << "COMMENT ON DATABASE IS " << SqlString(*d) << ";\x1e\n";
        if (!lines.str().empty()) out << "/* Comments */\n" << lines.str() << "\n";
    }

    // Values come from the options, keyed by generator id, and not from the system relation. A
    // generator with no value there is reported and left out.
    void GeneratorValues(std::ostringstream& out) {
        const TMetaTable& t = T("RDB$GENERATORS");
        bool any = false;
        for (const TRow* r : UserRows(t, "RDB$GENERATOR_NAME")) {
            const TRow& row = *r;
            const std::string name = t.Text(row, "RDB$GENERATOR_NAME");
            const auto value = FOptions.GeneratorValues.find(int(t.Number(row, "RDB$GENERATOR_ID", -1)));
            if (value == FOptions.GeneratorValues.end()) {
                Problem("generator " + name + ": its value could not be read; left at 0");
                continue;
            }
            if (!any) out << "/* Generator values */\n";
            any = true;
            out << "SET GENERATOR " << SqlName(name) << " TO " << value->second << ";\x1e\n";
        }
        // An identity column's generator is the engine's own, named anew in the new database:
        // its value is set through the column.
        std::map<std::string, int> ids;
        // Every generator, system ones included, is mapped from name to id, because identity
        // columns use generators the engine made.
        for (const TRow& row : t.Rows())
            ids[t.Text(row, "RDB$GENERATOR_NAME")] = int(t.Number(row, "RDB$GENERATOR_ID", -1));
        const TMetaTable& rf = T("RDB$RELATION_FIELDS");
        for (const TRow& row : rf.Rows()) {
            const auto generator = rf.Get(row, "RDB$GENERATOR_NAME");
            if (!generator || !FUserRelations.count(rf.Text(row, "RDB$RELATION_NAME"))) continue;
            const std::string column = rf.Text(row, "RDB$RELATION_NAME") + "." + rf.Text(row, "RDB$FIELD_NAME");
            const auto id = ids.find(*generator);
            const auto value = id == ids.end() ? FOptions.GeneratorValues.end() : FOptions.GeneratorValues.find(id->second);
            if (value == FOptions.GeneratorValues.end()) {
                Problem("identity column " + column + ": its generator's value could not be read");
                continue;
            }
            if (!any) out << "/* Generator values */\n";
            any = true;
            // RESTART WITH sets an identity column's next value through the column, since its
            // generator's name in the new database is not known here.
            out << "ALTER TABLE " << SqlName(rf.Text(row, "RDB$RELATION_NAME")) << " ALTER "
                << SqlName(rf.Text(row, "RDB$FIELD_NAME")) << " RESTART WITH " << value->second << ";\x1e\n";
        }
        if (any) out << "\n";
    }

    // FTables and FOptions are held by reference, so both must outlive the writer; MetadataScript
    // makes and uses it within one expression.
    TSystemTables& FTables;
    const TMetadataOptions& FOptions;
    std::map<std::string, const TRow*> FDomainRows;
    std::map<int, std::string> FCharsetNames;
    std::map<int, int> FBytesPerChar;
    std::map<std::pair<int, int>, std::string> FCollationNames;
    std::map<std::string, std::vector<TDimension>> FDimensions;
    std::string FDefaultCharset = "NONE";
    std::set<std::string> FUserRelations;
    std::map<std::string, std::vector<const TRow*>> FFieldsOf; // by relation, in position order
    std::map<std::string, std::string> FSegments;              // an index's columns, as SQL lists them
    std::map<std::string, const TRow*> FIndexRows;
    std::vector<std::string> FProblems;
};

} // namespace

// A name stands bare only when it starts with an upper-case letter, holds only upper-case letters,
// digits, _ and $, and is not a reserved word. Anything else, an empty name included, is quoted
// with inner double quotes doubled, so my"col becomes "my""col".
std::string SqlName(const std::string& name) {
    bool plain = !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
    for (const char c : name)
        plain = plain && (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                          c == '_' || c == '$');
    if (plain && !ReservedWords().count(name)) return name;
    std::string quoted = "\"";
    for (const char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Each single quote inside the text is doubled, so it's becomes 'it''s'. Every other byte is
// copied unchanged.
std::string SqlString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// The writer is made and used in one statement, and its two texts are then split into statement
// lists in place.
TMetadataScript MetadataScript(TSystemTables& tables, const TMetadataOptions& options) {
    TMetadataScript script = TWriter(tables, options).Write();
    // Each statement ends in a mark: the statements are cut there, and the text loses them.
    const auto cut = [](std::string& text, std::vector<std::string>& statements) {
        size_t from = 0;
        // Each chunk runs from just after one mark to the next. It holds the statement plus
        // whatever was written before it since the last mark, such as headings and SET TERM lines.
        // Text after the last mark belongs to no statement.
        for (size_t at = text.find(kStatementEnd); at != std::string::npos; at = text.find(kStatementEnd, from)) {
            std::string chunk = text.substr(from, at - from);
            from = at + 1;
            // isql's own commands and the comments before a statement are not the statement's.
            std::istringstream lines(chunk);
            std::string statement;
            bool started = false;
            for (std::string line; std::getline(lines, line);) {
                // Lines before a statement's first line are dropped when they are empty, a script
                // command or a one-line comment. Once the statement has begun, every line is kept,
                // blank ones included.
                const bool own = line.empty() || StartsWith(line, "SET TERM") || StartsWith(line, "COMMIT WORK") ||
                                 StartsWith(line, "SET SQL DIALECT") ||
                                 (StartsWith(line, "/*") && line.size() >= 4 && line.compare(line.size() - 2, 2, "*/") == 0);
                if (!started && own) continue;
                started = true;
                statement += (statement.empty() ? "" : "\n") + line;
            }
            // Terminators and trailing spaces are trimmed, so "END ^" ends as "END" and a
            // statement loses its final semicolon.
            while (!statement.empty() && (statement.back() == ';' || statement.back() == '^' || statement.back() == ' '))
                statement.pop_back();
            if (!statement.empty()) statements.push_back(statement);
        }
        // The marks are stripped only after the splitting loop, which leaves the script text
        // runnable as written.
        text.erase(std::remove(text.begin(), text.end(), kStatementEnd), text.end());
    };
    cut(script.BeforeData, script.BeforeStatements);
    cut(script.AfterData, script.AfterStatements);
    return script;
}

} // namespace morvane
