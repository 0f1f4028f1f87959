// SPDX-License-Identifier: Apache-2.0
// Bad input of every subcommand: one line on stderr, exit 2, and nothing written.
#include <gtest/gtest.h>

#include <functional>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

// Runs otptool on a table of faulty command lines and input files and checks that each row is
// refused in the same way. A row's setup writes its files into a fresh temporary folder, the "@"
// of its arguments becomes that folder's path, and the tool's exit code, both output streams and
// the folder's listing are then checked. The listing to compare with is taken between setup and
// run, so that order must stay. Two tests stand outside the table: one expects an error line
// longer than the table's limit, the other starts with an output file whose content must survive.
struct BadInput {
    // Also the suffix of the generated test's name, so gtest needs it unique in the table and made
    // of letters, digits and underscores.
    const char* name;
    // A nullptr here makes an empty function, which the test skips; such a row works on an empty
    // folder.
    std::function<void(const TempFolder&)> setup;  // the input files
    // The "@" is replaced only as the first character of an argument: "@/in.bin" becomes a file in
    // the folder, "@" alone the folder itself.
    std::vector<std::string> args;                 // "@" stands for the folder
    // Matched anywhere in the line, so a row can leave out the folder's path, which differs from
    // run to run.
    const char* message;                           // part of the line on stderr
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadInput.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const BadInput& c, std::ostream* out) {
    *out << c.name;
}

// Starts from the flawless image and cuts it or pads it with zeros. With the 4954-byte image, a
// size of 4953 drops the last byte and 4955 adds one zero, so the length is what is wrong, not the
// leading content.
void image_of_size(const TempFolder& dir, const std::string& name, size_t size) {
    std::vector<uint8_t> bytes = otp::Image::flawless().bytes();
    bytes.resize(size, 0);
    write_file(dir.file(name), bytes);
}

// The name is fixed: the build rows pass "@/in.json", and several expected messages begin with
// "in.json: ".
void json_file(const TempFolder& dir, const std::string& text) {
    write_text(dir.file("in.json"), text);
}

// Takes the list by value, so the copy can grow and be returned. With extra = 3000 the tool should
// name the first "extra.bin" and count the other 2999.
std::vector<std::string> many_arguments(std::vector<std::string> args, int extra) {
    args.insert(args.end(), static_cast<size_t>(extra), "extra.bin");
    return args;
}

// A line about bad input names what and where in a sentence, not a page.
constexpr size_t max_line = 200;

