// SPDX-License-Identifier: Apache-2.0
#include "line/line_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "io/errors.h"
#include "io/text.h"
#include "line/line_stats.h"
#include "line/statistics.h"
#include "otp_codec.h"

namespace otptool {

namespace {

// Gathers module records into one column-wise line and derives its whole summary from it: failure
// reasons, duplicates, distributions with capability, outliers, group comparisons, control charts,
// findings and the verdict. empty_line sizes the columns and meshes that add_module then fills,
// and a module's index is the key by which the later steps join their data.
// prepare_summary_options has to run before summarise_line, which reads the customer limits and
// the reference only in their resolved form. Within the summary, groups feed the distributions,
// the distributions feed the outliers, and the outlier flags keep modules out of the group and
// reference tests. The verdict reads the finished summary last, and reference_limits_of turns a
// summarised line into limits for judging another.
constexpr size_t mesh_cells = size_t{OTP_MESH_POINTS};
// Shown as the group name of a module without a key value. KeyPart's missing flag, not this text,
// sorts such a group last.
constexpr char no_date[] = "(no date)";
constexpr char no_value[] = "(none)";

// A bare file name has an empty parent path, so "a.bin" gives "." while "st1/a.bin" gives "st1".
std::string parent_folder(const std::string& file) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The reasons a module fails, in the pass's order.
std::vector<std::string> failure_reasons(const LineModule& module) {
    // A bad input has this one reason, and its block verdicts are not looked at.
    if (module.status == ModuleStatus::bad_input) return {"bad input"};
    std::vector<std::string> reasons;
    for (const otp_block_id id : otp_pass_order) {
        const std::string name = otp_blocks[id].name;
        // A block gives one reason at most: the value test is looked at only when the verdict is
        // valid, so a broken block is not counted a second time for its values.
        if (module.verdicts[id] != OTP_VERDICT_VALID) {
            reasons.push_back(name + " " + verdict_name(module.verdicts[id]));
        } else if (module.value_test_failed[id]) {
            reasons.push_back(name + (id == OTP_BLOCK_AWB ? " out of limit" : " out of range"));
        }
    }
    return reasons;
}

// Counts modules per reason. A module with two failing blocks adds to two entries, so the shares
// can add up to more than the share of failing modules.
std::vector<ParetoEntry> pareto(const Line& line, const SummaryOptions& options) {
    std::vector<ParetoEntry> entries;
    std::unordered_map<std::string, size_t> index;
    for (const LineModule& module : line.modules) {
        for (const std::string& reason : failure_reasons(module)) {
            // The index offered is the place a new entry would take. emplace leaves a known
            // reason's index alone, and added then tells that no new entry is needed. Indices are
            // kept rather than pointers, since push_back may move the entries.
            const auto [it, added] = index.emplace(reason, entries.size());
            if (added) entries.push_back({reason, 0, 0, {}});
            ParetoEntry& entry = entries[it->second];
            ++entry.count;
            // The file list stops at pareto_files names, while count goes on.
            if (entry.files.size() < options.pareto_files) entry.files.push_back(module.file);
        }
    }
    for (ParetoEntry& entry : entries) {
        // The share is of all modules, passing ones too: 10 of 200 gives 0.05. An entry exists
        // only if there is a module, so the divisor is not 0 here.
        entry.share = static_cast<double>(entry.count) / static_cast<double>(line.modules.size());
    }
    // The stable sort keeps reasons with equal counts in the order in which they first appeared.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ParetoEntry& a, const ParetoEntry& b) { return a.count > b.count; });
    return entries;
}

// Lists three kinds of copy in turn: one file reached by several names, several files with one
// image, and differing images that share a block. The names are views into the line's own strings,
// so the line has to outlive the result and keep those strings unchanged.
std::vector<Duplicate> duplicates(const Line& line) {
    std::vector<Duplicate> out;
    std::map<size_t, std::vector<std::string_view>> names_of;
    for (const auto& [module, name] : line.other_names) names_of[module].emplace_back(name);
    for (auto& [module, names] : names_of) {
        // The name the module was read under goes first, before its other names.
        names.insert(names.begin(), line.modules[module].file);
        out.push_back({"same file", std::move(names)});
    }
    // Runs of one digest, sorted by digest and then module: groups in the order of their first
    // file. Sorting pairs costs less than a hash map of 100,000 lists.
    const auto groups_of = [&](const auto& digest_of) {
        std::vector<std::pair<Digest, size_t>> digests;
        for (size_t i = 0; i < line.modules.size(); ++i) {
            // A digest_of that returns nullopt keeps the module out of the groups, as happens to
            // bad inputs when whole images are compared.
            const std::optional<Digest> digest = digest_of(line.modules[i]);
            if (digest) digests.emplace_back(*digest, i);
        }
        std::sort(digests.begin(), digests.end());
        std::vector<std::vector<size_t>> groups;
        // Each pass takes one run [start, end) of equal digests. Digests A A B C C give the runs
        // [0, 2), [2, 3) and [3, 5), and so two groups, as a run of one is no duplicate.
        for (size_t start = 0; start < digests.size();) {
            size_t end = start + 1;
            while (end < digests.size() && digests[end].first == digests[start].first) ++end;
            if (end - start > 1) {
                std::vector<size_t>& group = groups.emplace_back();
                for (size_t i = start; i < end; ++i) group.push_back(digests[i].second);
            }
            start = end;
        }
        // Modules ascend within a group, so comparing the vectors compares their lowest modules
        // first. Without this sort the groups would stay in the order of their digests.
        std::sort(groups.begin(), groups.end());
        return groups;
    };
    const auto names = [&](const std::vector<size_t>& modules) {
        std::vector<std::string_view> files;
        files.reserve(modules.size());
        for (const size_t module : modules) files.emplace_back(line.modules[module].file);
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
            // Copies of a whole image share their blocks too and are listed as images already. A
            // block's group is reported only when some image in it differs from the first one's.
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

// add_module indexes the value columns without a check and loops over these meshes, so a line has
// to start here: one empty column per numeric column, and one accumulator at n 0 per mesh field.
Line empty_line() {
    Line line;
    line.values.resize(numeric_columns().size());
    for (const otp_field_id field : mesh_fields) line.meshes.push_back({field, 0, {}, {}});
    return line;
}

// Appends one module and one value to each column the record covers, so index i means the same
// module in line.modules and in a column of line.values. The record's values have to be in the
// order of numeric_columns(). check may be null, which leaves the meshes as they are.
void add_module(Line& line, const ModuleRecord& record, const ImageCheck* check) {
    LineModule module;
    module.file = record.file;
    const std::string folder = parent_folder(record.file);
    // The search runs from the back, so it ends at once when a file lies in the folder that was
    // added last.
    const auto found = std::find(line.folders.rbegin(), line.folders.rend(), folder);
    if (found == line.folders.rend()) {
        module.folder = static_cast<uint32_t>(line.folders.size());
        line.folders.push_back(folder);
    } else {
        // Turns the reverse iterator into an index from the front. With 3 folders and a match on
        // the last, rend() - found is 3, and the index is 2.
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
        // NaN survives the narrowing to float, and it is what the later steps take as "no value".
        line.values[i].push_back(static_cast<float>(record.values[i]));
    }
    // The module and its values are in the line by now; only the meshes need the image's check.
    if (check == nullptr) return;
    for (MeshAccumulator& mesh : line.meshes) {
        // n is counted per mesh, since a module can have one block valid and another not.
        if (!check->valid(otp_fields[mesh.field].block)) continue;
        ++mesh.n;
        const double weight = 1.0 / static_cast<double>(mesh.n);
        const MeshValues& values = check->mesh(mesh.field).values;
        for (size_t cell = 0; cell < mesh_cells; ++cell) {
            const double value = values[cell];
            // Welford's update, which needs no mesh to be kept. delta is taken from the old mean
            // and multiplied by the distance from the new one, so the order of these lines
            // matters. The values 2 and 4 give mean 2 and m2 0, then delta 2, mean 3 and m2 2 * (4
            // - 3) = 2.
            const double delta = value - mesh.mean[cell];
            mesh.mean[cell] += delta * weight;
            mesh.m2[cell] += delta * (value - mesh.mean[cell]);
        }
    }
}

namespace {

// A module's part of a group key, ordered with the missing last.
struct KeyPart {
    bool missing = false;
    double number = 0;
    std::string text;
    // Text keys leave number at 0, so their text decides. Numeric keys are decided by number,
    // which puts 9 before 10 where their texts would not.
    bool operator<(const KeyPart& other) const {
        if (missing != other.missing) return other.missing;
        if (number != other.number) return number < other.number;
        return text < other.text;
    }
};

// Level 1 is the file's own folder, and each further level is one folder up: "line/st3/a.bin"
// gives "st3" at level 1 and "line" at level 2. Climbing past the top gives "", which key_part
// takes as missing.
std::string station_of(const std::string& file, size_t level) {
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    for (size_t i = 1; i < level && !folder.empty(); ++i) folder = folder.parent_path();
    return folder.filename().string();
}

// The function giving a module's part of a key; an IoError for a key that is none.
std::function<KeyPart(const Line&, size_t)> key_part(const std::string& key, size_t station_level) {
    // The number stays 0, so dates sort by their text, which for YYYY-MM-DD is the order of the
    // calendar.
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
        // station_level is captured by value because the returned function outlives this call.
        return [station_level](const Line& line, size_t module) {
            const std::string station = station_of(line.modules[module].file, station_level);
            return station.empty() ? KeyPart{true, 0, no_value} : KeyPart{false, 0, station};
        };
    }
    const Column* column = find_column(key);
    if (column == nullptr || column->type == ColumnType::text) {
        // prepare_summary_options calls this function for this check alone, so that a wrong key is
        // reported before any summary is made.
        throw IoError("--group-by: \"" + key +
                      "\" is not date, folder, station or a numeric column of the table");
    }
    const size_t number = column->number;
    return [number](const Line& line, size_t module) {
        const float value = line.values[number][module];
        return std::isnan(value) ? KeyPart{true, 0, no_value}
                                 : KeyPart{false, value, float_text(value)};
    };
}

// Adds the normal curve's tails beyond both limits, in parts per million. Limits of -3 and 3 with
// mean 0 and sd 1 give about 0.00135 in each tail, so about 2700. sd has to be above 0, which
// capability_of checks.
double ppm_outside(const std::array<double, 2>& limits, double mean, double sd) {
    return 1e6 * (normal_upper_tail((limits[1] - mean) / sd) +
                  normal_upper_tail((mean - limits[0]) / sd));
}

// The distance from the mean to the nearer limit, in units of 3 sd. Limits 0 and 12 with mean 5
// and sd 1 give min(7, 5) / 3 = 1.67. The result is negative when the mean lies outside the
// limits.
double index_against(const std::array<double, 2>& limits, double mean, double sd) {
    return std::min(limits[1] - mean, mean - limits[0]) / (3 * sd);
}

// The moving-range sigma of values in order.
double moving_range_sigma(const std::vector<double>& values) {
    // Built from the steps between neighbours, so the order of the values changes the result.
    // Sorted values would give far too small a sigma.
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
    // A spread of 0 would be a division by 0, so ppk and ppm are then left unset.
    if (out.sd > 0) {
        out.ppk = index_against(limits, out.mean, out.sd);
        out.ppm = ppm_outside(limits, out.mean, out.sd);
    }
    // The mean is the same as above and only the spread differs. sigma_within leaves out slow
    // drift or the shifts between groups, so a cpk well above ppk tells that the line moves rather
    // than scatters.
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
    for (const size_t module : modules) {
        const float value = line.values[column][module];
        // Leaving a module out makes its two neighbours adjacent in the result, so a moving range
        // can span the gap.
        if (line.modules[module].status == ModuleStatus::ok && !std::isnan(value)) {
            out.push_back(value);
        }
    }
    return out;
}

// The limits a column's capability is against: the customer's (--customer-limits), or the rule's;
// and whether the customer's.
std::optional<std::pair<std::array<double, 2>, bool>> limits_of(const Column& column,
                                                                const SummaryOptions& options) {
    // The customer's limits win over the rule's. Columns are compared by address, so the caller
    // has to pass the table's own Column and not a copy of it.
    for (const auto& [limited, limits] : options.customer_limits_by_column) {
        if (limited == &column) return std::pair{limits, true};
    }
    if (column.limits) return std::pair{*column.limits, false};
    return std::nullopt;
}

// The modules of a column with a value, and those outside the limits.
void observe(const std::deque<float>& values, const std::array<double, 2>& limits,
             Capability& capability) {
    // Failing modules count here too, unlike in the capability, which is estimated from the
    // passing ones. A value exactly on a limit is inside.
    for (const float value : values) {
        if (std::isnan(value)) continue;
        ++capability.observed_n;
        capability.observed_outside += value < limits[0] || value > limits[1] ? 1 : 0;
    }
    // 3 outside of 1500 gives 2000 ppm. Without a single value the figure is left unset instead of
    // dividing by 0.
    if (capability.observed_n > 0) {
        capability.ppm_observed = 1e6 * static_cast<double>(capability.observed_outside) /
                                  static_cast<double>(capability.observed_n);
    }
}

// Each group's modules, in the line's order, and each module's group.
Groups make_groups(const Line& line, const SummaryOptions& options,
                   const std::vector<size_t>& order, std::vector<std::vector<size_t>>& members) {
    Groups out;
    out.keys = options.group_by;
    // Each key is resolved once here, so a column is not looked up again for every module.
    std::vector<std::function<KeyPart(const Line&, size_t)>> parts;
    for (const std::string& key : options.group_by) {
        parts.push_back(key_part(key, options.station_level));
    }
    // The ordered map sets the order of the groups, by the first key, then the second and so on.
    // The default baseline is the first group, so it depends on this order too.
    std::map<std::vector<KeyPart>, std::vector<size_t>> by_key;
    for (const size_t module : order) {
        std::vector<KeyPart> key;
        key.reserve(parts.size());
        for (const auto& part : parts) key.push_back(part(line, module));
        // Modules arrive in the line's order and are appended, so each group keeps that order,
        // which the moving range needs later.
        by_key[key].push_back(module);
    }
    out.of_module.assign(line.modules.size(), 0);
    for (auto& [key, modules] : by_key) {
        Group group;
        std::vector<std::string> names;
        for (const KeyPart& part : key) names.push_back(part.text);
        // Two keys give a name such as "st3 x 7". --baseline has to match this text exactly.
        group.group = join(names, " x ");
        group.n = modules.size();
        for (const size_t module : modules) {
            group.ok += line.modules[module].status == ModuleStatus::ok ? 1 : 0;
            // The group is pushed only after this loop, so the size is the index it is about to
            // get.
            out.of_module[module] = static_cast<uint32_t>(out.groups.size());
        }
        out.groups.push_back(group);
        // members and out.groups grow together: members[g] holds the modules of groups[g], and
        // compare_groups relies on it. The list is moved out of the map, so its size has to be
        // read before this.
        members.push_back(std::move(modules));
    }
    return out;
}

// Compares every group's columns with the baseline's, with Holm's correction over all the tests.
void compare_groups(const Line& line, const SummaryOptions& options,
                    const std::vector<std::vector<size_t>>& members,
                    const std::vector<bool>& outlying, Groups& groups) {
    // Without --baseline the first group in key order is the baseline.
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
    // A line without modules has no groups, hence no baseline to name, and the loops over groups
    // below do nothing.
    if (!groups.groups.empty()) groups.baseline = groups.groups[baseline].group;
    const std::vector<const Column*>& columns = numeric_columns();
    // The p-values of every test, and where each goes back to.
    std::vector<double> p;
    std::vector<std::pair<GroupColumn*, bool>> tested;  // the column, and whether of the mean
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c]->type == ColumnType::boolean) continue;
        std::vector<Moments> per_group;
        // Stays true when each group holds one value, even if that value differs between groups.
        // There is then no spread within a group to test against, and the column is skipped: 5 5
        // and 7 7 are skipped, 5 5 and 7 8 are not.
        bool one_value_each = true;
        for (const std::vector<size_t>& modules : members) {
            std::vector<double> values;
            for (const size_t module : modules) {
                const float value = line.values[c][module];
                const bool ok = line.modules[module].status == ModuleStatus::ok;
                // Outlying modules are left out so that a single far value cannot move a group's
                // mean or widen its spread. outlying needs a flag for each module, as
                // find_outliers makes it.
                if (ok && !std::isnan(value) && !outlying[module]) values.push_back(value);
            }
            // A group without values still gets its entry, which keeps per_group aligned with
            // members.
            per_group.push_back(moments(values));
            if (std::any_of(values.begin(), values.end(),
                            [&values](double value) { return value != values.front(); })) {
                one_value_each = false;
            }
        }
        if (one_value_each) continue;
        const auto limits = limits_of(*columns[c], options);
        for (size_t g = 0; g < groups.groups.size(); ++g) {
            const Moments& m = per_group[g];
            // A group without a usable value gets no entry for the column, so the groups' column
            // lists can differ in length and are not to be matched by position.
            if (m.n == 0) continue;
            GroupColumn column;
            column.column = columns[c]->name;
            column.n = m.n;
            column.mean = m.mean;
            column.sd = std::sqrt(m.variance);
            if (limits) {
                // The capability takes the outlying modules in again, so its n can be above
                // column.n.
                const std::vector<double> values = passing_values(line, c, members[g]);
                column.capability = capability_of(values, moving_range_sigma(values), limits->first);
                column.capability->customer = limits->second;
                // observe wants the failing modules as well, so the values are gathered afresh and
                // not taken from passing_values.
                std::deque<float> group_values;
                for (const size_t module : members[g])
                    group_values.push_back(line.values[c][module]);
                observe(group_values, limits->first, *column.capability);
            }
            const Moments& base = per_group[baseline];
            // The baseline gets its own figures but no tests, and neither does any other group
            // where the baseline has no values in this column.
            if (g != baseline && base.n > 0) {
                column.baseline_mean = base.mean;
                column.baseline_sd = std::sqrt(base.variance);
                // Group minus baseline, so a positive difference means the group lies higher.
                column.difference = m.mean - base.mean;
                column.effect = cohens_d(base, m);
                // A ratio of 2 is twice the baseline's spread. It stays empty when the baseline
                // has no spread, and the spread can then not be flagged.
                if (base.variance > 0) column.sd_ratio = column.sd / *column.baseline_sd;
                column.p_mean = welch_p(base, m);
                // A spread of nought is a few modules on one code, not a spread: the F-test
                // would call it infinitely certain.
                if (base.variance > 0 && m.variance > 0) column.p_sd = f_test_p(base, m);
            }
            groups.groups[g].columns.push_back(column);
        }
    }
    // The pointers to the columns are gathered in a pass of their own, after the last push_back
    // above. Taken earlier, they would dangle once a vector grew.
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
    // Holm's correction needs the p-values of all groups and columns at once, which is why no flag
    // is set before this point. The p-values 0.01, 0.03 and 0.04 become 0.03, 0.06 and 0.06.
    // adjusted[i] belongs to tested[i].
    const std::vector<double> adjusted = holm_adjusted(p);
    for (size_t i = 0; i < tested.size(); ++i) {
        GroupColumn& column = *tested[i].first;
        const bool significant = adjusted[i] < options.alpha;
        if (tested[i].second) {
            // A flag needs a significant p and an effect large enough to matter. With alpha 0.05
            // and min_effect 0.5, an adjusted p of 0.01 with an effect of 0.2 is only
            // mean_significant, so at most one of the two is set.
            column.p_mean_adjusted = adjusted[i];
            column.mean_flagged =
                    significant && column.effect && std::fabs(*column.effect) >= options.min_effect;
            column.mean_significant = significant && !column.mean_flagged;
        } else {
            column.p_sd_adjusted = adjusted[i];
            // The ratio counts in both directions. With min_sd_ratio 1.5, both 1.6 and 0.6 are
            // flagged, as 0.6 is below 1 / 1.5 = 0.67.
            column.spread_flagged = significant && column.sd_ratio &&
                                    (*column.sd_ratio >= options.min_sd_ratio ||
                                     *column.sd_ratio <= 1 / options.min_sd_ratio);
            column.spread_significant = significant && column.sd_ratio && !column.spread_flagged;
        }
    }
}

// The line's order: the files', or by modification time (files without one last), ties in the
// files' order.
std::vector<size_t> line_order(const Line& line, LineOrder order) {
    std::vector<size_t> out(line.modules.size());
    std::iota(out.begin(), out.end(), size_t{0});
    if (order == LineOrder::mtime) {
        std::stable_sort(out.begin(), out.end(), [&line](size_t a, size_t b) {
            const auto& ta = line.modules[a].mtime;
            const auto& tb = line.modules[b].mtime;
            // Of two modules without a time neither comes before the other, as a strict weak
            // ordering needs, so the stable sort leaves them where they were.
            return ta && (!tb || *ta < *tb);
        });
    }
    return out;
}

// The charted columns: --chart's, or those a rule sets limits on; an IoError for a name that is
// no numeric column.
std::vector<std::string> charted_columns(const SummaryOptions& options) {
    // The default looks at the rules' limits alone, so a column that has only customer limits is
    // charted only when --chart names it.
    std::vector<std::string> charted = options.chart_columns;
    if (charted.empty()) {
        for (const Column* column : numeric_columns()) {
            if (column->limits) charted.push_back(column->name);
        }
    }
    for (const std::string& name : charted) {
        const Column* column = find_column(name);
        if (column == nullptr || column->type == ColumnType::text) {
            throw IoError("--chart: \"" + name + "\" is not a numeric column of the table");
        }
    }
    return charted;
}

std::string share_of(size_t count, size_t total) {
    return strprintf("%zu of %zu", count, total);
}

// The days since 1970 of an ISO date, YYYY-MM-DD as the records hold it (days_from_civil);
// nullopt for "".
std::optional<int64_t> iso_day_number(const std::string& date) {
    // Reads size digits at a fixed place. from_chars has to use them all, so "1a" gives nullopt
    // rather than 1.
    const auto part = [&date](size_t at, size_t size) {
        int value = 0;
        const auto [end, error] = std::from_chars(date.data() + at, date.data() + at + size, value);
        return error == std::errc() && end == date.data() + at + size ? std::optional(value)
                                                                      : std::nullopt;
    };
    // Checked before the first call of part, which reads fixed positions and does not look at the
    // length itself.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    const std::optional<int> y = part(0, 4);
    const std::optional<int> month_part = part(5, 2);
    const std::optional<int> day_part = part(8, 2);
    if (!y || !month_part || !day_part) return std::nullopt;
    int year = *y;
    const int month = *month_part;
    const int day = *day_part;
    // The year is counted from March, which puts a leap day at its end. January and February
    // therefore belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years. C++ division rounds towards zero, so 399 is taken off a negative year
    // to round down: year -1 gives era -1, and of_era 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t of_era = year - era * 400;
    // The days since 1 March. For 1 January the month term is 10, which gives (1530 + 2) / 5 =
    // 306.
    const int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    // Traced for 1970-01-01: year 1969, era 4, of_era 369, and 134685 + 92 - 3 + 306 = 135080 days
    // in the era. 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + of_era_days - 719468;
}

Counts count_modules(const Line& line) {
    Counts counts;
    counts.files = line.modules.size();
    for (const LineModule& module : line.modules) {
        // The conditional picks one of the three counters and ++ raises it, so the three always
        // add up to files.
        ++(module.status == ModuleStatus::ok     ? counts.ok
           : module.status == ModuleStatus::fail ? counts.fail
                                                 : counts.bad_input);
    }
    return counts;
}

// Each numeric column's distribution, and its capability where it has limits: the within spread
// is the groups' pooled sd when grouped, the moving range over the line's order otherwise.
std::vector<ColumnStats> distributions(const Line& line, const SummaryOptions& options,
                                       const std::vector<size_t>& order,
                                       const std::vector<std::vector<size_t>>& members) {
    std::vector<ColumnStats> out;
    const std::vector<const Column*>& columns = numeric_columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        std::vector<double> sorted;
        sorted.reserve(line.values[c].size());
        // The distribution describes all modules with a value, failing ones too; the capability
        // further down takes the passing ones only.
        for (const float value : line.values[c]) {
            if (!std::isnan(value)) sorted.push_back(value);
        }
        // A column without values is left out, so the result does not line up with
        // numeric_columns(). Its users look the column up by name.
        if (sorted.empty()) continue;
        // The first and last value as minimum and maximum, and the quantiles below, rely on
        // ascending order.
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
        stats.robust_centre = grouped_quantile(sorted, 0.5, stats.step);
        stats.robust_sd = robust_sd(sorted, stats.step);
        const auto limits = limits_of(*columns[c], options);
        if (limits) {
            stats.limits = limits->first;
            const std::vector<double> passing = passing_values(line, c, order);
            double within = moving_range_sigma(passing);
            if (!members.empty()) {
                // The pooled variance weighs each group's by its n - 1. Variance 4 over 3 values
                // and variance 1 over 5 values give (8 + 4) / 6 = 2, and a within spread of 1.41.
                double squares = 0;
                size_t freedom = 0;
                for (const std::vector<size_t>& modules : members) {
                    const Moments g = moments(passing_values(line, c, modules));
                    // One value has no spread, and with none n - 1 would wrap round to a huge
                    // unsigned number.
                    if (g.n < 2) continue;
                    squares += g.variance * static_cast<double>(g.n - 1);
                    freedom += g.n - 1;
                }
                // 0 when no group has two values, which makes capability_of leave cpk out.
                within = freedom > 0 ? std::sqrt(squares / static_cast<double>(freedom)) : 0;
            }
            stats.capability = capability_of(passing, within, limits->first);
            stats.capability->customer = limits->second;
            observe(line.values[c], limits->first, *stats.capability);
        }
        out.push_back(stats);
    }
    return out;
}

