// SPDX-License-Identifier: Apache-2.0
// The plug-in's log lines built by hand instead of by printf: byte for byte the text of their
// printf formats, at a fraction of the cost, each handed to liblog as finished text with "%s".
// The lines of sensor_log.h (a function's head, then its message, plain or with integer values),
// and the dump tables of integer values (the lens-shading matrices, the PDAF gain maps and
// coefficients), one line per row; the prefix (name, line, label) is the same on every row of a
// table, so it is copied in once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "otp_image_map.h"

// A line of the formatter, terminator included, and the longest row prefix it takes.
#define LOG_LINE_SIZE 384
#define LOG_ROW_PREFIX_MAX 96
#define LOG_TEXT_MAX 96

// The widths of the tables' rows.
constexpr int LOG_MATRIX_COLUMNS = otp_fields[OTP_FIELD_LSC_R].columns;
constexpr int LOG_GAIN_COLUMNS = otp_fields[OTP_FIELD_PD_LEFT_GAIN].columns;
constexpr int LOG_COEFFICIENT_COLUMNS = otp_fields[OTP_FIELD_PD_DCC].columns;

// Each writer puts its text at p, unterminated, and returns the end of it.
char* log_put_uint(char* p, uint32_t value);  // "%u"
char* log_put_int(char* p, int32_t value);    // "%d"
char* log_put_hex(char* p, uint32_t value);   // "%x"

// One line: head then text (text_length characters and a terminator), which fit LOG_LINE_SIZE;
// nothing is built when liblog would not write the line.
void log_text(const char* head, size_t head_length, const char* text, size_t text_length);

// One line: head then format, whose only conversions are %d, %x and %s (a text of at most
// LOG_TEXT_MAX characters), as printf would write them; the format's first text_length
// characters hold no conversion and are copied at once. The caller makes sure of the format and
// that the longest line fits LOG_LINE_SIZE (sensor_log.h does both at compile time: SENSOR_BUILD
// the fit, SENSOR_EMIT_FORMAT and SENSOR_LOG_FOR the format). Nothing is built when liblog would
// not write the line.
void log_values(const char* head, size_t head_length, const char* format, size_t text_length, ...)
        __attribute__((format(printf, 3, 5)));

// Whether liblog would write a line at error priority under the plug-in's tag; the rows are
// built only when it would (liblog makes the same test before it formats a printf line).
bool log_dump_enabled();

// One line per row of a table, each the prefix followed by the row's values:
// matrix rows "v0.000f, ..., v10.000f,v11.000f, ..., v16.000f,\n" of big-endian 16-bit values
// (what "%.3ff" prints of each as a float, which holds every one of them exactly), gain rows
// "v0, v1, ..., v16\n", coefficient rows "v0, v1, ..., v7,\n". The prefix is a literal of at most
// LOG_ROW_PREFIX_MAX characters, checked where it is written.
void log_matrix_rows(const char* prefix, size_t prefix_length, const uint8_t* values, size_t rows);
void log_gain_rows(const char* prefix, size_t prefix_length, const uint16_t* values, size_t rows);
void log_coefficient_rows(const char* prefix, size_t prefix_length, const int16_t* values,
                          size_t rows);

#define LOG_ROWS(writer, prefix, values, rows)                                          \
    do {                                                                                \
        static_assert(sizeof(prefix) - 1 <= LOG_ROW_PREFIX_MAX, "the row prefix fits"); \
        writer(prefix, sizeof(prefix) - 1, values, rows);                               \
    } while (0)
