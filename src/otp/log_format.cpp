// SPDX-License-Identifier: Apache-2.0
#include "log_format.h"

#include <log/log.h>  // __android_log_is_loggable: in android/log.h only from API 30 on
#include <stdarg.h>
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

// clang unrolls the loops over a row's values (and a value's hex digits) in full: kept as
// loops, the library stays small, at one branch a value.
#if defined(__clang__)
#define LOG_ROLLED_LOOP _Pragma("clang loop unroll(disable)")
#else
#define LOG_ROLLED_LOOP
#endif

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

// Out of line: the library stays small. Values below 10,000 take a short road, without counting
// the digits first; the tables' values of their common widths do not come here (put_four_digits
// and put_three_digits, inline in the row loops).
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

char* log_put_hex(char* p, uint32_t value) {
    static const char hex_digits[] = "0123456789abcdef";
    char* const end = p + (32 - __builtin_clz(value | 1) + 3) / 4;
    LOG_ROLLED_LOOP
    for (char* q = end; q != p; value >>= 4) *--q = hex_digits[value & 15];
    return end;
}

bool log_dump_enabled() {
    return __android_log_is_loggable(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, ANDROID_LOG_VERBOSE) != 0;
}

// The line being built. Static rather than on the stack: nothing fills it before the rows do,
// and the calls come one at a time.
static char line[LOG_LINE_SIZE];

// The head the line starts with, while nothing else has been written there: a function's lines
// come one after another, and each but the first finds its head in place.
static const char* line_head;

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
    line_head = nullptr;
    return line + prefix_length;
}

static char* put_head(const char* head, size_t head_length) {
    if (head != line_head) {
        memcpy(line, head, head_length);
        line_head = head;
    }
    return line + head_length;
}

static void send_line() {
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, "%s", line);
}

static void write_line(char* end) {
    end[0] = '\n';
    end[1] = '\0';
    send_line();
}

void log_text(const char* head, size_t head_length, const char* text, size_t text_length) {
    if (!log_dump_enabled()) return;
    memcpy(put_head(head, head_length), text, text_length + 1);
    send_line();
}

// Variadic as printf is, and checked as printf is, through its format attribute.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void log_values(const char* head, size_t head_length, const char* format, size_t text_length, ...) {
    if (!log_dump_enabled()) return;
    char* p = put_head(head, head_length);
    memcpy(p, format, text_length);
    p += text_length;
    format += text_length;
    // The format's own text needs no bound: sensor_log.h checks at compile time that head,
    // format and every value at its widest fit the line. A %s text is cut at LOG_TEXT_MAX.
    va_list values;
    va_start(values, text_length);
    for (;;) {
        char c = *format++;
        while (c != '%' && c != '\0') {
            *p++ = c;
            c = *format++;
        }
        if (c == '\0') break;
        switch (*format++) {
            case 'd':
                p = log_put_int(p, va_arg(values, int));
                break;
            case 'x':
                p = log_put_hex(p, va_arg(values, unsigned));
                break;
            default: {  // 's', the only other conversion sensor_log.h lets through
                const char* text = va_arg(values, const char*);
                for (const char* end = text + LOG_TEXT_MAX; *text != '\0' && text != end;)
                    *p++ = *text++;
                break;
            }
        }
    }
    va_end(values);
    *p = '\0';
    send_line();
}

// The common widths of the tables' values take a road of their own, inline in the row loops:
// lens-shading gains have four digits (1.0 is 1024, and the corners rise above it), PDAF gains
// three. Any other value goes through log_put_uint.
static inline void put_four_digits(char* p, uint32_t value) {  // 1000..9999
    const uint32_t high = value / 100;
    memcpy(p, digit_pairs + 2 * static_cast<size_t>(high), 2);
    memcpy(p + 2, digit_pairs + 2 * static_cast<size_t>(value - 100 * high), 2);
}

static inline void put_three_digits(char* p, uint32_t value) {  // 100..999
    const uint32_t high = value / 100;
    p[0] = static_cast<char>('0' + high);
    memcpy(p + 1, digit_pairs + 2 * static_cast<size_t>(value - 100 * high), 2);
}

// A run of count matrix values, each followed by ".000f, ", less the blank after the run's last.
static char* put_matrix_run(char* p, const uint8_t* values, int count) {
    LOG_ROLLED_LOOP
    for (int i = 0; i < count; ++i, values += 2) {
        const uint32_t value = static_cast<uint32_t>(values[0] << 8 | values[1]);
        if (value - 1000 < 9000) {
            put_four_digits(p, value);
            memcpy(p + 4, ".000f, ", 7);  // NOLINT(bugprone-not-null-terminated-result)
            p += 4 + 7;
        } else {
            p = log_put_uint(p, value);
            memcpy(p, ".000f, ", 7);  // NOLINT(bugprone-not-null-terminated-result)
            p += 7;
        }
    }
    return p - 1;
}

// A matrix row is "%.3ff, " eleven times then six times, each run without its last blank.
constexpr int LOG_MATRIX_FIRST_RUN = 11;
static_assert(LOG_MATRIX_COLUMNS == 17, "matrix rows have 17 values");

void log_matrix_rows(const char* prefix, size_t prefix_length, const uint8_t* values, size_t rows) {
    char* const start = start_rows(prefix, prefix_length);
    if (start == nullptr) return;
    for (size_t row = 0; row < rows; ++row, values += size_t{2} * LOG_MATRIX_COLUMNS) {
        char* p = put_matrix_run(start, values, LOG_MATRIX_FIRST_RUN);
        p = put_matrix_run(p, values + size_t{2} * LOG_MATRIX_FIRST_RUN,
                           LOG_MATRIX_COLUMNS - LOG_MATRIX_FIRST_RUN);
        write_line(p);
    }
}

// A run of count gains, each followed by ", ", less the separator after the run's last.
static char* put_gain_run(char* p, const uint16_t* values, int count) {
    LOG_ROLLED_LOOP
    for (int i = 0; i < count; ++i) {
        const uint32_t value = values[i];
        if (value - 100 < 900) {
            put_three_digits(p, value);
            p += 3;
        } else {
            p = log_put_uint(p, value);
        }
        p[0] = ',';
        p[1] = ' ';
        p += 2;
    }
    return p - 2;
}

void log_gain_rows(const char* prefix, size_t prefix_length, const uint16_t* values, size_t rows) {
    char* const start = start_rows(prefix, prefix_length);
    if (start == nullptr) return;
    for (size_t row = 0; row < rows; ++row, values += LOG_GAIN_COLUMNS) {
        write_line(put_gain_run(start, values, LOG_GAIN_COLUMNS));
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