// The modules whose values lie beyond the limit of a column's centre (against its median and
// robust sd, or the reference limits'), and each module's flag.
Outliers find_outliers(const Line& line, const SummaryOptions& options,
                       const std::vector<ColumnStats>& stats, std::vector<bool>& outlying) {
    Outliers out;
    out.z = options.outlier_z;
    out.against_reference = options.reference.has_value();
    // The chance of a normal value lying beyond the limit on either side, about 0.0027 for a limit
    // of 3.
    const double tail = 2 * normal_upper_tail(options.outlier_z);
    std::vector<uint32_t> tested_values(line.modules.size(), 0);
    // Ordered by module, so the outlying modules are listed in the order of the line's files, each
    // with all its values.
    std::map<size_t, std::vector<OutlyingValue>> found;
    for (const ColumnStats& column_stats : stats) {
        const Column& column = *find_column(column_stats.column);
        // Booleans have no spread to measure a distance by.
        if (!column.outlier_tested || column.type == ColumnType::boolean) continue;
        const std::deque<float>& values = line.values[column.number];
        double centre = 0;
        double scale = 0;
        // A reference replaces the line's own centre and scale column by column. A column that it
        // does not hold is still judged by the line itself.
        const ColumnReference* reference =
                options.reference ? options.reference->column(column.name) : nullptr;
        if (reference != nullptr) {
            centre = reference->median;
            scale = reference->robust_sd;
        } else {
            centre = column_stats.robust_centre;
            scale = column_stats.robust_sd;
        }
        // Written so that a NaN scale is skipped as well as 0, since z divides by it. Such a
        // column does not count as tested.
        if (!(scale > 0)) continue;
        out.columns.push_back(column.name);
        out.values_tested += column_stats.n;
        out.expected_by_chance += static_cast<double>(column_stats.n) * tail;
        for (size_t module = 0; module < values.size(); ++module) {
            if (std::isnan(values[module])) continue;
            ++tested_values[module];
            const double z = (values[module] - centre) / scale;
            // A value exactly at the limit is not outlying.
            if (std::fabs(z) <= options.outlier_z) continue;
            found[module].push_back({column.name, values[module], z});
        }
    }
    for (const uint32_t values : tested_values) {
        // The chance that a module has at least one value beyond the limit, summed over the
        // modules, with the values taken as independent. A tail of 0.0027 and 20 values give 1 -
        // 0.9973^20, about 0.053. A module without tested values adds 0.
        out.modules_by_chance += 1 - std::pow(1 - tail, static_cast<double>(values));
    }
    // Sized for the whole line even when nothing is outlying, since the later tests index it by
    // module.
    outlying.assign(line.modules.size(), false);
    for (auto& [module, values] : found) {
        outlying[module] = true;
        out.modules.push_back({module, line.modules[module].file, std::move(values)});
    }
    return out;
}

