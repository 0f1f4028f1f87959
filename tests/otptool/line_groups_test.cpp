// SPDX-License-Identifier: Apache-2.0
// otptool stats over a small line of two stations and two days (folders <station>/<day>/), drawn
// with normal noise, where one station's second day runs 3 % high in R/G: the groups of several
// keys, the baseline, the effect size's gate, the line's order by modification time with its
// yield by hour, the bounded text, the text and the JSON of one report, and the help texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

using nlohmann::json;

constexpr int per_group = 60;
const char* const stations[] = {"st1", "st2"};
constexpr int days[] = {23, 24};
const std::set<std::string> rg_columns = {"awb_rg", "awb_r_over_g", "awb_dev_rg"};

// printf's text, the oracle of a line the text prints.
__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...) {
    char text[512];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    return text;
}

class LineGroups : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempFolder>("groups");
        std::mt19937 engine(23);
        std::normal_distribution<double> noise(0, 1);
        // One module a minute over four hours from a round hour, the files' times backwards from
        // the file order, so that the two orders differ.
        const time_t start = 1798675200;  // 2026-12-31 00:00 UTC
        int index = 0;
        constexpr int total = 4 * per_group;
        for (int s = 0; s < 2; ++s) {
            for (const int day : days) {
                const std::string dir =
                        make_folder(folder_->file(stations[s])) + "/2026-12-" + std::to_string(day);
                make_folder(dir);
                for (int m = 0; m < per_group; ++m, ++index) {
                    otp::Image image = otp::Image::flawless();
                    image.set(OTP_FIELD_MODULE_ID, s + 1);
                    image.set(OTP_FIELD_MFG_MONTH, 12);
                    image.set(OTP_FIELD_MFG_DAY, day);
                    const double rg = s == 1 && day == 24 ? 565 * 1.03 : 565;
                    image.set(OTP_FIELD_AWB_RG,
                              static_cast<int32_t>(std::lround(rg + 4 * noise(engine))));
                    image.set(OTP_FIELD_AWB_BG,
                              static_cast<int32_t>(std::lround(626 + 4 * noise(engine))));
                    image.set(OTP_FIELD_AF_MACRO,
                              static_cast<int32_t>(std::lround(618 + 10 * noise(engine))));
                    // The first file, written last: far out in R/G, yet in the limit.
                    if (index == 0) image.set(OTP_FIELD_AWB_RG, 625);
                    image.seal_all();
                    // The last hour's first ten modules: a corrupt AF block.
                    const time_t when = start + 60 * (total - 1 - index);
                    if (when >= start + 3 * 3600 && when < start + 3 * 3600 + 600) {
                        image.corrupt(OTP_BLOCK_AF);
                    }
                    const std::string file = dir + "/m" + std::to_string(1000 + index) + ".bin";
                    write_file(file, image.bytes());
                    const utimbuf times{when, when};
                    utime(file.c_str(), &times);
                }
            }
        }
    }
    static void TearDownTestSuite() { folder_.reset(); }
    static json stats(std::vector<std::string> args) {
        args.insert(args.begin(), {"stats", "--json"});
        args.push_back(folder_->path());
        const ToolResult r = otptool(args);
        EXPECT_LE(r.exit_code, 1) << r.err;
        return r.json();
    }
    // The flagged columns of each group.
    static std::map<std::string, std::set<std::string>> flagged(const json& out) {
        std::map<std::string, std::set<std::string>> result;
        for (const json& group : out["groups"]) {
            std::set<std::string>& columns = result[group["group"].get<std::string>()];
            for (const auto& [name, column] : group["columns"].items()) {
                if (column["flagged"]) columns.insert(name);
            }
        }
        return result;
    }
    static std::unique_ptr<TempFolder> folder_;
};
std::unique_ptr<TempFolder> LineGroups::folder_;

TEST_F(LineGroups, StationByDayFlagsOnlyTheShiftedGroupsRg) {
    const json out = stats({"--group-by", "station,date", "--station-level", "2"});
    EXPECT_EQ(out["grouping"]["keys"], json::array({"station", "date"}));
    EXPECT_EQ(out["grouping"]["baseline"], "st1 x 2026-12-23");
    const auto found = flagged(out);
    const std::map<std::string, std::set<std::string>> expected = {{"st1 x 2026-12-23", {}},
                                                                   {"st1 x 2026-12-24", {}},
                                                                   {"st2 x 2026-12-23", {}},
                                                                   {"st2 x 2026-12-24", rg_columns}};
    EXPECT_EQ(found, expected);
    for (const json& group : out["groups"]) {
        EXPECT_EQ(group["n"], per_group) << group["group"];
        // The day is the grouping; the module id takes one value in each group too.
        for (const char* column : {"mfg_day", "module_id"}) {
            EXPECT_FALSE(group["columns"].contains(column)) << column;
        }
    }
    // The same keys given twice over.
    EXPECT_EQ(
            flagged(stats({"--group-by", "station", "--group-by", "date", "--station-level", "2"})),
            expected);
}

