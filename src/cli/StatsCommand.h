#pragma once
// The statistics command: the header block, then per table and index the figures the engine's
// statistics tool prints, in its layout and labels, and what it leaves out, labelled "Extra:".

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace morvane::cli {

// Runs the command line when it names the statistics command, and returns its exit status;
// nothing when it names another command. Its switches (-h header only, -d, -i, -r, -s, -t) are
// the engine tool's own, so it reads its command line itself.
std::optional<int> RunStats(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace morvane::cli