// One effect seen through copies (the same effect size to three digits, in one group) is
// flagged once, in the first column, naming the others.
void merge_copies(Groups& groups) {
    for (Group& group : groups.groups) {
        std::map<std::string, GroupColumn*> first;
        for (GroupColumn& column : group.columns) {
            // Needs the flags that compare_groups sets, so it has to run after it. Columns whose
            // mean did not move are never merged.
            if (!column.effect || !(column.mean_flagged || column.mean_significant)) continue;
            // The flags are part of the key, so a column with a flagged spread is not hidden
            // behind one without. Effects of 1.234 and 1.231 both print as 1.23 and merge; 1.23
            // and -1.23 do not.
            const std::string key =
                    strprintf("%.3g %d %d", *column.effect, column.mean_flagged ? 1 : 0,
                              column.spread_flagged ? 1 : 0);
            const auto [it, fresh] = first.emplace(key, &column);
            if (fresh) continue;
            // The pointer stays valid because no column is added in this loop. The first column
            // lists its copies and each copy names the first, which lets verdict_of skip the
            // copies.
            it->second->copies.push_back(column.column);
            column.copy_of = it->second->column;
        }
    }
}

std::vector<ControlChart> control_charts(const Line& line, const SummaryOptions& options,
                                         const std::vector<size_t>& order) {
    std::vector<ControlChart> out;
    for (const std::string& name : charted_columns(options)) {
        // The pointer needs no check: charted_columns has thrown already for a name that is not in
        // the table.
        const Column& column = *find_column(name);
        std::optional<ChartBasis> basis;
        const ColumnReference* reference =
                options.reference ? options.reference->column(name) : nullptr;
        // A reference sigma of 0 would leave no width between the control limits, so the chart
        // then gets no basis from the reference.
        if (reference != nullptr && reference->sigma > 0) {
            basis = ChartBasis{reference->centre, reference->sigma};
        }
        const auto limits = limits_of(column, options);
        out.push_back(control_chart(name, order, line.values[column.number],
                                    limits ? std::optional(limits->first) : std::nullopt, basis));
    }
    return out;
}

