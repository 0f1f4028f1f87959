#include "log_format.h"

#include <math.h>
#include <string.h>

#include "sensor_log.h"

// "00" to "99": two digits per division.
static const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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
    memcpy(p, text, length);
    return p + length;
}

char* log_put_uint(char* p, uint32_t value) {
    char* const end = p + decimal_digits(value);
    char* q = end;
    while (value >= 100) {
        const uint32_t pair = value % 100;
        value /= 100;
        q -= 2;
        memcpy(q, digit_pairs + 2 * pair, 2);
    }
    if (value >= 10) {
        memcpy(q - 2, digit_pairs + 2 * value, 2);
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

char* log_put_fixed3(char* p, float value) {
    // NaN fails the range test; so do the values whose printf text runs past eight digits.
    if (!(value > -100000000.0f && value < 100000000.0f)) return nullptr;
    const int32_t whole = static_cast<int32_t>(value);
    if (static_cast<float>(whole) != value) return nullptr;
    // printf keeps the sign of -0.0: "-0.000".
    if (signbit(value)) *p++ = '-';
    p = log_put_uint(p,
                     whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole));
    memcpy(p, ".000f", 5);
    return p + 5;
}

static char* put_long_prefix(char* p, const char* function, int line) {
    p = log_put_text(p, "<SENSOR><ERROR> ");
    p = log_put_text(p, function);
    *p++ = ':';
    *p++ = ' ';
    p = log_put_int(p, line);
    *p++ = ':';
    *p++ = ' ';
    return p;
}

static char* put_short_prefix(char* p, const char* function, int line) {
    p = log_put_text(p, function);
    *p++ = ':';
    p = log_put_int(p, line);
    *p++ = ',';
    return p;
}

static size_t finish(char* out, char* p) {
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

size_t log_format_matrix_row(char* out, const char* function, int line, const float* values) {
    if (strlen(function) > LOG_NAME_MAX) return 0;
    char* p = put_long_prefix(out, function, line);
    p = log_put_text(p, "s5k2l9_matrix:");
    for (int i = 0; i < LOG_MATRIX_COLUMNS; ++i) {
        p = log_put_fixed3(p, values[i]);
        if (p == nullptr) return 0;
        *p++ = ',';
        // No blank between the 11th and 12th values, none after the last.
        if (i != 10 && i != LOG_MATRIX_COLUMNS - 1) *p++ = ' ';
    }
    return finish(out, p);
}

size_t log_format_gain_row(char* out, const char* function, int line, const uint16_t* values) {
    if (strlen(function) > LOG_NAME_MAX) return 0;
    char* p = put_short_prefix(out, function, line);
    for (int i = 0; i < LOG_GAIN_COLUMNS; ++i) {
        if (i != 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        p = log_put_uint(p, values[i]);
    }
    return finish(out, p);
}

size_t log_format_coefficient_row(char* out, const char* function, int line, const int16_t* values) {
    if (strlen(function) > LOG_NAME_MAX) return 0;
    char* p = put_short_prefix(out, function, line);
    for (int i = 0; i < LOG_COEFFICIENT_COLUMNS; ++i) {
        if (i != 0) *p++ = ' ';
        p = log_put_int(p, values[i]);
        *p++ = ',';
    }
    return finish(out, p);
}

bool log_dump_enabled() {
    return __android_log_is_loggable(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, ANDROID_LOG_VERBOSE) != 0;
}

static void emit(const char* text) {
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, "%s", text);
}

// The printf formats of the rows, for what the fast path does not take. Kept apart, so that the
// callers' frames stay small.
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

static __attribute__((noinline)) void print_gain_row(const char* function, int line,
                                                     const uint16_t* g) {
    __android_log_print(
        ANDROID_LOG_ERROR, SENSOR_LOG_TAG,
        "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n", function,
        line, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12],
        g[13], g[14], g[15], g[16]);
}

static __attribute__((noinline)) void print_coefficient_row(const char* function, int line,
                                                            const int16_t* c) {
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d,\n",
                        function, line, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

void log_matrix_row(const char* function, int line, const float* values) {
    char text[LOG_LINE_SIZE];
    if (log_format_matrix_row(text, function, line, values) != 0) {
        emit(text);
    } else {
        print_matrix_row(function, line, values);
    }
}

void log_gain_row(const char* function, int line, const uint16_t* values) {
    char text[LOG_LINE_SIZE];
    if (log_format_gain_row(text, function, line, values) != 0) {
        emit(text);
    } else {
        print_gain_row(function, line, values);
    }
}

void log_coefficient_row(const char* function, int line, const int16_t* values) {
    char text[LOG_LINE_SIZE];
    if (log_format_coefficient_row(text, function, line, values) != 0) {
        emit(text);
    } else {
        print_coefficient_row(function, line, values);
    }
}
