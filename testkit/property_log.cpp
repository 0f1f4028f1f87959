// SPDX-License-Identifier: Apache-2.0
#include "property_log.h"

#include <cutils/properties.h>
#include <cutils/properties_host.h>
#include <dlfcn.h>

#include <stdexcept>

#include "plugin_loader.h"

namespace testkit {

namespace {

// A call of the stand-in, found in the process's global scope (see share_plugin_property_store).
template <typename Function>
Function* store_call(const char* name) {
    // Sees only libraries in the global scope. The plug-in is loaded with RTLD_LOCAL, so
    // share_plugin_property_store has to succeed before anything here is used.
    void* address = dlsym(RTLD_DEFAULT, name);
    if (address == nullptr) {
        throw std::logic_error(std::string("the property stand-in is not loaded: no ") + name);
    }
    return reinterpret_cast<Function*>(address);
}

void record(const char* key, const char* value, int result, void* cookie) {
    // The cookie is the vector given at registration. A null key or value is replaced by text, as
    // a std::string cannot be built from null.
    static_cast<std::vector<PropertyWrite>*>(cookie)->push_back(
            {key != nullptr ? key : "(null)", value != nullptr ? value : "(null)", result});
}

}  // namespace

PropertyLog::PropertyLog(bool refuse) {
    store_call<decltype(property_store_refuse)>("property_store_refuse")(refuse);
    // The store is handed the address of writes_, so this object has to stay in place until the
    // destructor detaches it.
    store_call<decltype(property_store_observe)>("property_store_observe")(record, &writes_);
}

PropertyLog::~PropertyLog() {
    // Detached before writes_ is destroyed, so no later property write reaches a dead vector.
    store_call<decltype(property_store_observe)>("property_store_observe")(nullptr, nullptr);
    store_call<decltype(property_store_refuse)>("property_store_refuse")(0);
}

std::vector<PropertyWrite> PropertyLog::take() {
    std::vector<PropertyWrite> taken;
    taken.swap(writes_);
    return taken;
}

std::map<std::string, std::string> property_store() {
    std::map<std::string, std::string> store;
    store_call<decltype(property_store_list)>("property_store_list")(
            [](const char* key, const char* value, void* cookie) {
                (*static_cast<std::map<std::string, std::string>*>(cookie))[key] = value;
            },
            &store);
    return store;
}

std::string property_value(const std::string& name) {
    // property_get is not told the buffer's size and expects PROPERTY_VALUE_MAX bytes, terminator
    // included.
    char value[PROPERTY_VALUE_MAX] = {};
    store_call<decltype(property_get)>("property_get")(name.c_str(), value, "");
    return value;
}

// RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the process, and
// RTLD_GLOBAL then makes its symbols global. Called before a plug-in has brought the library in,
// this returns false.
bool share_plugin_property_store() {
    // Kept open: the stand-in stays global for the rest of the process.
    return dlopen(cutils_soname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) != nullptr;
}

}  // namespace testkit
