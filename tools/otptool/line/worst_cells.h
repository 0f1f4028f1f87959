// SPDX-License-Identifier: Apache-2.0
// Each module's worst mesh cell, the columns lsc_worst_cell_z (the lens-shading planes) and
// pd_worst_cell_z (the PDAF gain maps): the largest |x - centre| / spread of the module's
// cells, each cell against the line's centre and spread of that cell. One cell 3 % off is 15 to
// 20 sds of that cell, but too little to move a mesh's mean, minimum or maximum.
//
// The centre is each cell's median and the spread its robust sd over the code steps, as the
// outlier test takes them: from the reference limits when given, otherwise from the line's first
// reference_modules modules with the block valid (a line's modules are not held, so its own
// reference is made from its start; those modules are held back until it is made, and go on in
// their order).
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "line/line_inputs.h"
#include "line/reference_limits.h"
#include "model/fields.h"

namespace otptool {

constexpr size_t reference_modules = 1000;

// A stage before a visitor: each record added reaches `next` with the two columns set (empty
// where no mesh of the kind is valid), in the order added.
class WorstCells {
  public:
    WorstCells(const LineVisitor& next, const ReferenceLimits* limits);
    void add(ModuleRecord&& record, const ImageCheck* check);
    // Once the line is read: what is held goes on.
    void finish();
    // The centre and spread of each mesh's cells (MeshReference's fields), once made.
    const std::vector<MeshReference>& reference() const { return reference_; }

  private:
    struct Held {
        ModuleRecord record;
        std::optional<ImageCheck> check;
    };
    void make_reference();
    void set_inverse();
    void pass_on(ModuleRecord& record, const ImageCheck* check) const;

    const LineVisitor& next_;
    std::vector<MeshReference> reference_;
    std::vector<std::vector<double>> inverse_;  // 1 / each cell's spread, by reference_
    bool ready_ = false;
    std::deque<Held> held_;
    std::array<size_t, mesh_field_count> valid_{};
};

}  // namespace otptool
