// SPDX-License-Identifier: Apache-2.0
#include "line/control_chart.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "line/statistics.h"

namespace otptool {

namespace {

// The D4 constant of a moving range of two: the upper limit of the range chart over its mean.
constexpr double d4 = 3.267;

// The stable series the chance shares are measured on: long enough that the rarest rule's share
// (about 0.2 %) is known within a few per cent of itself.
constexpr size_t chance_points = size_t{1} << 20;
constexpr uint64_t chance_seed = 20240229;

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

// Marks the points of the chart's values that break a run rule, against its centre and sigma.
void apply_run_rules(ControlChart& chart) {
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
        chart.flagged.push_back({i, 0, value, rules});
        for (size_t r = 0; r < run_rule_count; ++r) {
            chart.rule_counts[r] += (rules & (1U << r)) != 0 ? 1 : 0;
        }
    }
}

// The chart's centre, sigma and limits: from the basis, or from its own values.
void set_limits(ControlChart& chart, const std::optional<ChartBasis>& basis) {
    double sum = 0;
    for (const float value : chart.values) sum += value;
    chart.mr_bar = mean_moving_range(chart.values);
    chart.mr_ucl = d4 * chart.mr_bar;
    chart.given_basis = basis.has_value();
    chart.centre = basis ? basis->centre : sum / static_cast<double>(chart.n);
    chart.sigma = basis ? basis->sigma : chart.mr_bar / moving_range_d2;
    chart.lcl = chart.centre - 3 * chart.sigma;
    chart.ucl = chart.centre + 3 * chart.sigma;
}

void count_windows(ControlChart& chart) {
    const size_t count = std::clamp<size_t>(chart.n / min_window_points, 1, chart_windows);
    for (size_t w = 0; w < count; ++w) {
        chart.windows.push_back({w * chart.n / count, (w + 1) * chart.n / count, 0});
    }
    size_t w = 0;
    for (const ChartPoint& point : chart.flagged) {
        while (point.position >= chart.windows[w].end) ++w;
        ++chart.windows[w].flagged;
    }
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
                           std::optional<std::array<double, 2>> rule_limits,
                           std::optional<ChartBasis> basis) {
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
    set_limits(chart, basis);
    if (chart.sigma > 0) apply_run_rules(chart);
    for (ChartPoint& point : chart.flagged) point.module = chart.modules[point.position];
    count_windows(chart);
    return chart;
}

const ChanceShares& chance_shares() {
    static const ChanceShares shares = [] {
        ControlChart stable;
        // A fixed seed on purpose: every run measures the same shares.
        std::mt19937_64 engine(chance_seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
        std::normal_distribution<float> noise;
        stable.values.resize(chance_points);
        for (float& value : stable.values) value = noise(engine);
        stable.n = chance_points;
        set_limits(stable, std::nullopt);
        apply_run_rules(stable);
        ChanceShares out;
        const auto n = static_cast<double>(chance_points);
        for (size_t r = 0; r < run_rule_count; ++r) {
            out.rule[r] = static_cast<double>(stable.rule_counts[r]) / n;
        }
        out.any = static_cast<double>(stable.flagged.size()) / n;
        return out;
    }();
    return shares;
}

std::vector<size_t> sample_flagged(const ControlChart& chart, size_t most) {
    const size_t total = chart.flagged.size();
    std::vector<size_t> out(std::min(total, most));
    if (total <= most) {
        std::iota(out.begin(), out.end(), size_t{0});
        return out;
    }
    for (size_t i = 0; i < most; ++i) out[i] = i * total / most;
    return out;
}

}  // namespace otptool
