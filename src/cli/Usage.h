#pragma once
// What every command's line parser shares: the usage error and the options' values.

#include "core/OdsVersion.h"
#include "core/PageStore.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"

#include <ostream>
#include <string>
#include <vector>

namespace morvane::cli {

// A wrong command line: its message goes to standard error with exit status 2.
struct TUsageError {
    std::string Message;
};

// Says what is wrong with the command line, and the help of the command it names (or the whole
// usage); returns the exit status of a wrong command line, 2.
int UsageError(const std::vector<std::string>& args, const std::string& message, std::ostream& err);

// The value after the option at args[i], which i moves onto.
inline const std::string& OptionValue(const std::vector<std::string>& args, size_t& i) {
    if (i + 1 >= args.size()) throw TUsageError{args[i] + " needs a value"};
    return args[++i];
}

inline int ParseNumber(const std::string& option, const std::string& text) {
    try {
        return StrToInt(text);
    } catch (const EConvertError& e) {
        throw TUsageError{option + ": " + e.what()};
    }
}

inline int ParsePageSize(const std::string& text) {
    const int size = ParseNumber("--page-size", text);
    if (!TOdsVersion::IsPageSizeOfAnyVersion(static_cast<unsigned>(size)))
        throw TUsageError{"--page-size must be 1024, 2048, 4096, 8192, 16384 or 32768"};
    return size;
}

// Where the database's other files are kept: --file N=PATH names file N of its chain (2 is the
// first after the one opened), --delta PATH its difference file. False when args[i] is neither.
inline bool ParseLocation(const std::vector<std::string>& args, size_t& i, TOpenOptions& o) {
    if (args[i] == "--delta") {
        o.Delta = OptionValue(args, i);
        return true;
    }
    if (args[i] != "--file") return false;
    const std::string& value = OptionValue(args, i);
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq + 1 == value.size())
        throw TUsageError{"--file takes N=PATH: file N of the database (2 for the first after FILE) and its path"};
    const int n = ParseNumber("--file", value.substr(0, eq));
    if (n < 2) throw TUsageError{"--file: N is 2 or more (file 1 is the FILE opened)"};
    o.Pieces[n - 1] = value.substr(eq + 1);
    return true;
}

} // namespace morvane::cli
