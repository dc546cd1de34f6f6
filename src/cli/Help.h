#pragma once
// Each command's own help: its usage line, what it does, its options and an example. Printed by
// `morvane-cli COMMAND --help`, and after a usage error of that command.

#include <string>

namespace morvane::cli {

// The help of the command, or empty when no command has that name.
std::string CommandHelp(const std::string& command);

} // namespace morvane::cli
