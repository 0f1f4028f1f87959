// SPDX-License-Identifier: Apache-2.0
// The dump lines of integer values (the lens-shading matrices, the PDAF gain maps and
// coefficients), built by hand instead of by printf: byte for byte the text of their printf
// formats, at a fraction of the cost. Each finished line goes to liblog with "%s".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "otp_image_map.h"

// A line of the formatter, terminator included: room for the longest function name it takes
// and for the widest values of the fast path.
#define LOG_LINE_SIZE 384
#define LOG_NAME_MAX 64

// One line per row of a table: a lens-shading mesh row, a PDAF gain map row, a row of the PDAF
// conversion coefficients.
constexpr int LOG_MATRIX_COLUMNS = otp_fields[OTP_FIELD_LSC_R].columns;
constexpr int LOG_GAIN_COLUMNS = otp_fields[OTP_FIELD_PD_LEFT_GAIN].columns;
constexpr int LOG_COEFFICIENT_COLUMNS = otp_fields[OTP_FIELD_PD_DCC].columns;

// Each writer puts its text at p, unterminated, and returns the end of it.
char* log_put_text(char* p, const char* text);
char* log_put_uint(char* p, uint32_t value);  // "%u"
char* log_put_int(char* p, int32_t value);    // "%d"
// "%.3ff" of a float holding an integer of at most eight digits; nullptr for any other value.
char* log_put_fixed3(char* p, float value);

// Whole lines into out (LOG_LINE_SIZE bytes), terminated; each returns the length, or 0 when it
// cannot build the line (a value outside the fast path, a name longer than LOG_NAME_MAX).
// "<SENSOR><ERROR> function: line: s5k2l9_matrix:v0, ..., v10,v11, ..., v16,\n" ("%.3ff" values)
size_t log_format_matrix_row(char* out, const char* function, int line, const float* values);
// "function:line,v0, v1, ..., v16\n"
size_t log_format_gain_row(char* out, const char* function, int line, const uint16_t* values);
// "function:line,v0, v1, ..., v7,\n"
size_t log_format_coefficient_row(char* out, const char* function, int line, const int16_t* values);

// Whether liblog would write a line at error priority under the plug-in's tag; the dumps are
// built only when it would (liblog makes the same test before it formats a printf line).
bool log_dump_enabled();

// The rows logged. A matrix row with a value the fast path does not take goes out through its
// printf format; a name longer than LOG_NAME_MAX leaves the prefix to liblog.
void log_matrix_row(const char* function, int line, const float* values);
void log_gain_row(const char* function, int line, const uint16_t* values);
void log_coefficient_row(const char* function, int line, const int16_t* values);
