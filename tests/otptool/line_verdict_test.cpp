// SPDX-License-Identifier: Apache-2.0
// The line's verdict: what would pass every test of the plug-in and still needs a look (a stuck
// station, a mixed-in part, one lens-shading cell off, an old part, a stray file), planted by the
// generator in clean lines of normal noise; clean lines of several seeds and days that stay
// clean; reference limits saved from a good day and a shifted day judged against them; and the
// options checked before a file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "tool_process.h"

namespace otptool_test {
namespace {

using nlohmann::json;

// A clean line of the generator, with the options given ("--plant", "mesh-defect", ...).
json make_line(const TempFolder& dir, const std::vector<std::string>& options) {
    Stdio generator;
    generator.program = OTP_MAKE_LINE;
    std::vector<std::string> args = {"--clean", "--shift", "0", "--out", dir.path()};
    args.insert(args.end(), options.begin(), options.end());
    const ToolResult made = otptool(args, generator);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return json::parse(read_file(dir.file("manifest.json")));
}

std::set<std::string> paths(const TempFolder& dir, const json& files) {
    std::set<std::string> out;
    for (const json& file : files) out.insert(dir.file("line/" + file.get<std::string>()));
    return out;
}

// The files of the summary's findings of a kind, with the columns (and copies) they name.
struct Found {
    std::set<std::string> files;
    std::set<std::string> columns;
    size_t modules = 0;
};
Found findings_of(const json& stats, const std::string& kind) {
    Found out;
    for (const json& finding : stats["findings"]) {
        if (finding["kind"] != kind) continue;
        out.columns.insert(finding["column"].get<std::string>());
        for (const json& copy : finding["copies"]) out.columns.insert(copy.get<std::string>());
        for (const json& file : finding["files"]) out.files.insert(file.get<std::string>());
        out.modules += finding["modules"].get<size_t>();
    }
    return out;
}

struct SilentCase {
    const char* plant;
};
void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << c.plant;
}

class SilentFault : public testing::TestWithParam<SilentCase> {};

// Each fault passes the plug-in (every module ok) and gives its finding, naming the modules the
// manifest planted it in, and the status of a line that needs a look; the ranked list names it.
TEST_P(SilentFault, IsFoundAndNeedsALook) {
    TempFolder dir("silent");
    const json manifest =
            make_line(dir, {"--modules", "3000", "--days", "3", "--plant", GetParam().plant});
    const json& planted = manifest["silent"][0];
    const std::set<std::string> files = paths(dir, planted["files"]);
    const ToolResult r = otptool({"stats", "--json", dir.file("line")});
    ASSERT_EQ(r.exit_code, 1) << r.err;
    const json stats = r.json();
    EXPECT_TRUE(stats["verdict"]["needs_look"]);
    EXPECT_EQ(stats["counts"]["fail"], 0);
    EXPECT_EQ(stats["counts"]["bad_input"], 0);
    const std::string finding = planted["finding"];
    const std::string action = stats["verdict"]["actions"][0];
    if (finding == "outlier") {
        std::set<std::string> outlying;
        for (const json& module : stats["outliers"]["modules"]) {
            for (const json& value : module["values"]) {
                if (value["column"] == "lsc_worst_cell_z") outlying.insert(module["file"]);
            }
        }
        EXPECT_EQ(outlying, files);
        EXPECT_NE(action.find("outlying modules"), std::string::npos) << action;
        EXPECT_NE(action.find("lsc_worst_cell_z"), std::string::npos) << action;
    } else if (finding == "left out") {
        EXPECT_EQ(stats["counts"]["files"], manifest["modules"]);
        EXPECT_EQ(stats["counts"]["left_out"], 1);
        EXPECT_EQ(stats["counts"]["left_out_files"], json(files));
        EXPECT_NE(action.find("1 other file in the folders not read"), std::string::npos) << action;
    } else {
        const Found found = findings_of(stats, finding);
        std::set<std::string> first;  // a finding lists its first ten files
        for (const std::string& file : files) {
            if (first.size() < 10) first.insert(file);
        }
        EXPECT_EQ(found.files, first);
        EXPECT_EQ(found.modules, files.size());
        for (const json& column : planted["columns"]) {
            EXPECT_EQ(found.columns.count(column.get<std::string>()), 1u) << column;
        }
        EXPECT_EQ(action.rfind(finding + ": ", 0), 0u) << action;
    }
}

const SilentCase silent_cases[] = {
        {"stuck-station"}, {"mixed-part"}, {"mesh-defect"}, {"old-part"}, {"stray-file"},
};
INSTANTIATE_TEST_SUITE_P(Cases, SilentFault, testing::ValuesIn(silent_cases),
                         [](const auto& test_case) {
                             std::string name = test_case.param.plant;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Clean lines of five seeds, each over four days: nothing to act on, exit 0 (the charts' chance
// flags and an odd outlier are not a reason), by the line, by date and by folder.
TEST(CleanLine, StaysCleanOverSeedsAndDays) {
    for (const char* seed : {"1", "2", "3", "4", "5"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        TempFolder dir("clean");
        make_line(dir, {"--modules", "4000", "--days", "4", "--seed", seed});
        for (const std::vector<std::string>& grouping :
             {std::vector<std::string>{}, std::vector<std::string>{"--group-by", "date"},
              std::vector<std::string>{"--group-by", "folder"}}) {
            std::vector<std::string> args = {"stats", "--json", dir.file("line")};
            args.insert(args.end(), grouping.begin(), grouping.end());
            const ToolResult r = otptool(args);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            const json stats = r.json();
            EXPECT_FALSE(stats["verdict"]["needs_look"]) << stats["verdict"];
            EXPECT_EQ(stats["findings"], json::array());
            EXPECT_EQ(stats["chart_alarms"], json::array());
        }
        const ToolResult text = otptool({"stats", dir.file("line")});
        EXPECT_NE(text.out.find("\nnothing to act on: a clean line\n"), std::string::npos);
    }
}

// Limits saved from a good day: their centre and spread are the day's (recomputed here from the
// table); the next day shifted by 1.5 sd, alone, is flagged against them (its own statistics
// find nothing), and a good day of another seed is not.
TEST(ReferenceLimits, JudgeADayAloneAgainstAGoodPeriod) {
    TempFolder dir("limits");
    make_line(dir, {"--modules", "4000", "--days", "2", "--shift", "0.0106"});
    const std::string good = dir.file("line/2026-12-23");
    const std::string shifted = dir.file("line/2026-12-24");
    const std::string limits = dir.file("limits.json");
    const ToolResult saved = otptool({"stats", "--save-limits", limits, good});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_NE(saved.out.find(limits + ": the reference limits of 2000 passing modules\n"),
              std::string::npos);
    const json file = json::parse(read_file(limits));
    EXPECT_EQ(file["format"], "otptool reference limits");
    EXPECT_EQ(file["version"], 1);

    // The oracle: the table's awb_rg, its mean, sd and mean moving range in file order.
    const ToolResult table = otptool({"table", "--format", "jsonl", "--columns", "awb_rg", good});
    std::vector<double> values;
    std::istringstream rows(table.out);
    for (std::string row; std::getline(rows, row);) values.push_back(json::parse(row)["awb_rg"]);
    ASSERT_EQ(values.size(), 2000u);
    double mean = 0, squares = 0, ranges = 0;
    for (const double v : values) mean += v / static_cast<double>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        squares += (values[i] - mean) * (values[i] - mean);
        if (i > 0) ranges += std::fabs(values[i] - values[i - 1]);
    }
    const json& rg = file["columns"]["awb_rg"];
    EXPECT_NEAR(rg["centre"].get<double>(), mean, 1e-9);
    EXPECT_NEAR(rg["sd"].get<double>(), std::sqrt(squares / 1999), 1e-9);
    EXPECT_NEAR(rg["sigma"].get<double>(), ranges / 1999 / 1.128, 1e-9);
    EXPECT_NEAR(rg["ucl"].get<double>(), mean + 3 * ranges / 1999 / 1.128, 1e-9);
    EXPECT_EQ(file["columns"]["awb_dev_rg"]["limits"], json({-0.15f, 0.15f}));
    EXPECT_EQ(file["meshes"]["lsc_r"]["centre"].size(), 17u * 13u);

    const ToolResult alone = otptool({"stats", "--json", shifted});
    EXPECT_EQ(alone.exit_code, 0) << "a day judged by itself alone looks clean";
    const ToolResult judged = otptool({"stats", "--json", "--limits-from", limits, shifted});
    ASSERT_EQ(judged.exit_code, 1) << judged.err;
    const json stats = judged.json();
    EXPECT_TRUE(stats["against_reference"]);
    const Found moved = findings_of(stats, "reference shift");
    EXPECT_EQ(moved.columns, (std::set<std::string>{"awb_rg", "awb_dev_rg"}));
    for (const json& chart : stats["charts"]) {
        if (chart["column"] != "awb_dev_rg") continue;
        EXPECT_FLOAT_EQ(chart["centre"].get<float>(),
                        file["columns"]["awb_dev_rg"]["centre"].get<float>());
    }
    ASSERT_EQ(stats["chart_alarms"].size(), 1u) << stats["chart_alarms"];
    EXPECT_EQ(stats["chart_alarms"][0]["column"], "awb_dev_rg");

    TempFolder other("limits");
    make_line(other, {"--modules", "2000", "--days", "1", "--seed", "7"});
    const ToolResult clean =
            otptool({"stats", "--json", "--limits-from", limits, other.file("line")});
    EXPECT_EQ(clean.exit_code, 0) << clean.json()["verdict"];
    EXPECT_EQ(
            otptool({"report", "-o", dir.file("r.html"), "--limits-from", limits, shifted}).exit_code,
            1);
}

// A file that is not reference limits is bad input, named, before the line is read.
TEST(ReferenceLimits, ABadFileIsRefused) {
    TempFolder dir("limits");
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
            {"not_limits", R"({"format": "x", "version": 1})", "\"format\" is \"x\""},
            {"newer", R"({"format": "otptool reference limits", "version": 2})",
             "\"version\" 2 is newer than this otptool reads (1)"},
            {"no_columns",
             R"({"format": "otptool reference limits", "version": 1, "files": 1, "modules": 1})",
             "the file.columns is missing"},
            {"bad_centre",
             R"({"format": "otptool reference limits", "version": 1, "files": 1, "modules": 1,
                 "columns": {"awb_rg": {"n": 1, "centre": "x"}}, "meshes": {}})",
             "columns.awb_rg.centre is not a finite number"},
            {"short_mesh",
             R"({"format": "otptool reference limits", "version": 1, "files": 1, "modules": 1,
                 "columns": {}, "meshes": {"lsc_r": {"n": 1, "rows": 13, "columns": 17,
                 "centre": [1, 2], "spread": []}}})",
             "meshes.lsc_r.centre is not an array of 221 numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir.file("limits.json"), c.text);
        const ToolResult r =
                otptool({"stats", "--limits-from", dir.file("limits.json"), dir.file("none")});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(dir.file("limits.json") + ": reference limits: "), std::string::npos)
                << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The options that name columns or groups are checked before a file is read: the input named
// does not exist, and the message is the option's, with nothing on standard output.
TEST(SummaryOptions, AreCheckedBeforeTheFirstFileIsRead) {
    TempFolder dir("options");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
            {{"--chart", "nope"}, "--chart: \"nope\" is not a numeric column of the table"},
            {{"--group-by", "nope"},
             "--group-by: \"nope\" is not date, folder, station or a numeric column"},
            {{"--baseline", "2026-12-23"}, "--baseline names a group: give --group-by too"},
            {{"--customer-limits", "nope=1:2"},
             "--customer-limits \"nope=1:2\": \"nope\" is not a numeric column"},
            {{"--customer-limits", "awb_rg=600:500"},
             "--customer-limits \"awb_rg=600:500\": LO must be below HI"},
            {{"--customer-limits", "awb_rg"}, "--customer-limits \"awb_rg\": give COLUMN=LO:HI"},
            {{"--customer-limits", "awb_rg=a:600"},
             "--customer-limits \"awb_rg=a:600\": \"a\" is not a number"},
            {{"--customer-limits", "awb_rg=1:2", "--customer-limits", "awb_rg=3:4"},
             "\"awb_rg\" is given twice"},
            {{"--limits-from", "@/none.json"}, "none.json: cannot open"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"stats", "report"}) {
            std::vector<std::string> args = {command};
            for (std::string arg : c.args) {
                if (arg.rfind("@/", 0) == 0) arg = dir.file(arg.substr(2));
                args.push_back(arg);
            }
            if (std::string(command) == "report")
                args.insert(args.end(), {"-o", dir.file("r.html")});
            args.push_back(dir.file("missing.bin"));
            SCOPED_TRACE(args[1] + " " + args[2] + " of " + command);
            const ToolResult r = otptool(args);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("missing.bin"), std::string::npos) << r.err;
        }
    }
}

