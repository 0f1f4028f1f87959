// SPDX-License-Identifier: Apache-2.0
// The watch's charts over lines made in memory, module by module as the tool checks them (the
// file following is watch_test.cpp's): clean lines of five seeds stay quiet, and each planted
// fault is alarmed where its plan says, on the chart it belongs to. The charts' arithmetic and
// run lengths are watch_charts_oracle.py's.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/image_check.h"
#include "model/module_record.h"
#include "watch/line_charts.h"
#include "watch/line_reference.h"
#include "watch_line.h"

namespace otptool_test {
namespace {

using otptool::ChartEvent;
using otptool::LineCharts;
using otptool::WatchReference;

otptool::ModuleRecord record_of(const LinePlan& plan, long m) {
    const otp::Image image = line_module(plan, m);
    const otptool::ImageCheck check = otptool::check_image(image);
    return otptool::module_record(module_file_name(m), image, check, false);
}

std::string station_name(const LinePlan& plan, long m) {
    return "station_" + std::to_string(station_of(plan, m));
}

// The reference of a known-good period as its limits hold it: over 5,000 passing modules of the
// plain process (a seed of its own), each charted column's mean and short-term sigma (the mean
// moving range over 1.128), the yield, and the module id as an identity column whose usual value
// the line shows (as limits that leave a column without a spread out have it).
WatchReference known_good_reference() {
    LinePlan plan;
    plan.seed = 900;
    WatchReference reference;
    const std::vector<const otptool::Column*> charted = otptool::charted_columns({});
    std::vector<std::vector<double>> values(charted.size());
    constexpr long modules = 5000;
    for (long m = 0; m < modules; ++m) {
        const otptool::ModuleRecord record = record_of(plan, m);
        if (record.status != otptool::ModuleStatus::ok) continue;
        ++reference.passing;
        for (size_t i = 0; i < charted.size(); ++i) {
            values[i].push_back(record.values[charted[i]->number]);
        }
    }
    reference.modules = modules;
    for (size_t i = 0; i < charted.size(); ++i) {
        double sum = 0, moving = 0;
        for (size_t j = 0; j < values[i].size(); ++j) {
            sum += values[i][j];
            if (j > 0) moving += std::fabs(values[i][j] - values[i][j - 1]);
        }
        const double n = static_cast<double>(values[i].size());
        reference.charted.push_back({charted[i], sum / n, moving / (n - 1) / 1.128});
    }
    reference.parts.push_back({&otptool::field_column(OTP_FIELD_MODULE_ID), std::nullopt});
    return reference;
}

const WatchReference& reference() {
    static const WatchReference kept = known_good_reference();
    return kept;
}

// The events of a line's modules [from, to), added to charts; each event's module is the line's
// module index (from 0) plus one.
std::vector<ChartEvent> run(LineCharts& charts, const LinePlan& plan, long from, long to) {
    std::vector<ChartEvent> events;
    for (long m = from; m < to; ++m) {
        const otptool::ModuleRecord record = record_of(plan, m);
        const auto added = charts.add(
                otptool::module_sample(reference(), record, station_name(plan, m)), record.file);
        events.insert(events.end(), added.begin(), added.end());
    }
    return events;
}

std::vector<ChartEvent> run(const LinePlan& plan, long modules) {
    LineCharts charts(reference());
    return run(charts, plan, 0, modules);
}

// The line's module (from 0) of the first alarm raised that matches.
long first_alarm(const std::vector<ChartEvent>& events,
                 const std::function<bool(const ChartEvent&)>& matches) {
    for (const ChartEvent& event : events) {
        if (event.raised && matches(event)) return static_cast<long>(event.module) - 1;
    }
    return -1;
}

bool rg_high(const ChartEvent& event) {
    return (event.chart == "ewma" || event.chart == "cusum") && event.subject == "awb_dev_rg" &&
           event.side == "high";
}

TEST(WatchCharts, CleanLinesOfFiveSeedsRaiseAtMostTwoAlarmsIn100000Modules) {
    size_t alarms = 0;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        LinePlan plan;
        plan.seed = seed;
        for (const ChartEvent& event : run(plan, 20000)) {
            if (!event.raised) continue;
            ++alarms;
            std::printf("seed %u: %s", seed, otptool::event_text(event).c_str());
        }
    }
    // The budget: about one per 300,000 modules; the Done-when allows 2 in all.
    EXPECT_LE(alarms, 2U);
}

// Each planted fault: where it starts, the modules within which it must be alarmed, on which
// chart, and in how many of five seeds.
struct Planted {
    const char* name;
    std::function<void(LinePlan&)> plant;
    long starts;
    long within;
    std::function<bool(const ChartEvent&)> alarm;
    int seeds_needed;
};

TEST(WatchCharts, PlantedFaultsAreAlarmedWhereTheirPlanSays) {
    const Planted cases[] = {
            // A 1 sd step: a median 26 modules (CUSUM), 28 (EWMA); within 50 in 4 of 5 runs.
            {"1 sd step", [](LinePlan& p) { p.step_at = 1000; }, 1000, 50, rg_high, 4},
            // A drift from 0 to 1 sd over 1,000 modules: before it is whole.
            {"drift to 1 sd",
             [](LinePlan& p) {
                 p.drift_from = 1000;
                 p.drift_to = 2000;
             },
             1000, 1000, rg_high, 5},
            // A 2 sd step: a few modules.
            {"2 sd step",
             [](LinePlan& p) {
                 p.step_at = 1000;
                 p.step_sd = 2;
             },
             1000, 15, rg_high, 5},
            // Failures from 1 % to 6 %: the first whole window after it ends at module 1500.
            {"failures up", [](LinePlan& p) { p.failures_at = 1000; }, 1000, 500,
             [](const ChartEvent& e) { return e.chart == "yield"; }, 5},
            // Station 0 stuck from module 600: its tenth module alike is module 627.
            {"stuck station", [](LinePlan& p) { p.stuck_at = 600; }, 600, 27,
             [](const ChartEvent& e) {
                 return e.chart == "stuck station" && e.subject == "station_0";
             },
             5},
            // A mixed-in part: at once.
            {"mixed part", [](LinePlan& p) { p.mixed_at = 700; }, 700, 0,
             [](const ChartEvent& e) { return e.chart == "mixed part" && e.subject == "module_id"; },
             5},
    };
    for (const Planted& planted : cases) {
        int caught = 0;
        for (uint32_t seed = 11; seed <= 15; ++seed) {
            LinePlan plan;
            plan.seed = seed;
            planted.plant(plan);
            const std::vector<ChartEvent> events = run(plan, planted.starts + 1100);
            // Nothing before the fault starts.
            const long first = first_alarm(events, [](const ChartEvent&) { return true; });
            EXPECT_TRUE(first < 0 || first >= planted.starts)
                    << planted.name << ", seed " << seed << ": an alarm at module " << first;
            const long at = first_alarm(events, planted.alarm);
            const bool in_time = at >= planted.starts && at <= planted.starts + planted.within;
            caught += in_time ? 1 : 0;
            if (!in_time) {
                std::printf("%s, seed %u: alarmed at module %ld\n", planted.name, seed, at);
            }
        }
        EXPECT_GE(caught, planted.seeds_needed) << planted.name;
    }
}

TEST(WatchCharts, AnAlarmClearsWhenTheProcessComesBack) {
    // 1 sd up over modules 1000-1999, then back (a second plan's line from module 2000 on).
    LinePlan stepped;
    stepped.seed = 21;
    stepped.step_at = 1000;
    LinePlan back = stepped;
    back.step_at = -1;
    LineCharts charts(reference());
    std::vector<ChartEvent> events = run(charts, stepped, 0, 2000);
    ASSERT_GE(first_alarm(events, rg_high), 1000);
    EXPECT_GT(charts.raised(), 0U);
    const std::vector<ChartEvent> after = run(charts, back, 2000, 3000);
    EXPECT_EQ(charts.raised(), 0U);
    for (const ChartEvent& event : after) {
        EXPECT_FALSE(event.raised) << otptool::event_text(event);
        if (event.chart == "cusum") {
            EXPECT_EQ(event.statistic, 0);
            // Held at its limit while raised, it clears about h / k modules after the return.
            EXPECT_LT(event.module, 2000U + 150U);
        }
    }
    // A mixed part clears at the next module of the usual part, with the count of odd ones. The
    // line's own usual value needs 20 modules first; the reference's (limits that hold the column
    // at sd 0) none.
    WatchReference known = reference();
    known.parts[0].usual = 42;
    const struct {
        const WatchReference& reference;
        long mixed_at;
        bool judged;
    } cases[] = {{reference(), 30, true}, {reference(), 10, false}, {known, 10, true}};
    for (const auto& c : cases) {
        LinePlan mixed;
        mixed.seed = 22;
        mixed.mixed_at = c.mixed_at;
        LineCharts part_charts(c.reference);
        const std::vector<ChartEvent> part_events = run(part_charts, mixed, 0, c.mixed_at + 2);
        if (!c.judged) {
            EXPECT_TRUE(part_events.empty());
            continue;
        }
        ASSERT_EQ(part_events.size(), 2U) << c.mixed_at;
        EXPECT_EQ(part_events[0].statistic, 43);
        EXPECT_EQ(part_events[0].limit, 42);
        EXPECT_FALSE(part_events[1].raised);
        EXPECT_EQ(part_events[1].module, static_cast<uint64_t>(c.mixed_at + 2));
        EXPECT_EQ(part_events[1].statistic, 1);
    }
}

TEST(WatchCharts, ChartsTakenUpFromTheirStateGoOnAsIfNeverStopped) {
    LinePlan plan;
    plan.seed = 31;
    plan.step_at = 1500;
    plan.stuck_at = 1400;
    LineCharts whole(reference());
    const std::vector<ChartEvent> expected = run(whole, plan, 0, 2500);

    LineCharts first(reference());
    std::vector<ChartEvent> events = run(first, plan, 0, 1520);
    // Through text, as the state file holds it.
    const otptool::Json state = otptool::Json::parse(first.to_json().dump());
    LineCharts resumed(reference());
    resumed.from_json(state);
    const std::vector<ChartEvent> rest = run(resumed, plan, 1520, 2500);
    events.insert(events.end(), rest.begin(), rest.end());
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(otptool::event_text(events[i]), otptool::event_text(expected[i]));
    }
    EXPECT_EQ(resumed.to_json(), whole.to_json());
}

}  // namespace
}  // namespace otptool_test
