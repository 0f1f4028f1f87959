// SPDX-License-Identifier: Apache-2.0
#include "line/line_record.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "image/image_check.h"
#include "image/warnings.h"
#include "io/errors.h"
#include "io/hex.h"
#include "io/sha256.h"
#include "io/text.h"
#include "otp_codec.h"

namespace otptool {

namespace {

// Turns one OTP image, or one input that could not be read, into a record, and defines the columns
// through which a record is written as text. The column list is built once and hands each numeric
// column the next index; the record's numbers are pushed in that same order, so the two walks must
// change together. Text columns are instead read from the record's own members. A number the
// record lacks is held as NaN, which later becomes an absent cell.
constexpr double empty = std::numeric_limits<double>::quiet_NaN();

// OTP_BYTES leaves the switch for the shared return, which also gives any value outside the enum a
// name. With no default case, a compiler can warn when a new encoding is left out.
const char* encoding_name(otp_encoding encoding) {
    switch (encoding) {
        case OTP_U8:
            return "unsigned byte";
        case OTP_U16:
            return "unsigned 16-bit";
        case OTP_S16:
            return "signed 16-bit";
        case OTP_BYTES:
            break;
    }
    return "bytes";
}

bool scalar_field(const otp_field_layout& field) {
    // Both make_columns and record_values filter the fields with this test, which keeps their
    // orders equal. Arrays, byte strings and reserved fields get no column of their own; what
    // passes is at most 16 bits wide, so a double holds it exactly.
    return field.count == 1 && field.encoding != OTP_BYTES && !is_reserved_field(field);
}

// The fields of a block that are meshes: the lens-shading planes.
std::vector<otp_field_id> lsc_planes() {
    // The planes come in the order fields_of gives, and both the columns and the values are built
    // from this list, so a plane's five numbers land under its own names.
    std::vector<otp_field_id> planes;
    for (const otp_field_id field : fields_of(OTP_BLOCK_LSC)) {
        if (otp_fields[field].columns == OTP_MESH_COLUMNS) planes.push_back(field);
    }
    return planes;
}

// The derived numbers, in table order; the record fills them in the same order.
struct Derived {
    const char* name;
    const char* unit;
    const char* meaning;
    ColumnType type;
    otp_block_id block;
};

// The six AWB rows come first, then the four AF rows. record_values pushes exactly 6 and 4 numbers
// for them, or as many NaNs, with those counts written out there; a row added or moved here needs
// the same change there.
const Derived awb_af_derived[] = {
        {"awb_r_over_g", "ratio", "module R/G, (awb_rg - 0.5) / 1023 as the plug-in",
         ColumnType::real, OTP_BLOCK_AWB},
        {"awb_b_over_g", "ratio", "module B/G, likewise", ColumnType::real, OTP_BLOCK_AWB},
        {"awb_gr_over_gb", "ratio", "module Gr/Gb, likewise", ColumnType::real, OTP_BLOCK_AWB},
        {"awb_dev_rg", "fraction",
         "(module R/G - golden R/G) / golden R/G; the golden-limit test takes its size",
         ColumnType::real, OTP_BLOCK_AWB},
        {"awb_dev_bg", "fraction", "likewise for B/G", ColumnType::real, OTP_BLOCK_AWB},
        {"awb_in_limit", "", "both deviations within the golden limit (0.15)", ColumnType::boolean,
         OTP_BLOCK_AWB},
        {"af_macro_dac", "DAC", "macro position after the plug-in's clamp", ColumnType::integer,
         OTP_BLOCK_AF},
        {"af_infinity_dac", "DAC", "infinity position after the plug-in's clamp",
         ColumnType::integer, OTP_BLOCK_AF},
        {"af_distance", "DAC", "af_macro - af_infinity, as the range test takes it",
         ColumnType::integer, OTP_BLOCK_AF},
        {"af_in_range", "", "the distance passes the range test", ColumnType::boolean, OTP_BLOCK_AF},
};

struct MeshPart {
    const char* suffix;
    const char* unit;
    const char* meaning;
};
// The order is that of the five values record_values takes from the mesh statistics. Each plane
// gets one column for each row, named by the plane, an underscore and the suffix.
const MeshPart mesh_parts[] = {
        {"centre", "gain code", "the gain at the mesh's centre (1024 is 1.0)"},
        {"min", "gain code", "the smallest gain of the mesh"},
        {"max", "gain code", "the largest gain of the mesh"},
        {"mean", "gain code", "the mean gain of the mesh"},
        {"corner_ratio", "ratio", "the mean of the four corners over the centre"},
};

const otp_field_id pd_gain_maps[] = {OTP_FIELD_PD_LEFT_GAIN, OTP_FIELD_PD_RIGHT_GAIN};

std::vector<Column> make_columns() {
    std::vector<Column> columns;
    size_t numbers = 0;
    // A text column gets 0 as its number, which is no index: only a column whose source is
    // ColumnSource::number may be looked up in the record's values.
    const auto text = [&](const std::string& name, ColumnSource source, const std::string& unit,
                          const std::string& meaning) {
        columns.push_back({name, ColumnType::text, unit, meaning, source, 0, std::nullopt, false});
    };
    // Each call takes the next index, so the order of the calls below is the layout of
    // ModuleRecord::values. A call inserted between two others shifts the index of all that
    // follow.
    const auto number = [&](const std::string& name, ColumnType type, const std::string& unit,
                            const std::string& meaning, std::optional<otp_block_id> block) {
        columns.push_back(
                {name, type, unit, meaning, ColumnSource::number, numbers++, block, false});
    };
    text("file", ColumnSource::file, "", "the file, as given or found in a folder");
    // This is the first call of number, so the size has index 0, and record_values pushes it
    // first. It belongs to no block because it is known even when no block is valid.
    number("size", ColumnType::integer, "bytes", "the file's size (bad input: when known)",
           std::nullopt);
    text("status", ColumnSource::status, "", "ok, fail or bad input");
    text("error_mask", ColumnSource::error_mask, "hex",
         "the error bits the plug-in's pass raises over the image");
    text("failures", ColumnSource::failures, "",
         "the failing blocks and value tests, joined by ';' (bad input: the error)");
    text("warnings", ColumnSource::warnings, "", "the fields inspect warns about, joined by ';'");
    for (const otp_block_layout& block : otp_blocks) {
        // The block must be set here, since cell_text dereferences it to pick the verdict.
        columns.push_back(
                {std::string(block.name) + "_verdict", ColumnType::text, "",
                 std::string("the ") + block.name + " block: valid, empty, invalid or does not fit",
                 ColumnSource::verdict, 0, block.id, false});
    }
    for (const otp_field_layout& field : otp_fields) {
        if (!scalar_field(field)) continue;
        number(field.name, ColumnType::integer, "raw",
               strprintf("stored at 0x%04x of the %s block, %s", field.offset,
                         otp_blocks[field.block].name, encoding_name(field.encoding)),
               field.block);
        // The column was just appended with date false, so the three manufacturing date fields are
        // marked afterwards.
        columns.back().date = field.id == OTP_FIELD_MFG_YEAR || field.id == OTP_FIELD_MFG_MONTH ||
                              field.id == OTP_FIELD_MFG_DAY;
    }
    text("manufactured", ColumnSource::manufactured, "ISO date",
         "the manufacturing date, empty when the fields make no date");
    columns.back().block = OTP_BLOCK_MODULE_INFO;
    columns.back().date = true;
    for (const Derived& derived : awb_af_derived) {
        number(derived.name, derived.type, derived.unit, derived.meaning, derived.block);
    }
    for (const otp_field_id plane : lsc_planes()) {
        for (const MeshPart& part : mesh_parts) {
            number(std::string(otp_fields[plane].name) + "_" + part.suffix, ColumnType::real,
                   part.unit, std::string(part.meaning) + ", plane " + otp_fields[plane].name,
                   OTP_BLOCK_LSC);
        }
    }
    for (const otp_field_id map : pd_gain_maps) {
        number(std::string(otp_fields[map].name) + "_mean", ColumnType::real, "gain code",
               std::string("the mean of ") + otp_fields[map].name, OTP_BLOCK_PDAF);
    }
    text("image_sha256", ColumnSource::image_sha256, "hex", "SHA-256 of the file's bytes");
    return columns;
}

// Gates each read of a block's contents below: the optional AWB and AF checks are dereferenced,
// and mesh, map and digest taken, only after this holds.
bool valid(const ImageCheck& check, otp_block_id block) {
    return check.blocks[block].verdict == OTP_VERDICT_VALID;
}

// The numbers of one image in numeric-column order, NaN where the block is not valid.
std::vector<double> record_values(const otp::Image& image, const ImageCheck& check) {
    std::vector<double> values;
    values.reserve(numeric_columns().size());
    values.push_back(static_cast<double>(image.size()));
    for (const otp_field_layout& field : otp_fields) {
        if (!scalar_field(field)) continue;
        values.push_back(valid(check, field.block) ? image.get(field.id) : empty);
    }
    // The braced lists below need one element type, so each value is made a double first; widening
    // a float does not change it.
    const auto real = [](float value) { return static_cast<double>(value); };
    if (valid(check, OTP_BLOCK_AWB)) {
        const AwbCheck& awb = *check.awb;
        // The order is that of the AWB rows in awb_af_derived. A boolean is stored as 1 or 0,
        // which cell_text turns back into true or false.
        for (const double value :
             {real(awb.ratio[OTP_AWB_RATIO_RG]), real(awb.ratio[OTP_AWB_RATIO_BG]),
              real(awb.ratio[OTP_AWB_RATIO_GRGB]), real(awb.deviation_rg), real(awb.deviation_bg),
              awb.in_limit ? 1.0 : 0.0}) {
            values.push_back(value);
        }
    } else {
        values.insert(values.end(), 6, empty);
    }
    if (valid(check, OTP_BLOCK_AF)) {
        const AfCheck& af = *check.af;
        const otp_af_dacs dacs = otp_af_clamped_dacs(af.macro, af.infinity);
        // range_bad is turned round here, because the column af_in_range says that the distance
        // passes.
        for (const double value :
             {static_cast<double>(dacs.macro), static_cast<double>(dacs.infinity),
              static_cast<double>(af.distance), af.range_bad ? 0.0 : 1.0}) {
            values.push_back(value);
        }
    } else {
        values.insert(values.end(), 4, empty);
    }
    for (const otp_field_id plane : lsc_planes()) {
        if (!valid(check, OTP_BLOCK_LSC)) {
            values.insert(values.end(), std::size(mesh_parts), empty);
            continue;
        }
        const MeshStats stats = mesh_stats(image, plane);
        for (const double value :
             {stats.centre, stats.min, stats.max, stats.mean, stats.corner_ratio()}) {
            // Rounded to float, the precision cell_text prints a real column in, so that the
            // stored number and its text come from the same value.
            values.push_back(static_cast<float>(value));
        }
    }
    for (const otp_field_id map : pd_gain_maps) {
        values.push_back(valid(check, OTP_BLOCK_PDAF)
                                 ? static_cast<float>(field_stats(image, map).mean)
                                 : empty);
    }
    // This catches a number too many or too few, but not two numbers swapped: the order still has
    // to be kept by hand.
    if (values.size() != numeric_columns().size()) {
        throw std::logic_error("the record's numbers do not match the numeric columns");
    }
    return values;
}

Digest digest(const uint8_t* data, size_t size) {
    Digest out{};
    sha256(data, size, out.data());
    return out;
}

// The separator goes in only once there is text before it: "a" and "b" give "a;b", and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ";") + name;
    return text;
}

}  // namespace

