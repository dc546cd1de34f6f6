/*
 * Gives the fuzz targets a temporary file to hand each input through, and turns an input's
 * selector bytes into an on-disk version and a page size. TFuzzFile makes one uniquely named file
 * and keeps its descriptor open until it is destroyed. Each Write replaces the file's whole
 * content. VersionFor and PageSizeFor reduce their selector modulo their table's length, so every
 * byte value names an entry.
 */
#include "FuzzSupport.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace morvane::fuzz {

TFuzzFile::TFuzzFile(const char* tag) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / (std::string("morvane-fuzz-") + tag + "-XXXXXX")).string();
    // mkstemp fills in the XXXXXX of name's own buffer, so name then holds the file's real path.
    FFd = ::mkstemp(name.data());
    if (FFd < 0) throw std::runtime_error("cannot make a file for the fuzz input in " + dir.string());
    FPath = name;
}

TFuzzFile::~TFuzzFile() {
    if (FFd >= 0) ::close(FFd);
    ::unlink(FPath.c_str());
}

void TFuzzFile::Write(const uint8_t* data, size_t size) {
    // Truncating first keeps a shorter input from leaving the tail of the one before.
    if (::ftruncate(FFd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        // pwrite at offset done ignores the descriptor's position; a short write loops for the
        // rest.
        const ssize_t n = ::pwrite(FFd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort(); // the input could not be handed over: nothing to test
        done += static_cast<size_t>(n);
    }
}

TOdsVersion VersionFor(uint8_t selector, int pageSize) {
    struct TChoice {
        uint16_t Word;
        int Minor;
        uint8_t Cpu, Compiler;
    };
    static const TChoice kChoices[] = {
        {8, 0, 1, 1},      {9, 1, 1, 1},      {10, 0, 1, 1},     {10, 1, 1, 1},
        {11, 0, 1, 1},     {0x800B, 0, 1, 1}, {0x800B, 1, 1, 1}, {0x800B, 2, 1, 1},
        {0x800C, 0, 0, 1}, {0x800C, 0, 0, 0}, {0x800C, 0, 1, 1}, {0x800C, 2, 1, 1},
        {0x800D, 0, 1, 1}, {0x800D, 1, 1, 1}, {15, 0, 1, 1},     {0x800E, 0, 1, 1},
    };
    // With 16 choices, selector 17 picks index 1, word 9 minor 1.
    const TChoice& c = kChoices[selector % (sizeof(kChoices) / sizeof(kChoices[0]))];
    return TOdsVersion::Make(c.Word, c.Minor, pageSize, c.Cpu, c.Compiler);
}

int PageSizeFor(uint8_t selector) {
    const auto& sizes = TOdsVersion::PageSizesOfAnyVersion();
    return sizes[selector % sizes.size()];
}

} // namespace morvane::fuzz
