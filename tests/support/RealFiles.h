#pragma once
// The real databases kept in tests/data/realdb, decompressed once per test program into a
// temporary directory. Tests read them; a test that changes one works on its own copy.

#include <string>
#include <vector>

namespace morvane::test {

struct TRealFile {
    const char* Name;    // file name without .xz
    const char* Version; // as the version model names it
    int PageSize;
    int Pages;
};

const std::vector<TRealFile>& RealFiles();
// The path of the decompressed file; raises when it cannot be made.
std::string RealFile(const std::string& name);
// The file of the ODS 12 database that the Firebird 3 engine on this machine reads.
inline const char* EngineReadableRealFile() {
    return "ods120_fbtest30_8k.fdb";
}

} // namespace morvane::test
