// SPDX-License-Identifier: Apache-2.0
#include "line/line_summary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "io/errors.h"
#include "io/text.h"
#include "line/statistics.h"
#include "otp_codec.h"

namespace otptool {

namespace {

constexpr size_t mesh_cells = size_t{OTP_MESH_POINTS};
constexpr char no_date[] = "(no date)";
constexpr char no_value[] = "(none)";

// A bare file name has an empty parent path, so it is given "." and files of the working directory
// share one named folder.
std::string parent_folder(const std::string& file) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The reasons a module fails, in the pass's order.
std::vector<std::string> failure_reasons(const LineModule& module) {
    // Bad input is the sole reason given, so the verdicts and value tests of such a module never
    // reach the pareto.
    if (module.status == ModuleStatus::bad_input) return {"bad input"};
    std::vector<std::string> reasons;
    for (const otp_block_id id : otp_pass_order) {
        const std::string name = otp_blocks[id].name;
        // A block gives at most one reason: its value test counts only once the verdict is valid.
        // A module failing in two blocks gives two reasons.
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
    // Maps a reason to its position in entries. A position stays right when entries grows and
    // reallocates, which a pointer would not.
    std::unordered_map<std::string, size_t> index;
    for (const LineModule& module : line.modules) {
        for (const std::string& reason : failure_reasons(module)) {
            const auto [it, added] = index.emplace(reason, entries.size());
            if (added) entries.push_back({reason, 0, 0, {}});
            ParetoEntry& entry = entries[it->second];
            ++entry.count;
            // Only the first pareto_files names are kept, in the line's order, while count goes on
            // rising.
            if (entry.files.size() < options.pareto_files) entry.files.push_back(module.file);
        }
    }
    for (ParetoEntry& entry : entries) {
        // The share is of all modules, not of all failures, so shares can add up to more than 1:
        // of 4 modules, 3 with one reason and 2 with another give 0.75 and 0.5. An empty line has
        // no entries, so nothing is divided by zero.
        entry.share = static_cast<double>(entry.count) / static_cast<double>(line.modules.size());
    }
    // The stable sort leaves reasons of equal count in the order they first appeared, which keeps
    // the output the same from run to run.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ParetoEntry& a, const ParetoEntry& b) { return a.count > b.count; });
    return entries;
}

std::vector<Duplicate> duplicates(const Line& line) {
    std::vector<Duplicate> out;
    // Keyed by module index, so the "same file" rows come out in the line's order. Each row starts
    // with the name the module was recorded under, followed by its other names.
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
        // Walks the sorted pairs one run at a time; a run of a single module is no duplicate and
        // is dropped. Within a run the indices already ascend, as the index is the second half of
        // the sorted pair.
        for (size_t start = 0; start < digests.size();) {
            size_t end = start + 1;
            while (end < digests.size() && digests[end].first == digests[start].first) ++end;
            if (end - start > 1) {
                std::vector<size_t>& group = groups.emplace_back();
                for (size_t i = start; i < end; ++i) group.push_back(digests[i].second);
            }
            start = end;
        }
        // The runs stand in digest order until here. A module is in one group at most, so
        // comparing the index lists comes down to their first modules: {3, 7} and {1, 5} become
        // {1, 5}, {3, 7}.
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
             // Bad inputs are left out by returning no digest, so they are never reported as
             // copies of each other.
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
            // Modules with identical images share their blocks too, and the image row has already
            // told that. A block row is added only if at least one image in the group differs from
            // the first; it then names the whole group, including those whose images are equal.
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

// Every Line must begin here: add_module() pushes into line.values[i] without creating the column,
// and updates only the meshes that already exist.
Line empty_line() {
    Line line;
    line.values.resize(numeric_columns().size());
    for (const otp_field_id field : mesh_fields) line.meshes.push_back({field, 0, {}, {}});
    return line;
}

// Appends the module and one value per column, so that position n of a column belongs to module n.
// A null check still adds the module and its values but leaves the meshes alone.
void add_module(Line& line, const ModuleRecord& record, const ImageCheck* check) {
    LineModule module;
    module.file = record.file;
    const std::string folder = parent_folder(record.file);
    // Searching from the back finds the folder at once when consecutive records share it.
    const auto found = std::find(line.folders.rbegin(), line.folders.rend(), folder);
    if (found == line.folders.rend()) {
        module.folder = static_cast<uint32_t>(line.folders.size());
        line.folders.push_back(folder);
    } else {
        // Turns the reverse iterator back into a forward index: with 3 folders and a match on the
        // last, rend - found is 3 and the index 2.
        module.folder = static_cast<uint32_t>(line.folders.rend() - found - 1);
    }
    module.status = record.status;
    module.error_mask = record.error_mask;
    module.verdicts = record.verdicts;
    module.value_test_failed = record.value_test_failed;
    module.manufactured = record.manufactured;
    module.mtime = record.mtime;
    module.image_sha256 = record.image_sha256;
    module.block_sha256 = record.block_sha256;
    line.modules.push_back(std::move(module));
    for (size_t i = 0; i < record.values.size(); ++i) {
        // Columns hold floats, so the summary works at float precision. A NaN stays a NaN through
        // the cast and keeps the column aligned with the modules.
        line.values[i].push_back(static_cast<float>(record.values[i]));
    }
    if (check == nullptr) return;
    for (MeshAccumulator& mesh : line.meshes) {
        // Each mesh counts only the modules whose own block is valid, so mesh.n differs from the
        // number of modules and may differ between meshes.
        if (!check->valid(otp_fields[mesh.field].block)) continue;
        ++mesh.n;
        const double weight = 1.0 / static_cast<double>(mesh.n);
        const MeshValues& values = check->mesh(mesh.field).values;
        for (size_t cell = 0; cell < mesh_cells; ++cell) {
            const double value = values[cell];
            // Welford's running mean and sum of squares, which needs no stored meshes. delta must
            // be taken before the mean moves and the second factor after it. Values 2 and 4: the
            // mean goes 2, 3 and m2 goes 0, 2, so the variance is 2 / (2 - 1) = 2.
            const double delta = value - mesh.mean[cell];
            mesh.mean[cell] += delta * weight;
            mesh.m2[cell] += delta * (value - mesh.mean[cell]);
        }
    }
}

namespace {

// A module's part of a group key, ordered with the missing last.
struct KeyPart {
    // Numeric keys compare by number, so 9 comes before 10 though "10" sorts first as text. Text
    // keys leave number at 0 and fall through to text. A NaN must arrive as missing, never as
    // number, because it would break the strict ordering the map needs.
    bool missing = false;
    double number = 0;
    std::string text;
    bool operator<(const KeyPart& other) const {
        if (missing != other.missing) return other.missing;
        if (number != other.number) return number < other.number;
        return text < other.text;
    }
};

// Level 1 is the folder holding the file and each further level is one folder up: for
// "data/st3/lot7/a.bin", level 1 gives "lot7" and level 2 "st3". Climbing past the top gives an
// empty string, which the caller treats as missing.
std::string station_of(const std::string& file, size_t level) {
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    for (size_t i = 1; i < level && !folder.empty(); ++i) folder = folder.parent_path();
    return folder.filename().string();
}

// The function giving a module's part of a key; an IoError for a key that is none.
std::function<KeyPart(const Line&, size_t)> key_part(const std::string& key, size_t station_level) {
    if (key == "date") {
        return [](const Line& line, size_t module) {
            const std::string& date = line.modules[module].manufactured;
            return date.empty() ? KeyPart{true, 0, no_date} : KeyPart{false, 0, date};
        };
    }
    if (key == "folder") {
        return [](const Line& line, size_t module) {
            return KeyPart{false, 0, line.folders[line.modules[module].folder]};
        };
    }
    if (key == "station") {
        return [station_level](const Line& line, size_t module) {
            const std::string station = station_of(line.modules[module].file, station_level);
            return station.empty() ? KeyPart{true, 0, no_value} : KeyPart{false, 0, station};
        };
    }
    // The three fixed words are matched first, so a column of the same name could not be reached
    // as a key.
    const Column* column = find_column(key);
    if (column == nullptr || column->type == ColumnType::text) {
        throw IoError("--group-by: \"" + key +
                      "\" is not date, folder, station or a numeric column of the table");
    }
    const size_t number = column->number;
    return [number](const Line& line, size_t module) {
        // Each distinct float is a group of its own; nothing is binned.
        const float value = line.values[number][module];
        return std::isnan(value) ? KeyPart{true, 0, no_value}
                                 : KeyPart{false, value, float_text(value)};
    };
}

// Adds both normal tails, in parts per million. With limits 0 and 6, mean 3 and sd 1, both limits
// lie 3 sd away, each tail is about 0.00135 and the result about 2700. sd must be above 0, which
// capability_of() checks.
double ppm_outside(const std::array<double, 2>& limits, double mean, double sd) {
    return 1e6 * (normal_upper_tail((limits[1] - mean) / sd) +
                  normal_upper_tail((mean - limits[0]) / sd));
}

// The nearer limit decides. With limits 10 and 20, mean 16 and sd 1 it is min(4, 6) / 3 = 1.33; a
// mean outside the limits gives a negative index.
double index_against(const std::array<double, 2>& limits, double mean, double sd) {
    return std::min(limits[1] - mean, mean - limits[0]) / (3 * sd);
}

// The moving-range sigma of values in order.
double moving_range_sigma(const std::vector<double>& values) {
    // The ranges are between neighbours, so the values must come in the line's order; sorted
    // values would make the spread look far too small.
    return mean_moving_range(values) / moving_range_d2;
}

// The capability of values against limits, with the within spread given.
Capability capability_of(const std::vector<double>& values, double sigma_within,
                         const std::array<double, 2>& limits) {
    const Moments m = moments(values);
    Capability out;
    out.n = m.n;
    out.mean = m.mean;
    out.sd = std::sqrt(m.variance);
    out.sigma_within = sigma_within;
    // Ppk and its PPM use the overall sd, Cpk and its PPM the within spread. Each pair is left
    // unset when its spread is 0, since both formulas divide by it.
    if (out.sd > 0) {
        out.ppk = index_against(limits, out.mean, out.sd);
        out.ppm = ppm_outside(limits, out.mean, out.sd);
    }
    if (sigma_within > 0) {
        out.cpk = index_against(limits, out.mean, sigma_within);
        out.ppm_within = ppm_outside(limits, out.mean, sigma_within);
    }
    return out;
}

// The passing modules' values of a column, in the line's order.
std::vector<double> passing_values(const Line& line, size_t column,
                                   const std::vector<size_t>& modules) {
    std::vector<double> out;
    // Keeps the order of the modules passed in, which moving_range_sigma() depends on. Failed
    // modules and bad inputs are left out as well as NaNs.
    for (const size_t module : modules) {
        const float value = line.values[column][module];
        if (line.modules[module].status == ModuleStatus::ok && !std::isnan(value)) {
            out.push_back(value);
        }
    }
    return out;
}

// Each group's modules, in the line's order, and each module's group.
Groups make_groups(const Line& line, const SummaryOptions& options,
                   const std::vector<size_t>& order, std::vector<std::vector<size_t>>& members) {
    Groups out;
    out.keys = options.group_by;
    std::vector<std::function<KeyPart(const Line&, size_t)>> parts;
    for (const std::string& key : options.group_by) {
        parts.push_back(key_part(key, options.station_level));
    }
    // The map sorts the groups by key, part by part, with missing parts last. Filling it in the
    // line's order keeps each group's modules in that order too.
    std::map<std::vector<KeyPart>, std::vector<size_t>> by_key;
    for (const size_t module : order) {
        std::vector<KeyPart> key;
        key.reserve(parts.size());
        for (const auto& part : parts) key.push_back(part(line, module));
        by_key[key].push_back(module);
    }
    out.of_module.assign(line.modules.size(), 0);
    for (auto& [key, modules] : by_key) {
        Group group;
        std::vector<std::string> names;
        for (const KeyPart& part : key) names.push_back(part.text);
        group.group = join(names, " x ");
        group.n = modules.size();
        for (const size_t module : modules) {
            group.ok += line.modules[module].status == ModuleStatus::ok ? 1 : 0;
            // The index is that of the group about to be pushed, so it must be read before
            // push_back. groups and members grow together, and compare_groups() relies on equal
            // positions in both.
            out.of_module[module] = static_cast<uint32_t>(out.groups.size());
        }
        out.groups.push_back(group);
        members.push_back(std::move(modules));
    }
    return out;
}

// Compares every group's columns with the baseline's, with Holm's correction over all the tests.
void compare_groups(const Line& line, const SummaryOptions& options,
                    const std::vector<std::vector<size_t>>& members,
                    const std::vector<bool>& outlying, Groups& groups) {
    // Without a named baseline the first group in key order serves. A name has to match the joined
    // group text exactly, such as "a x b" for two keys.
    size_t baseline = 0;
    if (!options.baseline.empty()) {
        const auto found = std::find_if(
                groups.groups.begin(), groups.groups.end(),
                [&options](const Group& group) { return group.group == options.baseline; });
        if (found == groups.groups.end()) {
            throw IoError("--baseline: no group \"" + options.baseline + "\"");
        }
        baseline = static_cast<size_t>(found - groups.groups.begin());
    }
    if (!groups.groups.empty()) groups.baseline = groups.groups[baseline].group;
    const std::vector<const Column*>& columns = numeric_columns();
    // The p-values of every test, and where each goes back to.
    std::vector<double> p;
    std::vector<std::pair<GroupColumn*, bool>> tested;  // the column, and whether of the mean
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c]->type == ColumnType::boolean) continue;
        std::vector<Moments> per_group;
        // Stays true while no group has any spread inside it. Such a column is skipped altogether,
        // even if the constant differs between groups, as the tests need a spread to measure
        // against.
        bool one_value_each = true;
        for (const std::vector<size_t>& modules : members) {
            std::vector<double> values;
            for (const size_t module : modules) {
                const float value = line.values[c][module];
                const bool ok = line.modules[module].status == ModuleStatus::ok;
                if (ok && !std::isnan(value) && !outlying[module]) values.push_back(value);
            }
            per_group.push_back(moments(values));
            if (std::any_of(values.begin(), values.end(),
                            [&values](double value) { return value != values.front(); })) {
                one_value_each = false;
            }
        }
        if (one_value_each) continue;
        const std::optional<std::array<double, 2>> limits = columns[c]->limits;
        for (size_t g = 0; g < groups.groups.size(); ++g) {
            const Moments& m = per_group[g];
            // A group without usable values gets no entry, so the columns of two groups can differ
            // in number and must be matched by name, not position.
            if (m.n == 0) continue;
            GroupColumn column;
            column.column = columns[c]->name;
            column.n = m.n;
            column.mean = m.mean;
            column.sd = std::sqrt(m.variance);
            if (limits) {
                // The capability takes all passing values, outlying modules included, whereas the
                // mean, sd and tests around it leave those modules out.
                const std::vector<double> values = passing_values(line, c, members[g]);
                column.capability = capability_of(values, moving_range_sigma(values), *limits);
            }
            const Moments& base = per_group[baseline];
            // The baseline is not compared with itself, and if it has no values for this column
            // the other groups keep their own statistics without any comparison.
            if (g != baseline && base.n > 0) {
                column.baseline_mean = base.mean;
                column.baseline_sd = std::sqrt(base.variance);
                column.difference = m.mean - base.mean;
                column.effect = cohens_d(base, m);
                if (base.variance > 0) column.sd_ratio = column.sd / *column.baseline_sd;
                column.p_mean = welch_p(base, m);
                column.p_sd = f_test_p(base, m);
            }
            groups.groups[g].columns.push_back(column);
        }
    }
    // The pointers into the columns are collected only now, when nothing more is pushed; taken in
    // the loop above, they would dangle as soon as a vector reallocated.
    for (Group& group : groups.groups) {
        for (GroupColumn& column : group.columns) {
            if (column.p_mean) {
                p.push_back(*column.p_mean);
                tested.emplace_back(&column, true);
            }
            if (column.p_sd) {
                p.push_back(*column.p_sd);
                tested.emplace_back(&column, false);
            }
        }
    }
    groups.tests = p.size();
    // Holm's correction needs the p-values of all columns and groups at once. For 0.01, 0.04 and
    // 0.03 it multiplies the smallest by 3, the next by 2 and the last by 1, never letting a
    // result fall: 0.03, 0.06 and 0.06 in rising order of p.
    const std::vector<double> adjusted = holm_adjusted(p);
    for (size_t i = 0; i < tested.size(); ++i) {
        GroupColumn& column = *tested[i].first;
        // Significance alone flags nothing, since on a large line even a tiny shift is
        // significant; the size must reach its minimum too. For spread that works both ways: a
        // minimum ratio of 1.5 flags 1.5 and above or 0.667 and below.
        const bool significant = adjusted[i] < options.alpha;
        if (tested[i].second) {
            column.p_mean_adjusted = adjusted[i];
            column.mean_flagged =
                    significant && column.effect && std::fabs(*column.effect) >= options.min_effect;
        } else {
            column.p_sd_adjusted = adjusted[i];
            column.spread_flagged = significant && column.sd_ratio &&
                                    (*column.sd_ratio >= options.min_sd_ratio ||
                                     *column.sd_ratio <= 1 / options.min_sd_ratio);
        }
    }
}

// The line's order: the files', or by modification time (files without one last), ties in the
// files' order.
std::vector<size_t> line_order(const Line& line, LineOrder order) {
    std::vector<size_t> out(line.modules.size());
    std::iota(out.begin(), out.end(), size_t{0});
    if (order == LineOrder::mtime) {
        // A file without a time never compares as less, so it goes last, and two such files count
        // as equal. That keeps the ordering strict, and the stable sort then preserves the files'
        // order for ties.
        std::stable_sort(out.begin(), out.end(), [&line](size_t a, size_t b) {
            const auto& ta = line.modules[a].mtime;
            const auto& tb = line.modules[b].mtime;
            return ta && (!tb || *ta < *tb);
        });
    }
    return out;
}

}  // namespace

LineSummary summarise_line(const Line& line, const SummaryOptions& options) {
    LineSummary summary;
    summary.counts.files = line.modules.size();
    for (const LineModule& module : line.modules) {
        // The conditional yields the counter itself, so exactly one of the three is raised and
        // together they add up to files.
        ++(module.status == ModuleStatus::ok     ? summary.counts.ok
           : module.status == ModuleStatus::fail ? summary.counts.fail
                                                 : summary.counts.bad_input);
    }
    summary.pareto = pareto(line, options);
    summary.duplicates = duplicates(line);
    summary.order = options.order;
    const std::vector<size_t> order = line_order(line, options.order);

    std::vector<std::vector<size_t>> members;
    // members stays empty without grouping; summary.groups is what the later steps test.
    if (!options.group_by.empty()) summary.groups = make_groups(line, options, order, members);

    // Per column: its statistics and its outlying values; the groups leave the outlying modules
    // out.
    const std::vector<const Column*>& columns = numeric_columns();
    std::map<size_t, std::vector<OutlyingValue>> outlying_modules;
    summary.outliers.z = options.outlier_z;
    for (size_t c = 0; c < columns.size(); ++c) {
        const std::deque<float>& values = line.values[c];
        // Every value present counts here, from failed modules too; only the capability below is
        // limited to passing ones. A column with no values gets no statistics and no outlier test.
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
        stats.q1 = quantile(sorted, 0.25);
        stats.median = quantile(sorted, 0.5);
        stats.q3 = quantile(sorted, 0.75);
        stats.p95 = quantile(sorted, 0.95);
        stats.p99 = quantile(sorted, 0.99);
        stats.step = code_step(sorted);
        stats.limits = columns[c]->limits;
        if (stats.limits) {
            const std::vector<double> passing = passing_values(line, c, order);
            double within = moving_range_sigma(passing);
            // With groups, differences between them must not count as spread within the process,
            // so the pooled sd replaces the moving range. Variance 4 from 3 values and 1 from 5
            // values give (4 * 2 + 1 * 4) / (2 + 4) = 2, an sd of 1.41.
            if (summary.groups) {
                // The pooled sd of the groups' passing values.
                double squares = 0;
                size_t freedom = 0;
                for (const std::vector<size_t>& modules : members) {
                    const Moments g = moments(passing_values(line, c, modules));
                    // A single value has no degree of freedom. If no group has two, within becomes
                    // 0 and capability_of() leaves out the Cpk.
                    if (g.n < 2) continue;
                    squares += g.variance * static_cast<double>(g.n - 1);
                    freedom += g.n - 1;
                }
                within = freedom > 0 ? std::sqrt(squares / static_cast<double>(freedom)) : 0;
            }
            stats.capability = capability_of(passing, within, *stats.limits);
        }
        summary.columns.push_back(stats);

        // Booleans have no spread to measure a distance by.
        if (!columns[c]->outlier_tested || columns[c]->type == ColumnType::boolean) continue;
        const double centre = grouped_quantile(sorted, 0.5, stats.step);
        const double scale = robust_sd(sorted, stats.step);
        // Written as a negation so that a NaN scale is skipped along with 0; either would make the
        // distances below meaningless.
        if (!(scale > 0)) continue;
        summary.outliers.columns.push_back(stats.column);
        summary.outliers.values_tested += sorted.size();
        // Both tails count, since a value may stray either way: 10,000 values at a threshold of 3
        // give 10,000 * 2 * 0.00135, about 27 expected from normal data alone.
        summary.outliers.expected_by_chance +=
                static_cast<double>(sorted.size()) * 2 * normal_upper_tail(options.outlier_z);
        for (size_t module = 0; module < values.size(); ++module) {
            if (std::isnan(values[module])) continue;
            const double z = (values[module] - centre) / scale;
            // A distance exactly at the threshold is not outlying.
            if (std::fabs(z) <= options.outlier_z) continue;
            outlying_modules[module].push_back({stats.column, values[module], z});
        }
    }
    // One outlying value in any column marks the whole module, and compare_groups() then leaves it
    // out of the means, spreads and tests of every column.
    std::vector<bool> outlying(line.modules.size(), false);
    for (auto& [module, found] : outlying_modules) {
        outlying[module] = true;
        summary.outliers.modules.push_back({module, line.modules[module].file, std::move(found)});
    }
    if (summary.groups) compare_groups(line, options, members, outlying, *summary.groups);

    std::vector<std::string> charted = options.chart_columns;
    // Without a request, the columns that have limits are charted.
    if (charted.empty()) {
        for (const Column* column : columns) {
            if (column->limits) charted.push_back(column->name);
        }
    }
    for (const std::string& name : charted) {
        const Column* column = find_column(name);
        if (column == nullptr || column->type == ColumnType::text) {
            throw IoError("--chart: \"" + name + "\" is not a numeric column of the table");
        }
        const std::deque<float>& values = line.values[column->number];
        summary.charts.push_back(control_chart(name, order, values, column->limits));
    }
    if (options.order == LineOrder::mtime) {
        std::map<int64_t, HourYield> hours;
        for (const LineModule& module : line.modules) {
            if (!module.mtime) continue;
            // Rounds down to the start of the hour, also before 1970, where % gives a negative
            // remainder: 7300 becomes 7200, and -1 becomes -3600 rather than 0.
            const int64_t hour = *module.mtime - (*module.mtime % 3600 + 3600) % 3600;
            // emplace keeps an hour already there, so its counts go on. Hours without files get no
            // row.
            HourYield& yield = hours.emplace(hour, HourYield{hour, 0, 0}).first->second;
            ++yield.files;
            yield.ok += module.status == ModuleStatus::ok ? 1 : 0;
        }
        for (const auto& [hour, yield] : hours) summary.yield_by_hour.push_back(yield);
    }

    for (const MeshAccumulator& mesh : line.meshes) {
        MeshSummary out;
        out.field = mesh.field;
        out.n = mesh.n;
        out.mean = mesh.mean;
        for (size_t cell = 0; cell < mesh_cells; ++cell) {
            // The sample sd from the sums add_module() kept; with fewer than two modules it is 0
            // rather than a division by zero.
            out.sd[cell] =
                    mesh.n > 1 ? std::sqrt(mesh.m2[cell] / static_cast<double>(mesh.n - 1)) : 0;
        }
        summary.meshes.push_back(out);
    }

    const size_t macro = field_column(OTP_FIELD_AF_MACRO).number;
    const size_t infinity = field_column(OTP_FIELD_AF_INFINITY).number;
    const size_t in_range = column(ColumnId::af_in_range).number;
    for (size_t module = 0; module < line.modules.size(); ++module) {
        // A NaN has no integer value, so the module must be skipped before the casts below.
        if (std::isnan(line.values[macro][module])) continue;
        summary.af_points.push_back({module, static_cast<int32_t>(line.values[macro][module]),
                                     static_cast<int32_t>(line.values[infinity][module]),
                                     line.values[in_range][module] != 0});
    }
    return summary;
}

}  // namespace otptool
