// SPDX-License-Identifier: Apache-2.0
// The line's statistics as functions: shares that never round to a lie, the spread of integer
// codes, Holm's correction, capability's normal tail, and the control chart's run rules on small
// sequences made to break one rule each, what they mark by chance, and where along a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "line/control_chart.h"
#include "line/line_stats.h"
#include "line/statistics.h"

namespace otptool {
namespace {

TEST(ShareText, NeverAWholeOrNothingThatIsNot) {
    const struct {
        size_t count, total;
        const char* text;
    } cases[] = {
            {0, 100003, "0 %"},
            {100003, 100003, "100 %"},
            {16, 100003, "0.016 %"},
            {1, 100003, "0.0010 %"},
            {1, 1003, "0.10 %"},
            {99987, 100003, "99.98 %"},
            {99999, 100000, "99.999 %"},
            {1, 3, "33.3 %"},
            {2, 3, "66.7 %"},
            {1, 100, "1.0 %"},
            {5, 1000, "0.50 %"},
            {1, 10000000, "0.000010 %"},
            {0, 0, "0 %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(share_text(c.count, c.total), c.text) << c.count << " of " << c.total;
    }
}

// Normal values rounded to integer codes, as a line's raw fields are.
std::vector<double> integer_normal(double sd, size_t n, uint32_t seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(500, sd);
    std::vector<double> out;
    for (size_t i = 0; i < n; ++i) out.push_back(std::round(normal(engine)));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(RobustSd, HonestOnIntegerCodesWhereTheMadRounds) {
    // Within 2 % from an sd of two codes on; at one code, where a code's share is far from even
    // across its step, within 6 %.
    const struct {
        double sd, tolerance;
    } cases[] = {{1, 0.06}, {2, 0.02}, {3, 0.02}, {5, 0.02}, {8, 0.02}, {20, 0.02}};
    for (const auto& c : cases) {
        const std::vector<double> values = integer_normal(c.sd, 100000, 7);
        const double step = code_step(values);
        EXPECT_EQ(step, 1.0);
        // The rounding adds 1/12 to the variance.
        const double expected = std::sqrt(c.sd * c.sd + 1.0 / 12);
        EXPECT_NEAR(robust_sd(values, step) / expected, 1, c.tolerance) << "sd " << c.sd;
    }
    // The MAD of the same values rounds to a whole code: sd 3 reads as 2 / 0.6745 = 2.97 or
    // 3 / 0.6745 = 4.45, never within 2 % on both sides of the codes.
    const std::vector<double> values = integer_normal(2.5, 100000, 7);
    std::vector<double> deviations;
    for (const double v : values) deviations.push_back(std::fabs(v - quantile(values, 0.5)));
    std::sort(deviations.begin(), deviations.end());
    const double mad_sd = quantile(deviations, 0.5) / 0.6745;
    EXPECT_GT(std::fabs(mad_sd / std::sqrt(2.5 * 2.5 + 1.0 / 12) - 1), 0.1);
    EXPECT_NEAR(robust_sd(values, 1) / std::sqrt(2.5 * 2.5 + 1.0 / 12), 1, 0.02);
}

TEST(GroupedQuantile, SpreadsACodeOverItsStep) {
    // Four values: 1, 2, 2, 3. The median falls in the middle of code 2's run: 2.
    const std::vector<double> values = {1, 2, 2, 3};
    EXPECT_DOUBLE_EQ(grouped_quantile(values, 0.5, 1), 2);
    // A quarter in: the end of code 1's step, 1.5.
    EXPECT_DOUBLE_EQ(grouped_quantile(values, 0.25, 1), 1.5);
    EXPECT_DOUBLE_EQ(grouped_quantile(values, 0.5, 0), quantile(values, 0.5));
    EXPECT_EQ(code_step({4, 4, 4}), 0);
    EXPECT_DOUBLE_EQ(code_step({0.5, 1.5, 1.75, 3}), 0.25);
}

TEST(Holm, StepsDownAndStaysMonotone) {
    // R: p.adjust(c(0.01, 0.04, 0.03, 0.005), "holm") = 0.03 0.06 0.06 0.02
    const std::vector<double> adjusted = holm_adjusted({0.01, 0.04, 0.03, 0.005});
    const std::vector<double> expected = {0.03, 0.06, 0.06, 0.02};
    ASSERT_EQ(adjusted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(adjusted[i], expected[i], 1e-12);
    EXPECT_EQ(holm_adjusted({0.6, 0.9}), (std::vector<double>{1.0, 1.0}));
    EXPECT_TRUE(holm_adjusted({}).empty());
}

TEST(NormalTail, FarOutInTheTail) {
    EXPECT_NEAR(normal_upper_tail(0), 0.5, 1e-15);
    EXPECT_NEAR(normal_upper_tail(3) / 1.3498980316301e-3, 1, 1e-9);
    // Where 1 - cdf would be 0 in doubles.
    EXPECT_NEAR(normal_upper_tail(9) / 1.1285884059538e-19, 1, 1e-9);
}

TEST(EffectSize, CohensDOverThePooledSd) {
    const Moments a = moments(std::vector<double>{1, 2, 3, 4});
    const Moments b = moments(std::vector<double>{3, 4, 5, 6});
    // Both sds are sqrt(5/3); the means differ by 2.
    EXPECT_NEAR(*cohens_d(a, b), 2 / std::sqrt(5.0 / 3), 1e-12);
    EXPECT_FALSE(cohens_d(moments(std::vector<double>{2, 2}), moments(std::vector<double>{2, 2})));
}

// A sequence after a calibrating prefix that alternates +-0.5 around 0: the prefix's moving ranges
// of 1 set the centre near 0 and the sigma near 1 / 1.128, and the case's points follow.
struct RuleCase {
    const char* name;
    std::vector<double> tail;     // the values after the calibrating prefix
    uint8_t rule;                 // the rule the last value must break
    std::vector<size_t> flagged;  // the tail's positions flagged by that rule
};
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

class RunRules : public testing::TestWithParam<RuleCase> {};

TEST_P(RunRules, MarkThePointThatCompletesThePattern) {
    const RuleCase& c = GetParam();
    // The prefix alternates around 0 by small steps, so that its own points break no rule.
    std::vector<double> values;
    for (int i = 0; i < 40; ++i) values.push_back(i % 2 == 0 ? 0.5 : -0.5);
    values.insert(values.end(), c.tail.begin(), c.tail.end());
    std::deque<float> stored(values.begin(), values.end());
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const ControlChart chart = control_chart("x", order, stored, std::nullopt);
    std::vector<size_t> found;
    for (const ChartPoint& point : chart.flagged) {
        if (point.rules & c.rule) found.push_back(point.position - 40);
    }
    EXPECT_EQ(found, c.flagged);
}

// Sigma is about the mean moving range / 1.128, near 1 / 1.128 = 0.89 for the prefix: the tails'
// values are set well inside and outside each band.
const RuleCase rule_cases[] = {
        {"one point beyond 3 sigma", {0.5, 4.0, -0.5}, rule_beyond_3_sigma, {1}},
        {"nine on one side",
         {0.3, 0.4, 0.3, 0.4, 0.3, 0.4, 0.3, 0.4, 0.3, -0.5},
         rule_9_one_side,
         {8}},
        {"eight on one side is not nine",
         {0.3, 0.4, 0.3, 0.4, 0.3, 0.4, 0.3, 0.4, -0.3},
         rule_9_one_side,
         {}},
        {"six rising", {-0.9, -0.6, -0.3, 0.0, 0.3, 0.6, 0.2}, rule_6_trending, {5}},
        {"a tie breaks the trend", {-0.9, -0.6, -0.6, -0.3, 0.0, 0.3, 0.2}, rule_6_trending, {}},
        {"two of three beyond 2 sigma", {2.2, 0.0, 2.2, -0.5}, rule_2_of_3_beyond_2, {2}},
        {"two beyond 2 sigma on either side", {2.2, 0.0, -2.2, 0.5}, rule_2_of_3_beyond_2, {}},
        {"four of five beyond 1 sigma", {1.3, 1.3, 0.0, 1.3, 1.3, -0.5}, rule_4_of_5_beyond_1, {4}},
};
INSTANTIATE_TEST_SUITE_P(Rules, RunRules, testing::ValuesIn(rule_cases));

TEST(ControlChart, LimitsFromTheMeanMovingRange) {
    const std::deque<float> values = {10, 12, 11, 13, 12, std::nanf("")};
    const std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
    const ControlChart chart = control_chart("x", order, values, std::array<double, 2>{0, 20});
    EXPECT_EQ(chart.n, 5u);  // the empty cell left out
    EXPECT_DOUBLE_EQ(chart.centre, 11.6);
    EXPECT_DOUBLE_EQ(chart.mr_bar, 1.5);  // 2, 1, 2, 1
    EXPECT_NEAR(chart.ucl, 11.6 + 3 * 1.5 / 1.128, 1e-12);
    EXPECT_NEAR(chart.lcl, 11.6 - 3 * 1.5 / 1.128, 1e-12);
    EXPECT_NEAR(chart.mr_ucl, 3.267 * 1.5, 1e-12);
    // In the order given, not the values' own.
    const ControlChart reversed = control_chart("x", {4, 3, 2, 1, 0}, values, std::nullopt);
    EXPECT_EQ(reversed.modules, (std::vector<size_t>{4, 3, 2, 1, 0}));
}

// The share of a stable process's points each rule marks, in closed form for independent normal
// values: beyond 3 sigma 2 Q(3); nine on one side 2 / 2^9; six rising or falling 2 / 6!; the last
// beyond 2 sigma with one of the two before it, 2 Q(2) (1 - (1 - Q(2))^2); the last beyond 1 sigma
// with three or four of the four before it.
TEST(ControlChart, ChanceSharesAsTheNormalCurveGivesThem) {
    const auto q = [](double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); };
    const double q1 = q(1);
    const double q2 = q(2);
    const double expected[run_rule_count] = {
            2 * q(3),
            2 / 512.0,
            2 / 720.0,
            2 * q2 * (1 - (1 - q2) * (1 - q2)),
            2 * q1 * (4 * q1 * q1 * q1 * (1 - q1) + q1 * q1 * q1 * q1),
    };
    const ChanceShares& chance = chance_shares();
    double sum = 0;
    double largest = 0;
    for (size_t r = 0; r < run_rule_count; ++r) {
        EXPECT_NEAR(chance.rule[r] / expected[r], 1, 0.06) << run_rule_name(r);
        sum += chance.rule[r];
        largest = std::max(largest, chance.rule[r]);
    }
    // A point breaking two rules counts once: between the largest rule and the sum of them.
    EXPECT_LT(chance.any, sum);
    EXPECT_GT(chance.any, largest);
    EXPECT_NEAR(chance.any, 0.015, 0.002) << "about 1.5 %, as five stable lines flagged";
    EXPECT_EQ(&chance_shares(), &chance) << "measured once";
}

// A line of 100,000 modules whose last 10,000 moved by 1 sd: the windows after the step flag
// many times chance, those before it about chance; a sample of the flagged points lies mostly
// after the step, while a stable line's sample spreads over the whole run.
TEST(ControlChart, WindowsAndTheSamplePointAtTheStep) {
    constexpr size_t n = 100000;
    constexpr size_t step_at = 90000;
    std::mt19937 engine(29);
    std::normal_distribution<float> noise(540, 4);
    for (const bool stepped : {true, false}) {
        SCOPED_TRACE(stepped ? "stepped" : "stable");
        std::deque<float> values;
        for (size_t i = 0; i < n; ++i) {
            values.push_back(std::round(noise(engine) + (stepped && i >= step_at ? 4.0F : 0.0F)));
        }
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t{0});
        const ControlChart chart = control_chart("awb_rg", order, values, std::nullopt);
        ASSERT_EQ(chart.windows.size(), chart_windows);
        size_t total = 0;
        for (const ChartWindow& window : chart.windows) {
            EXPECT_EQ(window.end - window.first, n / chart_windows);
            const double share = static_cast<double>(window.flagged) / (n / chart_windows);
            const bool after = window.first >= step_at;
            if (stepped && after) {
                EXPECT_GT(share, 8 * chance_shares().any) << window.first;
            } else {
                EXPECT_LT(share, 3 * chance_shares().any) << window.first;
            }
            total += window.flagged;
        }
        EXPECT_EQ(total, chart.flagged.size());
        const std::vector<size_t> sample = sample_flagged(chart, 1000);
        ASSERT_EQ(sample.size(), std::min<size_t>(1000, chart.flagged.size()));
        size_t late = 0;
        for (const size_t i : sample) late += chart.flagged[i].position >= step_at ? 1 : 0;
        if (stepped) {
            EXPECT_GT(late, sample.size() / 2) << "mostly after the step";
        } else {
            EXPECT_LT(late, sample.size() / 5) << "a tenth of the run, a tenth of the sample";
            EXPECT_GT(late, sample.size() / 20);
        }
        EXPECT_TRUE(std::is_sorted(sample.begin(), sample.end()));
        EXPECT_LT(chart.flagged[sample.front()].position, n / chart_windows) << "from the start";
    }
}

// A short run: one window a point or so would say nothing; a run of fewer than 50 is one window.
TEST(ControlChart, ShortRunsHaveFewerWindowsAndASmallSampleIsWhole) {
    for (const auto& [points, windows] : std::vector<std::pair<size_t, size_t>>{
                 {1, 1}, {49, 1}, {100, 2}, {999, 19}, {1000, 20}, {5000, 20}}) {
        std::deque<float> values(points);
        for (size_t i = 0; i < points; ++i) values[i] = static_cast<float>(i % 7);
        std::vector<size_t> order(points);
        std::iota(order.begin(), order.end(), size_t{0});
        const ControlChart chart = control_chart("x", order, values, std::nullopt);
        EXPECT_EQ(chart.windows.size(), windows) << points;
        EXPECT_EQ(chart.windows.back().end, points);
        const std::vector<size_t> sample = sample_flagged(chart, chart.flagged.size() + 1);
        EXPECT_EQ(sample.size(), chart.flagged.size());
    }
}

// Judged against a given centre and sigma (a known-good period's), not the line's own: a line
// whose every module sits 1 sigma high breaks the side rule throughout.
TEST(ControlChart, AGivenBasisJudgesTheLine) {
    std::mt19937 engine(3);
    std::normal_distribution<float> noise(101, 1);
    std::deque<float> values(2000);
    for (float& value : values) value = noise(engine);
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const ControlChart own = control_chart("x", order, values, std::nullopt);
    const ControlChart given = control_chart("x", order, values, std::nullopt, ChartBasis{100, 1});
    EXPECT_FALSE(own.given_basis);
    EXPECT_TRUE(given.given_basis);
    EXPECT_DOUBLE_EQ(given.centre, 100);
    EXPECT_DOUBLE_EQ(given.ucl, 103);
    EXPECT_NEAR(given.mr_bar, own.mr_bar, 1e-12) << "the range chart stays the line's";
    EXPECT_LT(own.flagged.size(), 3 * chance_shares().any * 2000);
    EXPECT_GT(given.flagged.size(), 2000U / 4) << "a third of the points, against 1.5 % by chance";
}

}  // namespace
}  // namespace otptool
