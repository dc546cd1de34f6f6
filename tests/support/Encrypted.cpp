#include "support/Encrypted.h"

#include "support/DbBuilder.h"
#include "support/Engine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace morvane::test {

namespace fs = std::filesystem;

namespace {

// Header flags, 16 bits at byte 42 of page 0.
constexpr unsigned kCryptInProgress = 0x04, kEncrypted = 0x40;

// Stays attached until the engine's crypt thread is done, as the thread stops when the
// database's last user detaches. The thread's current page reads 0 once it is done; each look
// is a transaction of its own, as monitoring data is fixed for a transaction's life.
const char* const kWaitScript = R"(
SET TERM ^;
EXECUTE BLOCK RETURNS (CRYPT_PAGE INTEGER) AS
DECLARE LOOPS INTEGER = 0;
BEGIN
  CRYPT_PAGE = 1;
  WHILE (CRYPT_PAGE > 0 AND LOOPS < 20000) DO BEGIN
    IN AUTONOMOUS TRANSACTION DO
      SELECT MON$CRYPT_PAGE FROM MON$DATABASE INTO :CRYPT_PAGE;
    LOOPS = LOOPS + 1;
  END
  SUSPEND;
END^
SET TERM ;^
)";

// The installed engine's root: message file, configuration, character set module.
fs::path EngineRoot() {
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("FIREBIRD")) candidates.emplace_back(env);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec))
        candidates.push_back(entry.path() / "firebird" / "3.0");
    candidates.emplace_back("/opt/firebird");
    for (const auto& c : candidates)
        if (fs::exists(c / "firebird.msg", ec)) return c;
    return {};
}

struct TCryptRoot {
    std::unique_ptr<TTempDir> Dir;
    std::string Error;
};

// The private configuration root: the engine reads its configuration, plugin list and messages
// from the directory FIREBIRD names; the engine plugins themselves stay where they are installed.
TCryptRoot MakeRoot() {
#ifndef MORVANE_TEST_CRYPT_PLUGIN
    return {nullptr, "the test crypt plugin was not built: no Firebird headers (firebird-dev)"};
#else
    std::error_code ec;
    const fs::path plugin = fs::canonical(MORVANE_TEST_CRYPT_PLUGIN, ec);
    if (ec) return {nullptr, std::string("the test crypt plugin is missing: ") + MORVANE_TEST_CRYPT_PLUGIN};
    const fs::path engine = EngineRoot();
    if (engine.empty()) return {nullptr, "no Firebird 3 installation found (firebird.msg)"};

    auto dir = std::make_unique<TTempDir>();
    const fs::path& root = dir->Path();
    fs::create_symlink(engine / "firebird.msg", root / "firebird.msg", ec);
    if (fs::exists(engine / "firebird.conf"))
        fs::create_symlink(engine / "firebird.conf", root / "firebird.conf", ec);
    // Character sets other than the built-in ones come from this root too. A link will not do:
    // the engine drops a module whose symbols resolve to a path other than the one it loaded.
    fs::create_directory(root / "intl", ec);
    fs::copy_file(engine / "intl" / "libfbintl.so", root / "intl" / "libfbintl.so", ec);

    std::ofstream conf(root / "plugins.conf");
    if (std::ifstream installed(engine / "plugins.conf"); installed) conf << installed.rdbuf() << "\n";
    conf << "Plugin = " << kTestCryptPlugin << " {\n    Module = " << plugin.string() << "\n}\n";
    if (!conf.flush()) return {nullptr, "cannot write " + (root / "plugins.conf").string()};
    return {std::move(dir), ""};
#endif
}

const TCryptRoot& Root() {
    static const TCryptRoot root = MakeRoot();
    return root;
}

std::string RunIsqlScript(const std::string& script, const std::string& args, const std::string& env = "") {
    TTempDir dir;
    const std::string path = dir.File("script.sql");
    std::ofstream(path) << script;
    return RunCommand(env + "FIREBIRD=" + Root().Dir->Path().string() + " isql-fb -q -i " + path + " " +
                      args);
}

unsigned HeaderFlags(const std::string& path) {
    uint8_t header[44] = {};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof(header));
    return header[42] | header[43] << 8;
}

