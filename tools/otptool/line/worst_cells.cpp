// SPDX-License-Identifier: Apache-2.0
#include "line/worst_cells.h"

#include <algorithm>
#include <cmath>

#include <boost/math/special_functions/erf.hpp>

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
        MeshReference out{
                otp_fields[field].name,         0, OTP_MESH_ROWS, OTP_MESH_COLUMNS, {}, {},
                static_cast<double>(mesh_cells)};
        // A reference of another shape is of another part: its cells are not these.
        if (mesh != nullptr && mesh->centre.size() == mesh_cells) out = *mesh;
        reference_.push_back(out);
    }
    set_inverse();
    ready_ = true;
}

void WorstCells::add(ModuleRecord&& record, const ImageCheck* check) {
    if (ready_) {
        pass_on(record, check);
        return;
    }
    held_.push_back({std::move(record), check != nullptr ? std::optional(*check) : std::nullopt});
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

namespace {

// The two columns: the lens-shading planes' cells, and the gain maps'.
size_t kind_of(otp_field_id field) {
    return is_lsc_plane(field) ? 0 : 1;
}

// A module's largest |z| over the cells of a kind's valid meshes, and those meshes' effective
// cells; nullopt without a valid mesh of the kind.
std::optional<std::pair<double, double>> worst_of(const ImageCheck& check, size_t kind,
                                                  const std::vector<MeshReference>& reference,
                                                  const std::vector<std::vector<double>>& inverse) {
    double worst = 0;
    double cells = 0;
    bool any = false;
    for (size_t m = 0; m < mesh_field_count; ++m) {
        const otp_field_id field = mesh_fields[m];
        const MeshReference& mesh = reference[m];
        if (kind_of(field) != kind || !check.valid(otp_fields[field].block) || mesh.centre.empty()) {
            continue;
        }
        any = true;
        const MeshValues& values = check.mesh(field).values;
        for (size_t cell = 0; cell < mesh_cells; ++cell) {
            worst = std::max(worst, std::fabs(values[cell] - mesh.centre[cell]) * inverse[m][cell]);
        }
        cells += mesh.effective_cells;
    }
    return any ? std::optional(std::pair{worst, cells}) : std::nullopt;
}

// The worst of `cells` |z| as the z of one normal value with the same chance. The worst of many
// cells has a long tail of its own (a clean line of 100,000 would put a hundred modules beyond 5
// of its robust sds); the equivalent z is near normal, and tested as every other column.
double equivalent_z(double worst, double cells) {
    const double one = 2 * normal_upper_tail(worst);
    const double none = std::exp(cells * std::log1p(-one));
    const double any = -std::expm1(cells * std::log1p(-one));
    // Each tail from its own side, so that neither is lost to rounding; beyond the doubles' reach
    // the worst cell is as far out as itself.
    if (any < 0.5) return any > 1e-300 ? std::sqrt(2.0) * boost::math::erfc_inv(2 * any) : worst;
    return none > 1e-300 ? -std::sqrt(2.0) * boost::math::erfc_inv(2 * none) : -worst;
}

}  // namespace

void WorstCells::set_inverse() {
    inverse_.clear();
    for (const MeshReference& mesh : reference_) {
        std::vector<double>& inverse = inverse_.emplace_back();
        for (const double spread : mesh.spread)
            inverse.push_back(1 / std::max(spread, rounding_sd));
    }
}

void WorstCells::make_reference() {
    for (size_t m = 0; m < mesh_field_count; ++m) {
        const otp_field_id field = mesh_fields[m];
        MeshReference out{
                otp_fields[field].name,         0, OTP_MESH_ROWS, OTP_MESH_COLUMNS, {}, {},
                static_cast<double>(mesh_cells)};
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
    set_inverse();
    // The cells of one module are not independent (a module's own gain moves them together): the
    // effective count is the one that puts the reference modules' median worst cell at z 0, the
    // chance of one half.
    for (size_t kind = 0; kind < 2; ++kind) {
        std::vector<double> worst;
        for (const Held& held : held_) {
            if (!held.check) continue;
            if (const auto found = worst_of(*held.check, kind, reference_, inverse_)) {
                worst.push_back(found->first);
            }
        }
        if (worst.empty()) continue;
        std::sort(worst.begin(), worst.end());
        const double one = 2 * normal_upper_tail(quantile(worst, 0.5));
        if (!(one > 0 && one < 1)) continue;
        const double effective = std::log(0.5) / std::log1p(-one);
        size_t meshes = 0;
        for (const otp_field_id field : mesh_fields) meshes += kind_of(field) == kind ? 1 : 0;
        for (size_t m = 0; m < mesh_field_count; ++m) {
            if (kind_of(mesh_fields[m]) == kind) {
                reference_[m].effective_cells = effective / static_cast<double>(meshes);
            }
        }
    }
    ready_ = true;
    while (!held_.empty()) {
        Held held = std::move(held_.front());
        held_.pop_front();
        pass_on(held.record, held.check ? &*held.check : nullptr);
    }
}

void WorstCells::pass_on(ModuleRecord& record, const ImageCheck* check) const {
    const size_t numbers[2] = {column(ColumnId::lsc_worst_cell_z).number,
                               column(ColumnId::pd_worst_cell_z).number};
    if (check != nullptr && !record.values.empty()) {
        for (size_t kind = 0; kind < 2; ++kind) {
            if (const auto found = worst_of(*check, kind, reference_, inverse_)) {
                record.values[numbers[kind]] = equivalent_z(found->first, found->second);
            }
        }
    }
    next_.module(record, check);
}

}  // namespace otptool
