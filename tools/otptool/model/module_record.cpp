// SPDX-License-Identifier: Apache-2.0
#include "model/module_record.h"

#include <limits>

#include "io/sha256.h"
#include "model/columns.h"
#include "model/dates.h"
#include "model/warnings.h"

namespace otptool {

namespace {

// Turns one checked image, or one file rejected as bad input, into a flat ModuleRecord. Both paths
// give values one entry per numeric column, so a column's number finds the same quantity in every
// record. This NaN marks a cell without a value; it compares unequal even to itself, so such cells
// need an isnan test, not ==.
constexpr double empty = std::numeric_limits<double>::quiet_NaN();

Digest digest(const uint8_t* data, size_t size) {
    Digest out{};
    sha256(data, size, out.data());
    return out;
}

}  // namespace

const char* status_name(ModuleStatus status) {
    switch (status) {
        case ModuleStatus::ok:
            return "ok";
        case ModuleStatus::fail:
            return "fail";
        case ModuleStatus::bad_input:
            break;
    }
    return "bad input";
}

ModuleRecord module_record(const std::string& file, const otp::Image& image,
                           const ImageCheck& check, bool warnings) {
    ModuleRecord record;
    record.file = file;
    // A truncated image fails even when its error mask is 0, since good() asks for both.
    record.status = check.good() ? ModuleStatus::ok : ModuleStatus::fail;
    record.error_mask = check.error_mask;
    for (const BlockCheck& block : check.blocks) {
        record.verdicts[block.id] = block.verdict;
        record.value_test_failed[block.id] = block.value_test_failed;
    }
    if (warnings) {
        for (const Warning& warning : image_warnings(image, check)) {
            record.warnings.push_back(field_label(warning.field, warning.index));
        }
    }
    if (check.valid(OTP_BLOCK_MODULE_INFO)) {
        record.manufactured = manufactured_date(image).value_or("");
    }
    record.values.reserve(numeric_columns().size());
    for (const Column* column : numeric_columns()) {
        // The blank is pushed, not skipped, to keep later columns at their own index. A column
        // tied to no block is computed for every image.
        if (column->block && !check.valid(*column->block)) {
            record.values.push_back(empty);
            continue;
        }
        // Real results pass through float and back, so 0.1 is kept as about 0.10000000149.
        const double value = column->cell.number_of()(image, check);
        // Single precision, as the plug-in computes its values.
        record.values.push_back(column->type == ColumnType::real ? static_cast<float>(value)
                                                                 : value);
    }
    record.image_sha256 = digest(image.bytes().data(), image.size());
    for (size_t i = 0; i < compared_block_count; ++i) {
        const otp_block_id block = compared_blocks[i];
        // The skipped slot stays nullopt, so i still matches compared_blocks. The digest below has
        // no bounds check of its own and relies on this test.
        if (!check.valid(block)) continue;
        const otp_block_layout& layout = otp_blocks[block];
        record.block_sha256[i] =
                digest(image.bytes().data() + layout.flag, otp_block_length(layout));
    }
    return record;
}

ModuleRecord bad_input_record(const std::string& file, const std::string& error,
                              std::optional<uint64_t> size) {
    ModuleRecord record;
    record.file = file;
    record.status = ModuleStatus::bad_input;
    record.error = error;
    record.values.assign(numeric_columns().size(), empty);
    // The conversion to double is exact up to 2^53 bytes.
    if (size) record.values[column(ColumnId::size).number] = static_cast<double>(*size);
    return record;
}

}  // namespace otptool