// P(X >= k) of a Poisson count of mean mu, by its terms from k on.
double poisson_at_least(size_t k, double mu) {
    // Zero or more is certain, whatever the mean is.
    if (k == 0) return 1;
    // The first term, e^-mu * mu^k / k!, goes through logarithms because mu^k and k! overflow a
    // double for large k. With mu 0 the logarithm is minus infinity and the term 0, so a count
    // where none is expected gets p 0.
    double term = std::exp(-mu + static_cast<double>(k) * std::log(mu) -
                           std::lgamma(static_cast<double>(k) + 1));
    double total = 0;
    // Each term is the one before times mu / (i + 1), until a term is too small to change the sum;
    // the second condition bounds the loop. For k 2 and mu 1 it adds 0.184 + 0.061 + 0.015 + ...,
    // about 0.264.
    for (size_t i = k; term > total * 1e-17 && i < k + 100000; ++i) {
        total += term;
        term *= mu / static_cast<double>(i + 1);
    }
    // Rounding can carry the sum slightly past 1.
    return std::min(1.0, total);
}

// The p below which a count beyond chance raises the verdict: one in ten thousand lines.
constexpr double alarm_p = 1e-4;

std::vector<ChartAlarm> chart_alarms(const std::vector<ControlChart>& charts) {
    std::vector<ChartAlarm> out;
    // About 0.0027, the share of a normal curve beyond 3 sigma on both sides.
    const double tail = 2 * normal_upper_tail(3);
    for (const ControlChart& chart : charts) {
        const size_t beyond = chart.rule_counts[0];
        const double expected = static_cast<double>(chart.n) * tail;
        const double p = poisson_at_least(beyond, expected);
        // alarm_p is shared out over the charts, so charting more columns does not bring more
        // false alarms: with 10 charts each needs p below 1e-5. A chart without spread raises
        // none.
        if (chart.sigma > 0 && p < alarm_p / static_cast<double>(charts.size())) {
            out.push_back({chart.column, beyond, expected, p});
        }
    }
    return out;
}

