/*
 * Turns scanned row versions into CSV, an SQL script for isql, or semicolon-separated text on an
 * output stream. MakeRowWriter picks the writer, which then takes Begin once with the relation's
 * name and columns, Row for each version, and End last. Every writer appends to the string buffer
 * of TBufferedWriter, which goes to the stream when a row leaves it at 64 KiB or more, and at End.
 * The order matters because the SQL writer's rows use the INSERT prefix and introducers that Begin
 * builds. When provenance is asked for, the page, slot, transaction, state and kind follow each
 * row's values.
 */
#include "records/RowWriters.h"

#include "core/Charsets.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvane {

namespace {

// The buffer size, 65536 bytes, at or past which a row's end writes the buffer out.
constexpr size_t kFlushAt = size_t(1) << 16;

// Text with each quote character doubled, copied in the runs between them.
void AppendDoubling(std::string& out, std::string_view text, char quote) {
    size_t from = 0;
    // Each run is appended up to and including the quote, then the quote once more: a"b with '"'
    // gives a, then a doubled quote, then b.
    for (size_t at; (at = text.find(quote, from)) != std::string_view::npos; from = at + 1) {
        out.append(text.data() + from, at + 1 - from);
        out += quote;
    }
    out.append(text.data() + from, text.size() - from);
}

// In the order Provenance answers for indices 0 to 4; the CSV header names and the provenance
// loops take their count from this array.
const char* const kProvenance[] = {"PAGE", "SLOT", "TRANSACTION", "STATE", "KIND"};

// A scale of zero or more keeps the integer type; a negative one makes a NUMERIC of the type's
// fixed precision, so INTEGER with scale -2 becomes NUMERIC(9,2).
std::string NumericType(const char* integer, int precision, int scale) {
    if (scale >= 0) return integer;
    return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(-scale) + ")";
}

std::string Charset(unsigned id) {
    // The leading space lets the result follow a type name directly; no clause at all for
    // kCharsetNone.
    return id == kCharsetNone ? std::string() : " CHARACTER SET " + CharsetName(id);
}

class TBufferedWriter : public TRowWriter {
  public:
    TBufferedWriter(std::ostream& out, bool provenance) : FOut(out), FProvenance(provenance) {}
    void End() override { Flush(); }

  protected:
    void Flush() {
        FOut << FBuffer;
        FBuffer.clear();
    }
    void MaybeFlush() {
        if (FBuffer.size() >= kFlushAt) Flush();
    }
    // Index 4 and any higher index fall to the default case and give the kind.
    static std::string Provenance(const TRowVersion& v, size_t i) {
        switch (i) {
        case 0:
            return std::to_string(v.Page);
        case 1:
            return std::to_string(v.Line);
        case 2:
            return std::to_string(v.Transaction);
        case 3:
            return TransactionStateName(v.State);
        default:
            return RowKindName(v.Kind);
        }
    }

    std::ostream& FOut;
    bool FProvenance;
    std::string FBuffer;
};

// The characters that make a CSV field need quotes.
constexpr auto kSpecial = [] {
    // Used only for the up to seven bytes that do not fill a whole word.
    std::array<bool, 256> special{};
    special[','] = special['"'] = special['\r'] = special['\n'] = true;
    return special;
}();

// Whether the text holds a character that makes a CSV field need quotes; eight bytes at a time,
// as every text value of every row is looked through.
bool HasSpecial(std::string_view text) {
    // x has a zero byte wherever word holds c. (x - kOnes) & ~x & kHighs is nonzero exactly when
    // some byte of x is zero: a byte 0x2C xor ',' is 0, 0 - 1 borrows to 0xFF, and both its high
    // bit and that of ~0 are set.
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const auto holds = [](uint64_t word, char c) {
        const uint64_t x = word ^ (kOnes * static_cast<uint8_t>(c));
        return ((x - kOnes) & ~x & kHighs) != 0; // some byte of x is zero
    };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        // memcpy reads the eight bytes whatever their alignment.
        std::memcpy(&word, text.data() + i, 8);
        if (holds(word, ',') || holds(word, '"') || holds(word, '\r') || holds(word, '\n')) return true;
    }
    for (; i < text.size(); ++i)
        if (kSpecial[static_cast<uint8_t>(text[i])]) return true;
    return false;
}

class TCsvWriter : public TBufferedWriter {
  public:
    using TBufferedWriter::TBufferedWriter;
    // The header holds column names and then provenance names, all as text, so a name with a comma
    // or quote gets quoted too. Lines end in CRLF.
    void Begin(const std::string&, const std::vector<TExtractColumn>& columns) override {
        bool first = true;
        for (const TExtractColumn& c : columns) {
            Field(c.Name, TValueKind::Text, first);
            first = false;
        }
        if (FProvenance)
            for (const char* p : kProvenance) {
                Field(p, TValueKind::Text, first);
                first = false;
            }
        FBuffer += "\r\n";
    }
    void Row(const TRowVersion& v, const TExtractedRow& row) override {
        bool first = true;
        for (size_t i = 0; i < row.Cells.size(); ++i) {
            Field(row.Value(i), row.Cells[i].Kind, first);
            first = false;
        }
        if (FProvenance)
            for (size_t i = 0; i < std::size(kProvenance); ++i) {
                Field(Provenance(v, i), TValueKind::Text, first);
                first = false;
            }
        FBuffer += "\r\n";
        MaybeFlush();
    }

