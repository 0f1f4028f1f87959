// SPDX-License-Identifier: Apache-2.0
// Reference limits: what a known-good period of the line looked like, saved by `otptool stats
// --save-limits FILE` and read by `--limits-from FILE` (stats, report, watch), so that a day's
// folder alone is judged against that period rather than against itself.
//
// The file is one JSON object (keys in this order; a reader ignores keys it does not know, and
// refuses another "format" or a larger "version"):
//
//   {
//     "format": "otptool reference limits",
//     "version": 1,
//     "files": 2000,                  // the files of the period, and of them
//     "modules": 1990,                // the passing modules
//     "columns": {                    // each numeric column of the passing modules, in table order
//       "awb_dev_rg": {
//         "n": 1990,                  // the passing modules with a value
//         "centre": 0.0091,           // their mean: the control chart's centre line
//         "sigma": 0.0069,            // the short-term sigma (mean moving range / 1.128)
//         "lcl": -0.0116,             // centre - 3 sigma
//         "ucl": 0.0298,              // centre + 3 sigma
//         "sd": 0.0071,               // the overall sd
//         "median": 0.0090,           // the outlier test's centre (over the code steps)
//         "robust_sd": 0.0070,        // and its scale, (Q3 - Q1) / 1.349
//         "limits": [-0.15, 0.15],    // the limits capability is against, or null
//         "ppk": 6.6,                 // against them, null without limits or spread
//         "cpk": 6.8
//       }
//     },
//     "meshes": {                     // each mesh field, its cells in row order
//       "lsc_r": {"n": 1990, "rows": 13, "columns": 17,
//                 "centre": [...],    // each cell's median over the modules
//                 "spread": [...],    // each cell's robust sd (0: no spread)
//                 "effective_cells": 140.5}  // the independent cells its worst cell is the
//                                            // worst of (line/worst_cells.h); optional, default
//                                            // rows * columns
//     }
//   }
//
// Reals are written as the shortest text of their double, so a file read back gives the same
// limits.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "io/json_file.h"

namespace otptool {

constexpr char reference_limits_format[] = "otptool reference limits";
constexpr int reference_limits_version = 1;

struct ColumnReference {
    std::string column;
    size_t n = 0;
    double centre = 0, sigma = 0, lcl = 0, ucl = 0, sd = 0, median = 0, robust_sd = 0;
    std::optional<std::array<double, 2>> limits;
    std::optional<double> ppk, cpk;
};

struct MeshReference {
    std::string mesh;  // the field's name
    size_t n = 0;
    size_t rows = 0, columns = 0;
    std::vector<double> centre, spread;  // rows * columns each
    double effective_cells = 0;
};

struct ReferenceLimits {
    size_t files = 0, modules = 0;
    std::vector<ColumnReference> columns;
    std::vector<MeshReference> meshes;
    // By name; null when the period had none.
    const ColumnReference* column(const std::string& name) const;
    const MeshReference* mesh(const std::string& name) const;
};

Json reference_limits_json(const ReferenceLimits& limits);
// The limits of a parsed file; an IoError naming `name` and the key for anything not as above.
ReferenceLimits reference_limits_from_json(const Json& json, const std::string& name);

// Writes the file (replaced whole or not at all) / reads it; IoError on failure.
void save_reference_limits(const std::string& path, const ReferenceLimits& limits);
ReferenceLimits load_reference_limits(const std::string& path);

}  // namespace otptool
