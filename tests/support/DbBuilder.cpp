/*
 * Builds small database files for tests in memory, page by page, and writes them out; beside it
 * are helpers for temporary directories, run-length packing, whole-file reads and editing a
 * written file. Page grows the page list on demand, so Put16, Put32, Typed and the page formatters
 * may name any page number, and any pages in between stay zeroed. Header lays out page 0, and Data
 * lays out one data page with its slot array and record headers. Write concatenates the pages as
 * they stand, so every edit must come before it.
 */
#include "support/DbBuilder.h"

#include <filesystem>

#include "core/uBaseTools.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace morvane::test {

// mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
// whose buffer is passed.
TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempDir::~TTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

// Runs of three to 128 equal bytes become a count byte of 256 minus the run, then the byte. Other
// bytes go as a literal group of up to 127 behind a plain length byte. For {5,5,5,5,9} the output
// is 0xFC 5, then 1 9.
Bytes Pack(const Bytes& raw) {
    Bytes out;
    size_t i = 0;
    while (i < raw.size()) {
        size_t run = 1;
        while (i + run < raw.size() && raw[i + run] == raw[i] && run < 128)
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(256 - run));
            out.push_back(raw[i]);
            i += run;
            continue;
        }
        // A literal group ends where a run of three equal bytes starts, so the outer loop packs
        // that run next.
        size_t start = i, len = 0;
        while (i < raw.size() && len < 127) {
            size_t r = 1;
            while (i + r < raw.size() && raw[i + r] == raw[i] && r < 3)
                ++r;
            if (r >= 3) break;
            ++i;
            ++len;
        }
        out.push_back(static_cast<uint8_t>(len));
        out.insert(out.end(), raw.begin() + start, raw.begin() + start + len);
    }
    return out;
}

TDbBuilder::TDbBuilder(int pageSize, uint16_t ods) : FPageSize(pageSize) {
    Header(static_cast<uint16_t>(pageSize), ods);
}

Bytes& TDbBuilder::Page(int n) {
    while (static_cast<int>(FPages.size()) <= n)
        FPages.emplace_back(FPageSize, 0);
    return FPages[n];
}

TDbBuilder& TDbBuilder::Put16(int n, int offset, uint16_t v) {
    Bytes& p = Page(n);
    // at() throws on an offset past the page, so a write cannot overrun it; values go least
    // significant byte first.
    p.at(offset) = v & 0xFF;
    p.at(offset + 1) = v >> 8;
    return *this;
}

TDbBuilder& TDbBuilder::Put32(int n, int offset, uint32_t v) {
    Put16(n, offset, v & 0xFFFF);
    return Put16(n, offset + 2, v >> 16);
}

TDbBuilder& TDbBuilder::Header(uint16_t storedPageSize, uint16_t ods) {
    Typed(0, 1);
    Put16(0, 16, storedPageSize);
    return Put16(0, 18, ods);
}

TDbBuilder& TDbBuilder::Typed(int n, uint8_t type, uint8_t flags) {
    Bytes& p = Page(n);
    p[0] = type;
    p[1] = flags;
    return *this;
}

TDbBuilder& TDbBuilder::IndexRoot(int n, uint16_t relation) {
    Typed(n, 6);
    return Put16(n, 16, relation);
}

TDbBuilder& TDbBuilder::Data(int n, uint16_t relation, int32_t sequence,
                             const std::vector<TRecordSpec>& records) {
    Typed(n, 5);
    Put32(n, 16, static_cast<uint32_t>(sequence));
    Put16(n, 20, relation);
    Put16(n, 22, static_cast<uint16_t>(records.size()));
    // Records fill the page from its end downward, each taking its header plus stored bytes
    // rounded up to a multiple of 8: 22 + 10 takes 32, and 22 + 11 takes 40. An Empty spec is
    // still counted in the slot total but writes no entry, so its offset and length stay zero.
    int top = FPageSize;
    for (size_t j = 0; j < records.size(); ++j) {
        const TRecordSpec& r = records[j];
        if (r.Empty) continue;
        const int length = r.HeaderSize + static_cast<int>(r.Stored.size());
        top -= (length + 7) & ~7;
        // The space left must stay above the slot array, which ends at 24 plus 4 bytes per record.
        if (top < 24 + 4 * static_cast<int>(records.size())) throw std::runtime_error("page full");
        Put16(n, 24 + 4 * static_cast<int>(j), static_cast<uint16_t>(top));
        Put16(n, 26 + 4 * static_cast<int>(j), static_cast<uint16_t>(length));
        // Only the transaction at the header's start and the flags at +10 are written; the other
        // header bytes stay zero for a test to set.
        Put32(n, top, static_cast<uint32_t>(r.Transaction));
        Put16(n, top + 10, r.Flags);
        Bytes& p = Page(n);
        std::copy(r.Stored.begin(), r.Stored.end(), p.begin() + top + r.HeaderSize);
    }
    return *this;
}

std::string TDbBuilder::Write(const std::string& path, size_t trailingBytes) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Bytes& p : FPages)
        out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    // The trailingBytes bytes of 7 follow the last page, and the stream state is checked once,
    // after all writes.
    const std::string tail(trailingBytes, '\x7');
    out << tail;
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

Bytes ReadFileBytes(const std::string& path) {
    // One read of the whole file: tests compare files of several megabytes many times over.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's tellg is the file's size; a file that fails to open gives
    // size 0 and an empty result.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

int64_t MarkFirstDataPageFree(const std::string& path) {
    int64_t dataPage = -1;
    int pageSize = 0, head = 0;
    {
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser& a = *file.Open(path);
        pageSize = a.PageSize();
        head = a.Version().PageInventoryHeadSize();
        for (size_t p = 0; p < a.PageTable().EntryCount() && dataPage < 0; ++p)
            if (a.PageTable().Entry(p).Type == ptData) dataPage = int64_t(p);
    }
    if (dataPage < 0) throw std::runtime_error(path + " has no data page");
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The bit for page p is bit p % 8 of byte p / 8, counted from the end of the head of the page
    // at offset pageSize. Data page 10, for example, is bit 2 of byte 1 there. XOR flips the bit
    // rather than setting it.
    const std::streamoff at = pageSize + head + dataPage / 8;
    char byte = 0;
    f.seekg(at);
    f.read(&byte, 1);
    byte = static_cast<char>(byte ^ (1 << (dataPage % 8)));
    f.seekp(at);
    f.write(&byte, 1);
    return dataPage;
}

std::string SampleCopy(const TTempDir& dir) {
    const std::string copy = dir.File("sample.fdb");
    // The sample is copied out of the source tree so that tests change only the copy; an existing
    // copy is overwritten.
    std::filesystem::copy_file(std::string(MORVANE_SOURCE_DIR) + "/samples/sample.fdb", copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

} // namespace morvane::test