  private:
    // A comma comes before every field but the first, so a null is just an empty field. An empty
    // string is written as "" to keep it apart from null.
    void Field(std::string_view value, TValueKind kind, bool first) {
        if (!first) FBuffer += ',';
        if (kind == TValueKind::Null) return;
        // Numbers, dates and the like never hold a separator; only text is looked through.
        const bool quote = value.empty() || ((kind == TValueKind::Text || kind == TValueKind::Array) && HasSpecial(value));
        if (!quote) {
            FBuffer += value;
            return;
        }
        FBuffer += '"';
        // A field is quoted whole with its quotes doubled: he said "hi" becomes "he said ""hi""".
        AppendDoubling(FBuffer, value, '"');
        FBuffer += '"';
    }
};

class TSqlWriter : public TBufferedWriter {
  public:
    TSqlWriter(std::ostream& out, bool provenance, bool create)
        : TBufferedWriter(out, provenance), FCreate(create) {}
    void Begin(const std::string& relation, const std::vector<TExtractColumn>& columns) override {
        const std::string table = QuotedName(relation);
        // Remembered so that, without FCreate, the header and CREATE TABLE can be cut off again
        // and only the INSERT prefix kept.
        const size_t start = FBuffer.size();
        FBuffer += "SET NAMES UTF8;\nSET SQL DIALECT 3;\nCREATE TABLE " + table + " (";
        std::string names;
        FIntroducers.clear();
        for (size_t i = 0; i < columns.size(); ++i) {
            const TExtractColumn& c = columns[i];
            // Text is written as UTF-8 and said to be so: isql talks in the connection's character
            // set, which a script cannot change once connected. Text without a character set is
            // passed on as the bytes it is.
            const bool text = c.Desc.IsText() || c.Desc.IsTextBlob();
            // No introducer for columns that are not text, _NONE for text without a character set,
            // and _UTF8 for every other text column.
            FIntroducers.push_back(!text ? "" : c.Desc.Charset() == kCharsetNone ? "_NONE " : "_UTF8 ");
            FBuffer += (i ? ",\n  " : "\n  ") + QuotedName(c.Name) + " " + SqlType(c.Desc) +
                       (c.NotNull ? " NOT NULL" : "");
            names += (i ? ", " : "") + QuotedName(c.Name);
        }
        FBuffer += "\n);\nCOMMIT;\n";
        if (!FCreate) FBuffer.resize(start);
        FInsert = "INSERT INTO " + table + " (" + names + ") VALUES (";
    }
    void Row(const TRowVersion&, const TExtractedRow& row) override {
        FBuffer += FInsert;
        for (size_t i = 0; i < row.Cells.size(); ++i) {
            if (i) FBuffer += ", ";
            // A cell beyond the columns Begin was given gets no introducer.
            Literal(row.Value(i), row.Cells[i].Kind, i < FIntroducers.size() ? FIntroducers[i] : "");
        }
        FBuffer += ");\n";
        // With 2500 rows a COMMIT follows rows 1000 and 2000, and End adds the last one.
        if (++FRows % 1000 == 0) FBuffer += "COMMIT;\n";
        MaybeFlush();
    }
    void End() override {
        FBuffer += "COMMIT;\n";
        Flush();
    }

  private:
    // Numbers and booleans go in as they stand, binary values inside x'...', and every other kind,
    // such as dates and times, as a quoted string with its quotes doubled.
    void Literal(std::string_view value, TValueKind kind, const char* introducer) {
        switch (kind) {
        case TValueKind::Null:
            FBuffer += "NULL";
            return;
        case TValueKind::Number:
        case TValueKind::Boolean:
            FBuffer += value;
            return;
        case TValueKind::Binary:
            FBuffer += "x'";
            FBuffer += value;
            FBuffer += '\'';
            return;
        case TValueKind::Text:
            TextLiteral(value, introducer);
            return;
        case TValueKind::Array:
            // A table of this script keeps an array as its text; one made by the metadata is of
            // the array's own type, which no literal fills.
            if (FCreate)
                TextLiteral(value, "_UTF8 ");
            else
                FBuffer += "NULL";
            return;
        default:
            FBuffer += '\'';
            AppendDoubling(FBuffer, value, '\'');
            FBuffer += '\'';
        }
    }
    // isql reads a script line by line and drops carriage returns, and ends a line at a NUL:
    // those characters are spliced in by their codes.
    void TextLiteral(std::string_view value, const char* introducer) {
        size_t from = 0;
        bool first = true;
        const auto piece = [&](std::string_view text) {
            if (!first) FBuffer += " || ";
            first = false;
            FBuffer += introducer;
            FBuffer += '\'';
            AppendDoubling(FBuffer, text, '\'');
            FBuffer += '\'';
        };
        // Most text holds neither character: it is one piece.
        if (value.find('\r') == std::string_view::npos && value.find('\0') == std::string_view::npos) {
            piece(value);
            return;
        }
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '\r' && value[i] != '\0') continue;
            if (i > from) piece(value.substr(from, i - from));
            if (!first) FBuffer += " || ";
            first = false;
            FBuffer += value[i] == '\r' ? "ASCII_CHAR(13)" : "ASCII_CHAR(0)";
            from = i + 1;
        }
        // Text ending in a CR or NUL adds no empty piece after its last code.
        if (from < value.size() || first) piece(value.substr(from));
    }

    bool FCreate; // the table made before its rows
    std::string FInsert;
    std::vector<const char*> FIntroducers; // by column
    int64_t FRows = 0;
};

