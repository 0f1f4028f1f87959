// SPDX-License-Identifier: Apache-2.0
// File names of a line in every output: one printable form for any bytes (backslash, the three
// whitespace escapes and \xNN), the same in CSV, TSV, JSON Lines, stats and the report, and the
// formula guard of the spreadsheet formats. tests/otptool/line_names_pandas.py reads the same
// outputs with pandas and a spreadsheet.
#include <gtest/gtest.h>

#include <sstream>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

using nlohmann::json;

struct NameCase {
    const char* name;
    std::string bytes;      // the file's name
    std::string printable;  // as every output writes it
    std::string cell;       // in CSV and TSV, when it differs
};

const NameCase name_cases[] = {
        {"plain", "module_000123.bin", "module_000123.bin", ""},
        {"utf8", "Prüfling_模块_0007.bin", "Prüfling_模块_0007.bin", ""},
        {"latin1",
         "Pr\xfc"
         "fling_0008.bin",
         "Pr\\xfc"
         "fling_0008.bin",
         ""},
        {"cut_sequence", "a\xe6\xa8.bin", "a\\xe6\\xa8.bin", ""},
        {"overlong_slash", "b\xc0\xaf.bin", "b\\xc0\\xaf.bin", ""},
        {"surrogate", "c\xed\xa0\x80.bin", "c\\xed\\xa0\\x80.bin", ""},
        {"beyond_unicode", "d\xf4\x90\x80\x80.bin", "d\\xf4\\x90\\x80\\x80.bin", ""},
        {"lone_continuation", "e\x80.bin", "e\\x80.bin", ""},
        // A backslash of its own is doubled, so "\x41" as four characters is not the byte A.
        {"backslash", "f\\x41.bin", "f\\\\x41.bin", ""},
        {"whitespace", "g\th\ni\rj.bin", "g\\th\\ni\\rj.bin", ""},
        {"control", "k\x01l\x7f.bin", "k\\x01l\\x7f.bin", ""},
        {"formula", "=HYPERLINK(\"x.invalid\",\"y\").bin", "=HYPERLINK(\"x.invalid\",\"y\").bin",
         "\\x3dHYPERLINK(\"x.invalid\",\"y\").bin"},
        {"plus", "+1.bin", "+1.bin", "\\x2b1.bin"},
        {"minus", "-2.bin", "-2.bin", "\\x2d2.bin"},
        {"at", "@SUM(1).bin", "@SUM(1).bin", "\\x40SUM(1).bin"},
        {"leading_tab", "\tm.bin", "\\tm.bin", ""},
        {"leading_cr", "\rn.bin", "\\rn.bin", ""},
};

std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t stop = text.find(end, start);
        lines.push_back(text.substr(start, stop - start));
        if (stop == std::string::npos) break;
        start = stop + end.size();
    }
    return lines;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Every case's file, named in the tool's folder as given; each output's file column.
class LineNames : public testing::Test {
  protected:
    void SetUp() override {
        stdio_.cwd = dir_.path();
        for (const NameCase& c : name_cases) {
            write_file(dir_.file(c.bytes), otp::Image::flawless().bytes());
            args_.push_back(c.bytes);
        }
    }
    ToolResult run(std::vector<std::string> args) const {
        args.insert(args.end(), args_.begin(), args_.end());
        return otptool(args, stdio_);
    }

    TempFolder dir_{"names"};
    Stdio stdio_;
    std::vector<std::string> args_;
};

