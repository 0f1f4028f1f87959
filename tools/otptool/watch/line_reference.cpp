// SPDX-License-Identifier: Apache-2.0
#include "watch/line_reference.h"

#include <algorithm>
#include <cmath>

#include "io/errors.h"
#include "io/file_io.h"
#include "io/json_file.h"

namespace otptool {

namespace {

// The fields a date is made of vary from day to day on a line of one part.
bool is_date_column(const Column& column) {
    for (const otp_field_id field : {OTP_FIELD_MFG_YEAR, OTP_FIELD_MFG_MONTH, OTP_FIELD_MFG_DAY}) {
        if (&field_column(field) == &column) return true;
    }
    return false;
}

double number_at(const Json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        throw IoError(where + ": no number \"" + key + "\"");
    }
    return found->get<double>();
}

}  // namespace

std::vector<const Column*> charted_columns(const std::vector<std::string>& named) {
    std::vector<const Column*> charted;
    for (const Column* column : numeric_columns()) {
        if (column->limits) charted.push_back(column);
    }
    for (const std::string& name : named) {
        const Column* column = find_column(name);
        if (column == nullptr) throw IoError("--chart: no column \"" + name + "\"");
        if (!column->numeric()) throw IoError("--chart: " + name + " is text, not a number");
        if (std::find(charted.begin(), charted.end(), column) == charted.end()) {
            charted.push_back(column);
        }
    }
    return charted;
}

LineReference read_reference(const std::string& path, const std::vector<const Column*>& charted) {
    const Json json = read_json_file(path);
    const std::string name = input_name(path);
    if (!json.is_object() || !json.contains("columns") || !json["columns"].is_object() ||
        !json.contains("counts")) {
        throw IoError(name + ": not the JSON of otptool stats --json (no \"columns\" and \"counts\")");
    }
    const Json& columns = json["columns"];
    LineReference reference;
    const Json& counts = json["counts"];
    reference.modules = static_cast<size_t>(number_at(counts, "files", name + ": counts"));
    reference.passing = static_cast<size_t>(number_at(counts, "ok", name + ": counts"));
    if (reference.passing > reference.modules) {
        throw IoError(name + ": counts: more modules ok than files");
    }
    for (const Column* column : charted) {
        const auto found = columns.find(column->name);
        if (found == columns.end() || !found->is_object()) {
            throw IoError(name + ": no reference for the charted column " + column->name);
        }
        const std::string where = name + ": columns: " + column->name;
        const double mean = number_at(*found, "mean", where);
        const double sd = number_at(*found, "sd", where);
        if (!(sd > 0) || !std::isfinite(mean) || !std::isfinite(sd)) {
            throw IoError(where + ": no spread to chart against (sd " + json_excerpt((*found)["sd"]) +
                          ")");
        }
        reference.charted.push_back({column, mean, sd});
    }
    for (const Column* column : numeric_columns()) {
        if (column->type != ColumnType::integer || &otptool::column(ColumnId::size) == column ||
            is_date_column(*column) ||
            std::find(charted.begin(), charted.end(), column) != charted.end()) {
            continue;
        }
        const auto found = columns.find(column->name);
        if (found == columns.end() || !found->is_object() || !found->contains("min") ||
            !found->contains("max") || !(*found)["min"].is_number() ||
            (*found)["min"] != (*found)["max"]) {
            continue;
        }
        reference.parts.push_back({column, (*found)["min"].get<double>()});
    }
    return reference;
}

}  // namespace otptool
