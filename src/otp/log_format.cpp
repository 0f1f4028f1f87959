// SPDX-License-Identifier: Apache-2.0
#include "log_format.h"

#include <log/log.h>  // __android_log_is_loggable: in android/log.h only from API 30 on
#include <math.h>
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

char* log_put_text(char* p, const char* text) {
    const size_t length = strlen(text);
    memcpy(p, text, length);  // NOLINT(bugprone-not-null-terminated-result): unterminated by design
    return p + length;
}

// Two digits per division by 100, with the tens of the pair as (pair * 103) >> 10, which is
// pair / 10 for every pair below 100. Out of line, like the helpers below: the library stays small.
__attribute__((noinline)) char* log_put_uint(char* p, uint32_t value) {
    char* const end = p + decimal_digits(value);
    char* q = end;
    while (value >= 100) {
        const uint32_t rest = value / 100;
        const uint32_t pair = value - 100 * rest;
        const uint32_t tens = (pair * 103) >> 10;
        *--q = static_cast<char>('0' + pair - 10 * tens);
        *--q = static_cast<char>('0' + tens);
        value = rest;
    }
    if (value >= 10) {
        const uint32_t tens = (value * 103) >> 10;
        *--q = static_cast<char>('0' + value - 10 * tens);
        value = tens;
    }
    *--q = static_cast<char>('0' + value);
    return end;
}

char* log_put_int(char* p, int32_t value) {
    if (value >= 0) return log_put_uint(p, static_cast<uint32_t>(value));
    *p++ = '-';
    return log_put_uint(p, 0u - static_cast<uint32_t>(value));
}

char* log_put_fixed3(char* p, float value) {
    // NaN fails the range test; so do the values whose printf text runs past eight digits.
    if (!(value > -100000000.0f && value < 100000000.0f)) return nullptr;
    const int32_t whole = static_cast<int32_t>(value);
    if (static_cast<float>(whole) != value) return nullptr;
    // printf keeps the sign of -0.0: "-0.000".
    if (signbit(value)) *p++ = '-';
    p = log_put_uint(p,
                     whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole));
    p[0] = '.';
    p[1] = p[2] = p[3] = '0';
    p[4] = 'f';
    return p + 5;
}

static __attribute__((noinline)) char* put_long_prefix(char* p, const char* function, int line) {
    p = log_put_text(p, "<SENSOR><ERROR> ");
    p = log_put_text(p, function);
    *p++ = ':';
    *p++ = ' ';
    p = log_put_int(p, line);
    *p++ = ':';
    *p++ = ' ';
    return p;
}

static __attribute__((noinline)) char* put_short_prefix(char* p, const char* function, int line) {
    p = log_put_text(p, function);
    *p++ = ':';
    p = log_put_int(p, line);
    *p++ = ',';
    return p;
}

static size_t finish(const char* out, char* p) {
    *p++ = '\n';
    *p = '\0';
    return static_cast<size_t>(p - out);
}

// Worst cases, terminator included: the long prefix with the longest name and line, the message,
// and every value at its widest with its separator.
#define LOG_LONG_PREFIX_MAX (16 + LOG_NAME_MAX + 2 + 11 + 2)
static_assert(LOG_LONG_PREFIX_MAX + 14 + LOG_MATRIX_COLUMNS * (1 + 8 + 5 + 2) + 2 <= LOG_LINE_SIZE,
              "matrix rows fit a line");
static_assert(LOG_LONG_PREFIX_MAX + LOG_GAIN_COLUMNS * (5 + 2) + 2 <= LOG_LINE_SIZE,
              "gain rows fit a line");
static_assert(LOG_LONG_PREFIX_MAX + LOG_COEFFICIENT_COLUMNS * (6 + 2) + 2 <= LOG_LINE_SIZE,
              "coefficient rows fit a line");

enum row_kind { MATRIX_ROW, GAIN_ROW, COEFFICIENT_ROW };

