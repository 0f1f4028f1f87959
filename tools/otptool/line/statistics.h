// SPDX-License-Identifier: Apache-2.0
// The statistics the line's summary is made of: quantiles (plain, and over a column's code
// steps), moments, the two-group tests, the normal tail, and Holm's correction for many tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace otptool {

// The value at fraction q of sorted values, interpolated between neighbours (as R's type 7 and
// numpy's default).
double quantile(const std::vector<double>& sorted, double q);

// The smallest gap between two distinct sorted values: the code step of a column whose values
// are codes (1 for integers, 1/1023 for a ratio of them); 0 when all values are equal.
double code_step(const std::vector<double>& sorted);

// The quantile of values read as codes `step` apart, each code spread evenly over its step (the
// median of grouped data): unlike quantile(), it moves by less than a step when one value moves,
// so a spread measured from it is not rounded to whole codes. step 0 is quantile().
double grouped_quantile(const std::vector<double>& sorted, double q, double step);

// The spread of a normal sample from the quartiles, taken over the code steps: (Q3 - Q1) / 1.349.
// On integer codes whose sd is a few steps the MAD rounds to a whole step and misstates the
// spread by up to a third; the grouped quartiles do not.
double robust_sd(const std::vector<double>& sorted, double step);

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

// The mean moving range of values in order, the mean of |x[i] - x[i-1]|; 0 for fewer than two.
// Over moving_range_d2 it is the short-term sigma of the individuals chart.
template <typename Values>
double mean_moving_range(const Values& values) {
    if (values.size() < 2) return 0;
    double total = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        total += std::fabs(static_cast<double>(values[i]) - static_cast<double>(values[i - 1]));
    }
    return total / static_cast<double>(values.size() - 1);
}
// The d2 constant of a moving range of two.
constexpr double moving_range_d2 = 1.128;

// Two-sided p-value of Welch's t-test; nullopt when either group has fewer than two values.
std::optional<double> welch_p(const Moments& a, const Moments& b);
// Two-sided p-value of the F-test of equal variances; nullopt likewise.
std::optional<double> f_test_p(const Moments& a, const Moments& b);
// Cohen's d of b against a: the difference of the means over the pooled sd; nullopt without a
// spread.
std::optional<double> cohens_d(const Moments& a, const Moments& b);

// P(Z > z) of a standard normal Z, accurate far out in the tail.
double normal_upper_tail(double z);

// Holm's step-down adjustment: each p-value raised so that comparing it with alpha keeps the
// chance of any false flag among them all below alpha.
std::vector<double> holm_adjusted(const std::vector<double>& p);

}  // namespace otptool
