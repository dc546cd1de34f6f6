#pragma once
// The header page as the engine's statistics tool prints it: its fields, its attributes and its
// variable data, for every version whose header layout is known.

#include <string>

namespace morvane {
class TAnalyser;
}

namespace morvane::cli {

// From "Database header page information:" to "\t*END*", each line ended.
std::string StatsHeaderBlock(TAnalyser& analyser);

} // namespace morvane::cli
