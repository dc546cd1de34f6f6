/*
 * Runs the engine's command-line tools for the tests. A script is written to a file in a temporary
 * directory and passed to isql-fb with -i. The tool's output and errors come back as one string
 * through a pipe, and Tagged picks the tests' answers out of that text.
 */
#include "support/Engine.h"

#include "support/DbBuilder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvane::test {

bool EngineAvailable() {
    return std::system("command -v isql-fb >/dev/null 2>&1 && command -v fbstat >/dev/null 2>&1") == 0;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    // Standard error is merged into the output, so engine errors appear in the returned text
    // rather than being lost.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    // The exit status is not checked; a failing tool shows only through what it printed.
    pclose(pipe);
    return out;
}

std::string RunIsql(const std::string& script) {
    TTempDir dir;
    const std::string path = dir.File("script.sql");
    // The temporary stream closes at the end of this statement, so the script is flushed before
    // isql-fb reads it.
    std::ofstream(path) << script;
    return RunCommand("isql-fb -q -i " + path);
}

std::vector<std::string> Tagged(const std::string& output, const std::string& tag) {
    std::vector<std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(tag);
        if (at == std::string::npos) continue;
        std::string v = line.substr(at + tag.size());
        // When the rest is all blanks, find_last_not_of gives npos and npos + 1 wraps to 0,
        // leaving an empty value; "x TAG=42 \r" with tag "TAG=" gives "42".
        v.erase(v.find_last_not_of(" \r") + 1);
        out.push_back(v);
    }
    return out;
}

std::string RunIsqlOn(const std::string& database, const std::string& script) {
    TTempDir dir;
    const std::string path = dir.File("script.sql");
    std::ofstream(path) << script;
    return RunCommand("isql-fb -q -ch UTF8 -i " + path + " " + database);
}

} // namespace morvane::test