class TTextWriter : public TBufferedWriter {
  public:
    using TBufferedWriter::TBufferedWriter;
    void Begin(const std::string&, const std::vector<TExtractColumn>&) override {}
    // Each value is followed by ';', the last one too, with nothing quoted or escaped. Begin
    // writes no header.
    void Row(const TRowVersion& v, const TExtractedRow& row) override {
        for (size_t i = 0; i < row.Cells.size(); ++i) {
            FBuffer += row.Value(i);
            FBuffer += ';';
        }
        if (FProvenance)
            for (size_t i = 0; i < std::size(kProvenance); ++i)
                FBuffer += Provenance(v, i) + ";";
        FBuffer += "\r\n";
        MaybeFlush();
    }
};

} // namespace

// Sql makes the table before its inserts, while SqlRows writes only the inserts. Every format but
// these and Text gives CSV.
std::unique_ptr<TRowWriter> MakeRowWriter(TOutputFormat format, std::ostream& out, bool provenance) {
    switch (format) {
    case TOutputFormat::Sql:
    case TOutputFormat::SqlRows:
        return std::make_unique<TSqlWriter>(out, provenance, format == TOutputFormat::Sql);
    case TOutputFormat::Text:
        return std::make_unique<TTextWriter>(out, provenance);
    default:
        return std::make_unique<TCsvWriter>(out, provenance);
    }
}

// A relation's name as a file name: letters, digits, '_', '$' and '-' kept, the rest '_'.
std::string FileStem(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '$' || c == '-';
        out += keep ? c : '_';
    }
    return out.empty() ? std::string("_") : out;
}

// Quotes inside the name are doubled, so a"b is written with quotes around a""b.
std::string QuotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string SqlType(const TFieldDesc& f) {
    // Text lengths are stored in bytes; TextCharacters turns them into a character count using the
    // character set's widest character, and the count is never below 1.
    const int widest = CharsetMaxBytes(f.Charset());
    switch (f.Type) {
    case ftText:
        return "CHAR(" + std::to_string(std::max(1, TextCharacters(f.Length, widest))) + ")" + Charset(f.Charset());
    case ftCString:
        return "VARCHAR(" + std::to_string(std::max(1, TextCharacters(f.Length, widest))) + ")" + Charset(f.Charset());
    case ftVarying:
        // A varying field's length is taken as two bytes less before it becomes characters.
        return "VARCHAR(" + std::to_string(std::max(1, TextCharacters(f.Length - 2, widest))) + ")" +
               Charset(f.Charset());
    case ftByte:
    case ftShort:
        return NumericType("SMALLINT", 4, f.Scale);
    case ftLong:
        return NumericType("INTEGER", 9, f.Scale);
    case ftQuad:
    case ftInt64:
        return NumericType("BIGINT", 18, f.Scale);
    case ftInt128:
        return NumericType("INT128", 38, f.Scale);
    case ftFloat:
        return "FLOAT";
    case ftDouble:
    case ftDFloat:
        return "DOUBLE PRECISION";
    case ftDec64:
        return "DECFLOAT(16)";
    case ftDec128:
        return "DECFLOAT(34)";
    case ftDate:
        return "DATE";
    case ftTime:
        return "TIME";
    case ftTimestamp:
        return "TIMESTAMP";
    case ftTimeTz:
        return "TIME WITH TIME ZONE";
    case ftTimestampTz:
        return "TIMESTAMP WITH TIME ZONE";
    case ftBoolean:
        return "BOOLEAN";
    case ftBlob:
        // The character set clause is added only for a text blob; other blobs keep just their
        // subtype number.
        return "BLOB SUB_TYPE " + std::to_string(f.SubType) + (f.IsTextBlob() ? Charset(f.Charset()) : "");
    case ftArray:
        // The elements as text (or the array's id, when arrays are not read).
        return "BLOB SUB_TYPE TEXT CHARACTER SET UTF8";
    default:
        // Keys cannot be written back from their text: kept as their hex.
        return "VARCHAR(40)";
    }
}

} // namespace morvane
