// SPDX-License-Identifier: Apache-2.0
// The dump lines' formatter against printf of the quoted formats: every 16-bit raw value as
// unsigned, as signed and in hex, whole tables of rows over the whole 16-bit range, the widest
// rows, and the loggability test. The formatter is hidden in the plug-in, so its source is
// compiled in here.
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "calibration_run.h"
#include "log_format.h"
#include "sensor_log.h"

namespace {

// The formats the dump lines are quoted with.
constexpr char matrix_format[] =
        "<SENSOR><ERROR> %s: %d: s5k2l9_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, "
        "%.3ff, %.3ff, %.3ff, %.3ff,%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,\n";
constexpr char gain_format[] =
        "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n";
constexpr char coefficient_format[] = "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d,\n";

// The same prefixes as the plug-in writes them, as literals.
#define MATRIX_PREFIX "<SENSOR><ERROR> print_matrix: 22: s5k2l9_matrix:"
#define PDAF_PREFIX "vorna_s5k2l9_kelmor_eeprom_format_pdafgain:7,"

std::string matrix_printed(const char* function, int line, const float* v) {
    return test::strprintf(matrix_format, function, line, double(v[0]), double(v[1]), double(v[2]),
                           double(v[3]), double(v[4]), double(v[5]), double(v[6]), double(v[7]),
                           double(v[8]), double(v[9]), double(v[10]), double(v[11]), double(v[12]),
                           double(v[13]), double(v[14]), double(v[15]), double(v[16]));
}

std::string gain_printed(const char* function, int line, const uint16_t* g) {
    return test::strprintf(gain_format, function, line, g[0], g[1], g[2], g[3], g[4], g[5], g[6],
                           g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15], g[16]);
}

std::string coefficient_printed(const char* function, int line, const int16_t* c) {
    return test::strprintf(coefficient_format, function, line, c[0], c[1], c[2], c[3], c[4], c[5],
                           c[6], c[7]);
}

// What a writer put down.
template <typename Value>
std::string written(char* (*writer)(char*, Value), Value value) {
    char text[64];
    char* end = writer(text, value);
    return std::string(text, static_cast<size_t>(end - text));
}

// Counts mismatches, reporting the first few only: the loops below compare tens of thousands.
struct Mismatches {
    int count = 0;
    void check(const std::string& got, const std::string& expected, const std::string& what) {
        if (got == expected) return;
        if (++count <= 5)
            ADD_FAILURE() << what << ": got \"" << got << "\", printf \"" << expected << "\"";
    }
    ~Mismatches() { EXPECT_EQ(count, 0) << "mismatches in all"; }
};

