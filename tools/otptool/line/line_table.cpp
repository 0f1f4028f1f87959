// SPDX-License-Identifier: Apache-2.0
#include "line/line_table.h"

#include <algorithm>
#include <cmath>

#include "io/errors.h"
#include "io/json_file.h"
#include "io/names.h"
#include "io/output.h"
#include "io/text.h"

namespace otptool {

namespace {

// Turns module records into CSV, TSV or JSON Lines text and prints them as the files are read.
// table_command resolves the column names once into pointers, prints the header, then hands
// read_line a visitor whose callback formats and prints one row per module, so no rows are
// collected here. The header and the rows walk the same column vector, which keeps the cells
// aligned. Cell text comes from cell_text in each format; only the quoting, the separators and the
// treatment of an empty cell differ.
void append_csv(std::string& line, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        line += text;
        return;
    }
    line += '"';
    for (const char c : text) {
        line += c;
        if (c == '"') line += '"';
    }
    line += '"';
}

std::string json_string(const std::string& text) {
    // The -1 indent keeps the value on one line, as JSON Lines needs, and the replace handler
    // substitutes invalid UTF-8 where the default handler would throw.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Text cells are in the printable form of names (line inputs), which has no tab or line break:
// TSV writes them as they are.
void append_cell(std::string& line, size_t index, const std::string& text, TableFormat format) {
    // The separator goes before each cell but the first, so an empty cell still holds its place:
    // "a", "", "b" gives a,,b in CSV.
    if (index > 0) line += format == TableFormat::csv ? ',' : '\t';
    if (format == TableFormat::csv) {
        append_csv(line, text);
    } else {
        line += text;
    }
}

const char* line_end(TableFormat format) {
    return format == TableFormat::csv ? "\r\n" : "\n";
}

}  // namespace

std::vector<const Column*> pick_columns(const std::string& names) {
    std::vector<const Column*> columns;
    if (names.empty()) {
        // The result holds addresses, so the table behind line_columns() must outlive it.
        for (const Column& column : line_columns()) columns.push_back(&column);
        return columns;
    }
    size_t start = 0;
    while (true) {
        const size_t end = names.find(',', start);
        // The last name has no comma after it, so npos takes the rest. A trailing comma, as in
        // "a,", leaves an empty last name and is refused below.
        const std::string name = names.substr(start, end == std::string::npos ? end : end - start);
        if (name.empty()) throw IoError("--columns: an empty column name in \"" + names + "\"");
        const Column* column = find_column(name);
        if (column == nullptr) {
            throw IoError("--columns: unknown column \"" + name +
                          "\" (otptool table --list-columns lists them)");
        }
        // Compares addresses, not names: a repeat is caught because both lookups give the same
        // table entry.
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
            throw IoError("--columns: column \"" + name + "\" is given twice");
        }
        columns.push_back(column);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return columns;
}

std::string table_header(const std::vector<const Column*>& columns, TableFormat format) {
    if (format == TableFormat::jsonl) return "";
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) append_cell(line, i, columns[i]->name, format);
    return line + line_end(format);
}

std::string table_row(const ModuleRecord& record, const std::vector<const Column*>& columns,
                      TableFormat format) {
    std::string line;
    if (format != TableFormat::jsonl) {
        for (size_t i = 0; i < columns.size(); ++i) {
            std::optional<std::string> cell = cell_text(record, *columns[i]);
            // Only text columns are escaped; a negative number keeps its leading minus and stays a
            // number.
            if (cell && columns[i]->type == ColumnType::text) {
                *cell = spreadsheet_text(std::move(*cell));
            }
            append_cell(line, i, cell ? *cell : std::string(), format);
        }
        return line + line_end(format);
    }
    line = "{";
    for (const Column* column : columns) {
        // A size of 1 means only the opening brace is there, so the first member gets no comma.
        if (line.size() > 1) line += ",";
        line += json_string(column->name) + ":";
        const std::optional<std::string> cell = cell_text(record, *column);
        if (!cell) {
            line += "null";
        } else if (column->type == ColumnType::text) {
            line += json_string(*cell);
        } else {
            // Numbers and booleans are valid JSON as the table writes them.
            line += *cell;
        }
    }
    return line + "}\n";
}

std::string column_list() {
    size_t width = 0;
    // A first pass finds the longest name, so that the second can pad each name to it.
    for (const Column& column : line_columns()) width = std::max(width, column.name.size());
    std::string text;
    for (const Column& column : line_columns()) {
        const std::string unit = column.unit.empty() ? "" : ", " + column.unit;
        text += strprintf("%-*s  %s%s: %s\n", static_cast<int>(width), column.name.c_str(),
                          type_name(column.type), unit.c_str(), column.meaning.c_str());
    }
    return text;
}

int table_command(const TableOptions& options) {
    // Runs before the list_columns test, so a bad column name is an error even when only the list
    // is asked for.
    const std::vector<const Column*> columns = pick_columns(options.columns);
    if (options.list_columns) {
        print(column_list());
        return exit_ok;
    }
    // Resolved before the header is printed, so an exception here leaves no partial table on the
    // output.
    const std::vector<std::string> paths = input_paths(options.inputs);
    // The header even for folders without a file: an empty table is still a table.
    print(table_header(columns, options.format));
    LineVisitor visit;
    // Captures columns and options by reference, which holds because the visitor is used within
    // this call.
    visit.module = [&](const ModuleRecord& record, const ImageCheck*) {
        print(table_row(record, columns, options.format));
    };
    // A row per file: its other names add none.
    visit.same_file = [](size_t, const std::string&) {};
    LineReadOptions read;
    read.warnings = true;
    read.names = options.inputs.names;
    return line_exit_code(read_line(paths, read, visit));
}

}  // namespace otptool
