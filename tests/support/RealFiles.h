#pragma once
// The real databases made by other people, kept outside the project in ../shared/realdb (or where
// MORVANE_REALDB points) and decompressed once per test program into a temporary directory.
// Tests read them; a test that changes one works on its own copy. Where the folder is missing the
// tests that need it skip, saying why, so a clone on its own still passes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::test {

struct TRealFile {
    const char* Name;    // file name without .xz
    const char* Version; // as the version model names it
    int PageSize;
    int Pages;
    bool ForcedWrites = true;
    int PageBuffers = 0; // as its header keeps them
    bool InterBase() const { return std::string(Name).rfind("ib_", 0) == 0; }
};

const std::vector<TRealFile>& RealFiles();
// A test name for a file: "ods120", "ib_ods150".
std::string RealFileParamName(const testing::TestParamInfo<TRealFile>& info);
// The folder the compressed files are read from.
std::string RealFilesDir();
// Empty when every listed file is there; otherwise why the real-file tests cannot run.
std::string RealFilesAbsent();
// The path of the decompressed file; raises when it cannot be made.
std::string RealFile(const std::string& name);
// The file of the ODS 12 database that the Firebird 3 engine on this machine reads.
inline const char* EngineReadableRealFile() {
    return "ods120_fbtest30_8k.fdb";
}

} // namespace morvane::test

// Skips the running test, with the reason, when the real files are not where they are kept.
#define MORVANE_NEEDS_REAL_FILES()                                                                 \
    if (const std::string realFilesWhy = ::morvane::test::RealFilesAbsent(); !realFilesWhy.empty()) \
    GTEST_SKIP() << realFilesWhy