std::vector<HourYield> yield_by_hour(const Line& line) {
    std::map<int64_t, HourYield> hours;
    for (const LineModule& module : line.modules) {
        if (!module.mtime) continue;
        // Rounds down to the full hour for times before 1970 too, where % gives a negative
        // remainder. For -10 it is -10 + 3600 = 3590, and the hour is -3600.
        const int64_t hour = *module.mtime - (*module.mtime % 3600 + 3600) % 3600;
        // emplace returns the entry already there when the hour is known, so both cases count into
        // the same one. An hour without files gets no entry.
        HourYield& yield = hours.emplace(hour, HourYield{hour, 0, 0}).first->second;
        ++yield.files;
        yield.ok += module.status == ModuleStatus::ok ? 1 : 0;
    }
    std::vector<HourYield> out;
    out.reserve(hours.size());
    for (const auto& [hour, yield] : hours) out.push_back(yield);
    return out;
}

std::vector<MeshSummary> mesh_summaries(const Line& line) {
    std::vector<MeshSummary> out;
    for (const MeshAccumulator& mesh : line.meshes) {
        MeshSummary summary;
        summary.field = mesh.field;
        summary.n = mesh.n;
        summary.mean = mesh.mean;
        for (size_t cell = 0; cell < mesh_cells; ++cell) {
            // Completes the running sums of add_module: m2 over n - 1 is the sample variance. One
            // module alone has no spread and gets 0.
            summary.sd[cell] =
                    mesh.n > 1 ? std::sqrt(mesh.m2[cell] / static_cast<double>(mesh.n - 1)) : 0;
        }
        out.push_back(summary);
    }
    return out;
}

std::vector<AfPoint> af_points(const Line& line) {
    std::vector<AfPoint> out;
    const size_t macro = field_column(OTP_FIELD_AF_MACRO).number;
    const size_t infinity = field_column(OTP_FIELD_AF_INFINITY).number;
    const size_t in_range = column(ColumnId::af_in_range).number;
    for (size_t module = 0; module < line.modules.size(); ++module) {
        // A module without a macro value gives no point, so each point carries its module's index
        // and its position says nothing.
        if (std::isnan(line.values[macro][module])) continue;
        out.push_back({module, static_cast<int32_t>(line.values[macro][module]),
                       static_cast<int32_t>(line.values[infinity][module]),
                       line.values[in_range][module] != 0});
    }
    return out;
}

// The scopes the constant test looks over: the line, each date of manufacture, each group.
struct Scope {
    std::string name;
    std::vector<size_t> modules;
    bool group = false;  // a group of --group-by, whose own key columns are one value by design
};

std::vector<Scope> constant_scopes(const Line& line, const std::vector<size_t>& order,
                                   const std::optional<Groups>& groups,
                                   const std::vector<std::vector<size_t>>& members) {
    std::vector<Scope> out = {{"the line", order}};
    std::map<std::string, std::vector<size_t>> dates;
    for (const size_t module : order) {
        const std::string& date = line.modules[module].manufactured;
        if (!date.empty()) dates[date].push_back(module);
    }
    // One date is the line itself.
    if (dates.size() > 1) {
        for (auto& [date, modules] : dates) out.push_back({"date " + date, std::move(modules)});
    }
    // Grouping by the date alone would repeat the date scopes just added.
    if (groups && groups->keys != std::vector<std::string>{"date"}) {
        for (size_t g = 0; g < groups->groups.size(); ++g) {
            out.push_back({"group " + groups->groups[g].group, members[g], true});
        }
    }
    return out;
}

// The most common value of a column over modules, its count and the count with a value.
struct Mode {
    double value = 0;
    // n counts the modules with a value and count those at the most common one. Only mode_of fills
    // distinct; from majority_of it stays 0.
    size_t count = 0, n = 0, distinct = 0;
};
// The most common value when it holds more than half the modules (Boyer and Moore's majority
// vote, two passes without a map); nullopt otherwise.
std::optional<Mode> majority_of(const std::deque<float>& values,
                                const std::vector<size_t>& modules) {
    float candidate = 0;
    size_t votes = 0;
    for (const size_t module : modules) {
        const float value = values[module];
        if (std::isnan(value)) continue;
        // With no votes left, the next value becomes the candidate. 5 7 5 5 runs through votes of
        // 1, 0, 1 and 2 and ends on 5. A value held by more than half cannot be voted out for
        // good.
        if (votes == 0) candidate = value;
        votes += value == candidate ? 1 : size_t{0};
        // votes cannot go below 0: at 0 the value has just become the candidate, so it is equal
        // and this line does not apply.
        if (value != candidate) --votes;
    }
    Mode out;
    out.value = candidate;
    // The vote only names a candidate. 5 7 9 ends on 9 without a majority, so the second pass has
    // to count it.
    for (const size_t module : modules) {
        const float value = values[module];
        if (std::isnan(value)) continue;
        ++out.n;
        out.count += value == candidate ? 1 : 0;
    }
    // Exactly half is no majority, and 0 of 0 ends here too, so a column without values gives
    // nullopt.
    if (2 * out.count <= out.n) return std::nullopt;
    return out;
}

