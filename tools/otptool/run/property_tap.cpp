/*
 * Stands in front of the library's property_set, forwards each call to the next definition in the
 * loader's search order, and queues arguments and result until take_property_writes empties the
 * queue.
 */
#include "run/property_tap.h"

#include <cutils/properties.h>
#include <dlfcn.h>

namespace otptool {

namespace {
std::vector<PropertyWrite> writes;
}

std::vector<PropertyWrite> take_property_writes() {
    std::vector<PropertyWrite> taken;
    taken.swap(writes);
    return taken;
}

std::string property_value(const std::string& name) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(name.c_str(), value, "");
    return value;
}

}  // namespace otptool

extern "C" int property_set(const char* key, const char* value) {
    using property_set_fn = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<property_set_fn>(dlsym(RTLD_NEXT, "property_set"));
    // With no next definition the call fails with -1.
    const int result = next != nullptr ? next(key, value) : -1;
    otptool::writes.push_back({key ? key : "(null)", value ? value : "(null)", result});
    return result;
}
