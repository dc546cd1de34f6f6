#include "cli/Commands.h"

#include <iostream>

int main(int argc, char** argv) {
    // The commands write large blocks of their own; the C library's stdio need not be kept in step.
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return morvane::cli::Run(args, std::cout, std::cerr);
}