// Built on the first call and kept until the program ends. numeric_columns holds pointers into
// this vector, so it must stay const and in place.
const std::vector<Column>& line_columns() {
    static const std::vector<Column> columns = make_columns();
    return columns;
}

// Filtered in table order, the order in which the indexes were given, so the column at position i
// has number i.
const std::vector<const Column*>& numeric_columns() {
    static const std::vector<const Column*> numeric = [] {
        std::vector<const Column*> out;
        for (const Column& column : line_columns()) {
            if (column.source == ColumnSource::number) out.push_back(&column);
        }
        return out;
    }();
    return numeric;
}

const Column* find_column(const std::string& name) {
    for (const Column& column : line_columns()) {
        if (column.name == name) return &column;
    }
    return nullptr;
}

// For names the program itself relies on: an unknown name or a text column throws a logic_error, a
// mistake in the code rather than bad input. find_column returns null for an unknown name instead.
const Column& numeric_column(const std::string& name) {
    const Column* column = find_column(name);
    if (column == nullptr || column->source != ColumnSource::number) {
        throw std::logic_error("no numeric column " + name);
    }
    return *column;
}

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

// One check of the image gives the status, the mask, the verdicts and the numbers, so they cannot
// disagree. Block results are stored by block id, not by their place in the check.
ModuleRecord module_record(const std::string& file, const otp::Image& image, bool warnings) {
    const ImageCheck check = check_image(image);
    ModuleRecord record;
    record.file = file;
    record.size = image.size();
    record.status = check.good() ? ModuleStatus::ok : ModuleStatus::fail;
    record.error_mask = check.error_mask;
    for (const BlockCheck& block : check.blocks) {
        record.verdicts[block.id] = block.verdict;
        record.value_test_failed[block.id] = block.value_test_failed;
    }
    // When warnings are not asked for, the list stays empty and its cell reads the same as for an
    // image without any.
    if (warnings) {
        for (const Warning& warning : image_warnings(image, check)) {
            record.warnings.push_back(field_label(warning.field, warning.index));
        }
    }
    if (valid(check, OTP_BLOCK_MODULE_INFO)) {
        record.manufactured = manufactured_date(image).value_or("");
    }
    record.values = record_values(image, check);
    record.image_sha256 = digest(image.bytes().data(), image.size());
    // The digests are indexed by place in compared_blocks, not by block id. Only a valid block is
    // hashed, which also keeps the read inside the image, since a block that does not fit has
    // another verdict. The hash starts at the block's flag.
    for (size_t i = 0; i < compared_block_count; ++i) {
        const otp_block_id block = compared_blocks[i];
        if (!valid(check, block)) continue;
        const otp_block_layout& layout = otp_blocks[block];
        record.block_sha256[i] =
                digest(image.bytes().data() + layout.flag, otp_block_length(layout));
    }
    return record;
}