TEST_F(LineNames, EveryTableFormatWritesTheOnePrintableForm) {
    const ToolResult jsonl = run({"table", "--format", "jsonl", "--columns", "file,status"});
    const ToolResult tsv = run({"table", "--format", "tsv", "--columns", "file,status"});
    const ToolResult csv = run({"table", "--columns", "file,status"});
    for (const ToolResult* r : {&jsonl, &tsv, &csv}) ASSERT_EQ(r->exit_code, 0) << r->err;
    const std::vector<std::string> jsonl_lines = lines_of(jsonl.out, "\n");
    const std::vector<std::string> tsv_lines = lines_of(tsv.out, "\n");
    const std::vector<std::string> csv_lines = lines_of(csv.out, "\r\n");
    const size_t n = std::size(name_cases);
    ASSERT_EQ(jsonl_lines.size(), n) << jsonl.out;
    ASSERT_EQ(tsv_lines.size(), n + 1) << tsv.out;  // and the header
    ASSERT_EQ(csv_lines.size(), n + 1) << csv.out;
    for (size_t i = 0; i < n; ++i) {
        const NameCase& c = name_cases[i];
        const std::string cell = c.cell.empty() ? c.printable : c.cell;
        EXPECT_EQ(json::parse(jsonl_lines[i])["file"], c.printable) << c.name;
        EXPECT_EQ(tsv_lines[i + 1], cell + "\tok") << c.name;
        EXPECT_EQ(csv_lines[i + 1], csv_field(cell) + ",ok") << c.name;
    }
}

TEST_F(LineNames, StatsAndTheReportWriteTheSameForm) {
    const ToolResult stats = run({"stats", "--json"});
    // Copies of one image: every measured column is constant, a line that needs a look.
    ASSERT_EQ(stats.exit_code, 1) << stats.err;
    // The cases are copies of one image: the duplicates list names them all, in order.
    const json image = stats.json()["duplicates"][0];
    ASSERT_EQ(image["what"], "image");
    std::vector<std::string> expected;
    for (const NameCase& c : name_cases) expected.push_back(c.printable);
    EXPECT_EQ(image["files"].get<std::vector<std::string>>(), expected);

    const ToolResult text = run({"stats", "--full"});
    const ToolResult report = run({"report", "-o", "-"});
    for (const NameCase& c : name_cases) {
        EXPECT_NE(text.out.find(c.printable), std::string::npos) << c.name;
    }
    // The page's table names the first ten copies and counts the rest; a page of each half of the
    // cases names them all. A name is also HTML-escaped there; the letters of these cases need no
    // escape but the quote of the formula case.
    const size_t n = std::size(name_cases);
    EXPECT_NE(report.out.find("... and " + std::to_string(n - 10) + " more"), std::string::npos);
    for (const auto& [first, end] : {std::pair<size_t, size_t>{0, n / 2}, {n / 2, n}}) {
        std::vector<std::string> half = {"report", "-o", "-"};
        for (size_t i = first; i < end; ++i) half.push_back(name_cases[i].bytes);
        const ToolResult page = otptool(half, stdio_);
        for (size_t i = first; i < end; ++i) {
            std::string html = name_cases[i].printable;
            for (size_t at = html.find('"'); at != std::string::npos; at = html.find('"', at + 1)) {
                html.replace(at, 1, "&quot;");
            }
            EXPECT_NE(page.out.find(html), std::string::npos) << name_cases[i].name;
        }
    }
    for (const ToolResult* r : {&text, &report}) {
        EXPECT_EQ(r->out.find('\r'), std::string::npos);
        EXPECT_EQ(r->out.find('\t'), std::string::npos);
    }
}

// The error of bad input holds the name, in the same form.
TEST(LineNameErrors, BadInputNamesItsFileInThePrintableForm) {
    TempFolder dir("names");
    write_file(dir.file("empty_\xff.bin"), {});
    Stdio stdio;
    stdio.cwd = dir.path();
    const ToolResult r = otptool(
            {"table", "--format", "jsonl", "--columns", "file,failures", "empty_\xff.bin"}, stdio);
    EXPECT_EQ(r.exit_code, 2);
    const json row = json::parse(r.out);
    EXPECT_EQ(row["file"], "empty_\\xff.bin");
    EXPECT_EQ(row["failures"].get<std::string>().rfind("empty_\\xff.bin: empty file", 0), 0u) << row;
}

// The users' readers: pandas over every format, and a spreadsheet over the CSV (the script says
// what it checks, and prints each failure).
TEST(LineNameReaders, PandasAndASpreadsheetReadEveryNameBack) {
    Stdio stdio;
    stdio.program = "/usr/bin/python3";
    const ToolResult r = otptool({LINE_NAMES_PANDAS, OTPTOOL, sample_image("flawless")}, stdio);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
}  // namespace otptool_test
