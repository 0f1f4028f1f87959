// SPDX-License-Identifier: Apache-2.0
// The dump lines' formatter against printf of the quoted formats: every 16-bit raw value as a
// float, as unsigned and as signed, whole lines, and the printf fallback for what the fast path
// does not take. The formatter is hidden in the plug-in, so its source is compiled in here.
#include <android/log.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "calibration_run.h"
#include "log_format.h"

namespace {

// The formats the dump lines are quoted with.
constexpr char matrix_format[] =
    "<SENSOR><ERROR> %s: %d: s5k2l9_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, "
    "%.3ff, %.3ff, %.3ff, %.3ff,%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,\n";
constexpr char gain_format[] =
    "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n";
constexpr char coefficient_format[] = "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d,\n";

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

// What a writer put down, or "(none)" when it refused the value.
template <typename Value>
std::string written(char* (*writer)(char*, Value), Value value) {
    char text[64];
    char* end = writer(text, value);
    return end == nullptr ? "(none)" : std::string(text, static_cast<size_t>(end - text));
}

std::string built(size_t length, const char* text) {
    if (length == 0) return "(none)";
    EXPECT_EQ(length, strlen(text));
    return text;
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

TEST(LogFormat, EveryRawValueAsFloatMatchesPrintf) {
    Mismatches mismatches;
    for (uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
        const float value = static_cast<float>(raw);  // as the lens-shading tables hold them
        mismatches.check(written(log_put_fixed3, value), test::strprintf("%.3ff", double(value)),
                         "raw " + std::to_string(raw));
        const float negative = static_cast<float>(static_cast<int16_t>(raw));
        mismatches.check(written(log_put_fixed3, negative),
                         test::strprintf("%.3ff", double(negative)),
                         "signed raw " + std::to_string(raw));
    }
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
    }
}

// The digit count is estimated from the bit count: every power of ten and of two, either side.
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

// Exact integers up to eight digits take the fast path, negative zero keeps its sign, and
// everything else is refused, to be printed by printf.
TEST(LogFormat, FixedPointTakesExactIntegersOnly) {
    const float fast[] = {0.0f,     -0.0f,     1.0f,        -1.0f,       1024.0f,
                          65535.0f, -32768.0f, 16777216.0f, 99999992.0f, -99999992.0f};
    for (const float value : fast) {
        EXPECT_EQ(written(log_put_fixed3, value), test::strprintf("%.3ff", double(value))) << value;
    }
    const float refused[] = {0.5f,
                             -0.25f,
                             1023.999f,
                             1e-45f,
                             100000000.0f,
                             -100000000.0f,
                             123456792.0f,
                             3.4e38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (const float value : refused) EXPECT_EQ(written(log_put_fixed3, value), "(none)") << value;
}

// Rows over the whole 16-bit range, 17 (or 8) consecutive raw values at a time, under the names
// and lines the plug-in uses and some it does not.
struct Caller {
    const char* function;
    int line;
};
const Caller callers[] = {{"print_matrix", 22},
                          {"vorna_s5k2l9_kelmor_eeprom_format_pdafgain", 7},
                          {"f", 0},
                          {"g", 123456},
                          {"h", -42}};

TEST(LogFormat, WholeMatrixRowsMatchPrintf) {
    Mismatches mismatches;
    char text[LOG_LINE_SIZE];
    for (uint32_t first = 0; first <= 0xFFFF; first += LOG_MATRIX_COLUMNS) {
        float values[LOG_MATRIX_COLUMNS];
        for (int i = 0; i < LOG_MATRIX_COLUMNS; ++i) {
            values[i] = static_cast<float>((first + static_cast<uint32_t>(i)) & 0xFFFF);
        }
        const Caller& caller = callers[first % 5];
        mismatches.check(
            built(log_format_matrix_row(text, caller.function, caller.line, values), text),
            matrix_printed(caller.function, caller.line, values), "row " + std::to_string(first));
    }
}

TEST(LogFormat, WholeGainAndCoefficientRowsMatchPrintf) {
    Mismatches mismatches;
    char text[LOG_LINE_SIZE];
    for (uint32_t first = 0; first <= 0xFFFF; first += LOG_GAIN_COLUMNS) {
        uint16_t gains[LOG_GAIN_COLUMNS];
        for (int i = 0; i < LOG_GAIN_COLUMNS; ++i) {
            gains[i] = static_cast<uint16_t>(first + static_cast<uint32_t>(i));
        }
        const Caller& caller = callers[first % 5];
        mismatches.check(
            built(log_format_gain_row(text, caller.function, caller.line, gains), text),
            gain_printed(caller.function, caller.line, gains), "gains " + std::to_string(first));
    }
    for (uint32_t first = 0; first <= 0xFFFF; first += LOG_COEFFICIENT_COLUMNS) {
        int16_t coefficients[LOG_COEFFICIENT_COLUMNS];
        for (int i = 0; i < LOG_COEFFICIENT_COLUMNS; ++i) {
            coefficients[i] = static_cast<int16_t>(first + static_cast<uint32_t>(i));
        }
        const Caller& caller = callers[first % 5];
        mismatches.check(
            built(log_format_coefficient_row(text, caller.function, caller.line, coefficients),
                  text),
            coefficient_printed(caller.function, caller.line, coefficients),
            "coefficients " + std::to_string(first));
    }
}

// The longest lines the fast path builds still fit, and still match.
TEST(LogFormat, WidestRowsMatchPrintf) {
    const std::string name(LOG_NAME_MAX, 'n');
    char text[LOG_LINE_SIZE];
    float values[LOG_MATRIX_COLUMNS];
    for (float& value : values) value = -99999992.0f;
    EXPECT_EQ(
        built(log_format_matrix_row(text, name.c_str(), std::numeric_limits<int>::min(), values),
              text),
        matrix_printed(name.c_str(), std::numeric_limits<int>::min(), values));
    uint16_t gains[LOG_GAIN_COLUMNS];
    for (uint16_t& gain : gains) gain = 0xFFFF;
    EXPECT_EQ(built(log_format_gain_row(text, name.c_str(), std::numeric_limits<int>::min(), gains),
                    text),
              gain_printed(name.c_str(), std::numeric_limits<int>::min(), gains));
    int16_t coefficients[LOG_COEFFICIENT_COLUMNS];
    for (int16_t& coefficient : coefficients) coefficient = std::numeric_limits<int16_t>::min();
    EXPECT_EQ(built(log_format_coefficient_row(text, name.c_str(), -1, coefficients), text),
              coefficient_printed(name.c_str(), -1, coefficients));
}

// A row that the fast path refuses goes to liblog through its printf format: the text is the
// same either way.
TEST(LogFormat, LoggedRowsFallBackToPrintf) {
    const float odd_values[] = {0.5f,
                                1e8f,
                                std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::infinity(),
                                3.4e38f,
                                -1.25f};
    const std::string long_name(LOG_NAME_MAX + 1, 'x');
    std::vector<std::string> expected;
    test::LogCapture capture;
    char text[LOG_LINE_SIZE];
    for (const float odd : odd_values) {
        float values[LOG_MATRIX_COLUMNS];
        for (int i = 0; i < LOG_MATRIX_COLUMNS; ++i) values[i] = static_cast<float>(1000 + i);
        values[11] = odd;
        EXPECT_EQ(log_format_matrix_row(text, "print_matrix", 22, values), 0u) << odd;
        log_matrix_row("print_matrix", 22, values);
        expected.push_back(matrix_printed("print_matrix", 22, values));
    }
    // Integer rows fall back only for a name too long for the fast path.
    float values[LOG_MATRIX_COLUMNS];
    uint16_t gains[LOG_GAIN_COLUMNS];
    int16_t coefficients[LOG_COEFFICIENT_COLUMNS];
    for (int i = 0; i < LOG_MATRIX_COLUMNS; ++i) values[i] = static_cast<float>(65535 - i);
    for (int i = 0; i < LOG_GAIN_COLUMNS; ++i) gains[i] = static_cast<uint16_t>(60000 + i);
    for (int i = 0; i < LOG_COEFFICIENT_COLUMNS; ++i) {
        coefficients[i] = static_cast<int16_t>(-32768 + 9000 * i);
    }
    EXPECT_EQ(log_format_matrix_row(text, long_name.c_str(), 5, values), 0u);
    EXPECT_EQ(log_format_gain_row(text, long_name.c_str(), 5, gains), 0u);
    EXPECT_EQ(log_format_coefficient_row(text, long_name.c_str(), 5, coefficients), 0u);
    for (const char* function : {"f", long_name.c_str()}) {
        log_matrix_row(function, 5, values);
        log_gain_row(function, 6, gains);
        log_coefficient_row(function, 7, coefficients);
        expected.push_back(matrix_printed(function, 5, values));
        expected.push_back(gain_printed(function, 6, gains));
        expected.push_back(coefficient_printed(function, 7, coefficients));
    }

    ASSERT_EQ(capture.lines().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(capture.lines()[i].text, expected[i]) << "line " << i;
        EXPECT_EQ(capture.lines()[i].priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(capture.lines()[i].tag, "mm-camera");
    }
}

// The dumps are built only when liblog would write an error line under the tag.
TEST(LogFormat, DumpsFollowLiblogsPriority) {
    EXPECT_TRUE(log_dump_enabled());
    const int previous = __android_log_set_minimum_priority(ANDROID_LOG_FATAL);
    EXPECT_FALSE(log_dump_enabled());
    __android_log_set_minimum_priority(previous);
    EXPECT_TRUE(log_dump_enabled());
}

}  // namespace