Mode mode_of(const std::deque<float>& values, const std::vector<size_t>& modules) {
    std::unordered_map<float, size_t> counts;
    Mode out;
    for (const size_t module : modules) {
        const float value = values[module];
        if (std::isnan(value)) continue;
        ++out.n;
        const size_t count = ++counts[value];
        // On equal counts the smaller value wins, which makes the result independent of the order
        // of the modules.
        if (count > out.count || (count == out.count && value < out.value)) {
            out.count = count;
            out.value = value;
        }
    }
    out.distinct = counts.size();
    return out;
}

std::vector<std::string> first_files(const Line& line, const std::vector<size_t>& modules) {
    std::vector<std::string> out;
    // Ten names at most; the finding's module count still covers all of them.
    for (size_t i = 0; i < modules.size() && i < 10; ++i)
        out.push_back(line.modules[modules[i]].file);
    return out;
}

// The fewest modules a scope needs for one value to say more than chance.
constexpr size_t constant_min_modules = 10;
// A fixed column's usual value holds this share of the modules at least, among few values.
constexpr double usual_share = 0.95;
// With more distinct values than this, a fixed column is taken to have no usual value that others
// depart from.
constexpr size_t few_values = 8;
// A date further than this from the line's other dates is an old (or future) part.
constexpr int64_t date_gap_days = 14;

std::vector<Finding> silent_findings(const Line& line, const SummaryOptions& options,
                                     const std::vector<size_t>& order,
                                     const std::optional<Groups>& groups,
                                     const std::vector<std::vector<size_t>>& members) {
    std::vector<Finding> out;
    const std::vector<const Column*>& columns = numeric_columns();
    const std::vector<Scope> scopes = constant_scopes(line, order, groups, members);
    for (const Scope& scope : scopes) {
        for (const Column* column : columns) {
            // Only a measured column is expected to vary from module to module, so one shared
            // value says something only there.
            if (column->variation != LineVariation::measured) continue;
            if (scope.group && std::find(options.group_by.begin(), options.group_by.end(),
                                         column->name) != options.group_by.end()) {
                continue;
            }
            // Above one half, only the majority can pass: found without a map.
            const std::optional<Mode> majority =
                    options.constant_share >= 0.5
                            ? majority_of(line.values[column->number], scope.modules)
                            : std::optional(mode_of(line.values[column->number], scope.modules));
            if (!majority) continue;
            const Mode& mode = *majority;
            // The share has to be exceeded, not just met: with constant_share 0.9 and 50 modules,
            // 45 at one value are not enough and 46 are.
            if (mode.n < constant_min_modules ||
                static_cast<double>(mode.count) <=
                        options.constant_share * static_cast<double>(mode.n)) {
                continue;
            }
            std::vector<size_t> modules;
            for (const size_t module : scope.modules) {
                // NaN equals nothing, so modules without a value are left out here by themselves.
                if (line.values[column->number][module] == static_cast<float>(mode.value)) {
                    modules.push_back(module);
                }
            }
            out.push_back({FindingKind::constant,
                           column->name,
                           {},
                           scope.name,
                           mode.count,
                           mode.n,
                           mode.count == mode.n
                                   ? "every module at " + float_text(static_cast<float>(mode.value))
                                   : share_of(mode.count, mode.n) + " at " +
                                             float_text(static_cast<float>(mode.value)),
                           first_files(line, modules)});
        }
    }
    for (const Column* column : columns) {
        if (column->variation != LineVariation::fixed) continue;
        const Mode mode = mode_of(line.values[column->number], order);
        // Nothing is reported when all modules agree, or when no module has a value (0 == 0). With
        // 97 of 100 at the usual value the other 3 are reported; with 90 of 100 no value counts as
        // usual.
        if (mode.n == mode.count || mode.distinct > few_values ||
            static_cast<double>(mode.count) < usual_share * static_cast<double>(mode.n)) {
            continue;
        }
        // Each odd value becomes one finding, in ascending order. NaN has to be kept out, as it
        // would break the map's ordering.
        std::map<float, std::vector<size_t>> others;
        for (const size_t module : order) {
            const float value = line.values[column->number][module];
            if (!std::isnan(value) && value != static_cast<float>(mode.value)) {
                others[value].push_back(module);
            }
        }
        for (const auto& [value, modules] : others) {
            out.push_back({FindingKind::unusual_value,
                           column->name,
                           {},
                           "the line",
                           modules.size(),
                           mode.n,
                           float_text(value) + " (usual " +
                                   float_text(static_cast<float>(mode.value)) + ")",
                           first_files(line, modules)});
        }
    }
    // Dates: the largest run of dates with no gap over date_gap_days is the line's; the others
    // are far from it.
    std::map<int64_t, std::vector<size_t>> days;
    for (const size_t module : order) {
        const std::optional<int64_t> day = iso_day_number(line.modules[module].manufactured);
        // Modules without a readable date are in neither the runs nor the total of dated modules.
        if (day) days[*day].push_back(module);
    }
    std::vector<std::pair<int64_t, int64_t>> runs;  // first and last day
    std::vector<size_t> run_modules;
    for (const auto& [day, modules] : days) {
        // The days ascend, so only the last run's end needs comparing. Days 100, 110 and 130 give
        // two runs, as 130 is 20 days after 110. A gap of exactly 14 still joins.
        if (runs.empty() || day - runs.back().second > date_gap_days) {
            runs.emplace_back(day, day);
            run_modules.push_back(0);
        }
        runs.back().second = day;
        run_modules.back() += modules.size();
    }
    if (runs.size() > 1) {
        // The main run is the one with the most modules, not the most days. max_element returns
        // the first of equals, so the earlier run wins a tie.
        const size_t main = static_cast<size_t>(
                std::max_element(run_modules.begin(), run_modules.end()) - run_modules.begin());
        size_t dated = 0;
        for (const size_t n : run_modules) dated += n;
        for (const auto& [day, modules] : days) {
            if (day >= runs[main].first && day <= runs[main].second) continue;
            // Counted from the nearer end of the main run, so it is the true gap to the line's
            // closest date.
            const int64_t gap =
                    day < runs[main].first ? runs[main].first - day : day - runs[main].second;
            out.push_back({FindingKind::far_date,
                           "manufactured",
                           {},
                           "the line",
                           modules.size(),
                           dated,
                           line.modules[modules.front()].manufactured + ", " + std::to_string(gap) +
                                   (gap == 1 ? " day " : " days ") +
                                   (day < runs[main].first ? "before" : "after") +
                                   " the line's other dates",
                           first_files(line, modules)});
        }
    }
    // One finding through copies (the same modules in one scope) is named once.
    std::vector<Finding> merged;
    for (Finding& finding : out) {
        // The same modules are recognised by their count and their first file names. The details
        // are not compared, so columns stuck at different values over the same modules still
        // merge.
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const Finding& f) {
            return f.kind == finding.kind && f.scope == finding.scope &&
                   f.modules == finding.modules && f.files == finding.files;
        });
        if (same != merged.end() && finding.kind != FindingKind::far_date) {
            same->copies.push_back(finding.column);
        } else {
            merged.push_back(std::move(finding));
        }
    }
    return merged;
}