TEST_F(LineGroups, TheBaselineAndTheEffectSizeDecideWhatIsFlagged) {
    const json against = stats({"--group-by", "station,date", "--station-level", "2", "--baseline",
                                "st2 x 2026-12-24"});
    for (const json& group : against["groups"]) {
        const bool baseline = group["group"] == "st2 x 2026-12-24";
        for (const std::string& column : rg_columns) {
            const json& c = group["columns"][column];
            EXPECT_EQ(c["flagged"], !baseline) << group["group"] << " " << column;
            if (!baseline) {
                EXPECT_LT(c["difference"].get<double>(), 0);
            }
        }
    }
    // A 3 % shift is about 4 sd of the R/G noise: a gate of 5 sd lets it through unflagged,
    // though its p-value stays tiny.
    const json gated =
            stats({"--group-by", "station,date", "--station-level", "2", "--min-effect", "5"});
    for (const auto& [group, columns] : flagged(gated)) EXPECT_TRUE(columns.empty()) << group;
    EXPECT_LT(gated["groups"][3]["columns"]["awb_rg"]["p_mean_adjusted"].get<double>(), 1e-10);
    // A column of the table as a key: the module id is the station.
    const json by_id = stats({"--group-by", "module_id"});
    ASSERT_EQ(by_id["groups"].size(), 2u);
    EXPECT_EQ(by_id["groups"][0]["group"], "1");
    EXPECT_EQ(by_id["groups"][1]["group"], "2");
    EXPECT_EQ(flagged(by_id)["2"], rg_columns);
}

TEST_F(LineGroups, TheOrderByModificationTimeWithItsYieldByHour) {
    const json by_file = stats({"--chart", "awb_rg"});
    const json by_time = stats({"--chart", "awb_rg", "--order", "mtime"});
    EXPECT_EQ(by_file["order"], "file");
    EXPECT_EQ(by_time["order"], "mtime");
    const auto beyond = [](const json& chart) {
        for (const json& point : chart["flagged"]) {
            for (const json& rule : point["rules"]) {
                if (rule == "beyond 3 sigma" && point["value"] == 625) return point;
            }
        }
        return json();
    };
    // The first file is the last one written: first in the file order, last in time (the ten
    // modules without an AF block still have their R/G).
    const size_t points = 4 * per_group;
    EXPECT_EQ(by_file["charts"][0]["n"], points);
    EXPECT_EQ(beyond(by_file["charts"][0])["position"], 0);
    EXPECT_EQ(beyond(by_time["charts"][0])["position"], points - 1);
    EXPECT_FALSE(by_file.contains("yield_by_hour"));
    // 240 minutes from 00:00: four hours of 60 modules, the last with ten failing.
    const json hours = by_time["yield_by_hour"];
    ASSERT_EQ(hours.size(), 4u);
    EXPECT_EQ(hours[0]["hour"], "2026-12-31T00:00Z");
    EXPECT_EQ(hours[3]["hour"], "2026-12-31T03:00Z");
    for (int h = 0; h < 4; ++h) {
        EXPECT_EQ(hours[h]["files"], 60) << h;
        EXPECT_EQ(hours[h]["ok"], h == 3 ? 50 : 60) << h;
    }
    const ToolResult text = otptool({"stats", "--order", "mtime", folder_->path()});
    EXPECT_NE(text.out.find("2026-12-31T03:00Z     60 files    83.3 % pass"), std::string::npos)
            << text.out;
}

