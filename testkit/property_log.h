// SPDX-License-Identifier: Apache-2.0
// The property_set calls of whatever runs in this process, seen through the property stand-in's
// observer, and the store they leave.
//
// The calls below reach the libcutils stand-in through the process's global scope, so the test
// kit does not link it: the suites, the fuzzer and the benchmark do, and it is global from the
// start. otptool does not, so that its image commands start without it: once its run has loaded
// the plug-in, it calls share_plugin_property_store. Without a stand-in in reach, the calls throw
// std::logic_error.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testkit {

struct PropertyWrite {
    std::string name;  // "(null)" for a null key, likewise the value
    std::string value;
    int result;
    bool operator==(const PropertyWrite& other) const {
        return name == other.name && value == other.value && result == other.result;
    }
};

// Records every property_set call while it lives (one at a time). With refuse, the store refuses
// them all meanwhile.
class PropertyLog {
  public:
    explicit PropertyLog(bool refuse = false);
    ~PropertyLog();
    PropertyLog(const PropertyLog&) = delete;
    PropertyLog& operator=(const PropertyLog&) = delete;

    const std::vector<PropertyWrite>& writes() const { return writes_; }
    // The calls so far, and forgets them.
    std::vector<PropertyWrite> take();

  private:
    std::vector<PropertyWrite> writes_;
};

// Every property of the stand-in store.
std::map<std::string, std::string> property_store();
// The store's value of name, or "" when it has none.
std::string property_value(const std::string& name);
// Makes the stand-in the loaded plug-in linked (its libcutils) global, where the calls above find
// it, as a stand-in the executable links is; false when no such library is loaded.
bool share_plugin_property_store();

}  // namespace testkit
