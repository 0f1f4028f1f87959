// SPDX-License-Identifier: Apache-2.0
#include "log_format.h"

#include <log/log.h>  // __android_log_is_loggable: in android/log.h only from API 30 on
#include <string.h>

#include "sensor_log.h"

// The digit count from the bit count: bits * 1233 / 4096 is log10(2) * bits rounded down, one
// short of the count or equal to it; a comparison with the power of ten settles which. (The first
// entry is 0, not 1: only values below 8 get there, and they have one digit, 0 included.)
static const uint32_t powers_of_ten[10] = {0,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};

static int decimal_digits(uint32_t value) {
    const int bits = 32 - __builtin_clz(value | 1);
    const int estimate = (bits * 1233) >> 12;
    return estimate + (value >= powers_of_ten[estimate] ? 1 : 0);
}

// "00" to "99": two digits per division by 100.
static const char digit_pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";

// A value below 100: one digit or a pair.
static inline char* put_below_100(char* p, uint32_t value) {
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    memcpy(p, digit_pairs + 2 * static_cast<size_t>(value), 2);
    return p + 2;
}

// Out of line: the library stays small. The tables' values have at most four digits as a rule,
// so those take a short road of their own, without counting the digits first.
__attribute__((noinline)) char* log_put_uint(char* p, uint32_t value) {
    if (value < 100) return put_below_100(p, value);
    if (value < 10000) {
        const uint32_t high = value / 100;
        p = put_below_100(p, high);
        memcpy(p, digit_pairs + 2 * static_cast<size_t>(value - 100 * high), 2);
        return p + 2;
    }
    char* const end = p + decimal_digits(value);
    char* q = end;
    while (value >= 100) {
        const uint32_t rest = value / 100;
        q -= 2;
        memcpy(q, digit_pairs + 2 * static_cast<size_t>(value - 100 * rest), 2);
        value = rest;
    }
    if (value >= 10) {
        memcpy(q - 2, digit_pairs + 2 * static_cast<size_t>(value), 2);
    } else {
        q[-1] = static_cast<char>('0' + value);
    }
    return end;
}

char* log_put_int(char* p, int32_t value) {
    if (value >= 0) return log_put_uint(p, static_cast<uint32_t>(value));
    *p++ = '-';
    return log_put_uint(p, 0u - static_cast<uint32_t>(value));
}

bool log_dump_enabled() {
    return __android_log_is_loggable(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, ANDROID_LOG_VERBOSE) != 0;
}

// clang unrolls the loops over a row's values in full, a copy of the call per value: kept as
// loops, the library stays small, at one branch a value.
#if defined(__clang__)
#define LOG_ROLLED_LOOP _Pragma("clang loop unroll(disable)")
#else
#define LOG_ROLLED_LOOP
#endif

// The line being built. Static rather than on the stack: nothing fills it before the rows do,
// and the calls come one at a time.
static char line[LOG_LINE_SIZE];

// The widest rows: the prefix, then every value at its widest with its separator, "\n" and the
// terminator.
static_assert(LOG_ROW_PREFIX_MAX + LOG_MATRIX_COLUMNS * (5 + 7) + 2 <= LOG_LINE_SIZE,
              "matrix rows fit a line");
static_assert(LOG_ROW_PREFIX_MAX + LOG_GAIN_COLUMNS * (5 + 2) + 2 <= LOG_LINE_SIZE,
              "gain rows fit a line");
static_assert(LOG_ROW_PREFIX_MAX + LOG_COEFFICIENT_COLUMNS * (6 + 2) + 2 <= LOG_LINE_SIZE,
              "coefficient rows fit a line");

// The prefix copied in; nullptr when no line would be written.
static char* start_rows(const char* prefix, size_t prefix_length) {
    if (!log_dump_enabled()) return nullptr;
    memcpy(line, prefix, prefix_length);
    return line + prefix_length;
}

static void write_line(char* end) {
    end[0] = '\n';
    end[1] = '\0';
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, "%s", line);
}

// The row layout below is that of 17 values.
static_assert(LOG_MATRIX_COLUMNS == 17, "matrix rows have 17 values");

void log_matrix_rows(const char* prefix, size_t prefix_length, const uint8_t* values, size_t rows) {
    char* const start = start_rows(prefix, prefix_length);
    if (start == nullptr) return;
    for (size_t row = 0; row < rows; ++row) {
        char* p = start;
        LOG_ROLLED_LOOP
        for (int i = 0; i < LOG_MATRIX_COLUMNS; ++i, values += 2) {
            p = log_put_uint(p, static_cast<uint32_t>(values[0] << 8 | values[1]));
            // "%.3ff, ", less the blank after the 11th value and after the last.
            memcpy(p, ".000f, ", 7);  // NOLINT(bugprone-not-null-terminated-result): by design
            p += i == 10 || i == LOG_MATRIX_COLUMNS - 1 ? 6 : 7;
        }
        write_line(p);
    }
}

void log_gain_rows(const char* prefix, size_t prefix_length, const uint16_t* values, size_t rows) {
    char* const start = start_rows(prefix, prefix_length);
    if (start == nullptr) return;
    for (size_t row = 0; row < rows; ++row) {
        char* p = log_put_uint(start, *values++);
        LOG_ROLLED_LOOP
        for (int i = 1; i < LOG_GAIN_COLUMNS; ++i) {
            p[0] = ',';
            p[1] = ' ';
            p = log_put_uint(p + 2, *values++);
        }
        write_line(p);
    }
}

void log_coefficient_rows(const char* prefix, size_t prefix_length, const int16_t* values,
                          size_t rows) {
    char* const start = start_rows(prefix, prefix_length);
    if (start == nullptr) return;
    for (size_t row = 0; row < rows; ++row) {
        char* p = start;
        LOG_ROLLED_LOOP
        for (int i = 0; i < LOG_COEFFICIENT_COLUMNS; ++i) {
            p = log_put_int(p, *values++);
            // "%d, " less the blank after the last.
            p[0] = ',';
            p[1] = ' ';
            p += i == LOG_COEFFICIENT_COLUMNS - 1 ? 1 : 2;
        }
        write_line(p);
    }
}
