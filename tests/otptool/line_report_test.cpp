// SPDX-License-Identifier: Apache-2.0
// otptool report as a process: the page it writes for lines at the edges (none, one module,
// every module failing), where it writes it, and what it refuses. The page in a browser is in
// report_browser_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "markup_check.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

namespace fs = std::filesystem;

// The page of any line: all its charts (with the control charts of the three limited columns,
// three each: individuals, moving ranges, the flagged share along the run), no number that is not
// one, nothing from outside.
void expect_whole_page(const std::string& html) {
    // rfind with position 0 can only match at the very start, so a byte written before the doctype
    // fails here.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
    // The count is exact and the same for every line, even one of 0 files: a chart without data
    // must still be drawn, and a chart added to the page changes this number.
    EXPECT_EQ(count(html, "<svg class='chart'"), 27U);
    // An svg element left open would swallow the markup after it; equal counts of opening and
    // closing tags catch that.
    EXPECT_EQ(count(html, "<svg"), count(html, "</svg>"));
    EXPECT_EQ(not_a_number_in(html), "");
    // These are plain substring searches over the whole page, visible text included, so a sample
    // whose name held one of them would fail too.
    for (const char* outside : {"http:", "https:", "src=", "href=", "<script", "url(\""}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
}

TEST(LineReport, EdgeLinesGiveAWholePage) {
    TempFolder dir;
    const std::string none = make_folder(dir.file("none"));
    const std::string failing = make_folder(dir.file("failing"));
    // The four copies are the "4 files" and "4 fail" of the last case below; change them together.
    for (const char* sample : {"blank", "empty_awb", "corrupt_lsc", "af_out_of_range"}) {
        fs::copy_file(sample_image(sample), failing + "/" + sample + ".bin");
    }
    // The exit code follows the worst outcome: 0 when all pass, 1 when modules fail, 2 when there
    // is nothing to read. In shown, ">0 %<" takes the tag ends along, so that "100 %" can't match
    // by its last characters.
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        int exit_code;
        const char* line;
        std::vector<std::string> shown;
    } cases[] = {
            {"no module (an empty folder)",
             {none},
             2,
             "the report of 0 files (0 ok, 0 fail, 0 bad input)",
             {"Factory line: 0 files", "no failures: every module passes",
              "no module with a valid AWB block", "no module with a valid lsc block"}},
            {"one module",
             {sample_image("flawless")},
             0,
             "the report of 1 file (1 ok, 0 fail, 0 bad input)",
             {"Factory line: 1 file", "1 module", "no failures", "0 outlying modules"}},
            {"every module failing",
             {failing},
             1,
             "the report of 4 files (0 ok, 4 fail, 0 bad input)",
             {"lsc invalid", "af out of range", ">0 %<"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to the same path, so a run has to replace the page of the one before.
        // The page lies beside the input folders, not in them, and is never an input itself.
        const std::string page = dir.file("line.html");
        std::vector<std::string> args = {"report", "-o", page};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const ToolResult result = otptool(args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_EQ(result.out, page + ": " + c.line + "\n");
        const std::vector<uint8_t> bytes = read_file(page);
        const std::string html(bytes.begin(), bytes.end());
        expect_whole_page(html);
        for (const std::string& text : c.shown) {
            EXPECT_NE(html.find(text), std::string::npos) << text;
        }
    }
}

TEST(LineReport, ThePageOnStandardOutputAndItsLineOnStandardError) {
    const ToolResult result = otptool({"report", sample_image("flawless"), "-o", "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    expect_whole_page(result.out);
    EXPECT_EQ(result.err, "standard output: the report of 1 file (1 ok, 0 fail, 0 bad input)\n");
}

TEST(LineReport, RefusalsWriteNothing) {
    // One folder serves all cases and starts empty; page is only a path in it until a run creates
    // the file.
    TempFolder dir;
    const std::string page = dir.file("line.html");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
            {{"report", sample_image("flawless")},
             "otptool: report: give --output, the HTML file to write"},
            {{"report", "-o", page}, "otptool: give the files, or --files-from FILE"},
            {{"report", sample_image("flawless"), "-o", dir.file("missing/line.html")},
             "cannot create: No such file or directory"},
            {{"report", sample_image("flawless"), "-o", page, "--group-by", "week"},
             "--group-by: \"week\" is not date, folder, station or a numeric column"},
            {{"report", sample_image("flawless"), "-o", page, "--group-by", "date", "--baseline",
              "2020-01-01"},
             "--baseline: no group \"2020-01-01\""},
            {{"report", sample_image("flawless"), "-o", page, "--chart", "status"},
             "--chart: \"status\" is not a numeric column"},
    };
    for (const auto& c : cases) {
        const ToolResult result = otptool(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.args.back();
        // A substring is enough, as some of the expected texts are only the end of a message that
        // starts with the path.
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Checking the folder's names instead of the page's path also catches a partial or
        // temporary file left behind.
        EXPECT_TRUE(dir.names().empty()) << "nothing written";
    }
}

}  // namespace
}  // namespace otptool_test
