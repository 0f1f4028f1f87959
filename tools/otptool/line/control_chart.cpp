// SPDX-License-Identifier: Apache-2.0
#include "line/control_chart.h"

#include <cmath>

#include "line/statistics.h"

namespace otptool {

namespace {

// The D4 constant of a moving range of two: the upper limit of the range chart over its mean.
constexpr double d4 = 3.267;

// Whether at least `needed` of the `window` points ending at i lie beyond `sigmas` on one side.
bool beyond_on_one_side(const ControlChart& chart, size_t i, size_t window, size_t needed,
                        double sigmas) {
    if (i + 1 < window) return false;
    for (const int side : {1, -1}) {
        size_t count = 0;
        for (size_t j = i + 1 - window; j <= i; ++j) {
            const double z = (chart.values[j] - chart.centre) / chart.sigma;
            if (side * z > sigmas) ++count;
        }
        // The point that completes the pattern is one of them.
        const double last = (chart.values[i] - chart.centre) / chart.sigma;
        if (count >= needed && side * last > sigmas) return true;
    }
    return false;
}

}  // namespace

const char* run_rule_name(size_t index) {
    static const char* const names[run_rule_count] = {"beyond 3 sigma", "9 on one side",
                                                      "6 trending", "2 of 3 beyond 2 sigma",
                                                      "4 of 5 beyond 1 sigma"};
    return names[index];
}

std::vector<std::string> run_rule_names(uint8_t rules) {
    std::vector<std::string> out;
    for (size_t r = 0; r < run_rule_count; ++r) {
        if ((rules & (1U << r)) != 0) out.emplace_back(run_rule_name(r));
    }
    return out;
}

ControlChart control_chart(const std::string& column, const std::vector<size_t>& order,
                           const std::deque<float>& values,
                           std::optional<std::array<double, 2>> rule_limits) {
    ControlChart chart;
    chart.column = column;
    chart.rule_limits = rule_limits;
    for (const size_t module : order) {
        if (std::isnan(values[module])) continue;
        chart.modules.push_back(module);
        chart.values.push_back(values[module]);
    }
    chart.n = chart.values.size();
    if (chart.n == 0) return chart;
    double sum = 0;
    for (const float value : chart.values) sum += value;
    chart.centre = sum / static_cast<double>(chart.n);
    chart.mr_bar = mean_moving_range(chart.values);
    chart.sigma = chart.mr_bar / moving_range_d2;
    chart.lcl = chart.centre - 3 * chart.sigma;
    chart.ucl = chart.centre + 3 * chart.sigma;
    chart.mr_ucl = d4 * chart.mr_bar;
    if (chart.sigma == 0) return chart;

    size_t side_run = 0;  // points in a row on the side of the last one
    int side = 0;
    size_t trend_run = 1;  // points in a row rising or falling the way of the last step
    int trend = 0;
    for (size_t i = 0; i < chart.n; ++i) {
        const double value = chart.values[i];
        uint8_t rules = 0;
        if (value > chart.ucl || value < chart.lcl) rules |= rule_beyond_3_sigma;
        const int here = value > chart.centre ? 1 : value < chart.centre ? -1 : 0;
        side_run = here != 0 && here == side ? side_run + 1 : (here != 0 ? 1 : 0);
        side = here;
        if (side_run >= 9) rules |= rule_9_one_side;
        if (i > 0) {
            const double previous = chart.values[i - 1];
            const int step = value > previous ? 1 : value < previous ? -1 : 0;
            trend_run = step != 0 && step == trend ? trend_run + 1 : (step != 0 ? 2 : 1);
            trend = step;
            if (trend_run >= 6) rules |= rule_6_trending;
        }
        if (beyond_on_one_side(chart, i, 3, 2, 2)) rules |= rule_2_of_3_beyond_2;
        if (beyond_on_one_side(chart, i, 5, 4, 1)) rules |= rule_4_of_5_beyond_1;
        if (rules == 0) continue;
        chart.flagged.push_back({i, chart.modules[i], value, rules});
        for (size_t r = 0; r < run_rule_count; ++r) {
            chart.rule_counts[r] += (rules & (1U << r)) != 0 ? 1 : 0;
        }
    }
    return chart;
}

}  // namespace otptool
