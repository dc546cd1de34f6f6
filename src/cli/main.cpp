#include "cli/Commands.h"
#include "platform/BackgroundOutput.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // Long outputs are written by a thread of their own while the next rows are made.
    morvane::TBackgroundOutput output(STDOUT_FILENO);
    std::ostream out(&output);
    std::vector<std::string> args(argv + 1, argv + argc);
    return morvane::cli::Run(args, out, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
