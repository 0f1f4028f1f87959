// JSON files in and out, through nlohmann::json (its ordered kind: keys stay in the order written).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace otptool {

using Json = nlohmann::ordered_json;

// The parsed file. A missing or empty file or text that is not JSON is an InputError that says
// where parsing stopped.
Json read_json_file(const std::string& path);

// Indented text with a final newline, as otptool prints JSON.
std::string json_text(const Json& value);

}  // namespace otptool
