// SPDX-License-Identifier: Apache-2.0
// The charts otptool watch keeps over a line as its modules arrive: an EWMA and a two-sided CUSUM
// of each charted column, standardised by a reference's centre and sigma; a p-chart of the yield
// per window of modules with binomial limits; a station whose modules all carry one module's
// values (stuck); and a module of another part (an identity column off the reference's value).
// Each alarm is an event when it is raised and another when it clears; the whole is a state that
// a restart takes up again (to_json, from_json).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/json_file.h"
#include "model/columns.h"
#include "model/module_record.h"

namespace otptool {

// The charts' parameters. A line makes about 4,000 modules an hour and a QE acts on every alarm,
// so each chart is set for an in-control run of millions of modules: the three default columns'
// six charts and the yield chart together ring by chance about once per 300,000 modules (the
// issue's budget is one per 100,000). The cost is a slower alarm: a 1 sd step is caught a median
// 26 modules after it (the textbook k 0.5, h 5 CUSUM: 8), a 0.5 sd one 160-190. The run lengths
// are those of each chart's Markov chain (Brook and Evans; Lucas and Saccucci), which
// tests/otptool/watch_charts_oracle.py recomputes.
struct ChartDesign {
    double clip_z = 4;  // each standardised value clipped here: one module is the outlier test's
    double ewma_lambda = 0.05, ewma_l = 5.0;  // limits at L asymptotic sds of the EWMA
    double cusum_k = 0.5, cusum_h = 13.5;     // in sds of the column
    size_t yield_window = 500;                // modules a p-chart point counts (about 8 minutes)
    double yield_alpha = 5e-4;                // per window: 1e-6 per module
    size_t stuck_run = 10;  // a station's modules in a row with every charted value the same
    // An identity column without the reference's value is judged once the line has given it this
    // many values, at most few_values of them, the usual one (the most common) holding usual_share
    // of them at least.
    size_t identity_min_modules = 20, few_values = 8;
    double usual_share = 0.95;
    // In modules, two-sided: the in-control average run, the median run after a 1 sd and a
    // 0.5 sd step.
    double ewma_arl = 3.10e6, cusum_arl = 2.30e6;
    size_t ewma_median_1sd = 28, cusum_median_1sd = 26;
    size_t ewma_median_half_sd = 194, cusum_median_half_sd = 163;
};
constexpr ChartDesign chart_design{};

// A charted column's reference: the centre and sigma its charts standardise by.
struct ChartedColumn {
    const Column* column = nullptr;
    double centre = 0, sigma = 0;
};
// An identity column: an integer one, other than the date's fields and the size, without a spread
// over the reference (module id, versions, golden values, map sizes). Its usual value is the
// reference's where the limits hold the column (at sd 0), and the line's own where they leave a
// column without a spread out.
struct IdentityColumn {
    const Column* column = nullptr;
    std::optional<double> usual;
};
struct WatchReference {
    std::vector<ChartedColumn> charted;
    std::vector<IdentityColumn> parts;
    size_t modules = 0, passing = 0;  // the yield of the reference period
};

// What one module brings to the charts, made from its record.
struct ModuleSample {
    std::string station;  // the dump's folder, in printable form
    bool passed = false;
    std::vector<double> values;  // by WatchReference::charted; NaN when empty or the module fails
    std::vector<double> parts;   // by WatchReference::parts; NaN when empty
};
ModuleSample module_sample(const WatchReference& reference, const ModuleRecord& record,
                           std::string station);
Json sample_to_json(const ModuleSample& sample);
ModuleSample sample_from_json(const Json& json, const WatchReference& reference);

struct ChartEvent {
    bool raised = true;   // false: cleared
    std::string chart;    // "ewma", "cusum", "yield", "stuck station", "mixed part"
    std::string subject;  // the column, or the station
    std::string side;     // "high", "low", or "" for a chart with one side
    std::string file;     // the module that raised or cleared it
    uint64_t module = 0;  // its place in the watch's order, from 1
    double statistic = 0, limit = 0;
    std::string unit;  // of the statistic and limit: the column's, "sd", "failed", "modules"
};
std::string event_text(const ChartEvent& event);
Json event_json(const ChartEvent& event);

// The yield chart's upper limit: the smallest count of failed modules in a window of n whose
// chance at share p is at most alpha (P(X >= count) <= alpha, X binomial).
size_t binomial_upper_limit(size_t n, double p, double alpha);

class LineCharts {
  public:
    explicit LineCharts(WatchReference reference, ChartDesign design = chart_design);

    // Adds the next module; the events it raises and clears.
    std::vector<ChartEvent> add(const ModuleSample& sample, const std::string& file);

    uint64_t modules() const { return modules_; }
    size_t raised() const;  // the alarms standing now
    // The reference's share of failed modules that the yield chart takes as usual, and its limit.
    double usual_failed_share() const { return failed_share_; }
    size_t yield_limit() const { return yield_limit_; }
    // The chance of a false alarm per module on a stable line, over all charts.
    double false_alarm_rate() const;
    const WatchReference& reference() const { return reference_; }
    const ChartDesign& design() const { return design_; }

    // The charts' state, and the parameters it was made with (a restart checks them).
    Json to_json() const;
    void from_json(const Json& state);
    Json parameters() const;

  private:
    struct ColumnCharts {
        double ewma = 0;
        double cusum_high = 0, cusum_low = 0;
        bool ewma_raised = false, high_raised = false, low_raised = false;
    };
    struct Station {
        std::vector<double> last;
        size_t run = 0;
        bool raised = false;
    };
    struct Part {
        std::map<double, uint64_t> counts;  // by value, up to few_values + 1 of them
        bool raised = false;
        uint64_t odd = 0;  // modules off the usual value while raised
    };
    void chart_value(size_t index, double value, const ChartEvent& at,
                     std::vector<ChartEvent>& events);
    void chart_yield(bool passed, const ChartEvent& at, std::vector<ChartEvent>& events);
    void chart_station(const ModuleSample& sample, const ChartEvent& at,
                       std::vector<ChartEvent>& events);
    void chart_parts(const ModuleSample& sample, const ChartEvent& at,
                     std::vector<ChartEvent>& events);

    WatchReference reference_;
    ChartDesign design_;
    double failed_share_ = 0;
    size_t yield_limit_ = 0;
    double ewma_sd_ = 0;  // the EWMA's asymptotic sd, in sds of the column
    uint64_t modules_ = 0;
    std::vector<ColumnCharts> columns_;
    size_t window_modules_ = 0, window_failed_ = 0;
    bool yield_raised_ = false;
    std::map<std::string, Station> stations_;
    std::vector<Part> parts_;
};

}  // namespace otptool
