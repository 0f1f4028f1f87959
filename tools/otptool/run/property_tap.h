// The property_set calls of the plug-in, in order, with their results.
//
// otptool defines property_set itself and exports it, so the plug-in binds to this definition
// ahead of libcutils'; each call is recorded and passed on to libcutils' store.
#pragma once

#include <string>
#include <vector>

namespace otptool {

struct PropertyWrite {
    std::string name;
    std::string value;
    int result;
};

// The calls since the last take, and forgets them.
std::vector<PropertyWrite> take_property_writes();

// The store's value of name, or "" when it has none.
std::string property_value(const std::string& name);

}  // namespace otptool