// How many pages the engine encrypts before the middle data page, walking the file from the
// start as its crypt thread does; -1 when the file has too few data pages to stop between them.
long PagesBeforeMiddleDataPage(const std::string& path) {
    const Bytes file = ReadFileBytes(path);
    const size_t pageSize = file.size() > 17 ? (file[16] | file[17] << 8) : 0;
    if (pageSize < 1024) return -1;
    std::vector<size_t> data;
    for (size_t p = 0; (p + 1) * pageSize <= file.size(); ++p)
        if (file[p * pageSize] == 5) data.push_back(p);
    if (data.size() < 2) return -1;
    long before = 0;
    for (size_t p = 0; p < data[data.size() / 2]; ++p) {
        const uint8_t type = file[p * pageSize];
        // data, B-tree, blob and generator pages
        before += type == 5 || type == 7 || type == 8 || type == 9;
    }
    return before;
}

} // namespace

std::string CryptUnavailable() {
    static const std::string reason = [] {
        if (!Root().Error.empty()) return Root().Error;
        if (!EngineAvailable()) return std::string("isql-fb or fbstat not found");
        TTempDir dir;
        const std::string db = dir.File("probe.fdb");
        std::string out = RunIsql("CREATE DATABASE '" + db + "' USER 'SYSDBA';\n");
        out += EncryptDatabase(db, false);
        if ((HeaderFlags(db) & (kEncrypted | kCryptInProgress)) == kEncrypted) return std::string();
        return "the engine did not encrypt with the test crypt plugin:\n" + out;
    }();
    return reason;
}

std::string RunIsqlWithCrypt(const std::string& script) {
    if (!Root().Error.empty()) return Root().Error;
    return RunIsqlScript(script, "");
}

std::string EncryptDatabase(const std::string& path, bool halfDone) {
    if (!Root().Error.empty()) return Root().Error;
    TTempDir work;
    std::string env;
    if (halfDone) {
        const long pages = PagesBeforeMiddleDataPage(path);
        if (pages < 0) return "too few data pages in " + path + " to stop the encryption half-way";
        // The plugin ends the process when asked for the page after these. That process's lock
        // files would outlive it: they go to a directory of our own, removed with it.
        fs::create_directory(work.Path() / "lock");
        env = "MORVANE_TEST_CRYPT_EXIT_AFTER=" + std::to_string(pages) +
              " FIREBIRD_LOCK=" + work.File("lock") + " ";
    }
    const std::string encrypt =
        std::string("ALTER DATABASE ENCRYPT WITH \"") + kTestCryptPlugin + "\";\nCOMMIT;\n";
    std::string out = RunIsqlScript(encrypt + kWaitScript, path, env);
    // A large file may outlast one wait; attaching again resumes the thread where it stopped.
    for (int i = 0; i < 3 && !halfDone && (HeaderFlags(path) & kCryptInProgress); ++i)
        out += RunIsqlScript(kWaitScript, path);
    out += RunCommand("FIREBIRD=" + Root().Dir->Path().string() + " fbstat -h " + path);

    const unsigned flags = HeaderFlags(path);
    const unsigned wanted = halfDone ? kEncrypted | kCryptInProgress : kEncrypted;
    if ((flags & (kEncrypted | kCryptInProgress)) != wanted) {
        char note[96];
        std::snprintf(note, sizeof(note),
                      "\nheader flags after encrypting: 0x%04x, wanted 0x%02x of 0x%02x\n", flags, wanted,
                      kEncrypted | kCryptInProgress);
        out += note;
    }
    return out;
}

TCryptEngineScope::TCryptEngineScope() {
    if (const char* old = std::getenv("FIREBIRD")) {
        FHadOld = true;
        FOld = old;
    }
    if (Root().Dir) setenv("FIREBIRD", Root().Dir->Path().c_str(), 1);
}

TCryptEngineScope::~TCryptEngineScope() {
    if (FHadOld)
        setenv("FIREBIRD", FOld.c_str(), 1);
    else
        unsetenv("FIREBIRD");
}

} // namespace morvane::test