// The rows call sample_image while this array is initialized, before any test body runs, so that
// helper must not depend on something a test sets up. Where a message can be mistaken for another
// fault's, the row keeps the rest of its input valid, so that only the intended check can refuse
// it.
const BadInput bad_inputs[] = {
        {"inspect_missing_file", nullptr, {"inspect", "@/none.bin"}, "none.bin: cannot open"},
        {"inspect_empty_file",
         [](const TempFolder& d) { write_text(d.file("in.bin"), ""); },
         {"inspect", "@/in.bin"},
         "empty file"},
        {"inspect_folder", nullptr, {"inspect", "@"}, "is a folder"},
        {"inspect_longer_than_the_image",
         [](const TempFolder& d) { image_of_size(d, "in.bin", 4955); },
         {"inspect", "--json", "@/in.bin"},
         "4955 bytes, longer than the 4954-byte OTP image"},
        {"build_bad_json",
         [](const TempFolder& d) { json_file(d, R"({"blocks": {"awb": )"); },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "bad JSON: parse error at line 1"},
        {"build_empty_json",
         [](const TempFolder& d) { json_file(d, ""); },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "empty file"},
        {"build_missing_json", nullptr, {"build", "@/in.json", "-o", "@/out.bin"}, "cannot open"},
        {"build_unknown_field",
         [](const TempFolder& d) {
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_gain": 1}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "blocks.awb.fields.awb_gain: unknown field"},
        {"build_field_of_another_block",
         [](const TempFolder& d) {
             // The field name is a real one, used with block awb in other rows, so the message
             // must name the owning block and not call the field unknown.
             json_file(d, R"({"blocks": {"af": {"fields": {"awb_rg": 1}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "field of block awb, not af"},
        {"build_unknown_block",
         [](const TempFolder& d) { json_file(d, R"({"blocks": {"ois": {}}})"); },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "blocks.ois: unknown block"},
        {"build_unknown_key",
         [](const TempFolder& d) { json_file(d, R"({"blokcs": {}})"); },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "blokcs: unknown key"},
        {"build_u16_out_of_range",
         [](const TempFolder& d) {
             // One above the largest unsigned 16-bit value, 65535; a plain narrowing would turn it
             // into 0.
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": 65536}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "65536 is out of range 0..65535"},
        {"build_s16_out_of_range",
         [](const TempFolder& d) {
             // One below the smallest signed 16-bit value; narrowed without a check it would wrap
             // to 32767.
             json_file(d, R"({"blocks": {"af": {"fields": {"af_macro": -32769}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "-32769 is out of range -32768..32767"},
        {"build_u8_negative",
         [](const TempFolder& d) {
             json_file(d, R"({"blocks": {"module_info": {"fields": {"mfg_day": -1}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "-1 is out of range 0..255"},
        {"build_array_element_out_of_range",
         [](const TempFolder& d) {
             // The first element is written here and the loop adds 220 more, each with its comma
             // in front, which makes 221 values without a trailing comma. Since the loop starts at
             // 1, i is the element's index, and 70000 lands at the [7] the message names.
             std::string values = "0";
             for (int i = 1; i < 221; ++i) values += i == 7 ? ", 70000" : ", 0";
             json_file(d, R"({"blocks": {"lsc": {"fields": {"lsc_b": [)" + values + "]}}}}");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "lsc_b[7]: 70000 is out of range"},
        {"build_array_of_wrong_length",
         [](const TempFolder& d) {
             json_file(d, R"({"blocks": {"pdaf": {"fields": {"pd_dcc": [1, 2]}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "expected an array of 48 integers, found 2 values"},
        {"build_not_an_integer",
         [](const TempFolder& d) {
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": 1.5}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "expected an integer"},
        {"build_bytes_of_wrong_length",
         [](const TempFolder& d) {
             // Two hex digits make one byte, half of what the field holds. The message counts
             // bytes, not characters.
             json_file(d, R"({"blocks": {"af": {"fields": {"af_reserved_83": "00"}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "1 byte; the field has 2"},
        {"build_payload_file_of_wrong_size",
         [](const TempFolder& d) {
             // The five letters are the 5 bytes of the message. The JSON names the file without a
             // folder, so the expected size can be reported only if the tool finds it beside
             // in.json.
             write_text(d.file("payload.bin"), "short");
             json_file(
                     d,
                     R"({"blocks": {"dualcam": {"fields": {"dualcam_payload": {"file": "payload.bin"}}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "holds 5 bytes; the field has 2048"},
        // The payload file's own errors come with the JSON and the key that names the file.
        {"build_payload_file_missing",
         [](const TempFolder& d) {
             // No p.bin is written, so opening it fails. The row pins only the front of the line,
             // the JSON file and the key, and leaves the wording of the reason open.
             json_file(
                     d,
                     R"({"blocks": {"dualcam": {"fields": {"dualcam_payload": {"file": "p.bin"}}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "in.json: blocks.dualcam.fields.dualcam_payload: "},
        {"build_payload_file_too_long",
         [](const TempFolder& d) {
             // 3000 bytes against a field of 2048, so the file is too long where the earlier row's
             // was too short.
             write_text(d.file("p.bin"), std::string(3000, 'p'));
             json_file(
                     d,
                     R"({"blocks": {"dualcam": {"fields": {"dualcam_payload": {"file": "p.bin"}}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "in.json: blocks.dualcam.fields.dualcam_payload: "},
        {"build_size_out_of_range",
         [](const TempFolder& d) { json_file(d, R"({"size": 4955})"); },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "4955 is out of range 1..4954"},
        {"build_field_beyond_the_size",
         [](const TempFolder& d) {
             // An image of 59 bytes ends at byte 58. The field takes bytes 58 and 59, so it misses
             // by a single byte: a check of the field's start alone would let it through.
             json_file(d, R"({"size": 59, "blocks": {"awb": {"fields": {"awb_bg": 1}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "bytes 58..59 lie beyond the 59-byte image"},
        {"build_seal_beyond_the_size",
         [](const TempFolder& d) {
             // No field is set, so it is the state alone that needs bytes past the 80th; the size
             // check has to cover what sealing a block writes as well as the fields given.
             json_file(d, R"({"size": 80, "blocks": {"awb": {"state": "valid"}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "does not fit in the 80-byte image"},
        {"build_conflicting_state",
         [](const TempFolder& d) {
             // Each key is acceptable by itself; the fault is the pair, since a flag of 1
             // contradicts the empty state.
             json_file(d, R"({"blocks": {"awb": {"state": "empty", "flag": 1}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "an empty block has a flag other than 1"},
        {"build_from_longer_image",
         [](const TempFolder& d) {
             // An empty object is accepted as JSON, which leaves the length of the base image as
             // the only fault.
             json_file(d, "{}");
             image_of_size(d, "base.bin", 6000);
         },
         {"build", "@/in.json", "--from", "@/base.bin", "-o", "@/out.bin"},
         "6000 bytes, longer than"},
        {"build_without_output",
         [](const TempFolder& d) { json_file(d, "{}"); },
         {"build", "@/in.json"},
         "build: give --output, the image file to write"},
        {"diff_missing_second",
         nullptr,
         {"diff", sample_image("flawless"), "@/none.bin"},
         "cannot open"},
        {"plot_longer_than_the_image",
         [](const TempFolder& d) { image_of_size(d, "in.bin", 8192); },
         {"plot", "@/in.bin", "-o", "@/out.png"},
         "8192 bytes, longer than"},
        {"plot_into_missing_folder",
         nullptr,
         {"plot", sample_image("flawless"), "-o", "@/no/out.png"},
         "cannot create"},
        {"run_longer_than_the_image",
         [](const TempFolder& d) { image_of_size(d, "in.bin", 4955); },
         {"run", "@/in.bin", "--data-root", "@"},
         "4955 bytes, longer than"},
        {"run_read_plan_beyond_the_image",
         [](const TempFolder& d) { image_of_size(d, "in.bin", 4953); },
         {"run", "@/in.bin", "--data-root", "@"},
         "in.bin: the read plan asks for bytes 0..4953, but the image holds 4953 bytes"},
        {"run_one_byte_image",
         [](const TempFolder& d) { image_of_size(d, "in.bin", 1); },
         {"run", "@/in.bin", "--data-root", "@"},
         "in.bin: the read plan asks for bytes 0..4953, but the image holds 1 byte (--short-read"},
        {"run_data_root_that_does_not_exist",
         nullptr,
         {"run", "--data-root", "@/none"},
         "none: No such file or directory; the data root must be an existing folder"},
        {"run_data_root_that_is_a_file",
         [](const TempFolder& d) { write_text(d.file("data"), ""); },
         {"run", "--data-root", "@/data"},
         "data: not a folder; the data root must be an existing folder"},
        {"unknown_subcommand",
         nullptr,
         {"decode", "x"},
         "unknown subcommand \"decode\" (the subcommands are run, inspect, build, diff, plot, "
         "table, "
         "stats, report, watch, help)"},
        {"misspelt_subcommand",
         nullptr,
         {"inpsect", "x.bin"},
         "unknown subcommand \"inpsect\"; did you mean \"inspect\"?"},
        {"misspelt_help_topic", nullptr, {"help", "dif"}, "did you mean \"diff\"?"},
        {"option_before_the_subcommand",
         nullptr,
         {"--json", "inspect", sample_image("flawless")},
         "--json belongs after the subcommand: it is an option of run, inspect, diff"},
        {"option_of_another_subcommand",
         nullptr,
         {"diff", "--hex", sample_image("flawless"), sample_image("blank")},
         "diff has no option --hex (inspect has)"},
        {"thousands_of_extra_arguments", nullptr,
         many_arguments({"diff", sample_image("flawless"), sample_image("blank")}, 3000),
         "diff: unexpected argument \"extra.bin\" and 2999 more"},
        {"hex_with_json",
         nullptr,
         {"inspect", "--hex", "--json", sample_image("flawless")},
         "excludes"},
        {"length_out_of_range",
         nullptr,
         {"inspect", "--length", "4955", sample_image("flawless")},
         "--length"},
        {"dump_without_a_window",
         [](const TempFolder& d) { image_of_size(d, "dump.bin", 8192); },
         {"inspect", "@/dump.bin"},
         "dump.bin: 8192 bytes, longer than the 4954-byte OTP image (give --offset or --length"},
        {"dump_offset_beyond_the_file",
         [](const TempFolder& d) { image_of_size(d, "dump.bin", 8192); },
         {"inspect", "--offset", "9000", "@/dump.bin"},
         "dump.bin: offset 9000 lies beyond the 8192-byte file"},
        {"dump_window_beyond_the_file",
         [](const TempFolder& d) { image_of_size(d, "dump.bin", 8192); },
         {"diff", "--offset", "4000", "--length", "4954", sample_image("flawless"), "@/dump.bin"},
         "dump.bin: bytes 4000..8953 lie beyond the 8192-byte file"},
        // The window's own numbers: a short line of the tool's, not the parser's floating-point one.
        {"offset_negative",
         nullptr,
         {"inspect", "--offset", "-1", sample_image("flawless")},
         "--offset: expected a number from 0 to 65535 (decimal or 0x hex), found \"-1\""},
        {"offset_beyond_the_eeproms_reach",
         nullptr,
         {"inspect", "--offset", "0x10000", sample_image("flawless")},
         "--offset: 0x10000 is out of range; expected a number from 0 to 65535"},
        {"offset_not_a_number",
         nullptr,
         {"diff", "--offset", "0x8g0", sample_image("flawless"), sample_image("flawless")},
         "--offset: expected a number"},
        {"length_zero",
         nullptr,
         {"plot", "--length", "0", sample_image("flawless"), "-o", "@/out.png"},
         "--length: 0 is out of range; expected a number from 1 to 4954"},
        {"length_too_many_digits",
         nullptr,
         {"inspect", "--length", "99999999999999999999999", sample_image("flawless")},
         "--length: expected a number from 1 to 4954"},
        {"dump_beyond_the_eeproms_reach",
         [](const TempFolder& d) { image_of_size(d, "dump.bin", 70000); },
         {"plot", "--offset", "0", "@/dump.bin", "-o", "@/out.png"},
         "dump.bin: 70000 bytes, longer than the 65536-byte reach of the EEPROM"},
        {"json_duplicate_block",
         [](const TempFolder& d) { json_file(d, R"({"blocks": {"awb": {}, "af": {}, "awb": {}}})"); },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "in.json: blocks.awb: the key is given twice"},
        {"json_duplicate_field",
         [](const TempFolder& d) {
             // Both values are in range, so only the repetition can be refused. A parser that
             // silently keeps one of the two would build an image here.
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": 1, "awb_rg": 2}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "in.json: blocks.awb.fields.awb_rg: the key is given twice"},
        {"json_null_value",
         [](const TempFolder& d) {
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": null}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "blocks.awb.fields.awb_rg: expected an integer, found null; leave the key out"},
        // A value too deep or too long to print is named by its kind or a short excerpt.
        {"build_deeply_nested_value",
         [](const TempFolder& d) {
             // Far beyond the 16 levels the tool accepts. Opening and closing brackets are equal
             // in number, so the text is well-formed JSON and must be refused for its depth,
             // without recursing through all the levels.
             constexpr size_t levels = 100000;
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": )" +
                                  std::string(levels, '[') + std::string(levels, ']') + "}}}}");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "blocks.awb.fields.awb_rg: nested more than 16 levels deep"},
        {"build_array_for_an_integer",
         [](const TempFolder& d) {
             // Four levels stay under the depth limit, so this value reaches the type check and is
             // named by its kind.
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": [[[[1, 2, 3]]]]}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "awb_rg: expected an integer, found an array"},
        {"build_long_string_for_an_integer",
         [](const TempFolder& d) {
             // The first raw string ends with the opening quote of the JSON string and the last
             // one begins with the closing quote. The message holds only the first few letters,
             // and the test's limit on the line's length proves that the rest was cut.
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": ")" +
                                  std::string(100000, 'x') + R"("}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "awb_rg: expected an integer, found \"xxxxxxxxxx"},
        {"build_long_format",
         [](const TempFolder& d) {
             // The row asks only for the start of the message; that the 100000 letters are not
             // echoed is checked by the line's length.
             json_file(d, R"({"format": ")" + std::string(100000, 'f') + R"("})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "format: expected"},
        {"build_long_state",
         [](const TempFolder& d) {
             json_file(d,
                       R"({"blocks": {"awb": {"state": ")" + std::string(100000, 's') + R"("}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "blocks.awb.state: \"ssssssssss"},
        {"build_object_for_a_state",
         [](const TempFolder& d) { json_file(d, R"({"blocks": {"awb": {"state": {"a": [1]}}}})"); },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "blocks.awb.state: an object is not one of"},
        {"diff_both_standard_input", nullptr, {"diff", "-", "-"}, "only one of the two images"},
        {"inspect_standard_input_twice",
         nullptr,
         {"inspect", "-", sample_image("flawless"), "-"},
         "standard input (\"-\") can be read only once; it is given 2 times"},
        // Options of the one-file report, which a line a file has no room for.
        {"hex_with_several_files",
         nullptr,
         {"inspect", "--hex", sample_image("flawless"), sample_image("blank")},
         "--hex shows one file"},
        {"textconv_with_several_files",
         nullptr,
         {"inspect", "--textconv", sample_image("flawless"), sample_image("blank")},
         "--textconv shows one file"},
        {"hex_with_summary",
         nullptr,
         {"inspect", "--hex", "--summary", sample_image("flawless")},
         "--hex shows one file"},
        {"build_both_standard_input",
         nullptr,
         {"build", "-", "--from", "-", "-o", "@/out.bin"},
         "the JSON and --from cannot both be standard input"},
        {"unknown_option",
         nullptr,
         {"inspect", "--verbose", sample_image("flawless")},
         "inspect has no option --verbose"},
        // An unknown option, even where an argument is also missing, and one that may be a file.
        {"unknown_option_instead_of_the_image",
         nullptr,
         {"inspect", "-x.bin"},
         "inspect has no option -x.bin (a file of that name is ./-x.bin)"},
        {"option_given_twice",
         nullptr,
         {"inspect", "--offset", "1", "--offset", "2", sample_image("flawless")},
         "inspect: --offset is given more than once"},
        {"option_without_its_value",
         nullptr,
         {"plot", sample_image("flawless"), "-o", "@/out.png", "--length"},
         "plot: --length needs a value"},
        {"strict_with_textconv",
         nullptr,
         {"inspect", "--strict", "--textconv", sample_image("flawless")},
         "--strict excludes --textconv"},
        {"no_subcommand",
         nullptr,
         {},
         "a subcommand is required: run, inspect, build, diff, plot, table, stats, report, watch, "
         "help"},
        {"build_window_without_from",
         [](const TempFolder& d) { json_file(d, "{}"); },
         {"build", "@/in.json", "--offset", "0x800", "-o", "@/out.bin"},
         "--offset and --length take the image of --from out of a dump; give --from"},
        {"build_from_a_dump_without_a_window",
         [](const TempFolder& d) {
             json_file(d, "{}");
             // A dump is longer than an image by nature, so the message has to point to the window
             // options. Compare the 6000-byte base above, where only the length is checked.
             image_of_size(d, "dump.bin", 8192);
         },
         {"build", "@/in.json", "--from", "@/dump.bin", "-o", "@/out.bin"},
         "dump.bin: 8192 bytes, longer than the 4954-byte OTP image (give --offset or --length"},
        {"run_dump_without_a_window",
         [](const TempFolder& d) { image_of_size(d, "dump.bin", 8192); },
         {"run", "@/dump.bin", "--data-root", "@"},
         "dump.bin: 8192 bytes, longer than the 4954-byte OTP image (give --offset or --length"},
        // A number no double holds, named by its file and key in the tool's words.
        {"json_number_overflow",
         [](const TempFolder& d) {
             // The largest double is about 1.8e308, so this number fails while the JSON is read,
             // before the field's own 0..65535 range can be applied.
             json_file(d, R"({"blocks": {"awb": {"fields": {"awb_rg": 1e400}}}})");
         },
         {"build", "@/in.json", "-o", "@/out.bin"},
         "in.json: blocks.awb.fields.awb_rg: bad JSON: 1e400 is beyond the range of a number"},
        // A missing argument by what it is, not by the variable it fills.
        {"build_without_json", nullptr, {"build", "-o", "@/out.bin"}, "build: give the JSON file"},
        {"inspect_without_image", nullptr, {"inspect"}, "inspect: give the OTP images"},
        {"diff_with_one_image",
         nullptr,
         {"diff", sample_image("flawless")},
         "diff: give the second image"},
};

// Needs no state of its own; it only hands the table's rows to the test through GetParam().
class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, OneLineExitTwoNothingWritten) {
    const BadInput& c = GetParam();
    TempFolder dir;
    // Calling an empty std::function throws std::bad_function_call, hence the test before the
    // call.
    if (c.setup) c.setup(dir);
    // Taken after setup, so the input files count as already there and only what the tool adds or
    // removes shows up.
    const std::vector<std::string> before = dir.names();
    std::vector<std::string> args;
    // Copies the argument, because the row is const and its "@" must stay as written.
    for (std::string arg : c.args) {
        // "@/in.bin" keeps its "/in.bin" behind the folder's path. The empty check comes first so
        // that arg[0] is read only where there is a character.
        if (!arg.empty() && arg[0] == '@') arg = dir.path() + arg.substr(1);
        args.push_back(arg);
    }
    const ToolResult result = otptool(args);
    EXPECT_EQ(result.exit_code, 2);
    // Holds for the --json rows too: an error must not leave part of a report on stdout.
    EXPECT_EQ(result.out, "");
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(result.err.rfind("otptool: ", 0), 0u) << result.err;
    // The first newline must be the last character, which allows neither a second line nor a
    // missing line end. For an empty text both sides would be npos and agree; the prefix check
    // above rules that case out.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    // The newline counts, and so does the temporary folder's path where the message names a file
    // in it.
    EXPECT_LE(result.err.size(), max_line) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Compares names, not contents: it catches a new output or a leftover temporary file. That an
    // existing output keeps its bytes is checked in FailedBuildLeavesTheOldOutput.
    EXPECT_EQ(dir.names(), before) << "something was written";
}

// The names replace gtest's running numbers, so a single case can be picked with a filter ending
// in, say, /inspect_empty_file.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(bad_inputs),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The tool's own errors are printed whole, however long the path they name: the reason comes last.
TEST(BadInput, ALongPathIsNamedWithTheReason) {
    TempFolder dir;
    // Neither part exceeds 255 characters, the usual limit for one name, so the system reports a
    // missing file and not a name that is too long. Together they already pass the table's
    // 200-character limit, which is why that limit is not applied here.
    const std::string path = dir.path() + "/" + std::string(200, 'd') + "/" + std::string(100, 'f');
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"inspect", path}, {"build", path, "-o", dir.file("out.bin")}}) {
        const ToolResult result = otptool(args);
        EXPECT_EQ(result.exit_code, 2);
        // Compares the whole line, so a cut anywhere in the path or a lost reason at its end
        // fails.
        EXPECT_EQ(result.err, "otptool: " + path + ": cannot open: No such file or directory\n");
    }
}

// An output that already exists is replaced only by a complete new one.
TEST(BadInput, FailedBuildLeavesTheOldOutput) {
    TempFolder dir;
    write_text(dir.file("out.bin"), "the old image");
    // -5 is below the range of an unsigned field, so the build fails on a value, after the JSON
    // itself has parsed.
    write_text(dir.file("in.json"), R"({"blocks": {"awb": {"fields": {"awb_rg": -5}}}})");
    EXPECT_EQ(otptool({"build", dir.file("in.json"), "-o", dir.file("out.bin")}).exit_code, 2);
    // Read back after the failed run: an output opened for writing too early would be empty or
    // partial by now.
    const std::vector<uint8_t> old = read_file(dir.file("out.bin"));
    EXPECT_EQ(std::string(old.begin(), old.end()), "the old image");
    // The exact list also shows that no half-written file stays beside the output. It is compared
    // in order, so it relies on names() giving in.json before out.bin.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.json", "out.bin"}));
}

}  // namespace
}  // namespace otptool_test