// The numbers still get their full length, all NaN, so that every numeric column can be looked up
// in this record as in any other. The size alone is filled in, when it is known.
ModuleRecord bad_input_record(const std::string& file, const std::string& error,
                              std::optional<uint64_t> size) {
    ModuleRecord record;
    record.file = file;
    record.status = ModuleStatus::bad_input;
    record.error = error;
    record.values.assign(numeric_columns().size(), empty);
    if (size) {
        record.size = *size;
        record.values[numeric_column("size").number] = static_cast<double>(*size);
    }
    return record;
}

// No value means the record has nothing for the column, which differs from an empty string: a
// module that passes has failures "", while bad input has no error mask at all. For bad input the
// failures column carries the error.
std::optional<std::string> cell_text(const ModuleRecord& record, const Column& column) {
    const bool bad = record.status == ModuleStatus::bad_input;
    switch (column.source) {
        case ColumnSource::file:
            return record.file;
        case ColumnSource::status:
            return std::string(status_name(record.status));
        case ColumnSource::error_mask:
            if (bad) return std::nullopt;
            return hex_value(record.error_mask, 2);
        case ColumnSource::failures:
            if (bad) return record.error;
            return joined(failure_names(record.error_mask));
        case ColumnSource::warnings:
            if (bad) return std::nullopt;
            return joined(record.warnings);
        case ColumnSource::verdict:
            if (bad) return std::nullopt;
            return std::string(verdict_name(record.verdicts[*column.block]));
        // No test for bad input is needed, as such a record never has a date set.
        case ColumnSource::manufactured:
            if (record.manufactured.empty()) return std::nullopt;
            return record.manufactured;
        case ColumnSource::image_sha256:
            if (bad) return std::nullopt;
            return to_hex(record.image_sha256.data(), record.image_sha256.size());
        case ColumnSource::number:
            break;
    }
    const double value = record.values[column.number];
    if (std::isnan(value)) return std::nullopt;
    switch (column.type) {
        case ColumnType::boolean:
            return std::string(value != 0 ? "true" : "false");
        case ColumnType::real:
            return float_text(static_cast<float>(value));
        case ColumnType::integer:
        case ColumnType::text:
            break;
    }
    // A long long takes at most 20 characters with its sign, so the buffer always suffices.
    // to_chars writes no terminating NUL, hence the string is made from the two ends.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
    return std::string{digits, result.ptr};
}

}  // namespace otptool