// The text and the JSON are one report's: each fact the text shows, printed by printf from the
// JSON's value, is on its line of the text (the counts, the failure reasons, a group's files and
// the columns it flags, the capability rows, the charts' points and the hours).
TEST_F(LineGroups, TheTextSaysWhatTheJsonSays) {
    const std::vector<std::string> options = {"--group-by", "station,date", "--chart", "awb_rg",
                                              "--order",    "mtime",        "--full"};
    std::vector<std::string> args = {"stats"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder_->path());
    const ToolResult text = otptool(args);
    const json out = stats(options);
    std::vector<std::string> lines;
    const json& counts = out["counts"];
    lines.push_back(printed("%d files: %d ok, %d fail, %d bad input", counts["files"].get<int>(),
                            counts["ok"].get<int>(), counts["fail"].get<int>(),
                            counts["bad_input"].get<int>()));
    for (const json& reason : out["pareto"]) {
        lines.push_back(printed("\n  %-24s %6d ", reason["reason"].get<std::string>().c_str(),
                                reason["count"].get<int>()));
    }
    // The capability rows' labels, group and column, take the longest one's width, or 20.
    int width = 20;
    for (const json& group : out["groups"]) {
        for (const auto& [column, values] : group["columns"].items()) {
            if (!values.contains("capability")) continue;
            width = std::max(width, static_cast<int>(group["group"].get<std::string>().size() + 1 +
                                                     column.size()));
        }
    }
    size_t flagged = 0;
    for (const json& group : out["groups"]) {
        const std::string name = group["group"].get<std::string>();
        lines.push_back(printed("\ngroup %s: %d files, ", name.c_str(), group["n"].get<int>()));
        for (const auto& [column, values] : group["columns"].items()) {
            if (values.contains("capability")) {
                lines.push_back(printed("\n  %-*s n %6d ", width, (name + " " + column).c_str(),
                                        values["capability"]["n"].get<int>()));
            }
            if (!values["copy_of"].is_null() || !values["mean_flagged"].get<bool>()) continue;
            ++flagged;
            std::string copies;
            for (const json& copy : values["copies"]) {
                copies += (copies.empty() ? " (and " : ", ") + copy.get<std::string>();
            }
            lines.push_back(printed("\n  %-22s mean ",
                                    (column + copies + (copies.empty() ? "" : ")")).c_str()));
        }
    }
    EXPECT_EQ(flagged, 1u) << "st2 x 2026-12-24's R/G, once with its copies";
    for (const json& chart : out["charts"]) {
        lines.push_back(
                printed("\ncontrol chart of %s over the modification-time order: %d points, ",
                        chart["column"].get<std::string>().c_str(), chart["n"].get<int>()));
    }
    for (const json& hour : out["yield_by_hour"]) {
        lines.push_back(printed("\n  %s %12s ", hour["hour"].get<std::string>().c_str(),
                                (std::to_string(hour["files"].get<int>()) + " files").c_str()));
    }
    for (const std::string& expected : lines) {
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    }
}

// The time is the file's, read with its open: a name that the outputs write escaped (a byte
// that is not UTF-8, a tab, a backslash) keeps it.
TEST(LineOrderByTime, ANameWrittenEscapedKeepsItsTime) {
    TempFolder dir("escaped");
    const time_t hour = 1798675200;  // 2026-12-31 00:00 UTC
    for (const char* name : {"plain.bin", "caf\xe9.bin", "tab\there.bin", "back\\slash.bin"}) {
        write_file(dir.file(name), otp::Image::flawless().bytes());
        const utimbuf times{hour + 600, hour + 600};
        utime(dir.file(name).c_str(), &times);
    }
    const json stats = otptool({"stats", "--json", "--order", "mtime", dir.path()}).json();
    ASSERT_EQ(stats["yield_by_hour"].size(), 1u) << stats["yield_by_hour"];
    EXPECT_EQ(stats["yield_by_hour"][0]["hour"], "2026-12-31T00:00Z");
    EXPECT_EQ(stats["yield_by_hour"][0]["files"], 4);
}

TEST(LineText, ListsAreCutWithTheirCountUnlessFull) {
    TempFolder dir("text");
    // 25 groups of two identical images, and the lens-shading, PDAF and dual-camera blocks that all
    // 50 share: 28 duplicates, more than the text shows.
    for (int i = 0; i < 25; ++i) {
        otp::Image image = otp::Image::flawless();
        image.set(OTP_FIELD_AWB_RG, 540 + i);
        image.seal_all();
        for (const char* copy : {"a", "b"}) {
            const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
            write_file(dir.file("m" + number + copy + ".bin"), image.bytes());
        }
    }
    const ToolResult cut = otptool({"stats", dir.path()});
    const ToolResult full = otptool({"stats", "--full", dir.path()});
    EXPECT_NE(cut.out.find("... and 8 more duplicates (--full lists them all)"), std::string::npos)
            << cut.out;
    EXPECT_EQ(cut.out.find("m24a.bin"), std::string::npos);
    EXPECT_NE(full.out.find("m24a.bin, " + dir.file("m24b.bin")), std::string::npos);
    EXPECT_EQ(full.out.find("more duplicates"), std::string::npos);
}

TEST(LineHelp, SaysWhatTheCommandsDo) {
    const ToolResult table = otptool({"table", "--help"});
    EXPECT_EQ(table.out.find("->"), std::string::npos) << "no value map in the help";
    // The values an option takes as its value name, which the bash completion offers.
    for (const char* text : {"--format csv|tsv|jsonl", "--columns NAME[,NAME...]"}) {
        EXPECT_NE(table.out.find(text), std::string::npos) << table.out;
    }
    const ToolResult stats = otptool({"stats", "--help"});
    EXPECT_EQ(stats.out.find("Every file is a row"), std::string::npos);
    for (const char* text : {"--group-by KEY[,KEY...]", "--baseline", "--min-effect",
                             "--order file|mtime", "--chart", "--full", "Holm"}) {
        EXPECT_NE(stats.out.find(text), std::string::npos) << text;
    }
    const ToolResult zero = otptool({"stats", "--outlier-z", "0", sample_image("flawless")});
    EXPECT_EQ(zero.exit_code, 2);
    EXPECT_LT(zero.err.size(), 120u) << zero.err;
    EXPECT_NE(zero.err.find("--outlier-z"), std::string::npos) << zero.err;
}

}  // namespace
}  // namespace otptool_test
