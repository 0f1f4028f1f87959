// SPDX-License-Identifier: Apache-2.0
#include "watch/line_reference.h"

#include <algorithm>
#include <cmath>

#include "io/errors.h"

namespace otptool {

namespace {

// The fields a date is made of vary from day to day on a line of one part.
bool is_date_column(const Column& column) {
    // The match is by address, so it works for a Column of the shared column table and not for a
    // copy of one.
    for (const otp_field_id field : {OTP_FIELD_MFG_YEAR, OTP_FIELD_MFG_MONTH, OTP_FIELD_MFG_DAY}) {
        if (&field_column(field) == &column) return true;
    }
    return false;
}

}  // namespace

std::vector<const Column*> charted_columns(const std::vector<std::string>& named) {
    std::vector<const Column*> charted;
    for (const Column* column : numeric_columns()) {
        if (column->limits) charted.push_back(column);
    }
    // Names come after the columns with limits and keep the order given. A name already in the
    // list, through its limits or an earlier mention, is skipped, since a second entry would chart
    // the column twice and double its alarms.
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

WatchReference watch_reference(const ReferenceLimits& limits, const std::string& name,
                               const std::vector<const Column*>& charted) {
    WatchReference reference;
    reference.modules = limits.files;
    reference.passing = limits.modules;
    // Both counts are size_t, so a failed count taken as modules minus passing would wrap round to
    // a huge number if this let the pair through.
    if (reference.passing > reference.modules) {
        throw IoError(name + ": reference limits: more passing modules than files");
    }
    for (const Column* column : charted) {
        const ColumnReference* limit = limits.column(column->name);
        if (limit == nullptr) {
            throw IoError(name + ": reference limits: no column " + column->name +
                          " to chart against (a column without a spread in the period has none)");
        }
        // Written as a negation so that a NaN sigma is refused along with zero and negative ones.
        if (!(limit->sigma > 0)) {
            throw IoError(name + ": reference limits: columns." + column->name +
                          ".sigma is 0: no spread to chart against");
        }
        // The order of charted is kept, because ModuleSample::values is matched to this list by
        // position.
        reference.charted.push_back({column, limit->centre, limit->sigma});
    }
    for (const Column* column : numeric_columns()) {
        if (column->type != ColumnType::integer || column == &otptool::column(ColumnId::size) ||
            is_date_column(*column) ||
            std::find(charted.begin(), charted.end(), column) != charted.end()) {
            continue;
        }
        const ColumnReference* limit = limits.column(column->name);
        if (limit == nullptr) {
            reference.parts.push_back({column, std::nullopt});
        } else if (limit->n > 0 && limit->sd == 0) {
            // With sd exactly 0 the centre is the one value the period saw: sd 0 and centre 24
            // give a usual value of 24. A column with a spread, or with n 0, gets no entry.
            reference.parts.push_back({column, limit->centre});
        }
    }
    return reference;
}

}  // namespace otptool
