// SPDX-License-Identifier: Apache-2.0
#include "io/json_file.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "io/errors.h"
#include "io/file_io.h"
#include "io/text.h"

namespace otptool {

namespace {

// The keys seen in each object being parsed, from the outermost one in, with the key through
// which each was reached, so that a repeated key is named by its path.
class DuplicateKeys {
  public:
    explicit DuplicateKeys(std::string name) : name_(std::move(name)) {}

    bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (depth >= max_json_depth) {
                    throw IoError(name_ + ": " + path() + ": nested more than " +
                                  std::to_string(max_json_depth) + " levels deep");
                }
                frames_.push_back({last_key_, {}});
                last_key_.clear();
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!frames_.empty()) frames_.pop_back();
                // What follows is a key of the object around it, or a value in an array.
                last_key_.clear();
                break;
            case Json::parse_event_t::key: {
                last_key_ = parsed.get<std::string>();
                if (!frames_.back().keys.insert(last_key_).second) {
                    throw IoError(name_ + ": " + path() + ": the key is given twice");
                }
                break;
            }
            case Json::parse_event_t::value:
                break;
        }
        return true;
    }

    // The key of the value being read, "blocks.awb.fields.awb_rg".
    std::string path() const {
        std::vector<std::string> keys;
        for (const Frame& frame : frames_) {
            if (!frame.key.empty()) keys.push_back(frame.key);
        }
        if (!last_key_.empty()) keys.push_back(last_key_);
        return join(keys, ".");
    }

  private:
    struct Frame {
        std::string key;  // through which it was reached, "" at the top and in arrays
        std::set<std::string> keys;
    };

    std::string name_;
    std::vector<Frame> frames_;
    std::string last_key_;
};

}  // namespace

Json read_json_file(const std::string& path) {
    const std::string name = input_name(path);
    const std::vector<uint8_t> bytes =
            read_file(path, max_json_size,
                      "the " + std::to_string(max_json_size) + "-byte limit of JSON input");
    if (bytes.empty()) throw IoError(name + ": empty file; expected JSON");
    DuplicateKeys keys(name);
    try {
        return Json::parse(bytes.begin(), bytes.end(),
                           [&keys](int depth, Json::parse_event_t event, Json& parsed) {
                               return keys(depth, event, parsed);
                           });
    } catch (const Json::out_of_range& error) {
        // "number overflow parsing '1e400'": a number beyond a double's range.
        const std::string message = error.what();
        const size_t open = message.find('\'');
        const std::string number =
                open == std::string::npos
                        ? "a number"
                        : message.substr(open + 1, message.rfind('\'') - open - 1);
        const std::string key = keys.path();
        throw IoError(name + ": " + (key.empty() ? "" : key + ": ") + "bad JSON: " + number +
                      " is beyond the range of a number (at most about 1.8e308)");
    } catch (const Json::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        std::string message = error.what();
        const size_t tag_end = message.find("] ");
        if (tag_end != std::string::npos) message.erase(0, tag_end + 2);
        throw IoError(name + ": bad JSON: " + message);
    }
}

std::string json_excerpt(const Json& value) {
    // Enough to recognise the value by.
    constexpr size_t max_excerpt = 40;
    if (value.is_array() || value.is_object()) return std::string("an ") + value.type_name();
    if (value.is_string() && value.get_ref<const std::string&>().size() > max_excerpt) {
        const std::string head = value.get_ref<const std::string&>().substr(0, max_excerpt);
        return Json(head).dump(-1, ' ', false, Json::error_handler_t::replace) + "...";
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

double json_float(double value) {
    // That text read as a double is what JSON prints shortest.
    if (!std::isfinite(value)) return value;
    return std::strtod(float_text(static_cast<float>(value)).c_str(), nullptr);
}

std::string json_text(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string json_line(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace otptool
