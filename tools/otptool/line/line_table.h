// SPDX-License-Identifier: Apache-2.0
// otptool table: one row per file, streamed as the files are read.
#pragma once

#include <string>
#include <vector>

#include "line/line_inputs.h"
#include "model/columns.h"

namespace otptool {

enum class TableFormat { csv, tsv, jsonl };

struct TableOptions {
    LineInputs inputs;
    TableFormat format = TableFormat::csv;
    std::string columns;  // "a,b,c"; "" for every column
    bool list_columns = false;
};

// The columns named in "a,b,c" in that order; an unknown, empty or repeated name is an
// IoError.
std::vector<const Column*> pick_columns(const std::string& names);

// CSV (RFC 4180: a header row, fields quoted when they hold a comma or a quote, quotes doubled,
// CRLF line ends), TSV (tab-separated, as it is) and JSON Lines (an empty cell is null). Names
// are in their printable form (io/names.h), which has no tab or line break; in CSV and TSV a text
// cell a spreadsheet would take for a formula has its first character escaped too.
std::string table_header(const std::vector<const Column*>& columns, TableFormat format);
std::string table_row(const ModuleRecord& record, const std::vector<const Column*>& columns,
                      TableFormat format);

// Every column with its type, unit and meaning.
std::string column_list();

int table_command(const TableOptions& options);

}  // namespace otptool
