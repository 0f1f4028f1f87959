// SPDX-License-Identifier: Apache-2.0
#include "line/line_summary.h"

#include <algorithm>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "otp_codec.h"

namespace otptool {

namespace {

constexpr size_t mesh_cells = size_t{OTP_MESH_POINTS};
constexpr char no_date[] = "(no date)";

std::string parent_folder(const std::string& file) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The value at fraction q of sorted values, interpolated between neighbours (as R's type 7 and
// numpy's default).
double quantile(const std::vector<double>& sorted, double q) {
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(std::floor(position));
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

struct Moments {
    size_t n = 0;
    double mean = 0, variance = 0;  // the sample variance (n - 1)
};

template <typename Values>
Moments moments(const Values& values) {
    Moments out;
    double m2 = 0;
    for (const double value : values) {
        ++out.n;
        const double delta = value - out.mean;
        out.mean += delta / static_cast<double>(out.n);
        m2 += delta * (value - out.mean);
    }
    out.variance = out.n > 1 ? m2 / static_cast<double>(out.n - 1) : 0;
    return out;
}

// The robust scale of the z rule: MAD / 0.6745, or 1.2533 times the mean absolute deviation when
// the MAD is 0 (more than half the values equal); 0 when every value equals the median.
double robust_scale(const std::vector<double>& sorted, double median) {
    std::vector<double> deviations;
    deviations.reserve(sorted.size());
    double total = 0;
    for (const double value : sorted) {
        deviations.push_back(std::fabs(value - median));
        total += deviations.back();
    }
    // The median of the deviations, as quantile() takes it, without sorting them all.
    const size_t middle = (deviations.size() - 1) / 2;
    std::nth_element(deviations.begin(), deviations.begin() + static_cast<std::ptrdiff_t>(middle),
                     deviations.end());
    double mad = deviations[middle];
    if (deviations.size() % 2 == 0) {
        const double above = *std::min_element(
                deviations.begin() + static_cast<std::ptrdiff_t>(middle) + 1, deviations.end());
        mad = (mad + above) / 2;
    }
    if (mad > 0) return mad / 0.6745;
    return 1.253314 * total / static_cast<double>(deviations.size());
}

// Two-sided p-value of Welch's t-test; nullopt when either group has fewer than two values.
std::optional<double> welch_p(const Moments& a, const Moments& b) {
    if (a.n < 2 || b.n < 2) return std::nullopt;
    const double va = a.variance / static_cast<double>(a.n);
    const double vb = b.variance / static_cast<double>(b.n);
    if (va + vb == 0) return a.mean == b.mean ? 1.0 : 0.0;
    const double t = (b.mean - a.mean) / std::sqrt(va + vb);
    const double df =
            (va + vb) * (va + vb) /
            (va * va / static_cast<double>(a.n - 1) + vb * vb / static_cast<double>(b.n - 1));
    const boost::math::students_t distribution(df);
    return 2 * boost::math::cdf(boost::math::complement(distribution, std::fabs(t)));
}

// Two-sided p-value of the F-test of equal variances.
std::optional<double> f_test_p(const Moments& a, const Moments& b) {
    if (a.n < 2 || b.n < 2) return std::nullopt;
    if (a.variance == 0 || b.variance == 0) return a.variance == b.variance ? 1.0 : 0.0;
    const boost::math::fisher_f distribution(static_cast<double>(b.n - 1),
                                             static_cast<double>(a.n - 1));
    const double ratio = b.variance / a.variance;
    const double lower = boost::math::cdf(distribution, ratio);
    const double upper = boost::math::cdf(boost::math::complement(distribution, ratio));
    return std::min(1.0, 2 * std::min(lower, upper));
}

// The reasons a module fails, in the pass's order.
std::vector<std::string> failure_reasons(const LineModule& module) {
    if (module.status == ModuleStatus::bad_input) return {"bad input"};
    std::vector<std::string> reasons;
    for (const otp_block_id id : otp_pass_order) {
        const std::string name = otp_blocks[id].name;
        if (module.verdicts[id] != OTP_VERDICT_VALID) {
            reasons.push_back(name + " " + verdict_name(module.verdicts[id]));
        } else if (module.value_test_failed[id]) {
            reasons.push_back(name + (id == OTP_BLOCK_AWB ? " out of limit" : " out of range"));
        }
    }
    return reasons;
}

std::vector<ParetoEntry> pareto(const Line& line, const SummaryOptions& options) {
    std::vector<ParetoEntry> entries;
    std::unordered_map<std::string, size_t> index;
    for (const LineModule& module : line.modules) {
        for (const std::string& reason : failure_reasons(module)) {
            const auto [it, added] = index.emplace(reason, entries.size());
            if (added) entries.push_back({reason, 0, 0, {}});
            ParetoEntry& entry = entries[it->second];
            ++entry.count;
            if (entry.files.size() < options.pareto_files) entry.files.push_back(module.file);
        }
    }
    for (ParetoEntry& entry : entries) {
        entry.share = static_cast<double>(entry.count) / static_cast<double>(line.modules.size());
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ParetoEntry& a, const ParetoEntry& b) { return a.count > b.count; });
    return entries;
}

std::vector<Duplicate> duplicates(const Line& line) {
    std::vector<Duplicate> out;
    std::map<size_t, std::vector<std::string>> names_of;
    for (const auto& [module, name] : line.other_names) names_of[module].push_back(name);
    for (auto& [module, names] : names_of) {
        names.insert(names.begin(), line.modules[module].file);
        out.push_back({"same file", std::move(names)});
    }
    // Runs of one digest, sorted by digest and then module: groups in the order of their first
    // file. Sorting pairs costs less than a hash map of 100,000 lists.
    const auto groups_of = [&](const auto& digest_of) {
        std::vector<std::pair<Digest, size_t>> digests;
        for (size_t i = 0; i < line.modules.size(); ++i) {
            const std::optional<Digest> digest = digest_of(line.modules[i]);
            if (digest) digests.emplace_back(*digest, i);
        }
        std::sort(digests.begin(), digests.end());
        std::vector<std::vector<size_t>> groups;
        for (size_t start = 0; start < digests.size();) {
            size_t end = start + 1;
            while (end < digests.size() && digests[end].first == digests[start].first) ++end;
            if (end - start > 1) {
                std::vector<size_t>& group = groups.emplace_back();
                for (size_t i = start; i < end; ++i) group.push_back(digests[i].second);
            }
            start = end;
        }
        std::sort(groups.begin(), groups.end());
        return groups;
    };
    const auto names = [&](const std::vector<size_t>& modules) {
        std::vector<std::string> files;
        files.reserve(modules.size());
        for (const size_t module : modules) files.push_back(line.modules[module].file);
        return files;
    };
    for (const std::vector<size_t>& group : groups_of([](const LineModule& module) {
             return module.status == ModuleStatus::bad_input ? std::nullopt
                                                             : std::optional(module.image_sha256);
         })) {
        out.push_back({"image", names(group)});
    }
    for (size_t i = 0; i < compared_block_count; ++i) {
        const otp_block_id block = compared_blocks[i];
        for (const std::vector<size_t>& group :
             groups_of([i](const LineModule& module) { return module.block_sha256[i]; })) {
            const Digest& first = line.modules[group.front()].image_sha256;
            const bool images_differ = std::any_of(group.begin(), group.end(), [&](size_t module) {
                return line.modules[module].image_sha256 != first;
            });
            if (images_differ) {
                out.push_back({std::string(otp_blocks[block].name) + " block", names(group)});
            }
        }
    }
    return out;
}

}  // namespace

std::string group_key(const Line& line, const LineModule& module, GroupBy by) {
    if (by == GroupBy::folder) return line.folders[module.folder];
    return module.manufactured.empty() ? no_date : module.manufactured;
}

Line empty_line() {
    Line line;
    line.values.resize(numeric_columns().size());
    for (const otp_field_id field : mesh_fields) line.meshes.push_back({field, 0, {}, {}});
    return line;
}

void add_module(Line& line, const ModuleRecord& record, const ImageCheck* check) {
    LineModule module;
    module.file = record.file;
    const std::string folder = parent_folder(record.file);
    const auto found = std::find(line.folders.rbegin(), line.folders.rend(), folder);
    if (found == line.folders.rend()) {
        module.folder = static_cast<uint32_t>(line.folders.size());
        line.folders.push_back(folder);
    } else {
        module.folder = static_cast<uint32_t>(line.folders.rend() - found - 1);
    }
    module.status = record.status;
    module.error_mask = record.error_mask;
    module.verdicts = record.verdicts;
    module.value_test_failed = record.value_test_failed;
    module.manufactured = record.manufactured;
    module.image_sha256 = record.image_sha256;
    module.block_sha256 = record.block_sha256;
    line.modules.push_back(std::move(module));
    for (size_t i = 0; i < record.values.size(); ++i) {
        line.values[i].push_back(static_cast<float>(record.values[i]));
    }
    if (check == nullptr) return;
    for (MeshAccumulator& mesh : line.meshes) {
        if (!check->valid(otp_fields[mesh.field].block)) continue;
        ++mesh.n;
        const double weight = 1.0 / static_cast<double>(mesh.n);
        const MeshValues& values = check->mesh(mesh.field).values;
        for (size_t cell = 0; cell < mesh_cells; ++cell) {
            const double value = values[cell];
            const double delta = value - mesh.mean[cell];
            mesh.mean[cell] += delta * weight;
            mesh.m2[cell] += delta * (value - mesh.mean[cell]);
        }
    }
}

LineSummary summarise_line(const Line& line, const SummaryOptions& options) {
    LineSummary summary;
    summary.counts.files = line.modules.size();
    for (const LineModule& module : line.modules) {
        ++(module.status == ModuleStatus::ok     ? summary.counts.ok
           : module.status == ModuleStatus::fail ? summary.counts.fail
                                                 : summary.counts.bad_input);
    }
    summary.pareto = pareto(line, options);
    summary.duplicates = duplicates(line);

    // Per column: its statistics, its outliers, and which modules' values the groups take.
    const std::vector<const Column*>& columns = numeric_columns();
    std::vector<std::vector<bool>> outlying(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        const std::deque<float>& values = line.values[c];
        std::vector<double> sorted;
        sorted.reserve(values.size());
        for (const float value : values) {
            if (!std::isnan(value)) sorted.push_back(value);
        }
        if (sorted.empty()) continue;
        std::sort(sorted.begin(), sorted.end());
        ColumnStats stats;
        stats.column = columns[c]->name;
        const Moments m = moments(sorted);
        stats.n = m.n;
        stats.mean = m.mean;
        stats.sd = std::sqrt(m.variance);
        stats.min = sorted.front();
        stats.max = sorted.back();
        stats.p1 = quantile(sorted, 0.01);
        stats.p5 = quantile(sorted, 0.05);
        stats.median = quantile(sorted, 0.5);
        stats.p95 = quantile(sorted, 0.95);
        stats.p99 = quantile(sorted, 0.99);
        stats.limits = columns[c]->limits;
        if (stats.limits && stats.sd > 0) {
            stats.cpk = std::min((*stats.limits)[1] - stats.mean, stats.mean - (*stats.limits)[0]) /
                        (3 * stats.sd);
        }
        summary.columns.push_back(stats);

        // Booleans have no spread to measure a distance by.
        if (columns[c]->type == ColumnType::boolean) continue;
        const double scale = robust_scale(sorted, stats.median);
        outlying[c].assign(values.size(), false);
        if (scale == 0) continue;
        for (size_t module = 0; module < values.size(); ++module) {
            if (std::isnan(values[module])) continue;
            const double z = (values[module] - stats.median) / scale;
            if (std::fabs(z) <= options.outlier_z) continue;
            outlying[c][module] = true;
            summary.outliers.push_back(
                    {stats.column, module, line.modules[module].file, values[module], z});
        }
    }

    for (const MeshAccumulator& mesh : line.meshes) {
        MeshSummary out;
        out.field = mesh.field;
        out.n = mesh.n;
        out.mean = mesh.mean;
        for (size_t cell = 0; cell < mesh_cells; ++cell) {
            out.sd[cell] =
                    mesh.n > 1 ? std::sqrt(mesh.m2[cell] / static_cast<double>(mesh.n - 1)) : 0;
        }
        summary.meshes.push_back(out);
    }

    const size_t macro = field_column(OTP_FIELD_AF_MACRO).number;
    const size_t infinity = field_column(OTP_FIELD_AF_INFINITY).number;
    const size_t in_range = column(ColumnId::af_in_range).number;
    for (size_t module = 0; module < line.modules.size(); ++module) {
        if (std::isnan(line.values[macro][module])) continue;
        summary.af_points.push_back({module, static_cast<int32_t>(line.values[macro][module]),
                                     static_cast<int32_t>(line.values[infinity][module]),
                                     line.values[in_range][module] != 0});
    }

    if (!options.group_by) return summary;
    std::map<std::string, std::vector<size_t>> by_key;
    for (size_t module = 0; module < line.modules.size(); ++module) {
        by_key[group_key(line, line.modules[module], *options.group_by)].push_back(module);
    }
    // Modules without a date come last, never the group the others are compared with ("(" sorts
    // before the dates' digits).
    std::vector<std::pair<std::string, std::vector<size_t>>> members(by_key.begin(), by_key.end());
    if (*options.group_by == GroupBy::date && !members.empty() && members.front().first == no_date) {
        std::rotate(members.begin(), members.begin() + 1, members.end());
    }
    std::vector<std::vector<Moments>> group_moments;
    for (const auto& [key, modules] : members) {
        Group group;
        group.group = key;
        group.n = modules.size();
        const auto passed = std::count_if(modules.begin(), modules.end(), [&](size_t module) {
            return line.modules[module].status == ModuleStatus::ok;
        });
        group.pass_rate = static_cast<double>(passed) / static_cast<double>(modules.size());
        std::vector<Moments> per_column(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            std::vector<double> values;
            for (const size_t module : modules) {
                const float value = line.values[c][module];
                const bool outlier = !outlying[c].empty() && outlying[c][module];
                const bool ok = line.modules[module].status == ModuleStatus::ok;
                if (ok && !std::isnan(value) && !outlier) values.push_back(value);
            }
            per_column[c] = moments(values);
        }
        group_moments.push_back(per_column);
        summary.groups.push_back(group);
    }
    for (size_t g = 0; g < summary.groups.size(); ++g) {
        for (size_t c = 0; c < columns.size(); ++c) {
            // The date's own columns differ between dates by definition; a boolean's share is
            // the pass rate's business.
            const bool by_date = *options.group_by == GroupBy::date && columns[c]->date;
            const Moments& m = group_moments[g][c];
            if (by_date || columns[c]->type == ColumnType::boolean || m.n == 0) continue;
            GroupColumn column;
            column.column = columns[c]->name;
            column.n = m.n;
            column.mean = m.mean;
            column.sd = std::sqrt(m.variance);
            if (g > 0) {
                column.p_mean = welch_p(group_moments[0][c], m);
                column.p_sd = f_test_p(group_moments[0][c], m);
                column.flagged = (column.p_mean && *column.p_mean < options.alpha) ||
                                 (column.p_sd && *column.p_sd < options.alpha);
            }
            summary.groups[g].columns.push_back(column);
        }
    }
    return summary;
}

}  // namespace otptool
