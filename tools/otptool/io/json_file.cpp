// SPDX-License-Identifier: Apache-2.0
#include "io/json_file.h"

#include <set>
#include <vector>

#include "io/errors.h"
#include "io/file_io.h"

namespace otptool {

namespace {

// The keys seen in each object being parsed, from the outermost one in, with the key through
// which each was reached, so that a repeated key is named by its path.
class DuplicateKeys {
  public:
    explicit DuplicateKeys(std::string name) : name_(std::move(name)) {}

    bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                frames_.push_back({last_key_, {}});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case Json::parse_event_t::key: {
                last_key_ = parsed.get<std::string>();
                if (!frames_.back().keys.insert(last_key_).second) {
                    throw InputError(name_ + ": " + path() + ": the key is given twice");
                }
                break;
            }
            case Json::parse_event_t::value:
                break;
        }
        return true;
    }

  private:
    struct Frame {
        std::string key;  // of the parent object, "" at the top and in arrays
        std::set<std::string> keys;
    };

    std::string path() const {
        std::string path;
        for (size_t i = 1; i < frames_.size(); ++i) {
            if (!frames_[i].key.empty()) path += frames_[i].key + ".";
        }
        return path + last_key_;
    }

    std::string name_;
    std::vector<Frame> frames_;
    std::string last_key_;
};

}  // namespace

Json read_json_file(const std::string& path) {
    const std::string name = input_name(path);
    const std::vector<uint8_t> bytes = read_file(
        path, max_json_size, "the " + std::to_string(max_json_size) + "-byte limit of JSON input");
    if (bytes.empty()) throw InputError(name + ": empty file; expected JSON");
    try {
        return Json::parse(bytes.begin(), bytes.end(), DuplicateKeys(name));
    } catch (const Json::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        std::string message = error.what();
        const size_t tag_end = message.find("] ");
        if (tag_end != std::string::npos) message.erase(0, tag_end + 2);
        throw InputError(name + ": bad JSON: " + message);
    }
}

std::string json_text(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string json_line(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace otptool
