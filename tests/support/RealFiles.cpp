/*
 * Lists the real databases with the header facts the tests expect of each, finds the folder they
 * are kept in, and reports once whether every one is there. RealFile decompresses a file on first
 * request into a temporary directory shared by the whole test program and returns the same path
 * after that. RealFilesAbsent is meant to be checked first, because RealFile throws when
 * decompression yields nothing.
 */
#include "support/RealFiles.h"

#include "support/DbBuilder.h"
#include "support/Engine.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace morvane::test {

const std::vector<TRealFile>& RealFiles() {
    static const std::vector<TRealFile> kFiles = {
        {"ods10_activity_8k.fdb", "ODS 10.0", 8192, 200},
        {"ods110_fbtest20_4k.fdb", "Firebird ODS 11.0", 4096, 310},
        {"ods111_fbtest21_4k.fdb", "Firebird ODS 11.1", 4096, 308},
        {"ods112_fbtest25_4k.fdb", "Firebird ODS 11.2", 4096, 325},
        {"ods120_fbtest30_8k.fdb", "Firebird ODS 12.0", 8192, 367},
        {"ods130_fbtest40_8k.fdb", "Firebird ODS 13.0", 8192, 389},
        {"ods131_fbtest50_8k.fdb", "Firebird ODS 13.1", 8192, 389},
        {"ib_ods132_employee_1k.fdb", "InterBase ODS 13.2", 1024, 607, true, 2048},
        {"ib_ods150_dbdemos_4k.fdb", "InterBase ODS 15.0", 4096, 777, false, 2048},
        {"ib_ods160_dbdemos_4k.fdb", "InterBase ODS 16", 4096, 802, false, 2048},
        {"ib_ods190_pharmacy_4k.fdb", "InterBase ODS 19", 4096, 300, true, 2048},
    };
    return kFiles;
}

// The search for "ods" starts at or before index 3. For "ib_ods150_dbdemos_4k.fdb" it finds index
// 3, and the next '_' is at 9, giving "ib_ods150". For "ods120_fbtest30_8k.fdb" it finds index 0,
// giving "ods120".
std::string RealFileParamName(const testing::TestParamInfo<TRealFile>& info) {
    const std::string name = info.param.Name;
    return name.substr(0, name.find('_', name.rfind("ods", 3)));
}

std::string RealFilesDir() {
    // A set, non-empty MORVANE_REALDB wins over the folder beside the source tree.
    if (const char* dir = std::getenv("MORVANE_REALDB"); dir && *dir) return dir;
    return std::string(MORVANE_SOURCE_DIR) + "/../shared/realdb";
}

std::string RealFilesAbsent() {
    // This is worked out once per program, so files added or removed later are not noticed. The
    // error_code overloads make a filesystem error count as "missing" instead of throwing.
    static const std::string why = [] {
        namespace fs = std::filesystem;
        const std::string dir = RealFilesDir();
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            return "the real databases are not here: " + dir +
                   " is missing (they are kept beside the project, in ../shared/realdb, or where "
                   "MORVANE_REALDB points)";
        for (const TRealFile& f : RealFiles())
            if (!fs::is_regular_file(dir + "/" + f.Name + ".xz", ec))
                return "the real database " + std::string(f.Name) + ".xz is missing from " + dir;
        return std::string();
    }();
    return why;
}

std::string RealFile(const std::string& name) {
    // Both statics live until the program ends. Every caller asking for a name shares one
    // decompressed file, so a test that writes must work on its own copy.
    static TTempDir dir;
    static std::map<std::string, std::string> made;
    const auto known = made.find(name);
    if (known != made.end()) return known->second;
    const std::string source = RealFilesDir() + "/" + name + ".xz";
    const std::string path = dir.File(name);
    // Success is judged by the output file alone: if it is missing or empty, the captured command
    // output goes into the exception.
    const std::string output = RunCommand("xz -dc '" + source + "' > '" + path + "'");
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) == 0)
        throw std::runtime_error("cannot decompress " + source + ": " + output);
    // A path is cached only after it succeeds, so a failed name is tried again on the next call.
    made[name] = path;
    return path;
}

} // namespace morvane::test
