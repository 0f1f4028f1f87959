// SPDX-License-Identifier: Apache-2.0
#include "model/columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "io/hex.h"
#include "io/text.h"
#include "model/fields.h"
#include "otp_codec.h"

namespace otptool {

namespace {

using Text = std::optional<std::string>;
// Marks an id, field or mesh part that has no column. Zero could not serve, being the index of the
// first column, "file".
constexpr size_t none = std::numeric_limits<size_t>::max();

// Picks the fields that get a raw-value column of their own: single numbers, neither bytes nor
// reserved. The mesh fields get their columns from mesh_parts instead.
bool scalar_field(const otp_field_layout& field) {
    return field.count == 1 && field.encoding != OTP_BYTES && !is_reserved_field(field);
}

bool is_lsc_plane(otp_field_id field) {
    return std::any_of(std::begin(otp_lsc_planes), std::end(otp_lsc_planes),
                       [field](const otp_lsc_plane& plane) { return plane.field == field; });
}

// Most text cells ask this first and stay empty for bad input, so that a file that could not be
// read does not look like one without errors or warnings.
bool bad(const ModuleRecord& record) {
    return record.status == ModuleStatus::bad_input;
}

struct MeshPartRow {
    MeshPart part;
    bool every_mesh;  // a column of every mesh, not only of the lens-shading planes
    const char* suffix;
    const char* unit;
    const char* meaning;  // followed by " of <mesh>"
    double (*value)(const MeshStats& stats);
};

// Each row names its part, and make_table files the column under that name, so the order here sets
// only the order of the columns. A new MeshPart needs a row: the array is sized by
// MeshPart::count, and a missing row would be left zeroed, with a null value function.
const MeshPartRow mesh_parts[static_cast<size_t>(MeshPart::count)] = {
        // part, every_mesh, suffix, unit, meaning, value
        {MeshPart::centre, false, "centre", "gain code", "the gain at the centre (1024 is 1.0)",
         [](const MeshStats& s) { return s.centre; }},
        {MeshPart::min, false, "min", "gain code", "the smallest gain",
         [](const MeshStats& s) { return s.min; }},
        {MeshPart::max, false, "max", "gain code", "the largest gain",
         [](const MeshStats& s) { return s.max; }},
        {MeshPart::mean, true, "mean", "gain code", "the mean gain",
         [](const MeshStats& s) { return s.mean; }},
        {MeshPart::corner_ratio, false, "corner_ratio", "ratio",
         "the mean of the four corners over the centre",
         [](const MeshStats& s) { return s.corner_ratio(); }},
};

struct Table {
    std::vector<Column> columns;
    // Points at elements of columns, so it can be filled only once columns has stopped growing.
    // Moving the table keeps these pointers good; copying it would leave them pointing into the
    // source.
    std::vector<const Column*> numeric;
    std::array<size_t, static_cast<size_t>(ColumnId::count)> ids;
    // Indices into columns, not pointers, because they are recorded while columns still grows;
    // none where a field has no column.
    std::array<size_t, OTP_FIELD_COUNT> fields;
    std::array<std::array<size_t, static_cast<size_t>(MeshPart::count)>, mesh_field_count> meshes;
};

// Cpk's limits of the AF distance: the first failing distances on either side of the range.
std::array<double, 2> af_distance_limits() {
    // The distance is a whole number, so the nearest failing values are one step outside the
    // range: a passing range of 100 to 500, say, gives limits of 99 and 501.
    const AfDistanceRange range = af_distance_range();
    return {static_cast<double>(range.first - 1), static_cast<double>(range.last + 1)};
}

// The measured scalar fields vary from module to module; the date is the day's; the others (the
// module's id, the golden values, versions and shapes) are one part's.
LineVariation field_variation(otp_field_id field) {
    // A field not listed here counts as fixed, so a new field that is measured on each module must
    // be added to the first group.
    switch (field) {
        case OTP_FIELD_AWB_RG:
        case OTP_FIELD_AWB_BG:
        case OTP_FIELD_AWB_GRGB:
        case OTP_FIELD_AF_INFINITY:
        case OTP_FIELD_AF_MACRO:
        case OTP_FIELD_AF_START:
            return LineVariation::measured;
        case OTP_FIELD_MFG_YEAR:
        case OTP_FIELD_MFG_MONTH:
        case OTP_FIELD_MFG_DAY:
            return LineVariation::other;
        default:
            return LineVariation::fixed;
    }
}

// One row a column, in table order: name, type, unit, meaning, cell, then its block and
// attributes.
Table make_table() {
    // Rows are appended in table order while their indices are noted under ids, fields and meshes;
    // the closing loops then check the rows and number the numeric ones.
    Table t;
    // The arrays hold no defined values until filled, and both the check for missing rows below
    // and at() rely on finding none.
    t.ids.fill(none);
    t.fields.fill(none);
    for (auto& parts : t.meshes) parts.fill(none);
    // Appends a column and returns its index. The variation is changed only for a real,
    // outlier-tested column still marked other; integer columns are left alone, so theirs has to
    // be set by the row or after the call.
    const auto add = [&t](Column column) {
        // A derived number varies on a line, unless a row says otherwise or it is a copy.
        if (column.type == ColumnType::real && column.outlier_tested &&
            column.variation == LineVariation::other) {
            column.variation = LineVariation::measured;
        }
        t.columns.push_back(std::move(column));
        return t.columns.size() - 1;
    };
    const auto add_id = [&](ColumnId id, Column column) {
        t.ids[static_cast<size_t>(id)] = add(std::move(column));
    };
    // A column whose values are another's by a fixed rule, or say nothing of the module.
    const auto untested = [&](Column column) {
        // Cleared before add() looks at it, so that add() does not mark a copied value as
        // measured.
        column.outlier_tested = false;
        return add(std::move(column));
    };
    // Wraps a plain function of the AWB check as a number cell. The cell dereferences check.awb,
    // so it may be called only where that is set.
    const auto awb = [](float (*value)(const AwbCheck&)) {
        return Cell::number([value](const otp::Image&, const ImageCheck& check) {
            return static_cast<double>(value(*check.awb));
        });
    };
    // The same for the AF check, with the same condition on check.af.
    const auto af = [](double (*value)(const AfCheck&)) {
        return Cell::number(
                [value](const otp::Image&, const ImageCheck& check) { return value(*check.af); });
    };
    // The deviations are signed while the golden-limit test takes their size, so the one limit
    // applies on both sides of zero.
    const std::array<double, 2> awb_limits = {-OTP_AWB_LIMIT, OTP_AWB_LIMIT};

    // Text cells read the ModuleRecord and number cells the image and its check. A text cell can
    // therefore meet a bad-input record and has to handle it; this one and "status" have something
    // to show even then.
    add({"file", ColumnType::text, "", "the file, as given or found in a folder",
         Cell::text([](const ModuleRecord& r) -> Text { return r.file; })});
    // The id is set by hand because add_id() goes through add() and would leave the size
    // outlier-tested.
    t.ids[static_cast<size_t>(ColumnId::size)] = untested(
            {"size", ColumnType::integer, "bytes", "the file's size (bad input: when known)",
             Cell::number([](const otp::Image& image, const ImageCheck&) {
                 return static_cast<double>(image.size());
             })});
    add({"status", ColumnType::text, "", "ok, fail or bad input",
         Cell::text([](const ModuleRecord& r) -> Text { return status_name(r.status); })});
    add({"error_mask", ColumnType::text, "hex",
         "the error bits the plug-in's pass raises over the image",
         Cell::text([](const ModuleRecord& r) -> Text {
             if (bad(r)) return std::nullopt;
             return hex_value(r.error_mask, 2);
         })});
    add({"failures", ColumnType::text, "",
         "the failing blocks and value tests, joined by ';' (bad input: the error)",
         Cell::text([](const ModuleRecord& r) -> Text {
             // One column with two sources: the reading error for bad input, otherwise the names
             // decoded from the mask.
             return bad(r) ? r.error : join(failure_names(r.error_mask), ";");
         })});
    add({"warnings", ColumnType::text, "", "the fields inspect warns about, joined by ';'",
         Cell::text([](const ModuleRecord& r) -> Text {
             if (bad(r)) return std::nullopt;
             return join(r.warnings, ";");
         })});
    for (const otp_block_layout& block : otp_blocks) {
        // Copied into a local and captured by value, since the cell is called long after this loop
        // has ended.
        const otp_block_id id = block.id;
        add({std::string(block.name) + "_verdict", ColumnType::text, "",
             std::string("the ") + block.name + " block: valid, empty, invalid or does not fit",
             Cell::text([id](const ModuleRecord& r) -> Text {
                 if (bad(r)) return std::nullopt;
                 return verdict_name(r.verdicts[id]);
             }),
             id});
    }
    for (const otp_field_layout& field : otp_fields) {
        if (!scalar_field(field)) continue;
        const otp_field_id id = field.id;
        // Keeps the index for field_column(). The column just added is then columns.back(), which
        // the lines below adjust.
        t.fields[id] = add({field.name, ColumnType::integer, "raw",
                            strprintf("stored at 0x%04x of the %s block, %s", field.offset,
                                      otp_blocks[field.block].name, encoding_name(field.encoding)),
                            Cell::number([id](const otp::Image& image, const ImageCheck&) {
                                return static_cast<double>(image.get(id));
                            }),
                            field.block});
        // The plug-in logs the stored AF start and replaces it by the infinity position.
        if (id == OTP_FIELD_AF_START) t.columns.back().outlier_tested = false;
        // Set after add(), whose rule covers only real columns. The AF start thus stays measured
        // even though it is not outlier-tested.
        t.columns.back().variation = field_variation(id);
    }
    add({"manufactured", ColumnType::text, "ISO date",
         "the manufacturing date, empty when the fields make no date",
         Cell::text([](const ModuleRecord& r) -> Text {
             if (r.manufactured.empty()) return std::nullopt;
             return r.manufactured;
         }),
         OTP_BLOCK_MODULE_INFO});
    // Untested because it follows from awb_rg alone: a code of 512 gives 511.5 / 1023 = 0.5, and
    // an outlier in one would be flagged again in the other.
    untested({"awb_r_over_g", ColumnType::real, "ratio",
              "module R/G, (awb_rg - 0.5) / 1023 as the plug-in",
              awb([](const AwbCheck& a) { return a.ratio[OTP_AWB_RATIO_RG]; }), OTP_BLOCK_AWB});
    untested({"awb_b_over_g", ColumnType::real, "ratio", "module B/G, likewise",
              awb([](const AwbCheck& a) { return a.ratio[OTP_AWB_RATIO_BG]; }), OTP_BLOCK_AWB});
    untested({"awb_gr_over_gb", ColumnType::real, "ratio", "module Gr/Gb, likewise",
              awb([](const AwbCheck& a) { return a.ratio[OTP_AWB_RATIO_GRGB]; }), OTP_BLOCK_AWB});
    // Tested, unlike the ratios above, because it also depends on the golden value; add() marks it
    // as measured, being real.
    add_id(ColumnId::awb_dev_rg,
           {"awb_dev_rg", ColumnType::real, "fraction",
            "(module R/G - golden R/G) / golden R/G; the golden-limit test takes its size",
            awb([](const AwbCheck& a) { return a.deviation_rg; }), OTP_BLOCK_AWB, awb_limits});
    add_id(ColumnId::awb_dev_bg,
           {"awb_dev_bg", ColumnType::real, "fraction", "likewise for B/G",
            awb([](const AwbCheck& a) { return a.deviation_bg; }), OTP_BLOCK_AWB, awb_limits});
    // Booleans are number cells too, 1 or 0, which cell_text() turns into true or false.
    add({"awb_in_limit", ColumnType::boolean, "", "both deviations within the golden limit (0.15)",
         awb([](const AwbCheck& a) { return a.in_limit ? 1.0f : 0.0f; }), OTP_BLOCK_AWB});
    // Both clamped positions come from one call on the macro and infinity pair; this column takes
    // one half of the result and the next the other.
    untested({"af_macro_dac", ColumnType::integer, "DAC",
              "macro position after the plug-in's clamp", af([](const AfCheck& a) {
                  return static_cast<double>(otp_af_clamped_dacs(a.macro, a.infinity).macro);
              }),
              OTP_BLOCK_AF});
    untested({"af_infinity_dac", ColumnType::integer, "DAC",
              "infinity position after the plug-in's clamp", af([](const AfCheck& a) {
                  return static_cast<double>(otp_af_clamped_dacs(a.macro, a.infinity).infinity);
              }),
              OTP_BLOCK_AF});
    add_id(ColumnId::af_distance,
           {"af_distance", ColumnType::integer, "DAC",
            "af_macro - af_infinity, as the range test takes it",
            af([](const AfCheck& a) { return static_cast<double>(a.distance); }), OTP_BLOCK_AF,
            af_distance_limits()});
    // Needed because add() leaves integer columns alone. It acts on the last column added, so it
    // must stay directly after the af_distance row.
    t.columns.back().variation = LineVariation::measured;
    // Inverts range_bad, so that 1 means a pass, as in awb_in_limit.
    add_id(ColumnId::af_in_range,
           {"af_in_range", ColumnType::boolean, "", "the distance passes the range test",
            af([](const AfCheck& a) { return a.range_bad ? 0.0 : 1.0; }), OTP_BLOCK_AF});
    for (size_t mesh = 0; mesh < mesh_field_count; ++mesh) {
        const otp_field_id field = mesh_fields[mesh];
        for (const MeshPartRow& part : mesh_parts) {
            // A mesh that is not a lens-shading plane gets only its mean. Its other entries stay
            // none, and mesh_column() throws when asked for them.
            if (!part.every_mesh && !is_lsc_plane(field)) continue;
            // Copies the function pointer so that the cell holds the pointer itself and not a
            // reference to the loop's row.
            const auto value = part.value;
            t.meshes[mesh][static_cast<size_t>(part.part)] =
                    add({std::string(otp_fields[field].name) + "_" + part.suffix, ColumnType::real,
                         part.unit, std::string(part.meaning) + " of " + otp_fields[field].name,
                         Cell::number([field, value](const otp::Image&, const ImageCheck& check) {
                             return value(check.mesh(field).stats);
                         }),
                         otp_fields[field].block});
        }
    }
    // No single image can give this value: WorstCells::pass_on writes it into record.values at
    // this column's number, after comparing the module's cells with the reference. The cell must
    // still count as a number cell for the check below.
    add_id(ColumnId::lsc_worst_cell_z,
           {"lsc_worst_cell_z", ColumnType::real, "robust z",
            "the lens-shading planes' worst cell: the largest |x - median| / sd of a cell, each "
            "against the line's median and robust sd of that cell (or the reference limits'), "
            "as the z of one normal value as likely as the worst of so many cells (a normal "
            "module lies near 0 or below, one cell 20 sds out near 20)",
            Cell::of_line(), OTP_BLOCK_LSC});
    add_id(ColumnId::pd_worst_cell_z,
           {"pd_worst_cell_z", ColumnType::real, "robust z",
            "likewise over the PDAF gain maps' cells", Cell::of_line(), OTP_BLOCK_PDAF});
    add({"image_sha256", ColumnType::text, "hex", "SHA-256 of the file's bytes",
         Cell::text([](const ModuleRecord& r) -> Text {
             if (bad(r)) return std::nullopt;
             return to_hex(r.image_sha256.data(), r.image_sha256.size());
         })});

    // A row whose type and cell disagree, or a missing named row, fails here, at the first use
    // of the table.
    for (size_t id = 0; id < t.ids.size(); ++id) {
        // Catches a ColumnId added without a row. The fields and meshes arrays get no such test,
        // since none is a normal entry there.
        if (t.ids[id] == none) throw std::logic_error(strprintf("no row for column id %zu", id));
    }
    for (Column& column : t.columns) {
        const bool number = static_cast<bool>(column.cell.number_of());
        const bool text = static_cast<bool>(column.cell.text_of());
        // Exactly one of the two functions must be set, and it must suit the type: an integer
        // column built with Cell::text has number false but numeric() true, and throws.
        if (number == text || number != column.numeric()) {
            throw std::logic_error("column " + column.name + ": its cell does not match its type " +
                                   type_name(column.type));
        }
        // Taken before the push, so that it equals the column's place in numeric and, in
        // cell_text(), its index in record.values. "file" is text, so "size" gets 0.
        if (column.numeric()) column.number = t.numeric.size();
        // The address is safe to keep only because no row is added after this point.
        if (column.numeric()) t.numeric.push_back(&column);
    }
    return t;
}

// Built on the first call and kept until the program ends, so the references and pointers handed
// out below stay valid. A logic_error from make_table() comes out of that first call, and the next
// call would try again.
const Table& table() {
    static const Table t = make_table();
    return t;
}

// Asking for a column that does not exist is a mistake in the calling code, hence a logic_error
// and not an input error; what says which one was wanted.
const Column& at(size_t index, const char* what) {
    if (index == none) throw std::logic_error(std::string("no column for ") + what);
    return table().columns[index];
}

}  // namespace

const char* type_name(ColumnType type) {
    switch (type) {
        case ColumnType::integer:
            return "integer";
        case ColumnType::real:
            return "real";
        case ColumnType::boolean:
            return "boolean";
        case ColumnType::text:
            break;
    }
    return "text";
}

const std::vector<Column>& line_columns() {
    return table().columns;
}

const std::vector<const Column*>& numeric_columns() {
    return table().numeric;
}

// Null for an unknown name, unlike the lookups by id below, which throw. The match is exact.
const Column* find_column(const std::string& name) {
    for (const Column& column : line_columns()) {
        if (column.name == name) return &column;
    }
    return nullptr;
}

// ids.at() throws for a value outside the enumeration, such as ColumnId::count; each id inside it
// has a row, as make_table() checked.
const Column& column(ColumnId id) {
    return at(table().ids.at(static_cast<size_t>(id)), "a column id");
}

// Throws for a field without a raw-value column, such as a mesh or a reserved field.
const Column& field_column(otp_field_id field) {
    return at(table().fields.at(field), otp_fields[field].name);
}

const Column& mesh_column(otp_field_id mesh, MeshPart part) {
    return at(table().meshes.at(mesh_index(mesh)).at(static_cast<size_t>(part)),
              otp_fields[mesh].name);
}

// A text column is worked out from the record now, while a number is read from record.values and
// not computed again, so the values must be filled in before this is called for a numeric column.
std::optional<std::string> cell_text(const ModuleRecord& record, const Column& column) {
    if (!column.numeric()) return column.cell.text_of()(record);
    const double value = record.values[column.number];
    // NaN stands for an empty cell. It has to be caught before the conversion to long long below,
    // which is undefined for NaN.
    if (std::isnan(value)) return std::nullopt;
    switch (column.type) {
        case ColumnType::boolean:
            return std::string(value != 0 ? "true" : "false");
        case ColumnType::real:
            // Narrowed to float first, so the text carries about seven significant digits and not
            // the full double.
            return float_text(static_cast<float>(value));
        case ColumnType::integer:
        case ColumnType::text:
            break;
    }
    // The longest long long takes 20 characters with its sign, so to_chars cannot run out of room
    // and its error code needs no test. It writes no terminating null, hence the string made from
    // the two pointers.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
    return std::string{digits, result.ptr};
}

}  // namespace otptool
