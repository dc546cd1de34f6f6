#pragma once
// The character sets a database names by number (column descriptors, index key types, blobs).

#include <string>

namespace morvane {

// The character set's name, or its number in decimal when this program does not know it.
std::string CharsetName(unsigned id);

} // namespace morvane
