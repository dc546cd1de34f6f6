// Writes the seed inputs of the fuzz corpora (fuzz/make-corpus.sh runs it): pages and whole
// files cut from the real databases of the tests, and small files built page by page around the
// faults fixed before. Seeds are named seed-*; reproducers that fuzzing finds are kept beside
// them under their own names and are not touched here.
//
// Inputs, by target:  open     the whole file
//                     page     version selector, page size selector, the page
//                     rle      selector (flags, limit), the stored record image
//                     extract  relation id (2 bytes), the whole file

#include "core/OdsVersion.h"
#include "support/DbBuilder.h"
#include "support/RealFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;
using morvane::test::Bytes;
using morvane::test::TDbBuilder;
using morvane::test::TRecordSpec;

namespace {

fs::path gOut;

void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = gOut / target;
    fs::create_directories(dir);
    std::ofstream(dir / ("seed-" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Join(const Bytes& head, const Bytes& tail) {
    Bytes out = head;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes FileOf(TDbBuilder& b, size_t trailing = 0) {
    morvane::test::TTempDir dir;
    return morvane::test::ReadFileBytes(b.Write(dir.File("db"), trailing));
}

uint16_t U16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The selector bytes of the page target that name a version and a page size (see FuzzSupport.cpp).
Bytes PagePrefix(uint8_t version, int pageSize) {
    const auto& sizes = morvane::TOdsVersion::PageSizesOfAnyVersion();
    uint8_t size = 0;
    while (sizes[size] != pageSize)
        ++size;
    return {version, size};
}

// A real database cut down to the pages that opening it and extracting a relation read: the header
// and the data pages of the formats (8), the generators (20) and the relation. Records are found
// by their data page's sequence, not by its number, so the pages can be packed together.
Bytes Compact(const Bytes& file, int pageSize, int relation) {
    const size_t size = static_cast<size_t>(pageSize);
    Bytes out(file.begin(), file.begin() + pageSize);
    for (size_t at = size; at + size <= file.size(); at += size) {
        const int owner = U16(file, at + 20);
        if (file[at] == 5 && (owner == 8 || owner == 20 || owner == relation))
            out.insert(out.end(), file.begin() + static_cast<long>(at),
                       file.begin() + static_cast<long>(at + size));
    }
    return out;
}

struct TReal {
    const char* Name;
    uint8_t Version; // the page target's version selector
    int Relation;    // a relation with records
    bool Pages;      // its pages seed the page target (one era each is enough)
};

void RealSeeds() {
    if (const std::string why = morvane::test::RealFilesAbsent(); !why.empty()) {
        std::fprintf(stderr, "no seeds from real files: %s\n", why.c_str());
        return;
    }
    const TReal reals[] = {{"ods10_activity_8k.fdb", 2, 130, true},
                           {"ods112_fbtest25_4k.fdb", 7, 131, true},
                           {"ods120_fbtest30_8k.fdb", 10, 131, false},
                           {"ods131_fbtest50_8k.fdb", 13, 131, true}};
    for (const TReal& r : reals) {
        const Bytes file = morvane::test::ReadFileBytes(morvane::test::RealFile(r.Name));
        const int pageSize = U16(file, 16);
        const std::string stem = fs::path(r.Name).stem().string();
        const Bytes compact = Compact(file, pageSize, r.Relation);
        Save("open", stem, compact);
        Save("extract", stem,
             Join({static_cast<uint8_t>(r.Relation), static_cast<uint8_t>(r.Relation >> 8)}, compact));
        // The first page of every type, as the page target takes it.
        std::set<uint8_t> seen;
        for (size_t at = 0; r.Pages && at + pageSize <= file.size(); at += static_cast<size_t>(pageSize)) {
            const uint8_t type = file[at];
            if (type < 1 || type > 10 || !seen.insert(type).second) continue;
            const Bytes page(file.begin() + static_cast<long>(at),
                             file.begin() + static_cast<long>(at) + pageSize);
            Save("page", stem + "-type" + std::to_string(type), Join(PagePrefix(r.Version, pageSize), page));
        }
        // Stored record images of the relation's first data page, for the packing.
        for (size_t at = 0; at + pageSize <= file.size(); at += static_cast<size_t>(pageSize)) {
            if (file[at] != 5 || U16(file, at + 20) != r.Relation) continue;
            const Bytes page(file.begin() + static_cast<long>(at),
                             file.begin() + static_cast<long>(at) + pageSize);
            const int slots = U16(page, 22);
            for (int s = 0; s < slots && s < 2; ++s) {
                const int offset = U16(page, 24 + 4 * static_cast<size_t>(s));
                const int length = U16(page, 26 + 4 * static_cast<size_t>(s));
                if (length <= 13 || offset + length > pageSize) continue;
                const uint16_t flags = U16(page, static_cast<size_t>(offset) + 10);
                const uint8_t selector = static_cast<uint8_t>((flags >> 8 & 0x0F) | (flags & 0x07) << 4);
                Save("rle", stem + "-slot" + std::to_string(s),
                     Join({selector}, Bytes(page.begin() + offset + 13, page.begin() + offset + length)));
            }
            break;
        }
    }
}

// An ODS 10 generator record, packed as the engine packs it.
TRecordSpec Generator(const std::string& name, uint8_t id) {
    Bytes r(40, 0);
    std::copy(name.begin(), name.end(), r.begin() + 4);
    r[36] = id;
    return TRecordSpec{morvane::test::Pack(r)};
}

// An RDB$FORMATS record naming the format blob by its record number.
TRecordSpec Format(uint16_t relation, uint8_t format, uint32_t blobRecord) {
    Bytes r(16, 0);
    r[4] = static_cast<uint8_t>(relation);
    r[5] = static_cast<uint8_t>(relation >> 8);
    r[6] = format;
    r[8] = 8; // the blob is relation 8's
    for (int i = 0; i < 4; ++i)
        r[static_cast<size_t>(12 + i)] = static_cast<uint8_t>(blobRecord >> (8 * i));
    return TRecordSpec{morvane::test::Pack(r)};
}

Bytes Descriptor(uint8_t type, uint16_t length, uint32_t offset) {
    Bytes d(12, 0);
    d[0] = type;
    d[2] = static_cast<uint8_t>(length);
    d[3] = static_cast<uint8_t>(length >> 8);
    for (int i = 0; i < 4; ++i)
        d[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(offset >> (8 * i));
    return d;
}

// The bundled sample, made by this project with the engine: seeds that stay in the corpus.
void SampleSeeds() {
    const fs::path sample = gOut.parent_path().parent_path() / "samples" / "sample.fdb";
    if (!fs::exists(sample)) {
        std::fprintf(stderr, "no seeds from the sample: %s is missing\n", sample.string().c_str());
        return;
    }
    const Bytes file = morvane::test::ReadFileBytes(sample.string());
    const Bytes compact = Compact(file, U16(file, 16), 128);
    Save("open", "sample", compact);
    Save("extract", "sample", Join({128, 0}, compact));
}

void SyntheticFiles() {
    // A small file of every kind of page the scan classifies.
    TDbBuilder mixed(1024);
    mixed.Typed(1, 2).Data(2, 12, 0, {}).IndexRoot(3, 12).Data(4, 12, 1, {}).Typed(6, 200).Typed(7, 4);
    mixed.Data(8, 0xFFFF, -2, {}).Typed(9, 10).Typed(10, 9).Typed(11, 3);
    Save("open", "mixed", FileOf(mixed, 100));
    // Shorter than any page; a page size word of 1 over 64 pages; ODS 6 with 1000; ODS 12 with 0.
    const Bytes whole = FileOf(mixed);
    Save("open", "short-file", Bytes(whole.begin(), whole.begin() + 60));
    TDbBuilder tiny(1024, 10);
    tiny.Header(1, 10).Page(63);
    Save("open", "page-size-1", FileOf(tiny));
    TDbBuilder ods6(1024, 6);
    ods6.Header(1000, 6).Page(3);
    Save("open", "ods6-page-size-1000", FileOf(ods6));
    TDbBuilder zero(1024, 0x800C);
    zero.Header(0, 0x800C).Data(1, 20, 0, {}).Page(2);
    Save("open", "ods12-page-size-0", FileOf(zero));
    // Generator records past the page, shorter than their header, and cut short.
    TDbBuilder gens(1024, 10);
    Bytes cut = morvane::test::Pack(Bytes(40, 'C'));
    cut.resize(3);
    gens.Data(1, 20, 0, {Generator("GOOD", 1), Generator("LOST", 2), Generator("SHORT", 3), TRecordSpec{cut}})
        .Put16(1, 28, 1000)
        .Put16(1, 34, 5)
        .Data(2, 20, 1, {})
        .Put16(2, 22, 0xFFFF)
        .Typed(3, 9);
    Save("open", "damaged-generators", FileOf(gens));

    // Formats of relation 128 and two records laid out by them; then the same with the format's
    // blob missing, and with descriptors that reach past the record.
    for (int variant = 0; variant < 3; ++variant) {
        TDbBuilder b(1024, 10);
        Bytes blob;
        for (const Bytes& d : {Descriptor(9, 4, 4), Descriptor(3, 12, 8),
                               variant == 2 ? Descriptor(8, 2, 60000) : Descriptor(8, 2, 20)})
            blob.insert(blob.end(), d.begin(), d.end());
        // The blob record: its header up to byte 28, then one segment (a 2-byte length first).
        Bytes stored(15, 0);
        stored.insert(stored.end(), {static_cast<uint8_t>(blob.size()), 0});
        stored.insert(stored.end(), blob.begin(), blob.end());
        b.IndexRoot(1, 8).Data(
            2, 8, 0, {Format(128, 1, variant == 1 ? 40 : 1), TRecordSpec{stored, 0x0010, 0, false, 13}});
        const Bytes& page = b.Page(2);
        b.Put32(2, U16(page, 28) + 20, static_cast<uint32_t>(blob.size() + 2));
        Bytes rec1 = {1, 0, 0, 0, 7, 0, 0, 0};
        const std::string text = "twelve chars";
        rec1.insert(rec1.end(), text.begin(), text.end());
        rec1.insert(rec1.end(), {5, 0});
        Bytes rec2(22, 0);
        rec2[4] = 0xFF;
        b.Data(3, 128, 0,
               {TRecordSpec{morvane::test::Pack(rec1)}, TRecordSpec{morvane::test::Pack(rec2), 0, 3}});
        for (int line = 0; line < 2; ++line) // both of format 1
            b.Page(3)[U16(b.Page(3), 24 + 4 * static_cast<size_t>(line)) + 12u] = 1;
        Save("extract", "formats-" + std::to_string(variant), Join({128, 0}, FileOf(b)));
    }
    // Costs without bound once: every slot of a data page naming one record that unpacks to 23 KB,
    // and a relation with hundreds of formats naming one descriptor blob of 1024 fields.
    TDbBuilder alias(16384, 10);
    Bytes blob;
    for (int i = 0; i < 1024; ++i) {
        const Bytes d = Descriptor(9, 4, static_cast<uint32_t>(132 + 4 * i));
        blob.insert(blob.end(), d.begin(), d.end());
    }
    Bytes segmented = {static_cast<uint8_t>(blob.size()), static_cast<uint8_t>(blob.size() >> 8)};
    segmented.insert(segmented.end(), blob.begin(), blob.end());
    Bytes blobRecord(15, 0); // the blob header after the record header: length at 20, data at 28
    blobRecord.insert(blobRecord.end(), segmented.begin(), segmented.end());
    alias.IndexRoot(1, 8).Data(2, 8, 0, {Format(128, 1, 1), TRecordSpec{blobRecord, 0x0010, 0, false, 13}});
    alias.Put32(2, U16(alias.Page(2), 28) + 20, static_cast<uint32_t>(segmented.size()));
    std::vector<TRecordSpec> formats;
    for (int i = 0; i < 400; ++i)
        formats.push_back(Format(128, static_cast<uint8_t>(2 + i % 250), 1));
    alias.Data(3, 8, 1, formats);
    Bytes runs;
    for (int i = 0; i < 180; ++i)
        runs.insert(runs.end(), {static_cast<uint8_t>(-128), static_cast<uint8_t>(i)});
    alias.Data(4, 128, 0, {TRecordSpec{runs, 0, 0, false, 13}});
    const uint16_t at = U16(alias.Page(4), 24), length = U16(alias.Page(4), 26);
    alias.Page(4)[at + 12u] = 1; // format 1
    const int slots = (16384 - 24 - length) / 4 - 1;
    alias.Put16(4, 22, static_cast<uint16_t>(slots));
    for (int line = 1; line < slots; ++line)
        alias.Put16(4, 24 + 4 * line, at).Put16(4, 26 + 4 * line, length);
    const Bytes aliased = FileOf(alias);
    Save("extract", "slots-naming-one-record", Join({128, 0}, aliased));
    Save("page", "slots-naming-one-record",
         Join(PagePrefix(2, 16384), Bytes(aliased.begin() + 4 * 16384, aliased.begin() + 5 * 16384)));
}

void SyntheticPages() {
    const int size = 1024;
    auto page = [&](uint8_t type) {
        Bytes p(static_cast<size_t>(size), 0);
        p[0] = type;
        return p;
    };
    auto put16 = [](Bytes& p, size_t at, uint16_t v) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // A pointer page whose count runs past its vector and the page.
    Bytes pointer = page(4);
    put16(pointer, 24, 500);
    Save("page", "pointer-count-past-page", Join(PagePrefix(2, size), pointer));
    // A data page whose slots reach past the page and hold a fragment's head.
    Bytes data = page(5);
    put16(data, 22, 3);
    put16(data, 24, 1000);
    put16(data, 26, 200);
    put16(data, 28, 900);
    put16(data, 30, 40);
    put16(data, 900 + 10, 0x0008);
    put16(data, 32, 5);
    put16(data, 34, 5);
    Save("page", "data-slots-past-page", Join(PagePrefix(13, size), data));
    // An index root with more indices than fit, and key descriptors past the page.
    Bytes root = page(6);
    put16(root, 18, 0xFFFF);
    put16(root, 28, 1020);
    root[30] = 200;
    Save("page", "index-root-past-page", Join(PagePrefix(7, size), root));
    // A B-tree page of ODS 11 that says it has a jump table, with nodes that claim long prefixes.
    Bytes btree = page(7);
    btree[1] = 64 | 32;
    put16(btree, 30, 2000);
    put16(btree, 34, 900);
    put16(btree, 36, 300);
    btree[38] = 250;
    for (size_t at = 40; at < 200; ++at)
        btree[at] = static_cast<uint8_t>(at * 37);
    Save("page", "btree-jump-table-past-page", Join(PagePrefix(7, size), btree));
    // A generator page of ODS 12.0 written on a 32-bit processor.
    Bytes gens = page(9);
    put16(gens, 16, 0xFFFF);
    put16(gens, 18, 0x7FFF);
    Save("page", "generators-ods120-i386", Join(PagePrefix(8, size), gens));
    // A header page whose variable data runs past the page.
    Bytes header = page(1);
    put16(header, 16, size);
    put16(header, 18, 0x800D);
    for (size_t at = 128; at < static_cast<size_t>(size); at += 2) {
        header[at] = 4;
        header[at + 1] = 255;
    }
    Save("page", "header-clumps-past-page", Join(PagePrefix(13, size), header));
}

void RecordImages() {
    Save("rle", "literal-cut", {0, 10, 'a', 'b'});
    Save("rle", "repeat-runs", {0, 3, 'x', 'y', 'z', static_cast<uint8_t>(-40), ' ', 1, '!'});
    Save("rle", "repeat-without-byte", {0, static_cast<uint8_t>(-5)});
    Save("rle", "long-run-u16", {0x08, 0xFF, 0xFF, 0xFF, 'L', 2, 'o', 'k'}); // 13.1: -1 then a 2-byte count
    Save("rle", "long-run-u32-past-limit", {0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 'M'});
    Save("rle", "empty", {0});
    Save("rle", "small-limit", {0x80, static_cast<uint8_t>(-128), 'a', static_cast<uint8_t>(-128), 'b'});
}

} // namespace

int main(int argc, char** argv) {
    // Seeds cut from the real files stay out of the project: they go to a folder of their own.
    const bool real = argc == 3 && std::string(argv[1]) == "--real";
    if (argc != 2 && !real) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR | --real SEED_DIR\n", argv[0]);
        return 2;
    }
    gOut = argv[argc - 1];
    if (real) {
        RealSeeds();
        return 0;
    }
    SampleSeeds();
    SyntheticFiles();
    SyntheticPages();
    RecordImages();
    return 0;
}