// Against the reference limits: each column's mean and spread, by Welch's and the F-test, flagged
// as the groups are (below --alpha after Bonferroni over the columns, and the thresholds).
std::vector<Finding> reference_findings(const Line& line, const SummaryOptions& options,
                                        const std::vector<size_t>& order,
                                        const std::vector<bool>& outlying) {
    std::vector<Finding> out;
    if (!options.reference) return out;
    const std::vector<const Column*>& columns = numeric_columns();
    struct Test {
        const Column* column;
        Moments reference, line;
    };
    std::vector<Test> tests;
    for (const Column* column : columns) {
        const ColumnReference* reference = options.reference->column(column->name);
        // The spread has to be above 0 because the shift and the ratio below divide by it; the
        // negated test catches NaN too.
        if (reference == nullptr || column->type == ColumnType::boolean ||
            !column->outlier_tested || !(reference->sd > 0)) {
            continue;
        }
        std::vector<double> values;
        for (const size_t module : order) {
            const float value = line.values[column->number][module];
            if (!std::isnan(value) && !outlying[module] &&
                line.modules[module].status == ModuleStatus::ok) {
                values.push_back(value);
            }
        }
        // One value has no spread to test.
        if (values.size() < 2) continue;
        // Moments holds a variance, so the reference's sd is squared here.
        tests.push_back({column,
                         {reference->n, reference->centre, reference->sd * reference->sd},
                         moments(values)});
    }
    // Two tests per column, so alpha is divided by twice the number of columns: 0.05 over 10
    // columns leaves 0.0025. This needs the full list of tests, and max keeps the divisor above 0
    // when the list is empty.
    const double alpha = options.alpha / static_cast<double>(std::max<size_t>(1, 2 * tests.size()));
    for (const Test& test : tests) {
        const double sd = std::sqrt(test.line.variance);
        // Measured in the reference's sd, not a pooled one: a mean of 12 against 10 with sd 4 is a
        // shift of 0.5.
        const double shift =
                (test.line.mean - test.reference.mean) / std::sqrt(test.reference.variance);
        const std::optional<double> p_mean = welch_p(test.reference, test.line);
        const std::optional<double> p_sd = f_test_p(test.reference, test.line);
        const double ratio = sd / std::sqrt(test.reference.variance);
        std::vector<std::string> moved;
        // Both a small p and a large enough shift are needed; on a long line a tiny shift is
        // significant as well.
        if (p_mean && *p_mean < alpha && std::fabs(shift) >= options.min_effect) {
            // The bracket in this format and in the next one is what the merge below searches for,
            // so both have to keep it.
            moved.push_back(strprintf("mean %.5g against %.5g (%+.2f reference sd, %s)",
                                      test.line.mean, test.reference.mean, shift,
                                      p_value_text(*p_mean).c_str()));
        }
        if (p_sd && *p_sd < alpha &&
            (ratio >= options.min_sd_ratio || ratio <= 1 / options.min_sd_ratio)) {
            moved.push_back(strprintf("sd %.4g against %.4g (ratio %.2f, %s)", sd,
                                      std::sqrt(test.reference.variance), ratio,
                                      p_value_text(*p_sd).c_str()));
        }
        if (moved.empty()) continue;
        out.push_back({FindingKind::reference_shift,
                       test.column->name,
                       {},
                       "the line",
                       test.line.n,
                       test.line.n,
                       join(moved, "; "),
                       {}});
    }
    // Copies: the same shift to three digits.
    std::vector<Finding> merged;
    for (Finding& finding : out) {
        // Compares from the first bracket on, leaving out the first pair of figures, which differs
        // between columns of different scale. Each detail holds a bracket from the formats above;
        // without one, substr would throw.
        const std::string shift = finding.detail.substr(finding.detail.find('('));
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const Finding& f) {
            return f.detail.substr(f.detail.find('(')) == shift;
        });
        if (same != merged.end()) {
            same->copies.push_back(finding.column);
        } else {
            merged.push_back(std::move(finding));
        }
    }
    return merged;
}

std::string finding_text(const Finding& finding) {
    // The copies follow the column's name in brackets. A reference shift gets no module count, as
    // it speaks of a mean or a spread and not of certain modules.
    const std::string copies =
            finding.copies.empty() ? "" : " (and " + join(finding.copies, ", ") + ")";
    return strprintf("%s%s, %s: %s", finding.column.c_str(), copies.c_str(), finding.scope.c_str(),
                     finding.detail.c_str()) +
           (finding.kind == FindingKind::reference_shift
                    ? ""
                    : " (" + count_text(finding.modules, "module") + ")");
}

// Each thing to look at adds one action, and the line needs a look when there is any. It reads the
// rest of the summary, so that has to be complete first.
Verdict verdict_of(const LineSummary& summary) {
    Verdict out;
    const Counts& counts = summary.counts;
    auto& actions = out.actions;
    if (counts.bad_input > 0) {
        actions.push_back(count_text(counts.bad_input, "file") +
                          " of bad input: not an OTP image (see the failure reasons)");
    }
    // Indexed by the value of FindingKind, so the texts have to stay in the order of the enum.
    const char* meaning[] = {
            "one value where modules vary: a station that wrote one module's values",
            "a module unlike the line's usual value: a mixed-in part",
            "a date far from the line's: an old part", "moved against the reference limits"};
    // The kinds are the outer loop, so the actions come out by kind, whatever order the findings
    // are in.
    for (const FindingKind kind : {FindingKind::constant, FindingKind::unusual_value,
                                   FindingKind::far_date, FindingKind::reference_shift}) {
        for (const Finding& finding : summary.findings) {
            if (finding.kind != kind) continue;
            actions.push_back(std::string(finding_kind_name(kind)) + ": " + finding_text(finding) +
                              " — " + meaning[static_cast<size_t>(kind)]);
        }
    }
    if (counts.fail > 0) {
        std::vector<std::string> reasons;
        for (size_t i = 0; i < summary.pareto.size() && i < 3; ++i) {
            // Bad inputs have had their own action above. The entry still takes one of the three
            // places looked at.
            if (summary.pareto[i].reason == "bad input") continue;
            reasons.push_back(summary.pareto[i].reason + " " +
                              std::to_string(summary.pareto[i].count));
        }
        actions.push_back(count_text(counts.fail, "failing module") + " (" +
                          share_text(counts.fail, counts.files) + "): " + join(reasons, ", "));
    }
    const Outliers& outliers = summary.outliers;
    // Outlying modules are expected on a long line, so their number has to be beyond chance: 3
    // against an expected 1 has p 0.08 and passes, 10 against 1 has about 1e-7 and is reported.
    // With none the probability is 1.
    if (poisson_at_least(outliers.modules.size(), outliers.modules_by_chance) < alarm_p) {
        std::vector<std::string> columns;
        for (const OutlyingModule& module : outliers.modules) {
            for (const OutlyingValue& value : module.values) {
                if (std::find(columns.begin(), columns.end(), value.column) == columns.end()) {
                    columns.push_back(value.column);
                }
            }
        }
        if (columns.size() > 4) {
            columns.resize(4);
            columns.emplace_back("...");
        }
        actions.push_back(strprintf("%s against %.2g by chance, in %s",
                                    count_text(outliers.modules.size(), "outlying module").c_str(),
                                    outliers.modules_by_chance, join(columns, ", ").c_str()));
    }
    if (summary.groups) {
        for (const Group& group : summary.groups->groups) {
            std::vector<std::string> flagged;
            for (const GroupColumn& column : group.columns) {
                // A copy is named together with its first column, so it gets no mention of its
                // own.
                if (column.copy_of.empty() && (column.mean_flagged || column.spread_flagged)) {
                    flagged.push_back(column.column +
                                      (column.copies.empty()
                                               ? ""
                                               : " (and " + join(column.copies, ", ") + ")"));
                }
            }
            if (!flagged.empty()) {
                actions.push_back("group " + group.group + " differs from \"" +
                                  summary.groups->baseline + "\" in " + join(flagged, ", "));
            }
        }
    }
    for (const ChartAlarm& alarm : summary.chart_alarms) {
        actions.push_back(strprintf(
                "control chart of %s: %zu points beyond 3 sigma against %.3g "
                "by chance (%s)",
                alarm.column.c_str(), alarm.beyond, alarm.expected, p_value_text(alarm.p).c_str()));
    }
    // left_out counts all such files while left_out_files can hold fewer of them, in which case
    // the dots are added.
    if (summary.left_out > 0) {
        actions.push_back(count_text(summary.left_out, "other file") +
                          " in the folders not read, no name of --name: " +
                          join(summary.left_out_files, ", ") +
                          (summary.left_out > summary.left_out_files.size() ? ", ..." : ""));
    }
    out.needs_look = !actions.empty();
    return out;
}

}  // namespace

