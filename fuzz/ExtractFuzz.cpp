// Formats and extraction, through the command line's extract command: the relation's records
// collected from its data pages, its stored formats read, and the records laid out by them.
// Input: the relation id (2 bytes, little-endian), then the whole file.

#include "FuzzSupport.h"

#include "cli/Commands.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static fuzz::TFuzzFile file("extract");
    const int relation = data[0] | data[1] << 8;
    file.Write(data + 2, size - 2);
    fuzz::TNullStream out, err;
    cli::Run({"extract", file.Path(), std::to_string(relation)}, out, err);
    return 0;
}
