// SPDX-License-Identifier: Apache-2.0
// The factory-line commands, table and stats: their inputs (files, folders, --files-from), the
// table's formats and columns, and a generated line of 1,000 modules whose planted faults,
// outliers, duplicates and shifted day the statistics must find, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

using nlohmann::json;

// Runs otptool on image files written into temporary folders and compares its exit code, standard
// output and standard error with what was put there. The exit code sums up the input: 0 when every
// module passes, 1 when one fails, 2 for bad input, a refused option or no image read. Small
// hand-made folders check cells, formats, column choice, input lists and usage errors, largely
// through parameter tables. The last tests share one generated line, made once before them, and
// take the generator's manifest as the truth that the statistics must reproduce.
std::vector<std::string> lines_of(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    size_t start = 0;
    // A terminator at the very end adds no empty last line, an empty line in the middle is kept,
    // and an unterminated tail still counts: "a\n\nb" gives "a", "" and "b". Empty text gives an
    // empty vector, so a caller must not take front() or [1] of output that may be empty.
    while (start < text.size()) {
        const size_t stop = text.find(end, start);
        if (stop == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, stop - start));
        start = stop + end.size();
    }
    return lines;
}

// One JSON value a line. A line that is not valid JSON, a blank one included, makes json::parse
// throw, which fails the calling test; empty text gives no rows, so callers assert the row count
// before they index.
std::vector<json> jsonl(const std::string& text) {
    std::vector<json> rows;
    for (const std::string& line : lines_of(text)) rows.push_back(json::parse(line));
    return rows;
}

void write_image(const std::string& path, const otp::Image& image) {
    write_file(path, image.bytes());
}

// The module that fails by damage: its AWB block reads as invalid while the other blocks keep
// their values. LineExit uses it as its "fail" kind, with exit code 1.
otp::Image corrupt_awb() {
    otp::Image image = otp::Image::flawless();
    image.corrupt(OTP_BLOCK_AWB);
    return image;
}

// --- The table's cells -------------------------------------------------------------------------