// A row after its prefix, unterminated; nullptr for a value the fast path does not take.
static char* put_values(char* p, row_kind kind, const void* values) {
    if (kind == MATRIX_ROW) {
        const float* v = static_cast<const float*>(values);
        p = log_put_text(p, "s5k2l9_matrix:");
        for (int i = 0; i < LOG_MATRIX_COLUMNS; ++i) {
            p = log_put_fixed3(p, v[i]);
            if (p == nullptr) return nullptr;
            *p++ = ',';
            // No blank between the 11th and 12th values, none after the last.
            if (i != 10 && i != LOG_MATRIX_COLUMNS - 1) *p++ = ' ';
        }
    } else if (kind == GAIN_ROW) {
        const uint16_t* v = static_cast<const uint16_t*>(values);
        for (int i = 0; i < LOG_GAIN_COLUMNS; ++i) {
            if (i != 0) {
                *p++ = ',';
                *p++ = ' ';
            }
            p = log_put_uint(p, v[i]);
        }
    } else {
        const int16_t* v = static_cast<const int16_t*>(values);
        for (int i = 0; i < LOG_COEFFICIENT_COLUMNS; ++i) {
            if (i != 0) *p++ = ' ';
            p = log_put_int(p, v[i]);
            *p++ = ',';
        }
    }
    return p;
}

// The matrix rows have the long prefix, the PDAF rows the short one.
static size_t format_row(char* out, row_kind kind, const char* function, int line,
                         const void* values) {
    if (strlen(function) > LOG_NAME_MAX) return 0;
    char* p = kind == MATRIX_ROW ? put_long_prefix(out, function, line)
                                 : put_short_prefix(out, function, line);
    p = put_values(p, kind, values);
    return p == nullptr ? 0 : finish(out, p);
}

size_t log_format_matrix_row(char* out, const char* function, int line, const float* values) {
    return format_row(out, MATRIX_ROW, function, line, values);
}

size_t log_format_gain_row(char* out, const char* function, int line, const uint16_t* values) {
    return format_row(out, GAIN_ROW, function, line, values);
}

size_t log_format_coefficient_row(char* out, const char* function, int line, const int16_t* values) {
    return format_row(out, COEFFICIENT_ROW, function, line, values);
}

bool log_dump_enabled() {
    return __android_log_is_loggable(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, ANDROID_LOG_VERBOSE) != 0;
}

// The matrix row's printf format, for values the fast path does not take; kept apart, so that
// the caller's frame stays small.
static __attribute__((noinline)) void print_matrix_row(const char* function, int line,
                                                       const float* v) {
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG,
                        "<SENSOR><ERROR> %s: %d: s5k2l9_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, "
                        "%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,%.3ff, %.3ff, %.3ff, %.3ff, "
                        "%.3ff, %.3ff,\n",
                        function, line, double(v[0]), double(v[1]), double(v[2]), double(v[3]),
                        double(v[4]), double(v[5]), double(v[6]), double(v[7]), double(v[8]),
                        double(v[9]), double(v[10]), double(v[11]), double(v[12]), double(v[13]),
                        double(v[14]), double(v[15]), double(v[16]));
}

static void log_row(row_kind kind, const char* function, int line, const void* values) {
    char text[LOG_LINE_SIZE];
    if (format_row(text, kind, function, line, values) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, "%s", text);
        return;
    }
    char* p = put_values(text, kind, values);
    if (p == nullptr) {
        print_matrix_row(function, line, static_cast<const float*>(values));
        return;
    }
    // A name too long for the line: liblog puts the prefix in front of the values, as printf of
    // the whole format would.
    finish(text, p);
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG,
                        kind == MATRIX_ROW ? "<SENSOR><ERROR> %s: %d: %s" : "%s:%d,%s", function,
                        line, text);
}

void log_matrix_row(const char* function, int line, const float* values) {
    log_row(MATRIX_ROW, function, line, values);
}

void log_gain_row(const char* function, int line, const uint16_t* values) {
    log_row(GAIN_ROW, function, line, values);
}

void log_coefficient_row(const char* function, int line, const int16_t* values) {
    log_row(COEFFICIENT_ROW, function, line, values);
}