// The folder walk reads the names of --name (default the usual dump names) and counts the others
// apart; files named on the command line are read whatever their names.
TEST(LineNamePattern, TakesTheDumpsOfAFolderAndCountsTheRest) {
    TempFolder dir("names");
    make_line(dir, {"--modules", "1000", "--days", "1"});
    const std::string day = dir.file("line/2026-12-23");
    write_text(day + "/readme.txt", "notes\n");
    write_text(day + "/station.log", "started\n");
    std::filesystem::copy_file(day + "/module_100000.bin", day + "/module_100000.otp");
    const struct {
        std::vector<std::string> options;
        size_t files, left_out;
        int exit_code;
    } cases[] = {
            {{}, 1001, 2, 1},
            {{"--name", "*.bin"}, 1000, 3, 1},
            {{"--name", "*"}, 1003, 0, 1},  // the two text files fail as modules
            {{"--name", "*.bin,*.otp,*.txt,*.log"}, 1003, 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"stats", "--json", day};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult r = otptool(args);
        SCOPED_TRACE(c.options.empty() ? "default" : c.options.back());
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.json()["counts"]["files"], c.files);
        EXPECT_EQ(r.json()["counts"]["left_out"], c.left_out);
    }
    const ToolResult named = otptool({"table", "--columns", "file,status", day + "/readme.txt"});
    EXPECT_EQ(named.exit_code, 1) << "named, it is read: a module that fails";
    const ToolResult none = otptool({"stats", "--name", "*.img", day});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.err,
              "otptool: no OTP image was read; 1003 files in the folders did not match "
              "--name\n");
}

