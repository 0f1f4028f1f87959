// SPDX-License-Identifier: Apache-2.0
#include "line/worst_cells.h"

#include <algorithm>
#include <cmath>

#include "line/statistics.h"
#include "model/columns.h"

namespace otptool {

namespace {

constexpr size_t mesh_cells = size_t{OTP_MESH_POINTS};
// The records held back at most while a block is rarely valid: the reference is then made of
// the modules there are.
constexpr size_t max_held = 2 * reference_modules;
// A cell whose codes never differ has the spread of one code's rounding.
const double rounding_sd = 1 / std::sqrt(12.0);

bool is_lsc_plane(otp_field_id field) {
    return std::any_of(std::begin(otp_lsc_planes), std::end(otp_lsc_planes),
                       [field](const otp_lsc_plane& plane) { return plane.field == field; });
}

}  // namespace

WorstCells::WorstCells(const LineVisitor& next, const ReferenceLimits* limits) : next_(next) {
    if (limits == nullptr) return;
    for (const otp_field_id field : mesh_fields) {
        const MeshReference* mesh = limits->mesh(otp_fields[field].name);
        MeshReference out{otp_fields[field].name, 0, OTP_MESH_ROWS, OTP_MESH_COLUMNS, {}, {}};
        // A reference of another shape is of another part: its cells are not these.
        if (mesh != nullptr && mesh->centre.size() == mesh_cells) out = *mesh;
        reference_.push_back(out);
    }
    ready_ = true;
}

LineVisitor WorstCells::visitor() {
    LineVisitor visit;
    visit.module = [this](const ModuleRecord& record, const ImageCheck* check) {
        add(record, check);
    };
    visit.same_file = next_.same_file;
    return visit;
}

void WorstCells::add(const ModuleRecord& record, const ImageCheck* check) {
    if (ready_) {
        ModuleRecord copy = record;
        pass_on(copy, check);
        return;
    }
    held_.push_back({record, check ? std::optional(*check) : std::nullopt});
    for (size_t m = 0; m < mesh_field_count; ++m) {
        if (check != nullptr && check->valid(otp_fields[mesh_fields[m]].block)) ++valid_[m];
    }
    const bool enough = std::all_of(valid_.begin(), valid_.end(),
                                    [](size_t n) { return n >= reference_modules; });
    if (enough || held_.size() >= max_held) make_reference();
}

void WorstCells::finish() {
    if (!ready_) make_reference();
}

void WorstCells::make_reference() {
    for (size_t m = 0; m < mesh_field_count; ++m) {
        const otp_field_id field = mesh_fields[m];
        MeshReference out{otp_fields[field].name, 0, OTP_MESH_ROWS, OTP_MESH_COLUMNS, {}, {}};
        std::vector<std::vector<double>> cells(mesh_cells);
        for (const Held& held : held_) {
            if (!held.check || !held.check->valid(otp_fields[field].block)) continue;
            ++out.n;
            const MeshValues& values = held.check->mesh(field).values;
            for (size_t cell = 0; cell < mesh_cells; ++cell) cells[cell].push_back(values[cell]);
        }
        if (out.n > 0) {
            for (std::vector<double>& values : cells) {
                std::sort(values.begin(), values.end());
                const double step = code_step(values);
                out.centre.push_back(grouped_quantile(values, 0.5, step));
                out.spread.push_back(robust_sd(values, step));
            }
        }
        reference_.push_back(std::move(out));
    }
    ready_ = true;
    while (!held_.empty()) {
        Held held = std::move(held_.front());
        held_.pop_front();
        pass_on(held.record, held.check ? &*held.check : nullptr);
    }
}

void WorstCells::pass_on(ModuleRecord& record, const ImageCheck* check) const {
    const size_t lsc = column(ColumnId::lsc_worst_cell_z).number;
    const size_t pd = column(ColumnId::pd_worst_cell_z).number;
    if (check != nullptr && !record.values.empty()) {
        for (size_t m = 0; m < mesh_field_count; ++m) {
            const otp_field_id field = mesh_fields[m];
            const MeshReference& reference = reference_[m];
            if (!check->valid(otp_fields[field].block) || reference.centre.empty()) continue;
            double& worst = record.values[is_lsc_plane(field) ? lsc : pd];
            if (std::isnan(worst)) worst = 0;
            const MeshValues& values = check->mesh(field).values;
            for (size_t cell = 0; cell < mesh_cells; ++cell) {
                const double spread = std::max(reference.spread[cell], rounding_sd);
                worst = std::max(worst, std::fabs(values[cell] - reference.centre[cell]) / spread);
            }
        }
    }
    next_.module(record, check);
}

}  // namespace otptool
