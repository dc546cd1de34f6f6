#pragma once
// The repair commands of the command line: copy a page, mark a page allocated or free, rebuild a
// pointer page's vector, and undo what a journal kept. Each can show, with --dry-run, the bytes
// it would change and change nothing.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace morvane::cli {

// Their lines of the usage text.
extern const char* const kRepairUsage;

// Runs the command line when it names a repair command, and returns its exit status; nothing
// when it names another command.
std::optional<int> RunRepair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace morvane::cli
