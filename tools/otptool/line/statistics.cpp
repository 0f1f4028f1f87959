// SPDX-License-Identifier: Apache-2.0
#include "line/statistics.h"

#include <algorithm>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <numeric>

namespace otptool {

// sorted must be ascending and not empty, since size() - 1 wraps at zero, and q lies in 0 to 1.
// For {1, 2, 3, 4} and q = 0.25, position is 0.75 and the result 1.75.
double quantile(const std::vector<double>& sorted, double q) {
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(std::floor(position));
    // At q = 1 below is already the last index, so above is held there.
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

double code_step(const std::vector<double>& sorted) {
    double step = 0;
    for (size_t i = 1; i < sorted.size(); ++i) {
        const double gap = sorted[i] - sorted[i - 1];
        // Equal neighbours are skipped, and a step of 0 means no gap was found yet: {3, 3, 5, 6}
        // gives 1.
        if (gap > 0 && (step == 0 || gap < step)) step = gap;
    }
    return step;
}

double grouped_quantile(const std::vector<double>& sorted, double q, double step) {
    if (step <= 0) return quantile(sorted, q);
    // The value whose run of equal codes holds the q-th share of the values, and where in the run.
    const double target = q * static_cast<double>(sorted.size());
    // At q = 1 target equals the size, so the index is capped at the last value.
    const auto at = static_cast<std::ptrdiff_t>(
            std::min(static_cast<double>(sorted.size() - 1), std::floor(target)));
    const double code = sorted[static_cast<size_t>(at)];
    // Codes within a hundredth of a step are one: float rounding of the same code.
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), code - step / 100);
    const auto last = std::upper_bound(sorted.begin(), sorted.end(), code + step / 100);
    const double below = static_cast<double>(first - sorted.begin());
    const double count = static_cast<double>(last - first);
    // The run includes the code itself, so count is at least 1. For {1, 2, 2, 3}, q = 0.5 and step
    // 1, target is 2, below 1 and count 2, giving 2 - 0.5 + 0.5 = 2.
    return code - step / 2 + step * (target - below) / count;
}

// With {1, 2, 2, 3} and step 1 the quartiles are 2.5 and 1.5, so the result is about 0.74.
double robust_sd(const std::vector<double>& sorted, double step) {
    return (grouped_quantile(sorted, 0.75, step) - grouped_quantile(sorted, 0.25, step)) / 1.34898;
}

std::optional<double> welch_p(const Moments& a, const Moments& b) {
    if (a.n < 2 || b.n < 2) return std::nullopt;
    const double va = a.variance / static_cast<double>(a.n);
    const double vb = b.variance / static_cast<double>(b.n);
    // Without any variance t and df would divide by zero, so the means alone decide.
    if (va + vb == 0) return a.mean == b.mean ? 1.0 : 0.0;
    const double t = (b.mean - a.mean) / std::sqrt(va + vb);
    // The Welch-Satterthwaite degrees of freedom, usually not whole: two groups of 10 with equal
    // variances give 18, and unequal variances give fewer.
    const double df =
            (va + vb) * (va + vb) /
            (va * va / static_cast<double>(a.n - 1) + vb * vb / static_cast<double>(b.n - 1));
    const boost::math::students_t distribution(df);
    // The complement computes the upper tail directly; 1 - cdf would round a very small p-value to
    // 0.
    return 2 * boost::math::cdf(boost::math::complement(distribution, std::fabs(t)));
}

std::optional<double> f_test_p(const Moments& a, const Moments& b) {
    if (a.n < 2 || b.n < 2) return std::nullopt;
    if (a.variance == 0 || b.variance == 0) return a.variance == b.variance ? 1.0 : 0.0;
    // The degrees of freedom are in the order of the ratio below, b over a; swapping one without
    // the other would give wrong tails.
    const boost::math::fisher_f distribution(static_cast<double>(b.n - 1),
                                             static_cast<double>(a.n - 1));
    const double ratio = b.variance / a.variance;
    const double lower = boost::math::cdf(distribution, ratio);
    const double upper = boost::math::cdf(boost::math::complement(distribution, ratio));
    // The ratio can be far from 1 either way, so the smaller tail is doubled; the cap absorbs
    // rounding near 0.5.
    return std::min(1.0, 2 * std::min(lower, upper));
}

std::optional<double> cohens_d(const Moments& a, const Moments& b) {
    // With fewer than three values in all, n - 2 would be zero or wrap.
    if (a.n + b.n < 3) return std::nullopt;
    const double pooled = ((static_cast<double>(a.n) - 1) * a.variance +
                           (static_cast<double>(b.n) - 1) * b.variance) /
                          static_cast<double>(a.n + b.n - 2);
    if (pooled <= 0) return std::nullopt;
    return (b.mean - a.mean) / std::sqrt(pooled);
}

double normal_upper_tail(double z) {
    // erfc keeps its precision where 1 - erf would cancel to 0 for a large z.
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

// For {0.01, 0.04, 0.03} the scaled values in ascending order are 0.03, 0.06 and 0.04, and the
// result is {0.03, 0.06, 0.06}.
std::vector<double> holm_adjusted(const std::vector<double>& p) {
    std::vector<size_t> order(p.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&p](size_t a, size_t b) { return p[a] < p[b]; });
    std::vector<double> out(p.size());
    double running = 0;
    for (size_t rank = 0; rank < order.size(); ++rank) {
        const double scaled = static_cast<double>(p.size() - rank) * p[order[rank]];
        // The running maximum stops a larger p-value from ending up with a smaller adjusted one.
        running = std::max(running, std::min(1.0, scaled));
        // Results go back to the input's positions, so callers can match them to their tests by
        // index.
        out[order[rank]] = running;
    }
    return out;
}

}  // namespace otptool
