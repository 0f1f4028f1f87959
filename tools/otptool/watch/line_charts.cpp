// SPDX-License-Identifier: Apache-2.0
#include "watch/line_charts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "io/errors.h"
#include "io/names.h"
#include "io/text.h"

namespace otptool {

namespace {

// Follows a series of modules for drift, failures, repeated values and changed parts, and reports
// only the turns: one event when an alarm comes up and one when it clears. module_sample() reduces
// a record to the values the charts need, and add() passes that sample through charts that each
// keep their own running state and raised flags. Modules must be added in their order, as sums,
// runs and counts depend on what came before. The state and the samples can be written as JSON and
// read back, so that a series can go on where it stopped.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// JSON has no NaN, so a missing value is written as null, and number_of() turns null back into
// NaN.
Json number_or_null(double value) {
    return std::isnan(value) ? Json(nullptr) : Json(value);
}
double number_of(const Json& value) {
    return value.is_null() ? nan : value.get<double>();
}

std::string number_text(double value) {
    return strprintf("%.6g", value);
}

}  // namespace

ModuleSample module_sample(const WatchReference& reference, const ModuleRecord& record,
                           std::string station) {
    ModuleSample sample;
    sample.station = std::move(station);
    sample.passed = record.status == ModuleStatus::ok;
    // A record without values gives NaN for every column. The charts of values, stations and parts
    // pass over NaN, while the module still counts in the yield through passed.
    const auto value = [&record](const Column* column) {
        return record.values.empty() ? nan : record.values[column->number];
    };
    // The values are stored by position, in the order of reference.charted and reference.parts;
    // the charts use the same index to find a column's centre, sigma or usual value.
    for (const ChartedColumn& charted : reference.charted) {
        sample.values.push_back(value(charted.column));
    }
    for (const IdentityColumn& part : reference.parts) sample.parts.push_back(value(part.column));
    return sample;
}

Json sample_to_json(const ModuleSample& sample) {
    Json values = Json::array();
    for (const double value : sample.values) values.push_back(number_or_null(value));
    Json parts = Json::array();
    for (const double value : sample.parts) parts.push_back(number_or_null(value));
    return {{"station", sample.station},
            {"passed", sample.passed},
            {"values", values},
            {"parts", parts}};
}

ModuleSample sample_from_json(const Json& json, const WatchReference& reference) {
    ModuleSample sample;
    sample.station = json.at("station").get<std::string>();
    sample.passed = json.at("passed").get<bool>();
    for (const Json& value : json.at("values")) sample.values.push_back(number_of(value));
    for (const Json& value : json.at("parts")) sample.parts.push_back(number_of(value));
    // add() indexes both lists by the reference's positions, so a sample made for another set of
    // columns must be refused here.
    if (sample.values.size() != reference.charted.size() ||
        sample.parts.size() != reference.parts.size()) {
        throw IoError("a module of the state's journal has " +
                      std::to_string(sample.values.size()) + " charted values for " +
                      std::to_string(reference.charted.size()) + " charts");
    }
    return sample;
}

std::string event_text(const ChartEvent& event) {
    const std::string statistic = number_text(event.statistic);
    const std::string limit = number_text(event.limit);
    std::string what;
    // For this chart the limit holds the usual value, not a bound. The statistic is the odd value
    // when raised, but the number of modules that were off when cleared, hence the two wordings.
    if (event.chart == "mixed part") {
        what = event.raised ? statistic + ", usual " + limit
                            : "back to " + limit + " after " + statistic + " off it";
    } else if (event.chart == "stuck station") {
        what = event.raised ? statistic + " modules in a row alike, limit " + limit
                            : "its values vary again";
    } else if (event.chart == "yield") {
        what = statistic + " failed, limit " + limit;
    } else {
        const std::string unit = event.unit.empty() ? "" : " " + event.unit;
        what = statistic + unit + ", limit " + limit + unit;
    }
    // The temporary string behind c_str() lives until the end of the full expression, so its
    // pointer stays valid while strprintf() reads it.
    return strprintf("%s: %s of %s%s, at module %llu (%s): %s\n",
                     event.raised ? "alarm" : "cleared", event.chart.c_str(), event.subject.c_str(),
                     event.side.empty() ? "" : (", " + event.side).c_str(),
                     static_cast<unsigned long long>(event.module), event.file.c_str(),
                     what.c_str());
}

Json event_json(const ChartEvent& event) {
    Json json = {{"event", event.raised ? "alarm" : "cleared"},
                 {"chart", event.chart},
                 {event.chart == "stuck station" ? "station" : "column", event.subject}};
    if (!event.side.empty()) json["side"] = event.side;
    json["module"] = event.module;
    json["file"] = event.file;
    json["statistic"] = event.statistic;
    json["limit"] = event.limit;
    json["unit"] = event.unit;
    return json;
}

// Returns the smallest count whose chance of being reached or passed, among n modules that each
// fail with probability p, is at most alpha. With n = 2, p = 0.5 and alpha = 0.3, the chance of 2
// failures is 0.25 and that of at least 1 is 0.75, so the limit is 2. A result of n + 1 cannot be
// reached: no number of failures raises the alarm.
size_t binomial_upper_limit(size_t n, double p, double alpha) {
    if (p <= 0) return 1;
    if (p >= 1) return n + 1;
    const double dn = static_cast<double>(n);
    // Worked in logarithms, since the factorials of a large n would overflow a double. The
    // logarithms of p and 1 - p are finite because the ends 0 and 1 have returned above.
    const auto log_pmf = [&](size_t count) {
        const double k = static_cast<double>(count);
        return std::lgamma(dn + 1) - std::lgamma(k + 1) - std::lgamma(dn - k + 1) +
               k * std::log(p) + (dn - k) * std::log1p(-p);
    };
    // The tail summed from the top, so that its far end keeps its precision.
    double tail = 0;
    // The decrement in the test makes the first count n and the last 0, without the unsigned
    // counter wrapping inside the body.
    for (size_t count = n + 1; count-- > 0;) {
        tail += std::exp(log_pmf(count));
        if (tail > alpha) return count + 1;
    }
    return 0;
}

LineCharts::LineCharts(WatchReference reference, ChartDesign design)
    : reference_(std::move(reference)), design_(design) {
    // Laplace's rule: a reference without a failure still leaves room for one.
    failed_share_ = (static_cast<double>(reference_.modules - reference_.passing) + 1) /
                    (static_cast<double>(reference_.modules) + 2);
    yield_limit_ = binomial_upper_limit(design_.yield_window, failed_share_, design_.yield_alpha);
    // The standard deviation an EWMA of independent values with sd 1 settles at. A lambda of 0.2
    // gives sqrt(0.2 / 1.8), about 0.33, so the EWMA's limit is far tighter than one for single
    // values.
    ewma_sd_ = std::sqrt(design_.ewma_lambda / (2 - design_.ewma_lambda));
    columns_.resize(reference_.charted.size());
    parts_.resize(reference_.parts.size());
}

// Counts the alarms that are up now, not events. One column can add three: its EWMA and each side
// of its CUSUM.
size_t LineCharts::raised() const {
    size_t count = yield_raised_ ? 1 : 0;
    for (const ColumnCharts& column : columns_) {
        count += (column.ewma_raised ? 1 : 0) + (column.high_raised ? 1 : 0) +
                 (column.low_raised ? 1 : 0);
    }
    for (const auto& station : stations_) count += station.second.raised ? 1 : 0;
    for (const Part& part : parts_) count += part.raised ? 1 : 0;
    return count;
}

// The expected false alarms per module, adding the rates of the separate charts. An average run
// length of N modules between false alarms is a rate of 1 / N, and the yield's alpha is spread
// over its window because it is judged once per window. The station and part charts have no share
// in the sum.
double LineCharts::false_alarm_rate() const {
    return static_cast<double>(reference_.charted.size()) *
                   (1 / design_.ewma_arl + 1 / design_.cusum_arl) +
           design_.yield_alpha / static_cast<double>(design_.yield_window);
}

std::vector<ChartEvent> LineCharts::add(const ModuleSample& sample, const std::string& file) {
    // Counted before the charts run, so the first module is number 1 in its events.
    ++modules_;
    ChartEvent at;
    at.file = file;
    at.module = modules_;
    std::vector<ChartEvent> events;
    for (size_t i = 0; i < columns_.size(); ++i) chart_value(i, sample.values[i], at, events);
    chart_yield(sample.passed, at, events);
    chart_station(sample, at, events);
    chart_parts(sample, at, events);
    return events;
}

void LineCharts::chart_value(size_t index, double value, const ChartEvent& at,
                             std::vector<ChartEvent>& events) {
    // A missing value leaves the column's charts as they were, neither moving them towards the
    // centre nor clearing an alarm.
    if (std::isnan(value)) return;
    const ChartedColumn& reference = reference_.charted[index];
    ColumnCharts& charts = columns_[index];
    // The distance from the centre in sds, clipped so that one wild reading cannot move the EWMA
    // or a CUSUM by more than a bounded step. Sigma must not be 0.
    const double z = std::clamp((value - reference.centre) / reference.sigma, -design_.clip_z,
                                design_.clip_z);
    ChartEvent event = at;
    event.subject = reference.column->name;

    // The EWMA, in the column's unit; cleared back inside half its limit, so that one hovering
    // at the limit does not ring again and again.
    charts.ewma += design_.ewma_lambda * (z - charts.ewma);
    const double limit = design_.ewma_l * ewma_sd_;
    const bool high = charts.ewma > 0;
    // Raised past the limit, cleared at half of it: with a limit of 0.9 the alarm comes above 0.9
    // and goes at 0.45 or less, on either side of the centre. In between the flag keeps its value
    // and no event is made.
    if (!charts.ewma_raised ? std::fabs(charts.ewma) > limit : std::fabs(charts.ewma) <= limit / 2) {
        charts.ewma_raised = !charts.ewma_raised;
        event.raised = charts.ewma_raised;
        event.chart = "ewma";
        event.side = high ? "high" : "low";
        // Both figures are turned back from sds into the column's unit. The limit is the one for
        // raising, in the clearing event too.
        event.statistic = reference.centre + charts.ewma * reference.sigma;
        event.limit = reference.centre + (high ? limit : -limit) * reference.sigma;
        event.unit = reference.column->unit;
        events.push_back(event);
    }

    // The CUSUM of each side, in sds. Once raised it is held at its limit, so that it clears
    // (back at 0) a like number of modules after the process comes back.
    const double h = design_.cusum_h;
    event.chart = "cusum";
    event.unit = "sd";
    event.limit = h;
    for (const bool upper : {true, false}) {
        double& sum = upper ? charts.cusum_high : charts.cusum_low;
        bool& raised = upper ? charts.high_raised : charts.low_raised;
        // Each side gains only by what z exceeds cusum_k and never falls below 0, so small scatter
        // does not build up. With k = 0.5 and h = 5, a steady z of 2 adds 1.5 a module: 1.5, 3,
        // 4.5, then 6, which raises the alarm at the fourth.
        sum = std::max(0.0, sum + (upper ? z : -z) - design_.cusum_k);
        // The exact comparison with 0 works because max() above returns 0.0 itself once the sum
        // would fall below it.
        if (raised ? sum == 0 : sum > h) {
            raised = !raised;
            event.raised = raised;
            event.side = upper ? "high" : "low";
            event.statistic = sum;
            events.push_back(event);
        }
        // Capped after the event is made, so the event shows the sum that crossed the limit. Held
        // at 5 with k = 0.5, the sum needs ten modules at the centre to reach 0, however long the
        // alarm lasted.
        if (raised) sum = std::min(sum, h);
    }
}

void LineCharts::chart_yield(bool passed, const ChartEvent& at, std::vector<ChartEvent>& events) {
    ++window_modules_;
    window_failed_ += passed ? 0 : 1;
    // The windows do not overlap: the yield is judged when one is full, and both counts then start
    // from 0. An alarm can therefore come or go only at the last module of a window.
    if (window_modules_ < design_.yield_window) return;
    const bool over = window_failed_ >= yield_limit_;
    if (over != yield_raised_) {
        yield_raised_ = over;
        ChartEvent event = at;
        event.raised = over;
        event.chart = "yield";
        event.subject = "the last " + std::to_string(design_.yield_window) + " modules";
        event.statistic = static_cast<double>(window_failed_);
        event.limit = static_cast<double>(yield_limit_);
        event.unit = "failed";
        events.push_back(event);
    }
    window_modules_ = 0;
    window_failed_ = 0;
}

void LineCharts::chart_station(const ModuleSample& sample, const ChartEvent& at,
                               std::vector<ChartEvent>& events) {
    // A module without every charted value neither extends a run nor breaks it.
    if (sample.values.empty() || std::any_of(sample.values.begin(), sample.values.end(),
                                             [](double value) { return std::isnan(value); })) {
        return;
    }
    Station& station = stations_[sample.station];
    // The comparison is exact and covers all charted values at once, so one value that differs by
    // the last digit starts a new run at 1. Each station has its own run, so modules of other
    // stations in between do not break it.
    station.run = station.last == sample.values ? station.run + 1 : 1;
    station.last = sample.values;
    const bool stuck = station.run >= design_.stuck_run;
    // Only a change of state goes on, so a run that grows past the limit makes no further events.
    if (stuck == station.raised) return;
    station.raised = stuck;
    ChartEvent event = at;
    event.raised = stuck;
    event.chart = "stuck station";
    event.subject = sample.station;
    event.statistic = static_cast<double>(stuck ? station.run : 1);
    event.limit = static_cast<double>(design_.stuck_run);
    event.unit = "modules";
    events.push_back(event);
}

void LineCharts::chart_parts(const ModuleSample& sample, const ChartEvent& at,
                             std::vector<ChartEvent>& events) {
    for (size_t i = 0; i < parts_.size(); ++i) {
        const double value = sample.parts[i];
        // NaN must not reach the counts either: as a key it would break the ordering the map
        // relies on.
        if (std::isnan(value)) continue;
        Part& part = parts_[i];
        // The usual value among the modules before this one.
        uint64_t seen = 0;
        auto usual = part.counts.end();
        for (auto it = part.counts.begin(); it != part.counts.end(); ++it) {
            seen += it->second;
            // The strict comparison keeps the first of equal counts, which in a sorted map is the
            // smallest value.
            if (usual == part.counts.end() || it->second > usual->second) usual = it;
        }
        const std::optional<double>& known = reference_.parts[i].usual;
        // A usual value given by the reference is judged from the first module. Otherwise it has
        // to be learned: enough modules seen, few distinct values, and one value holding at least
        // usual_share of them. With a share of 0.9 and 50 modules, that takes 45 alike.
        const bool judged = known || (seen >= design_.identity_min_modules &&
                                      part.counts.size() <= design_.few_values &&
                                      static_cast<double>(usual->second) >=
                                              design_.usual_share * static_cast<double>(seen));
        // While there is nothing to judge by, the module's own value stands in, so it is not odd.
        const double usual_value = known ? *known : judged ? usual->first : value;
        // A column of many values is no identity: its counts stop growing.
        if (part.counts.size() <= design_.few_values || part.counts.count(value) != 0) {
            ++part.counts[value];
        }
        const bool odd = judged && value != usual_value;
        // Counted before the early return, so that every odd module of an alarm is included. With
        // a usual value of 3, the modules 3, 7, 7, 3 raise at the first 7 and clear at the last 3
        // with a count of 2.
        if (odd) ++part.odd;
        if (odd == part.raised) continue;
        part.raised = odd;
        ChartEvent event = at;
        event.raised = odd;
        event.chart = "mixed part";
        event.subject = reference_.parts[i].column->name;
        // Raised: the odd value; cleared: how many modules were off the usual one.
        event.statistic = odd ? value : static_cast<double>(part.odd);
        event.limit = usual_value;
        event.unit = odd ? "" : "modules";
        if (!odd) part.odd = 0;
        events.push_back(event);
    }
}

// The fixed side of the charts: the reference, the design and the limits derived from them. What
// changes from module to module is in to_json().
Json LineCharts::parameters() const {
    Json charted = Json::array();
    for (const ChartedColumn& column : reference_.charted) {
        charted.push_back({{"column", column.column->name},
                           {"centre", column.centre},
                           {"sigma", column.sigma}});
    }
    Json parts = Json::array();
    for (const IdentityColumn& part : reference_.parts) {
        parts.push_back({{"column", part.column->name},
                         {"usual", part.usual ? Json(*part.usual) : Json(nullptr)}});
    }
    return {{"charted", charted},
            {"parts", parts},
            {"usual_failed_share", failed_share_},
            {"clip_z", design_.clip_z},
            {"ewma_lambda", design_.ewma_lambda},
            {"ewma_l", design_.ewma_l},
            {"cusum_k", design_.cusum_k},
            {"cusum_h", design_.cusum_h},
            {"yield_window", design_.yield_window},
            {"yield_limit", yield_limit_},
            {"stuck_run", design_.stuck_run},
            {"identity_min_modules", design_.identity_min_modules},
            {"few_values", design_.few_values},
            {"usual_share", design_.usual_share}};
}

Json LineCharts::to_json() const {
    Json columns = Json::array();
    for (const ColumnCharts& column : columns_) {
        columns.push_back({{"ewma", column.ewma},
                           {"cusum_high", column.cusum_high},
                           {"cusum_low", column.cusum_low},
                           {"ewma_raised", column.ewma_raised},
                           {"high_raised", column.high_raised},
                           {"low_raised", column.low_raised}});
    }
    Json stations = Json::object();
    for (const auto& [name, station] : stations_) {
        Json last = Json::array();
        for (const double value : station.last) last.push_back(number_or_null(value));
        stations[name] = {{"last", last}, {"run", station.run}, {"raised", station.raised}};
    }
    Json parts = Json::array();
    for (const Part& part : parts_) {
        // Stored as pairs of value and count, because the keys of a JSON object are strings and
        // these are numbers.
        Json counts = Json::array();
        for (const auto& [value, count] : part.counts) counts.push_back({value, count});
        parts.push_back({{"counts", counts}, {"raised", part.raised}, {"odd", part.odd}});
    }
    return {{"modules", modules_},
            {"columns", columns},
            {"window_modules", window_modules_},
            {"window_failed", window_failed_},
            {"yield_raised", yield_raised_},
            {"stations", stations},
            {"parts", parts}};
}

// Loads what to_json() wrote into charts already built from a reference with as many columns and
// parts, as the constructor has set the sizes of both lists. Limits and design are not in the
// state; they stay as constructed.
void LineCharts::from_json(const Json& state) {
    modules_ = state.at("modules").get<uint64_t>();
    const Json& columns = state.at("columns");
    if (columns.size() != columns_.size() || state.at("parts").size() != parts_.size()) {
        throw IoError("the state's charts are not those of the parameters it holds");
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Json& column = columns[i];
        columns_[i] = {column.at("ewma").get<double>(),      column.at("cusum_high").get<double>(),
                       column.at("cusum_low").get<double>(), column.at("ewma_raised").get<bool>(),
                       column.at("high_raised").get<bool>(), column.at("low_raised").get<bool>()};
    }
    window_modules_ = state.at("window_modules").get<size_t>();
    window_failed_ = state.at("window_failed").get<size_t>();
    yield_raised_ = state.at("yield_raised").get<bool>();
    // Stations are created as they appear in modules, so those held before are dropped first;
    // otherwise they would mix with the loaded ones.
    stations_.clear();
    for (const auto& [name, station] : state.at("stations").items()) {
        Station& kept = stations_[name];
        for (const Json& value : station.at("last")) kept.last.push_back(number_of(value));
        kept.run = station.at("run").get<size_t>();
        kept.raised = station.at("raised").get<bool>();
    }
    for (size_t i = 0; i < parts_.size(); ++i) {
        const Json& part = state["parts"][i];
        // Emptied first, so that counts from before the load do not remain beside the loaded ones.
        parts_[i] = Part{};
        for (const Json& count : part.at("counts")) {
            parts_[i].counts[count.at(0).get<double>()] = count.at(1).get<uint64_t>();
        }
        parts_[i].raised = part.at("raised").get<bool>();
        parts_[i].odd = part.at("odd").get<uint64_t>();
    }
}

}  // namespace otptool
