// SPDX-License-Identifier: Apache-2.0
// JSON files in and out, through nlohmann::json (its ordered kind: keys stay in the order written).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace otptool {

using Json = nlohmann::ordered_json;

// The largest JSON file read: the JSON of a whole image, with every array written one value a
// line, is about 60 KB; this leaves room for descriptions and indentation.
constexpr uint64_t max_json_size = uint64_t{16} * 1024 * 1024;

// The deepest nesting read: an image's JSON goes five levels deep (blocks, a block, its fields,
// a field, an array). Deeper input is refused while parsing, before anything recurses into it.
constexpr int max_json_depth = 16;

// The parsed file ("-": standard input). A missing or empty file, text that is not JSON, or an
// object that names a key twice is an IoError that says where.
Json read_json_file(const std::string& path);

// A value as an error message shows it: a number or a short string as written, a long string cut,
// an array or an object by its kind alone, so that a message stays one short line.
std::string json_excerpt(const Json& value);

// A value as the JSON number of the shortest text that reads back as the same float (0.15, not
// the 0.15000000596046448 of its double); NaN and the infinities unchanged.
double json_float(double value);

// Indented text with a final newline, as otptool prints JSON. File names go in printable
// (io/names.h); any other string that is not UTF-8 has each bad byte replaced by U+FFFD.
std::string json_text(const Json& value);
// The same on one line, for one JSON object a line.
std::string json_line(const Json& value);

}  // namespace otptool
