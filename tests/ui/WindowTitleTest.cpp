// The titles the window system shows are the program's own captions: read from a real X server
// (Xvfb), not from the widgets' properties, which never carry what the platform adds.

#include "support/Engine.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace {

// name -> (caption the program gave, title on the display)
std::map<std::string, std::pair<std::string, std::string>> Titles(const std::string& output) {
    std::map<std::string, std::pair<std::string, std::string>> titles;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string tag, name, caption, shown;
        if (std::getline(fields, tag, '\t') && tag == "TITLE" && std::getline(fields, name, '\t') &&
            std::getline(fields, caption, '\t') && std::getline(fields, shown))
            titles[name] = {caption, shown};
    }
    return titles;
}

} // namespace

TEST(WindowTitles, TheDisplayShowsEachWindowsOwnCaption) {
    if (morvane::test::RunCommand("command -v xvfb-run && command -v xprop").find("xprop") ==
        std::string::npos)
        GTEST_SKIP() << "xvfb-run or xprop is not installed";
    // Leaks of the display libraries at exit are not this test's business.
    const std::string output =
        morvane::test::RunCommand("ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a "
                                  "-s '-screen 0 1280x1024x24' " +
                                  std::string(MORVANE_TITLE_PROBE));
    if (output.find("DISPLAY\tready") == std::string::npos)
        GTEST_SKIP() << "no X server could be started:\n" << output;

    const auto titles = Titles(output);
    const std::map<std::string, std::string> expected = {
        {"main window", " Morvane Viewer 1.0.2"},
        {"goto", "Jump to page"},
        {"copy page", "Copy page"},
        {"page size", "Set Page size"},
        {"about", "About Morvane Viewer"},
        {"tip of the day", "Tip of the day"},
        {"message box", "Morvane Viewer 1.0.2"},
    };
    for (const auto& [name, caption] : expected) {
        const auto it = titles.find(name);
        ASSERT_NE(it, titles.end()) << name << " was not shown:\n" << output;
        EXPECT_EQ(it->second.first, caption) << name;
        EXPECT_EQ(it->second.second, caption) << name;
    }
    const auto open = titles.find("main window with a database");
    ASSERT_NE(open, titles.end()) << output;
    EXPECT_EQ(open->second.first.rfind(" Morvane Viewer 1.0.2 - < ", 0), 0u) << open->second.first;
    EXPECT_EQ(open->second.second, open->second.first);
}
