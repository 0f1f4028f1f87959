// SPDX-License-Identifier: Apache-2.0
// The individuals and moving-range (I-MR) chart of a column over the line's order, the run rules
// that mark a point where the process has likely changed, and where along the run the marked
// points lie against what a stable line marks by chance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace otptool {

// The run rules, each marking the point that completes its pattern (Western Electric's and
// Nelson's first, second, third, fifth and sixth tests).
enum RunRule : uint8_t {
    rule_beyond_3_sigma = 1 << 0,   // one point beyond a control limit
    rule_9_one_side = 1 << 1,       // nine points in a row on one side of the centre line
    rule_6_trending = 1 << 2,       // six points in a row steadily rising or falling
    rule_2_of_3_beyond_2 = 1 << 3,  // two of three in a row beyond 2 sigma, on one side
    rule_4_of_5_beyond_1 = 1 << 4,  // four of five in a row beyond 1 sigma, on one side
};
constexpr size_t run_rule_count = 5;
// The rule's name as stats and the report print it, by its bit's position.
const char* run_rule_name(size_t index);
// The names of the rules of a point's bits, in the rules' order.
std::vector<std::string> run_rule_names(uint8_t rules);

struct ChartPoint {
    size_t position = 0;  // in the chart's order
    size_t module = 0;    // index into the line
    double value = 0;
    uint8_t rules = 0;  // RunRule bits
};

// The centre line and the short-term sigma the rules judge points against: the line's own
// (its mean, and its mean moving range / 1.128), or given, such as those of a known-good period.
struct ChartBasis {
    double centre = 0;
    double sigma = 0;
};

// A stretch of the run, in the chart's positions [first, end), and its points breaking a rule.
struct ChartWindow {
    size_t first = 0;
    size_t end = 0;
    size_t flagged = 0;
};
// The run is cut into this many windows of equal length, fewer on a short run, so that each holds
// at least min_window_points points.
constexpr size_t chart_windows = 20;
constexpr size_t min_window_points = 50;

struct ControlChart {
    std::string column;
    size_t n = 0;
    double centre = 0;        // the mean, or the given basis's centre
    double mr_bar = 0;        // the mean moving range of neighbours
    double sigma = 0;         // mr_bar / 1.128, the short-term spread, or the given basis's
    double lcl = 0, ucl = 0;  // centre -+ 3 sigma
    double mr_ucl = 0;        // 3.267 mr_bar
    bool given_basis = false;
    std::optional<std::array<double, 2>> rule_limits;
    std::vector<size_t> modules;      // the points' modules in order
    std::vector<float> values;        // their values, in the same order
    std::vector<ChartPoint> flagged;  // the points breaking a run rule, in order
    std::array<size_t, run_rule_count> rule_counts{};
    std::vector<ChartWindow> windows;  // the run's windows in order; none without points
};

// The chart of values in the order given (one value a module, NaN for none: left out), judged
// against the basis given, or without one against the values' own.
ControlChart control_chart(const std::string& column, const std::vector<size_t>& order,
                           const std::deque<float>& values,
                           std::optional<std::array<double, 2>> rule_limits,
                           std::optional<ChartBasis> basis = std::nullopt);

// The share of points a stable process marks by chance: the rules run over a long fixed-seed
// series of independent normal values, once a process. Each rule's share, and the share of points
// breaking any (fewer than their sum: a point can break several).
struct ChanceShares {
    std::array<double, run_rule_count> rule{};
    double any = 0;
};
const ChanceShares& chance_shares();

// At most `most` of the chart's flagged points (indices into chart.flagged), spread evenly over
// them in the run's order: where the rules fire more often, more are taken, so a sample follows
// the run's changes rather than its start. All of them when there are no more than `most`.
std::vector<size_t> sample_flagged(const ControlChart& chart, size_t most);

}  // namespace otptool
