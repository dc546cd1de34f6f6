#pragma once
// What every command's line parser shares: the usage error and the options' values.

#include "core/OdsVersion.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"

#include <string>
#include <vector>

namespace morvane::cli {

// A wrong command line: its message goes to standard error with exit status 2.
struct TUsageError {
    std::string Message;
};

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

} // namespace morvane::cli
