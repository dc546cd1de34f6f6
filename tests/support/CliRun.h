// The command line run in the test's own process, its streams caught.
#pragma once

#include "cli/Commands.h"

#include <sstream>
#include <string>
#include <vector>

namespace morvane::test {

struct TResult {
    int Status;
    std::string Out, Err;
};

inline TResult Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = cli::Run(args, out, err);
    return {status, out.str(), err.str()};
}

} // namespace morvane::test