// The texts of the captured lines, each checked for the plug-in's priority and tag.
std::vector<std::string> logged(test::LogCapture& capture) {
    std::vector<std::string> texts;
    for (const test::LogLine& line : capture.take()) {
        EXPECT_EQ(line.priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(line.tag, "mm-camera");
        texts.push_back(line.text);
    }
    return texts;
}

TEST(LogFormat, EveryRawValueAsUnsignedAndSignedMatchesPrintf) {
    Mismatches mismatches;
    for (uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
        const uint16_t gain = static_cast<uint16_t>(raw);       // a PDAF gain
        const int16_t coefficient = static_cast<int16_t>(raw);  // a PDAF coefficient
        mismatches.check(written<uint32_t>(log_put_uint, gain), test::strprintf("%d", gain),
                         "unsigned " + std::to_string(raw));
        mismatches.check(written<int32_t>(log_put_int, coefficient),
                         test::strprintf("%d", coefficient), "signed " + std::to_string(raw));
        mismatches.check(written(log_put_hex, raw), test::strprintf("%x", raw),
                         "hex " + std::to_string(raw));
    }
}

// The digit count is estimated from the bit count, the digits come in pairs (in hex, four bits a
// digit): every power of ten and of two, either side.
TEST(LogFormat, ThirtyTwoBitBoundariesMatchPrintf) {
    std::vector<uint64_t> edges = {0, 0xFFFFFFFFu};
    for (uint64_t power = 1; power <= 0xFFFFFFFFu; power *= 10) edges.push_back(power);
    for (int bit = 0; bit < 32; ++bit) edges.push_back(uint64_t{1} << bit);
    Mismatches mismatches;
    for (const uint64_t edge : edges) {
        for (int64_t delta = -1; delta <= 1; ++delta) {
            const int64_t wide = static_cast<int64_t>(edge) + delta;
            if (wide < 0 || wide > 0xFFFFFFFF) continue;
            const auto value = static_cast<uint32_t>(wide);
            mismatches.check(written(log_put_uint, value), test::strprintf("%u", value), "unsigned");
            mismatches.check(written(log_put_hex, value), test::strprintf("%x", value), "hex");
            const auto signed_value = static_cast<int32_t>(value);
            mismatches.check(written(log_put_int, signed_value),
                             test::strprintf("%d", signed_value), "signed");
            if (signed_value == std::numeric_limits<int32_t>::min()) continue;
            mismatches.check(written<int32_t>(log_put_int, -signed_value),
                             test::strprintf("%d", -signed_value), "negated");
        }
    }
    mismatches.check(written(log_put_int, std::numeric_limits<int32_t>::min()),
                     test::strprintf("%d", std::numeric_limits<int32_t>::min()), "INT32_MIN");
}

// One table of rows over the whole 16-bit range (17, or 8, consecutive raw values a row, wrapping
// at the end), each row after the same prefix: the values are the row's own, the prefix is intact.
TEST(LogFormat, MatrixRowsOfEveryRawValueMatchPrintf) {
    constexpr size_t rows = (0x10000 + LOG_MATRIX_COLUMNS - 1) / LOG_MATRIX_COLUMNS;
    std::vector<uint8_t> big_endian;
    for (size_t i = 0; i < rows * LOG_MATRIX_COLUMNS; ++i) {
        big_endian.push_back(static_cast<uint8_t>(i >> 8));
        big_endian.push_back(static_cast<uint8_t>(i));
    }
    test::LogCapture capture;
    LOG_ROWS(log_matrix_rows, MATRIX_PREFIX, big_endian.data(), rows);
    const std::vector<std::string> lines = logged(capture);
    ASSERT_EQ(lines.size(), rows);
    Mismatches mismatches;
    for (size_t row = 0; row < rows; ++row) {
        float values[LOG_MATRIX_COLUMNS];  // as the lens-shading tables hold them
        for (size_t i = 0; i < LOG_MATRIX_COLUMNS; ++i) {
            values[i] = static_cast<float>((row * LOG_MATRIX_COLUMNS + i) & 0xFFFF);
        }
        mismatches.check(lines[row], matrix_printed("print_matrix", 22, values),
                         "row " + std::to_string(row));
    }
}

TEST(LogFormat, GainAndCoefficientRowsOfEveryRawValueMatchPrintf) {
    constexpr size_t gain_rows = (0x10000 + LOG_GAIN_COLUMNS - 1) / LOG_GAIN_COLUMNS;
    constexpr size_t coefficient_rows = 0x10000 / LOG_COEFFICIENT_COLUMNS;
    std::vector<uint16_t> gains(gain_rows * LOG_GAIN_COLUMNS);
    for (size_t i = 0; i < gains.size(); ++i) gains[i] = static_cast<uint16_t>(i);
    std::vector<int16_t> coefficients(coefficient_rows * LOG_COEFFICIENT_COLUMNS);
    for (size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = static_cast<int16_t>(i);
    test::LogCapture capture;
    LOG_ROWS(log_gain_rows, PDAF_PREFIX, gains.data(), gain_rows);
    LOG_ROWS(log_coefficient_rows, PDAF_PREFIX, coefficients.data(), coefficient_rows);
    const std::vector<std::string> lines = logged(capture);
    ASSERT_EQ(lines.size(), gain_rows + coefficient_rows);
    Mismatches mismatches;
    for (size_t row = 0; row < gain_rows; ++row) {
        mismatches.check(lines[row],
                         gain_printed("vorna_s5k2l9_kelmor_eeprom_format_pdafgain", 7,
                                      &gains[row * LOG_GAIN_COLUMNS]),
                         "gains " + std::to_string(row));
    }
    for (size_t row = 0; row < coefficient_rows; ++row) {
        mismatches.check(lines[gain_rows + row],
                         coefficient_printed("vorna_s5k2l9_kelmor_eeprom_format_pdafgain", 7,
                                             &coefficients[row * LOG_COEFFICIENT_COLUMNS]),
                         "coefficients " + std::to_string(row));
    }
}

// The longest prefix with the widest values still fits the line, and still matches.
#define LONGEST_NAME "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
#define LONGEST_LONG_PREFIX "<SENSOR><ERROR> " LONGEST_NAME ": -2: s5k2l9_matrix:"
static_assert(sizeof(LONGEST_LONG_PREFIX) - 1 == LOG_ROW_PREFIX_MAX, "the longest prefix");
#define LONGEST_SHORT_NAME LONGEST_NAME "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
#define LONGEST_SHORT_PREFIX LONGEST_SHORT_NAME ":-2,"
static_assert(sizeof(LONGEST_SHORT_PREFIX) - 1 == LOG_ROW_PREFIX_MAX, "the longest prefix");

TEST(LogFormat, WidestRowsMatchPrintf) {
    const std::string long_name = LONGEST_NAME;
    const std::string short_name = LONGEST_SHORT_NAME;
    uint8_t big_endian[2 * LOG_MATRIX_COLUMNS];
    for (uint8_t& byte : big_endian) byte = 0xFF;
    float values[LOG_MATRIX_COLUMNS];
    for (float& value : values) value = 65535.0f;
    uint16_t gains[LOG_GAIN_COLUMNS];
    for (uint16_t& gain : gains) gain = 0xFFFF;
    int16_t coefficients[LOG_COEFFICIENT_COLUMNS];
    for (int16_t& coefficient : coefficients) coefficient = std::numeric_limits<int16_t>::min();
    test::LogCapture capture;
    LOG_ROWS(log_matrix_rows, LONGEST_LONG_PREFIX, big_endian, 1);
    LOG_ROWS(log_gain_rows, LONGEST_SHORT_PREFIX, gains, 1);
    LOG_ROWS(log_coefficient_rows, LONGEST_SHORT_PREFIX, coefficients, 1);
    EXPECT_EQ(logged(capture),
              (std::vector<std::string>{matrix_printed(long_name.c_str(), -2, values),
                                        gain_printed(short_name.c_str(), -2, gains),
                                        coefficient_printed(short_name.c_str(), -2, coefficients)}));
}

// The rows are built only when liblog would write an error line under the tag; no rows, no line.
TEST(LogFormat, RowsFollowLiblogsPriority) {
    const uint16_t gains[LOG_GAIN_COLUMNS] = {};
    test::LogCapture capture;
    EXPECT_TRUE(log_dump_enabled());
    const int previous = __android_log_set_minimum_priority(ANDROID_LOG_FATAL);
    EXPECT_FALSE(log_dump_enabled());
    LOG_ROWS(log_gain_rows, PDAF_PREFIX, gains, 1);
    __android_log_set_minimum_priority(previous);
    EXPECT_TRUE(log_dump_enabled());
    LOG_ROWS(log_gain_rows, PDAF_PREFIX, gains, 0);
    EXPECT_TRUE(capture.lines().empty());
    LOG_ROWS(log_gain_rows, PDAF_PREFIX, gains, 1);
    EXPECT_EQ(capture.lines().size(), 1u);
}

// The literal prefix of a line is the printf prefix it replaces; a line without values goes out
// as its text.
TEST(LogFormat, LiteralPrefixesAreThePrintfPrefixes) {
    const int line = __LINE__ + 1;
    const std::string long_prefix = SENSOR_LONG_PREFIX("print_matrix");
    EXPECT_EQ(long_prefix, test::strprintf("<SENSOR><ERROR> %s: %d: ", "print_matrix", line));
    const int short_line = __LINE__ + 1;
    const std::string short_prefix = SENSOR_SHORT_PREFIX("print_matrix");
    EXPECT_EQ(short_prefix, test::strprintf("%s:%d,", "print_matrix", short_line));
    test::LogCapture capture;
    const int text_line = __LINE__ + 1;
    SENSOR_LOG_AS("f", "Enter\n");
    SENSOR_LOG_AS("f", "value %d\n", 7);
    EXPECT_EQ(logged(capture),
              (std::vector<std::string>{
                      test::strprintf("<SENSOR><ERROR> f: %d: Enter\n", text_line),
                      test::strprintf("<SENSOR><ERROR> f: %d: value 7\n", text_line + 1)}));
}

// The plug-in's own lines against printf of the same head and format: each conversion it writes
// at its edges, text around and between them, and a %s text cut at its limit.
TEST(LogFormat, BuiltLinesMatchPrintf) {
    const std::string long_text(LOG_TEXT_MAX + 5, 'n');
    const std::string cut_text(LOG_TEXT_MAX, 'n');
    test::LogCapture capture;
    log_text("<SENSOR><ERROR> f: ", 19, "12: Enter\n", 10);
    log_text("g:", 2, "7,Exit\n", 7);  // another head after the first
    SENSOR_BUILD("<SENSOR><ERROR> f: ", "1: %d %d %d %d\n", 0, -1, INT32_MIN, INT32_MAX);
    SENSOR_BUILD("<SENSOR><ERROR> f: ", "2: 0x%x 0x%x 0x%x 0x%x\n", 0u, 0xFu, 0x10u, 0xFFFFFFFFu);
    SENSOR_BUILD("<SENSOR><ERROR> ", "%s: 3: %s", "f", "AF : empty\n");
    SENSOR_BUILD("<SENSOR><ERROR> ", "%s|", long_text.c_str());
    SENSOR_BUILD("h:", "pos:%d, sum:%d,buf: %d\n", 1874, 123456, 33);
    EXPECT_EQ(logged(capture),
              (std::vector<std::string>{
                      "<SENSOR><ERROR> f: 12: Enter\n",
                      "g:7,Exit\n",
                      test::strprintf("<SENSOR><ERROR> f: 1: %d %d %d %d\n", 0, -1, INT32_MIN,
                                      INT32_MAX),
                      test::strprintf("<SENSOR><ERROR> f: 2: 0x%x 0x%x 0x%x 0x%x\n", 0u, 0xFu,
                                      0x10u, 0xFFFFFFFFu),
                      "<SENSOR><ERROR> f: 3: AF : empty\n",
                      "<SENSOR><ERROR> " + cut_text + "|",
                      "h:pos:1874, sum:123456,buf: 33\n",
              }));
}

// Built lines follow liblog's priority like the rows: nothing is built or sent below it.
TEST(LogFormat, BuiltLinesFollowLiblogsPriority) {
    test::LogCapture capture;
    const int previous = __android_log_set_minimum_priority(ANDROID_LOG_FATAL);
    log_text("f:", 2, "1,Enter\n", 8);
    SENSOR_BUILD("f:", "2,%d\n", 1);
    __android_log_set_minimum_priority(previous);
    EXPECT_TRUE(capture.lines().empty());
    log_text("f:", 2, "1,Enter\n", 8);
    SENSOR_BUILD("f:", "2,%d\n", 1);
    EXPECT_EQ(logged(capture), (std::vector<std::string>{"f:1,Enter\n", "f:2,1\n"}));
}

}  // namespace
