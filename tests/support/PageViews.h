#pragma once
// Finding a decoded page's fields and grids by name, as the page command prints them.

#include "pages/PageView.h"

#include <string>

namespace morvane::test {

inline std::string FieldOf(const TPageView& v, const std::string& name) {
    for (const TFieldRow& f : v.Fields)
        if (f.Name == name) return f.Value;
    return "<no " + name + ">";
}

inline const TDecodedGrid* GridOf(const TPageView& v, const std::string& name) {
    for (const TDecodedGrid& g : v.Grids)
        if (g.Name == name) return &g;
    return nullptr;
}

} // namespace morvane::test
