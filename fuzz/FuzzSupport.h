#pragma once
// What the fuzz targets share: a file to hand an input to the code that opens files, an output
// stream that keeps nothing, and the on-disk versions an input may choose between.

#include "core/OdsVersion.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

namespace morvane::fuzz {

// A file of this process, rewritten with each input; removed at exit.
class TFuzzFile {
  public:
    explicit TFuzzFile(const char* tag);
    ~TFuzzFile();
    TFuzzFile(const TFuzzFile&) = delete;
    TFuzzFile& operator=(const TFuzzFile&) = delete;

    void Write(const uint8_t* data, size_t size);
    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
    int FFd = -1;
};

// Counts what is written and keeps none of it: reports of any length cost no memory.
class TNullStream : public std::ostream {
  public:
    TNullStream() : std::ostream(&FBuffer) {}
    uint64_t Written() const { return FBuffer.Count; }

  private:
    struct TBuffer : std::streambuf {
        uint64_t Count = 0;
        int overflow(int c) override {
            ++Count;
            return c;
        }
        std::streamsize xsputn(const char*, std::streamsize n) override {
            Count += static_cast<uint64_t>(n);
            return n;
        }
    } FBuffer;
};

// The version an input's selector byte names: every era this program decodes, the variants of
// ODS 12.0's generator layout, and versions whose layouts it does not know.
TOdsVersion VersionFor(uint8_t selector, int pageSize);
// A page size some version has, by an input's selector byte.
int PageSizeFor(uint8_t selector);

} // namespace morvane::fuzz