const char* finding_kind_name(FindingKind kind) {
    switch (kind) {
        case FindingKind::constant:
            return "constant";
        case FindingKind::unusual_value:
            return "unusual value";
        case FindingKind::far_date:
            return "far date";
        case FindingKind::reference_shift:
            // Leaves the switch for the return below, so the function returns a name on every path
            // without a default case.
            break;
    }
    return "reference shift";
}

// Checks the options and resolves them into the fields that summarise_line reads, throwing an
// IoError at the first wrong one. The resolved fields are cleared first, so a second call starts
// afresh.
void prepare_summary_options(SummaryOptions& options) {
    // The returned function is dropped; the call is made for the error it throws on an unknown
    // key.
    for (const std::string& key : options.group_by) key_part(key, options.station_level);
    if (!options.baseline.empty() && options.group_by.empty()) {
        throw IoError("--baseline names a group: give --group-by too");
    }
    charted_columns(options);
    options.customer_limits_by_column.clear();
    for (const std::string& option : options.customer_limits) {
        const size_t equals = option.find('=');
        // The colon is searched for after the "=", so one in the text before it is not taken for
        // the separator.
        const size_t colon = option.find(':', equals == std::string::npos ? 0 : equals);
        const auto bad = [&option](const std::string& why) {
            std::string message = "--customer-limits \"";
            message += option;
            message += "\": ";
            message += why;
            return IoError(message);
        };
        if (equals == std::string::npos || colon == std::string::npos) {
            throw bad("give COLUMN=LO:HI");
        }
        const std::string name = option.substr(0, equals);
        const Column* column = find_column(name);
        if (column == nullptr || column->type == ColumnType::text ||
            column->type == ColumnType::boolean) {
            throw bad("\"" + name + "\" is not a numeric column of the table");
        }
        std::array<double, 2> limits{};
        // "gain=1:2.5" has its "=" at 4 and its colon at 6, which gives the parts "1" and "2.5".
        const std::string parts[2] = {option.substr(equals + 1, colon - equals - 1),
                                      option.substr(colon + 1)};
        for (size_t i = 0; i < 2; ++i) {
            char* end = nullptr;
            limits[i] = std::strtod(parts[i].c_str(), &end);
            // strtod stops at the first character it cannot read, so "1.5x" leaves end before the
            // string's end. An empty part would pass that test and needs its own, and isfinite
            // rejects the "inf" and "nan" that strtod accepts.
            if (parts[i].empty() || *end != '\0' || !std::isfinite(limits[i])) {
                throw bad("\"" + parts[i] + "\" is not a number");
            }
        }
        if (!(limits[0] < limits[1])) throw bad("LO must be below HI");
        // limits_of takes the first match, so a second pair for one column would be ignored
        // without a word; it is refused instead.
        for (const auto& [given, _] : options.customer_limits_by_column) {
            if (given == column) throw bad("\"" + name + "\" is given twice");
        }
        options.customer_limits_by_column.emplace_back(column, limits);
    }
    // Without limits_from no reference is left over from an earlier call.
    options.reference.reset();
    if (!options.limits_from.empty()) {
        options.reference = load_reference_limits(options.limits_from);
    }
}

LineSummary summarise_line(const Line& line, const SummaryOptions& options) {
    LineSummary summary;
    summary.counts = count_modules(line);
    summary.left_out = line.left_out;
    summary.left_out_files = line.left_out_files;
    summary.pareto = pareto(line, options);
    summary.duplicates = duplicates(line);
    summary.order = options.order;
    summary.against_reference = options.reference.has_value();
    // One order is shared by the groups, the within spread, the charts and the findings, so that
    // they agree on which modules are neighbours.
    const std::vector<size_t> order = line_order(line, options.order);

    // Stays empty without --group-by, and that is how distributions chooses the moving range over
    // the pooled spread.
    std::vector<std::vector<size_t>> members;
    if (!options.group_by.empty()) summary.groups = make_groups(line, options, order, members);
    summary.columns = distributions(line, options, order, members);
    std::vector<bool> outlying;
    // Needs the robust centres of summary.columns, and fills outlying, which compare_groups and
    // reference_findings index by module.
    summary.outliers = find_outliers(line, options, summary.columns, outlying);
    if (summary.groups) {
        compare_groups(line, options, members, outlying, *summary.groups);
        merge_copies(*summary.groups);
    }
    summary.charts = control_charts(line, options, order);
    summary.chart_alarms = chart_alarms(summary.charts);
    // Hours are filled only when the line is ordered by modification time.
    if (options.order == LineOrder::mtime) summary.yield_by_hour = yield_by_hour(line);
    summary.meshes = mesh_summaries(line);
    summary.af_points = af_points(line);
    summary.findings = silent_findings(line, options, order, summary.groups, members);
    const std::vector<Finding> shifts = reference_findings(line, options, order, outlying);
    summary.findings.insert(summary.findings.end(), shifts.begin(), shifts.end());
    summary.verdict = verdict_of(summary);
    return summary;
}

std::string p_value_text(double p) {
    // A p of 0, which poisson_at_least can return, is printed as this bound too and not as an
    // impossible zero.
    return p < 1e-300 ? "p < 1e-300" : strprintf("p %.2g", p);
}

int summary_exit_code(int read_code, const LineSummary& summary) {
    // A failure to read the input outweighs the summary. Any other read code is dropped, and the
    // verdict alone decides.
    if (read_code == exit_input) return exit_input;
    return summary.verdict.needs_look ? exit_findings : exit_ok;
}

ReferenceLimits reference_limits_of(const Line& line, const LineSummary& summary) {
    ReferenceLimits out;
    out.files = summary.counts.files;
    out.modules = summary.counts.ok;
    // The same order as in the summary, since sigma comes from the steps between neighbouring
    // modules.
    const std::vector<size_t> order = line_order(line, summary.order);
    for (const ColumnStats& stats : summary.columns) {
        const Column& column = *find_column(stats.column);
        const std::vector<double> passing = passing_values(line, column.number, order);
        // One value gives neither a spread nor a moving range, so the column gets no reference.
        if (passing.size() < 2) continue;
        // A sorted copy for the quantiles; passing itself has to keep the line's order for
        // moving_range_sigma below.
        std::vector<double> sorted = passing;
        std::sort(sorted.begin(), sorted.end());
        const Moments m = moments(passing);
        // Worked out anew from the passing modules, as stats.step was taken over the failing ones
        // too.
        const double step = code_step(sorted);
        ColumnReference reference;
        reference.column = stats.column;
        reference.n = m.n;
        reference.centre = m.mean;
        reference.sigma = moving_range_sigma(passing);
        // The control limits lie 3 sigma either side of the centre: centre 10 and sigma 0.5 give
        // 8.5 and 11.5.
        reference.lcl = reference.centre - 3 * reference.sigma;
        reference.ucl = reference.centre + 3 * reference.sigma;
        reference.sd = std::sqrt(m.variance);
        reference.median = grouped_quantile(sorted, 0.5, step);
        reference.robust_sd = robust_sd(sorted, step);
        // The limits and indices are carried over from the summary, and a column without limits
        // leaves them unset.
        if (stats.capability) {
            reference.limits = stats.limits;
            reference.ppk = stats.capability->ppk;
            reference.cpk = stats.capability->cpk;
        }
        out.columns.push_back(reference);
    }
    out.meshes = line.cells;
    return out;
}

}  // namespace otptool