TEST(LineTable, ValuesComeFromTheSharedChecks) {
    TempFolder dir("line");
    otp::Image below = otp::Image::flawless();
    below.set(OTP_FIELD_AWB_RG, 440);  // 21 % below the golden 560: out of limit
    below.set(OTP_FIELD_AF_INFINITY, -40);
    below.set(OTP_FIELD_AF_MACRO, 1500);  // the plug-in clamps both
    // Sealed after the last set(), because the test wants awb_limit as the only failure. A block
    // that did not validate would leave its cells empty instead of showing the values set above.
    below.seal_all();
    // The names fix the row order: a folder is read in name order, so below.bin is rows[0] and
    // flawless.bin is rows[1].
    write_image(dir.file("below.bin"), below);
    write_image(dir.file("flawless.bin"), otp::Image::flawless());
    const ToolResult r = otptool({"table", "--format", "jsonl", dir.path()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::vector<json> rows = jsonl(r.out);
    ASSERT_EQ(rows.size(), 2u);
    const json& out = rows[0];
    EXPECT_EQ(out["status"], "fail");
    EXPECT_EQ(out["error_mask"], "0x04");
    EXPECT_EQ(out["failures"], "awb_limit");
    EXPECT_EQ(out["awb_rg"], 440);
    // 440 / 560 - 1 is about -0.21, beyond the limit of 0.15 either way. A table that gave the
    // size of the deviation without its sign would fail here.
    EXPECT_LT(out["awb_dev_rg"].get<double>(), -0.15);  // signed: below the golden module
    EXPECT_EQ(out["awb_in_limit"], false);
    // The two DAC cells are clamped to 0..1023, so 1500 gives 1023 and -40 gives 0. The distance
    // comes from the stored values, 1500 - (-40) = 1540; taken from the clamped ones it would be
    // 1023. It lies within the limits of 0 to 5115, hence in range.
    EXPECT_EQ(out["af_macro_dac"], 1023);
    EXPECT_EQ(out["af_infinity_dac"], 0);
    EXPECT_EQ(out["af_distance"], 1540);
    EXPECT_EQ(out["af_in_range"], true);
    EXPECT_EQ(out["manufactured"], "2026-11-03");
    const json& ok = rows[1];
    EXPECT_EQ(ok["status"], "ok");
    EXPECT_EQ(ok["failures"], "");
    // The flawless module has 565 against the golden 560, so its deviation is slightly positive,
    // just under 1 %.
    EXPECT_GT(ok["awb_dev_rg"].get<double>(), 0);
    // Shortest float text: the ratio (565 - 0.5) / 1023 as a float, not its double's digits.
    EXPECT_EQ(lines_of(r.out)[1].find("0.5518084"),
              lines_of(r.out)[1].find("\"awb_r_over_g\":") + std::strlen("\"awb_r_over_g\":"));
    EXPECT_EQ(ok["lsc_r_centre"], 1024);
    EXPECT_EQ(ok["image_sha256"].get<std::string>().size(), 64u);
}

// An invalid block empties only the cells that depend on it: null in JSON, nothing between the
// commas in CSV. The AF value 618 must survive in both, so one damaged block does not cost the
// whole row.
TEST(LineTable, AnInvalidBlockLeavesItsCellsEmptyAndItsVerdictSaysWhy) {
    TempFolder dir("line");
    write_image(dir.file("a.bin"), corrupt_awb());
    const ToolResult jl = otptool({"table", "--format", "jsonl", dir.file("a.bin")});
    const json row = json::parse(jl.out);
    EXPECT_EQ(row["awb_verdict"], "invalid");
    for (const char* cell : {"awb_rg", "golden_bg", "awb_r_over_g", "awb_dev_rg", "awb_in_limit"}) {
        EXPECT_TRUE(row[cell].is_null()) << cell;
    }
    EXPECT_EQ(row["af_macro"], 618);
    const ToolResult csv = otptool(
            {"table", "--columns", "awb_verdict,awb_rg,awb_in_limit,af_macro", dir.file("a.bin")});
    EXPECT_EQ(csv.out, "awb_verdict,awb_rg,awb_in_limit,af_macro\r\ninvalid,,,618\r\n");
}

struct FormatCase {
    const char* name;
    const char* format;
    // The whole output, header included, with '@' where the folder's path goes, since that is
    // known only at run time.
    const char* expected;  // the file column's text for a file named a,"b"<newline>c<tab>d.bin
};
// GoogleTest finds this overload through the struct's namespace and prints the case's name in
// failure messages; without it the struct would show as raw bytes. The other case structs have one
// for the same reason.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class LineFormat : public testing::TestWithParam<FormatCase> {};

// Escaping happens in two layers: first the name is made printable, then the format quotes the
// result. The single backslash before "e" becomes two in the printable form and four in JSON; the
// newline becomes \n, then \\n. TSV adds no second layer, so it shows the printable form as it is.
TEST_P(LineFormat, OddFileNamesSurviveTheFormat) {
    TempFolder dir("line");
    const std::string name = "a,\"b\"\nc\td\\e.bin";
    write_image(dir.file(name), otp::Image::flawless());
    const ToolResult r = otptool(
            {"table", "--format", GetParam().format, "--columns", "status,file", dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string file = dir.file(name);
    std::string expected = GetParam().expected;
    // Only the first '@' is replaced, so the expected text must hold one and the file name must
    // not bring another before it. With none, find gives npos and replace throws
    // std::out_of_range.
    expected.replace(expected.find('@'), 1, dir.path());
    EXPECT_EQ(r.out, expected);
}

// The name in its printable form, a,"b"\nc\td\\e.bin, in each format's own quoting.
const FormatCase format_cases[] = {
        // RFC 4180: quoted, quotes doubled, CRLF line ends.
        {"csv", "csv", "status,file\r\nok,\"@/a,\"\"b\"\"\\nc\\td\\\\e.bin\"\r\n"},
        {"tsv", "tsv", "status\tfile\nok\t@/a,\"b\"\\nc\\td\\\\e.bin\n"},
        {"jsonl", "jsonl",
         "{\"status\":\"ok\",\"file\":\"@/a,\\\"b\\\"\\\\nc\\\\td\\\\\\\\e.bin\"}\n"},
};
// The lambda turns the case's name into the test's name, so each name must be unique in its table
// and made of letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Formats, LineFormat, testing::ValuesIn(format_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct ColumnsCase {
    const char* name;
    const char* columns;
    const char* message;  // "" when accepted
};
void PrintTo(const ColumnsCase& c, std::ostream* out) {
    *out << c.name;
}

class LineColumns : public testing::TestWithParam<ColumnsCase> {};

TEST_P(LineColumns, PickAndOrderOrSayWhyNot) {
    TempFolder dir("line");
    write_image(dir.file("a.bin"), otp::Image::flawless());
    const ToolResult r = otptool({"table", "--columns", GetParam().columns, dir.file("a.bin")});
    if (std::string(GetParam().message).empty()) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // An accepted list comes back unchanged as the CSV header, which proves both choice and
        // order. Splitting at "\r\n" matters: split at "\n", the header would keep a trailing
        // carriage return and not match.
        EXPECT_EQ(lines_of(r.out, "\r\n").front(), GetParam().columns);
        return;
    }
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// The messages are fragments looked for anywhere in standard error, so they may stop in the middle
// of a sentence. The empty-name cases cover both a gap between commas and a comma at the end,
// which a simple splitter could drop.
const ColumnsCase columns_cases[] = {
        {"picked_in_order", "awb_dev_bg,file,lsc_b_corner_ratio", ""},
        {"unknown", "file,awb_gain", "unknown column \"awb_gain\" (otptool table --list-columns"},
        {"reserved_fields_are_no_columns", "awb_reserved_44", "unknown column \"awb_reserved_44\""},
        {"empty_name", "file,,status", "an empty column name"},
        {"trailing_comma", "file,", "an empty column name"},
        {"repeated", "file,status,file", "column \"file\" is given twice"},
};
INSTANTIATE_TEST_SUITE_P(Columns, LineColumns, testing::ValuesIn(columns_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(LineTable, ListColumnsNamesEveryScalarFieldOfTheMapWithItsUnit) {
    const ToolResult r = otptool({"table", "--list-columns"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> names;
    // The column's name runs up to the first space. On a line without one, find gives npos and
    // substr keeps the whole line.
    for (const std::string& line : lines_of(r.out)) names.insert(line.substr(0, line.find(' ')));
    for (const otp_field_layout& field : otp_fields) {
        // Checked in both directions: a field with one value must be listed, while an array or a
        // byte field must not. The loop walks the field map itself, so a field added there is
        // covered without a change here.
        const bool scalar = field.count == 1 && field.encoding != OTP_BYTES;
        EXPECT_EQ(names.count(field.name), scalar ? 1u : 0u) << field.name;
    }
    for (const char* derived : {"awb_dev_rg", "af_macro_dac", "lsc_gb_corner_ratio",
                                "pd_right_gain_mean", "dualcam_verdict", "image_sha256"}) {
        EXPECT_EQ(names.count(derived), 1u) << derived;
    }
    EXPECT_NE(r.out.find("awb_dev_rg           real, fraction: "), std::string::npos) << r.out;
}

// --- Inputs ------------------------------------------------------------------------------------

TEST(LineInputs, FoldersGiveTheirRegularFilesRecursivelyInNameOrder) {
    TempFolder dir("line");
    std::filesystem::create_directories(dir.file("b/sub"));
    for (const char* name : {"b/z.bin", "b/sub/y.bin", "b/a.bin", "c.bin"}) {
        write_image(dir.file(name), otp::Image::flawless());
    }
    // A link to a folder is not followed. If it were, y.bin would appear under link_to_sub as
    // well, or the link itself would show up as an input.
    std::filesystem::create_symlink(dir.file("b/sub"), dir.file("b/link_to_sub"));
    const ToolResult r = otptool({"table", "--columns", "file", dir.file("c.bin"), dir.file("b")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string d = dir.path();
    EXPECT_EQ(r.out, "file\r\n" + d + "/c.bin\r\n" + d + "/b/a.bin\r\n" + d + "/b/sub/y.bin\r\n" +
                             d + "/b/z.bin\r\n");
}

// An empty folder (an unmounted share) is still a table, but no line: exit 2, saying so.
TEST(LineInputs, AFolderWithoutFilesIsAnEmptyTableWithItsHeader) {
    TempFolder dir("line");
    std::filesystem::create_directories(dir.file("empty"));
    const ToolResult r = otptool({"table", "--columns", "file,status", dir.file("empty")});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "file,status\r\n");
    EXPECT_EQ(r.err, "otptool: no OTP image was read\n");
    // The stats command still prints its JSON, with a file count of 0, even though it exits with
    // 2; a script can read the count instead of parsing the error text.
    const ToolResult stats = otptool({"stats", "--json", dir.file("empty")});
    EXPECT_EQ(stats.exit_code, 2) << stats.err;
    EXPECT_EQ(stats.json()["counts"]["files"], 0);
}

TEST(LineInputs, FilesFromListsLinesOrNulSeparatedNames) {
    TempFolder dir("line");
    write_image(dir.file("one.bin"), otp::Image::flawless());
    write_image(dir.file("two\nlines.bin"), otp::Image::flawless());
    // The blank line between the two names must be skipped, not taken as a file with an empty
    // name.
    write_text(dir.file("list.txt"), dir.file("one.bin") + "\n\n" + dir.file("one.bin") + "\n");
    // A name containing a newline can be listed only with NUL separators. The NUL is appended as a
    // character because a string literal passed as a C string would end at it. The last name has
    // no terminator, which must be accepted too.
    std::string nul_list = dir.file("two\nlines.bin");
    nul_list += '\0';
    nul_list += dir.file("one.bin");
    write_text(dir.file("list.nul"), nul_list);

    const ToolResult lines =
            otptool({"table", "--columns", "file", "--files-from", dir.file("list.txt")});
    // Listed twice, read once.
    EXPECT_EQ(lines.out, "file\r\n" + dir.file("one.bin") + "\r\n");
    const ToolResult nul =
            otptool({"table", "--columns", "file", "--format", "tsv", "--files-from", "-", "-0"},
                    stdin_from(dir.file("list.nul")));
    EXPECT_EQ(nul.exit_code, 0) << nul.err;
    // The list's order is kept, two before one, and the real newline in the first name is printed
    // as a backslash and an n, so the row stays on one line.
    EXPECT_EQ(nul.out, "file\n" + dir.path() + "/two\\nlines.bin\n" + dir.file("one.bin") + "\n");
}

// One refused command line: the arguments after the program's name and a fragment of the message
// expected on standard error.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the folder
    const char* message;
};
void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

class LineUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(LineUsage, IsRefusedWithOneLine) {
    TempFolder dir("line");
    write_text(dir.file("empty.txt"), "\n");
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        // Only a leading '@' stands for the folder, so "@" gives the folder itself and
        // "@/none.txt" a path in it. The loop edits a copy, since GetParam() returns a const
        // reference.
        if (arg.find('@') == 0) arg.replace(0, 1, dir.path());
    }
    // Standard input is a file with one blank line for every case, so a case that names "-"
    // reaches the end of its input at once instead of waiting for a terminal.
    const ToolResult r = otptool(args, stdin_from(dir.file("empty.txt")));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // Exactly one newline: the refusal is a single finished line, with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// In stdin_twice the first "-" is the list and the second an image; both would need the same
// stream. In empty_list the file exists but holds only a blank line, which is an error of its own,
// unlike missing_list, where the file cannot be opened.
const UsageCase usage_cases[] = {
        {"table_no_files", {"table"}, "give the files, or --files-from FILE"},
        {"stats_no_files", {"stats", "--json"}, "give the files, or --files-from FILE"},
        {"empty_list", {"stats", "--files-from", "@/empty.txt"}, "empty.txt names no file"},
        {"missing_list", {"table", "--files-from", "@/none.txt"}, "none.txt: cannot open"},
        {"nul_without_list", {"table", "-0", "@"}, "-0 applies to --files-from"},
        {"stdin_twice", {"table", "--files-from", "-", "-"}, "can be read only once"},
        {"unknown_format", {"table", "--format", "xml", "@"}, "xml"},
        {"unknown_group", {"stats", "--group-by", "shift", "@"}, "shift"},
};
INSTANTIATE_TEST_SUITE_P(Usage, LineUsage, testing::ValuesIn(usage_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A line of files by kind and the exit code that both table and stats must give for it.
struct ExitCase {
    const char* name;
    std::vector<const char*> files;  // ok, fail or bad
    int exit_code;
};
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class LineExit : public testing::TestWithParam<ExitCase> {};

// A bad-input file is a row, with its error, and the exit code is the worst, for both commands.
TEST_P(LineExit, IsTheWorstAndNoFileIsDropped) {
    TempFolder dir("line");
    std::vector<std::string> args = {"table", "--format", "jsonl", "--columns",
                                     "file,status,failures"};
    for (size_t i = 0; i < GetParam().files.size(); ++i) {
        const std::string kind = GetParam().files[i];
        // The index in front keeps the names apart when a kind occurs twice, as in {"ok", "ok"};
        // otherwise the second image would overwrite the first and the row count would be wrong.
        const std::string path = dir.file(std::to_string(i) + "_" + kind + ".bin");
        if (kind == "bad") {
            write_text(path, "");
        } else {
            write_image(path, kind == "ok" ? otp::Image::flawless() : corrupt_awb());
        }
        args.push_back(path);
    }
    const ToolResult table = otptool(args);
    EXPECT_EQ(table.exit_code, GetParam().exit_code) << table.err;
    const std::vector<json> rows = jsonl(table.out);
    ASSERT_EQ(rows.size(), GetParam().files.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string kind = GetParam().files[i];
        EXPECT_EQ(rows[i]["status"], kind == "bad" ? "bad input" : kind == "ok" ? "ok" : "fail");
        if (kind == "bad") {
            EXPECT_NE(rows[i]["failures"].get<std::string>().find("empty file"), std::string::npos);
        }
    }
    std::vector<std::string> stats_args = {"stats", "--json"};
    // Skips the five leading entries of args, from "table" to the column list, so stats gets the
    // same files. If an option is added to or removed from args, this 5 must change with it.
    stats_args.insert(stats_args.end(), args.begin() + 5, args.end());
    const ToolResult stats = otptool(stats_args);
    EXPECT_EQ(stats.exit_code, GetParam().exit_code) << stats.err;
    EXPECT_EQ(stats.json()["counts"]["files"], GetParam().files.size());
}

// Severity runs 0, 1, 2. Bad input stands first in one case and last in another, so a tool that
// returned just the first or the last file's code would fail one of them.
const ExitCase exit_cases[] = {
        {"all_ok", {"ok", "ok"}, 0},
        {"one_fails", {"ok", "fail", "ok"}, 1},
        {"bad_input_first", {"bad", "fail"}, 2},
        {"bad_input_last", {"ok", "fail", "bad"}, 2},
};
INSTANTIATE_TEST_SUITE_P(Exit, LineExit, testing::ValuesIn(exit_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// --- A generated line --------------------------------------------------------------------------

class GeneratedLine : public testing::Test {
  protected:
    // GoogleTest calls this once, before the first test of the suite, so the 1,000 modules are
    // generated and read only once. The tests share the results and must not change them.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempFolder>("line");
        Stdio generator;
        // The same helper runs the generator: setting the program here makes otptool() start
        // OTP_MAKE_LINE with these arguments.
        generator.program = OTP_MAKE_LINE;
        const ToolResult made = otptool({"--modules", "1000", "--out", folder_->path()}, generator);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        manifest_ = json::parse(read_file(folder_->file("manifest.json")));
        // The exit code is not checked here, because this line holds planted faults and bad files;
        // the first test expects 2.
        stats_ = otptool({"stats", "--json", "--group-by", "date", line()});
        table_ = otptool({"table", "--format", "jsonl", line()});
    }
    static void TearDownTestSuite() { folder_.reset(); }
    static std::string line() { return folder_->file("line"); }
    // The manifest names files relative to the line's folder, while the tool prints them as
    // reached from its argument. Joining the two makes them comparable as text.
    static std::string path(const json& entry) {
        return line() + "/" + entry["file"].get<std::string>();
    }

    // Null until SetUpTestSuite has run and again after TearDownTestSuite, so line() and path()
    // may be called only in between.
    static std::unique_ptr<TempFolder> folder_;
    static json manifest_;
    static ToolResult stats_;
    static ToolResult table_;
};
std::unique_ptr<TempFolder> GeneratedLine::folder_;
json GeneratedLine::manifest_;
ToolResult GeneratedLine::stats_;
ToolResult GeneratedLine::table_;

TEST_F(GeneratedLine, CountsAndParetoAreThePlantedFaults) {
    ASSERT_EQ(stats_.exit_code, 2) << stats_.err;  // two files are bad input
    const json stats = stats_.json();
    std::map<std::string, size_t> statuses;
    std::map<std::string, std::vector<std::string>> reasons;
    for (const json& entry : manifest_["files"]) {
        ++statuses[entry["status"].get<std::string>()];
        // Files are collected in manifest order. That order matters below, where the first ten of
        // each reason are compared with the tool's list element by element.
        for (const json& reason : entry["reasons"]) reasons[reason].push_back(path(entry));
    }
    EXPECT_EQ(stats["counts"]["files"], 1000);
    EXPECT_EQ(stats["counts"]["ok"], statuses["ok"]);
    EXPECT_EQ(stats["counts"]["fail"], statuses["fail"]);
    EXPECT_EQ(stats["counts"]["bad_input"], statuses["bad input"]);
    EXPECT_EQ(statuses["fail"] + statuses["bad input"], 30u);

    // The sizes are compared first because the loop looks only at reasons the tool printed; a
    // planted reason it left out would otherwise go unnoticed.
    ASSERT_EQ(stats["pareto"].size(), reasons.size());
    size_t previous = SIZE_MAX;
    for (const json& entry : stats["pareto"]) {
        const std::string reason = entry["reason"];
        ASSERT_EQ(reasons.count(reason), 1u) << reason;
        const std::vector<std::string>& files = reasons[reason];
        EXPECT_EQ(entry["count"], files.size()) << reason;
        // The share is of all 1,000 files, not of the failing ones: a reason found in 5 files
        // gives 0.005. A module with two reasons counts under both.
        EXPECT_DOUBLE_EQ(entry["share"].get<double>(), files.size() / 1000.0) << reason;
        const std::vector<std::string> first(files.begin(),
                                             files.begin() + std::min<size_t>(files.size(), 10));
        EXPECT_EQ(entry["files"], first) << reason;
        EXPECT_LE(entry["count"].get<size_t>(), previous) << "most frequent first";
        previous = entry["count"];
    }
}

TEST_F(GeneratedLine, OutliersAreThePlantedOnesOneRowAModule) {
    const json stats = stats_.json();
    const json& outliers = stats["outliers"];
    EXPECT_EQ(outliers["z"], 5);
    std::set<std::pair<std::string, std::string>> found;
    std::set<std::string> files;
    for (const json& module : outliers["modules"]) {
        // insert().second is false when the file is already in the set, so a module split over two
        // rows fails here. Its outlying columns belong together in one row's values.
        EXPECT_TRUE(files.insert(module["file"].get<std::string>()).second)
                << "one row a module: " << module["file"];
        ASSERT_FALSE(module["values"].empty());
        for (const json& value : module["values"]) {
            found.insert({value["column"].get<std::string>(), module["file"].get<std::string>()});
            EXPECT_GT(std::fabs(value["z"].get<double>()), 5);
        }
    }
    std::set<std::string> planted;  // outliers, and faults, whose values may lie far out too
    size_t outlier_modules = 0;
    for (const json& entry : manifest_["files"]) {
        if (entry.contains("outlier_column")) {
            ++outlier_modules;
            // First direction: each planted outlier is found in the very column it was planted in.
            // Such a module still has status ok, because its value is unusual for this line but
            // within the limits.
            EXPECT_EQ(found.count({entry["outlier_column"].get<std::string>(), path(entry)}), 1u)
                    << entry["outlier_column"] << " of " << entry["file"];
            EXPECT_EQ(entry["status"], "ok");
        }
        if (entry["kind"] != "plain" && entry["kind"] != "copied image" &&
            entry["kind"] != "copied block") {
            planted.insert(path(entry));
        }
    }
    EXPECT_EQ(outlier_modules, 10u);
    // Second direction: nothing else may be reported. Plain modules and copies are not in the
    // planted set, so an outlier among them counts as invented.
    for (const auto& [column, file] : found) {
        EXPECT_EQ(planted.count(file), 1u) << "an invented outlier: " << column << " of " << file;
    }
    // Copies of another column, the size, the replaced AF start, constants and booleans are not
    // tested; every other numeric column with a spread is.
    const std::set<std::string> tested = outliers["columns"].get<std::set<std::string>>();
    for (const char* column : {"size", "awb_r_over_g", "awb_b_over_g", "awb_gr_over_gb",
                               "af_macro_dac", "af_infinity_dac", "af_start", "golden_rg",
                               "pd_version", "mfg_year", "awb_in_limit", "af_in_range"}) {
        EXPECT_EQ(tested.count(column), 0u) << column;
    }
    for (const char* column :
         {"awb_rg", "awb_bg", "awb_grgb", "af_macro", "af_infinity", "af_distance", "awb_dev_rg",
          "lsc_r_centre", "lsc_b_corner_ratio", "pd_left_gain_mean"}) {
        EXPECT_EQ(tested.count(column), 1u) << column;
    }
    // The count a normal line gives by chance: each value tested beyond 5 sd, two-sided.
    EXPECT_NEAR(outliers["expected_by_chance"].get<double>(),
                outliers["values_tested"].get<double>() * std::erfc(5 / std::sqrt(2.0)), 1e-8);
    // The chance of a normal value beyond 5 sd on either side is about 5.7e-7, so 0.05 leaves room
    // for roughly 87,000 tested values.
    EXPECT_LT(outliers["expected_by_chance"].get<double>(), 0.05);
}

TEST_F(GeneratedLine, DuplicatesAreThePlantedCopies) {
    std::set<std::pair<std::string, std::vector<std::string>>> expected;
    for (const json& duplicate : manifest_["duplicates"]) {
        std::vector<std::string> files;
        for (const json& file : duplicate["files"])
            files.push_back(line() + "/" + file.get<std::string>());
        // A set of pairs makes the order of the duplicate groups irrelevant, but the files within
        // a group are a vector and must come in the same order in both.
        expected.insert({duplicate["what"], files});
    }
    std::set<std::pair<std::string, std::vector<std::string>>> found;
    const json stats = stats_.json();
    for (const json& duplicate : stats["duplicates"]) {
        found.insert({duplicate["what"], duplicate["files"].get<std::vector<std::string>>()});
    }
    // Guards the comparison below: without it, a manifest with no duplicates and a tool that finds
    // none would agree.
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(found, expected);
}

TEST_F(GeneratedLine, TheShiftedDayIsFlaggedInItsShiftedColumnsOnly) {
    const json stats = stats_.json();
    const json& days = manifest_["days"];
    ASSERT_EQ(stats["groups"].size(), 3u);
    EXPECT_EQ(stats["groups"][0]["group"], days[0]);
    EXPECT_EQ(stats["groups"][1]["group"], days[1]);
    EXPECT_EQ(stats["groups"][2]["group"], "(no date)");
    EXPECT_EQ(stats["grouping"]["baseline"], days[0]);
    const std::set<std::string> shifted = manifest_["shifted_columns"].get<std::set<std::string>>();
    EXPECT_EQ(shifted, (std::set<std::string>{"awb_rg", "awb_r_over_g", "awb_dev_rg"}));
    size_t tests = 0;
    for (const json& group : stats["groups"]) {
        for (const auto& [column, values] : group["columns"].items()) {
            // Flagged exactly when the group is the second day and the column is one of the three
            // shifted ones; a flag anywhere else, the undated group included, is a false alarm.
            const bool expected = group["group"] == days[1] && shifted.count(column) == 1;
            EXPECT_EQ(values["flagged"], expected) << column << " of " << group["group"];
            EXPECT_EQ(values["mean_flagged"], expected) << column << " of " << group["group"];
            // Each bool adds 0 or 1, so this counts the p-values actually computed. A null, as in
            // the baseline's own columns, adds nothing, and the total must equal the number of
            // tests the tool reports.
            tests += values["p_mean"].is_number() + values["p_sd"].is_number();
        }
    }
    EXPECT_EQ(stats["grouping"]["tests"], tests);
    const json& second = stats["groups"][1]["columns"];
    for (const std::string& column : shifted) {
        // An ASSERT, because the reads below index a const json object, where a key that does not
        // exist is undefined behaviour, not a null.
        ASSERT_TRUE(second.contains(column)) << column;
        EXPECT_LT(second[column]["p_mean_adjusted"].get<double>(), 0.01) << column;
        EXPECT_GT(second[column]["effect"].get<double>(), 1) << column;  // about 2 sd
        EXPECT_NEAR(second[column]["difference"].get<double>(),
                    second[column]["mean"].get<double>() -
                            second[column]["baseline_mean"].get<double>(),
                    1e-6 * std::fabs(second[column]["mean"].get<double>()));
    }
    // The raw R/G moves by 1.5 % of its 565.
    EXPECT_NEAR(second["awb_rg"]["difference"].get<double>(), 565 * 0.015, 1);
    // The baseline day is not tested against itself, so its p-value is null rather than 1.
    EXPECT_TRUE(stats["groups"][0]["columns"]["awb_rg"]["p_mean"].is_null());
    for (const char* column : {"mfg_day", "mfg_year", "golden_rg", "size"}) {
        EXPECT_FALSE(second.contains(column)) << column << ": one value in each group";
    }
    EXPECT_TRUE(stats["groups"][2]["columns"].empty()) << "no module of (no date) passes";
}

// Pins the key names that readers of the JSON rely on; a renamed or dropped key fails here even if
// its value is right. The [0] lookups need at least one entry in each list, which the planted
// faults, outliers and copies provide.
TEST_F(GeneratedLine, StatsJsonKeepsItsNames) {
    const json stats = stats_.json();
    for (const char* key : {"counts", "pareto", "columns", "outliers", "duplicates", "groups"}) {
        EXPECT_TRUE(stats.contains(key)) << key;
    }
    for (const char* key : {"ok", "fail", "bad_input"}) EXPECT_TRUE(stats["counts"].contains(key));
    for (const char* key : {"reason", "count", "files"}) {
        EXPECT_TRUE(stats["pareto"][0].contains(key)) << key;
    }
    for (const auto& [name, column] : stats["columns"].items()) {
        for (const char* key : {"n", "mean", "sd", "min", "p1", "p5", "q1", "median", "q3", "p95",
                                "p99", "max", "step"}) {
            EXPECT_TRUE(column[key].is_number()) << name << "." << key;
        }
        // Only columns that have limits carry a capability, and the test also demands that the
        // others have none.
        const bool limited = name == "awb_dev_rg" || name == "awb_dev_bg" || name == "af_distance";
        EXPECT_EQ(column.contains("capability"), limited) << name;
        if (!limited) continue;
        for (const char* key :
             {"n", "mean", "sd", "sigma_within", "ppk", "cpk", "ppm", "ppm_within"}) {
            EXPECT_TRUE(column["capability"][key].is_number()) << name << "." << key;
        }
    }
    EXPECT_EQ(stats["columns"]["af_distance"]["limits"], json::array({0, 5115}));
    // Compared as doubles, so the limits must be written as 0.15; a float widened to double would
    // read about 0.150000006 and differ.
    EXPECT_EQ(stats["columns"]["awb_dev_rg"]["limits"], json::array({-0.15, 0.15}));
    for (const char* key : {"z", "columns", "values_tested", "expected_by_chance", "modules"}) {
        EXPECT_TRUE(stats["outliers"].contains(key)) << key;
    }
    for (const char* key : {"column", "value", "z"}) {
        EXPECT_TRUE(stats["outliers"]["modules"][0]["values"][0].contains(key)) << key;
    }
    for (const char* key :
         {"column", "n", "centre", "mr_bar", "sigma", "lcl", "ucl", "mr_ucl", "rule_limits",
          "rule_counts", "flagged_count", "flagged_share", "chance_share", "windows", "flagged"}) {
        EXPECT_TRUE(stats["charts"][0].contains(key)) << key;
    }
    for (const char* key : {"first", "end", "flagged", "share"}) {
        EXPECT_TRUE(stats["charts"][0]["windows"][0].contains(key)) << key;
    }
    for (const char* key : {"what", "files"}) EXPECT_TRUE(stats["duplicates"][0].contains(key));
    for (const char* key : {"group", "n", "ok", "pass_rate", "columns"}) {
        EXPECT_TRUE(stats["groups"][0].contains(key)) << key;
    }
    for (const char* key : {"mean", "sd", "baseline_mean", "baseline_sd", "difference", "effect",
                            "sd_ratio", "p_mean", "p_sd", "p_mean_adjusted", "p_sd_adjusted",
                            "mean_flagged", "spread_flagged", "flagged"}) {
        EXPECT_TRUE(stats["groups"][1]["columns"]["awb_rg"].contains(key)) << key;
    }
    // The groups split the line without overlap or loss: each file falls into one of the two days
    // or into the undated group.
    EXPECT_EQ(stats["groups"][0]["n"].get<int>() + stats["groups"][1]["n"].get<int>() +
                      stats["groups"][2]["n"].get<int>(),
              1000);
}

TEST_F(GeneratedLine, TableHasEveryFileAndTextStatsNameTheGroups) {
    const std::vector<json> rows = jsonl(table_.out);
    ASSERT_EQ(rows.size(), manifest_["files"].size());
    // Rows and manifest are compared index by index, so this checks the reading order as well as
    // each file's status; a failing or bad file may not be dropped or moved to the end.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["file"], path(manifest_["files"][i]));
        EXPECT_EQ(rows[i]["status"], manifest_["files"][i]["status"]);
    }
    // A separate run, as the shared one is JSON grouped by date. 970 + 28 + 2 gives the 1,000
    // files, and the two bad ones make the exit code 2 here too.
    const ToolResult text = otptool({"stats", "--group-by", "folder", line()});
    EXPECT_EQ(text.exit_code, 2);
    EXPECT_NE(text.out.find("1000 files: 970 ok, 28 fail, 2 bad input"), std::string::npos)
            << text.out;
    EXPECT_NE(text.out.find("group " + line() + "/2026-12-24: 500 files"), std::string::npos);
    EXPECT_NE(text.out.find("awb_dev_rg"), std::string::npos);
}

}  // namespace
}  // namespace otptool_test
