// SPDX-License-Identifier: Apache-2.0
// The columns of a factory line ("otptool table", and the numbers stats and report summarise):
// one row a column, carrying its name, type, unit and meaning, how its cell is had, and the
// attributes the line's statistics read. A column is one row in columns.cpp; nothing elsewhere
// counts columns or spells their names again: other rooms take a column by its field, its mesh
// part or its ColumnId.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/image_check.h"
#include "model/module_record.h"
#include "otp_image.h"

namespace otptool {

enum class ColumnType { text, integer, real, boolean };
const char* type_name(ColumnType type);  // "text", "integer", "real", "boolean"

// How a column's cell is had: a number computed once per image from the image and its check, kept
// in the record (the function runs only when the column's block, if it has one, is valid; the
// cell is empty otherwise), or a text made from the record when the table writes it (nullopt for
// an empty cell). It has no default, so a row without one does not compile.
class Cell {
  public:
    using Number = std::function<double(const otp::Image&, const ImageCheck&)>;
    using Text = std::function<std::optional<std::string>(const ModuleRecord&)>;
    static Cell number(Number number) { return {std::move(number), {}}; }
    static Cell text(Text text) { return {{}, std::move(text)}; }
    // A number the line reader sets from the whole line (line/worst_cells.h); empty for an image
    // read alone.
    static Cell of_line() {
        return number([](const otp::Image&, const ImageCheck&) { return std::nan(""); });
    }
    const Number& number_of() const { return number_; }
    const Text& text_of() const { return text_; }

  private:
    Cell(Number number, Text text) : number_(std::move(number)), text_(std::move(text)) {}
    Number number_;
    Text text_;
};

// How a column's values behave over a normal line, for the findings that would pass silently:
// measured values vary (one value over many modules is a stuck station), fixed values are one
// part's (a module that differs is a mixed-in part), the others say nothing either way.
enum class LineVariation { other, measured, fixed };

struct Column {
    std::string name;
    ColumnType type;
    std::string unit;  // "" when the value has none
    std::string meaning;
    Cell cell;
    // The block whose verdict it is or whose values it needs.
    std::optional<otp_block_id> block = std::nullopt;
    std::optional<std::array<double, 2>> limits = std::nullopt;  // the limits a rule sets on it
    // Whether stats looks for outliers in it: not in a copy of another column by a fixed rule
    // (its outliers are that column's), the file's size, or a value the plug-in replaces.
    bool outlier_tested = true;
    LineVariation variation = LineVariation::other;
    // Set by the table: the column's place among the numeric columns (ModuleRecord::values).
    size_t number = 0;
    bool numeric() const { return type != ColumnType::text; }
};

// The columns other rooms take by name; a table without one of these rows fails at its first use.
enum class ColumnId {
    size,
    awb_dev_rg,
    awb_dev_bg,
    af_distance,
    af_in_range,
    lsc_worst_cell_z,
    pd_worst_cell_z,
    count
};
// The parts of a mesh that are columns: every part for a lens-shading plane, the mean for the
// other meshes (the PDAF gain maps).
enum class MeshPart : uint8_t { centre, min, max, mean, corner_ratio, count };

// Every column in table order: the file's, the verdicts, each scalar field of the image map
// (reserved fields left out), then the derived values. A new scalar field or mesh of the map
// becomes its columns by itself.
const std::vector<Column>& line_columns();
// The numeric columns (integer, real, boolean), in table order, by their `number`.
const std::vector<const Column*>& numeric_columns();
// A column by the name a user gives; null when there is none.
const Column* find_column(const std::string& name);
const Column& column(ColumnId id);
const Column& field_column(otp_field_id field);  // a scalar field's; throws for another field
const Column& mesh_column(otp_field_id mesh, MeshPart part);  // throws for a part not in the table

// A cell as text, nullopt when empty: integers in decimal, reals as the shortest text that reads
// back the same float, booleans as true and false.
std::optional<std::string> cell_text(const ModuleRecord& record, const Column& column);

}  // namespace otptool