// Small print: a p-value beyond a double's reach is a bound, not "p 0"; one of a thing is
// singular.
TEST(SummaryText, BoundsAndPlurals) {
    TempFolder dir("text");
    // R/G 5 % apart between the days: 7 sds, at 1,000 modules a day far beyond any double.
    make_line(dir, {"--modules", "2000", "--days", "2", "--shift", "0.05"});
    const ToolResult grouped = otptool({"stats", "--group-by", "date", dir.file("line")});
    EXPECT_EQ(grouped.exit_code, 1);
    EXPECT_NE(grouped.out.find("p < 1e-300  MEAN DIFFERS"), std::string::npos) << grouped.out;
    EXPECT_EQ(grouped.out.find(", p 0 "), std::string::npos) << grouped.out;
    const ToolResult as_json = otptool({"stats", "--json", "--group-by", "date", dir.file("line")});
    EXPECT_EQ(as_json.json()["groups"][1]["columns"]["awb_rg"]["p_mean_adjusted"], 0.0);

    const ToolResult one = otptool({"stats", sample_image("flawless")});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out.rfind("1 file: 1 ok, 0 fail, 0 bad input (100 % pass)\n", 0), 0u) << one.out;
    EXPECT_NE(one.out.find("\n0 outlying modules ("), std::string::npos);
    const ToolResult failing = otptool({"stats", sample_image("corrupt_lsc")});
    EXPECT_NE(failing.out.find("  1. 1 failing module (100 %): lsc invalid 1\n"), std::string::npos)
            << failing.out;
}

}  // namespace
}  // namespace otptool_test
