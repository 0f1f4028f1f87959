// SPDX-License-Identifier: Apache-2.0
#include "property_log.h"

#include <cutils/properties.h>
#include <cutils/properties_host.h>

namespace testkit {

namespace {

void record(const char* key, const char* value, int result, void* cookie) {
    static_cast<std::vector<PropertyWrite>*>(cookie)->push_back(
        {key != nullptr ? key : "(null)", value != nullptr ? value : "(null)", result});
}

}  // namespace

PropertyLog::PropertyLog(bool refuse) {
    property_store_refuse(refuse);
    property_store_observe(record, &writes_);
}

PropertyLog::~PropertyLog() {
    property_store_observe(nullptr, nullptr);
    property_store_refuse(0);
}

std::vector<PropertyWrite> PropertyLog::take() {
    std::vector<PropertyWrite> taken;
    taken.swap(writes_);
    return taken;
}

std::map<std::string, std::string> property_store() {
    std::map<std::string, std::string> store;
    property_store_list(
        [](const char* key, const char* value, void* cookie) {
            (*static_cast<std::map<std::string, std::string>*>(cookie))[key] = value;
        },
        &store);
    return store;
}

std::string property_value(const std::string& name) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(name.c_str(), value, "");
    return value;
}

}  // namespace testkit
