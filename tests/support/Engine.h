#pragma once
// The database engine's own tools, run in embedded mode, to make real databases.

#include <string>
#include <vector>

namespace morvane::test {

bool EngineAvailable();
// Runs a script through isql-fb; returns everything it printed.
std::string RunIsql(const std::string& script);
// Runs a script through isql-fb on an existing database, talking UTF-8.
std::string RunIsqlOn(const std::string& database, const std::string& script);
std::string RunCommand(const std::string& command);
// The rest of each line of a tool's output that holds the tag, after the tag, trailing blanks cut:
// scripts select 'TAG=' || value to make their answers easy to find.
std::vector<std::string> Tagged(const std::string& output, const std::string& tag);

} // namespace morvane::test
