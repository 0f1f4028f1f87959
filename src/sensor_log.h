// SPDX-License-Identifier: Apache-2.0
// The plug-in's log lines: priority error, tag "mm-camera", with the emitting function's name and
// source line in front of every message. Every line goes through __android_log_print, the
// plug-in's one logging call; the formats stay literals, so -Wformat=2 checks every call against
// its arguments through the printf attribute of either function that takes them.
//
// The texts are the camera stack's fixed text, as its log readers and field scripts match them,
// and the tests compare them byte for byte: typos included ("faild", "out of  Limit" with its two
// blanks, "orna_s5k2l9_kelmor_eeprom_open_lib", "xnnn => flag"). Do not correct them.
#pragma once

#include <android/log.h>

#include "log_format.h"
#include "otp_status.h"

#define SENSOR_LOG_TAG OTP_LOG_TAG
// The opening of every line of the long form.
#define SENSOR_LOG_PREFIX "<SENSOR><ERROR> "

#define SENSOR_STRINGIFY(x) #x
#define SENSOR_LINE_TEXT(line) SENSOR_STRINGIFY(line)
// A line is its function's head, "<SENSOR><ERROR> name: " (the PDAF step's short form "name:"),
// then its source line, "line: " ("line,"), then the message. The head is a literal of its own,
// which the linker keeps once however many lines share it.
#define SENSOR_LONG_HEAD(name) SENSOR_LOG_PREFIX name ": "
#define SENSOR_LONG_LINE SENSOR_LINE_TEXT(__LINE__) ": "
#define SENSOR_SHORT_HEAD(name) name ":"
#define SENSOR_SHORT_LINE SENSOR_LINE_TEXT(__LINE__) ","
// Head and line as one literal, for a table's rows.
#define SENSOR_LONG_PREFIX(name) SENSOR_LONG_HEAD(name) SENSOR_LONG_LINE
#define SENSOR_SHORT_PREFIX(name) SENSOR_SHORT_HEAD(name) SENSOR_SHORT_LINE

constexpr bool sensor_same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Text that printf would print unchanged: nothing for it to expand.
constexpr bool sensor_plain_text(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '%') return false;
    }
    return true;
}

// A format whose conversions the plug-in's own line builder writes (log_values: %d, %x, %s).
constexpr bool sensor_built_format(const char* format) {
    for (; *format != '\0'; ++format) {
        if (*format != '%') continue;
        ++format;
        if (*format != 'd' && *format != 'x' && *format != 's') return false;
    }
    return true;
}

// The longest line a format can build: its text, and each conversion at its widest (a %d or %x
// as "-2147483648", a %s as LOG_TEXT_MAX characters), with the terminator.
constexpr size_t sensor_built_size(const char* format) {
    size_t size = 1;
    for (; *format != '\0'; ++format) {
        if (*format != '%') {
            ++size;
            continue;
        }
        ++format;
        size += *format == 's' ? LOG_TEXT_MAX : 11;
    }
    return size;
}

// The characters of a format before its first conversion, copied at once.
constexpr size_t sensor_leading_text(const char* format) {
    size_t length = 0;
    while (format[length] != '\0' && format[length] != '%') ++length;
    return length;
}
template <size_t value>
constexpr size_t sensor_constant() {
    return value;
}

// Compile-time checks inside a log call, which stays one expression.
template <bool plain_text>
constexpr void sensor_require_plain_text() {
    static_assert(plain_text, "a line without values has no %");
}
template <bool own_name>
constexpr void sensor_require_own_name() {
    static_assert(own_name, "the literal name is the function's own");
}
template <bool fits>
constexpr void sensor_require_fit() {
    static_assert(fits, "the line fits the line builder");
}
template <bool built_format>
constexpr void sensor_require_built_format() {
    static_assert(built_format, "a line built by the plug-in has only %d, %x and %s");
}

// A message without values is plain text (no %), built into one line and handed to liblog with
// "%s". One with values (at most eight) is a format: built the same way when its conversions are
// %d, %x and %s; a float or a pointer (%f, %p) is left to liblog's printf, as head, line and
// format in one literal.
#define SENSOR_EMIT_TEXT(head, line, text)                          \
    (sensor_require_plain_text<sensor_plain_text(text)>(),          \
     sensor_require_fit<sizeof(head line text) <= LOG_LINE_SIZE>(), \
     log_text(head, sizeof(head) - 1, line text, sizeof(line text) - 1))
#define SENSOR_EMIT_FORMAT(head, line, fmt, ...)                                             \
    (sensor_built_format(fmt) ? SENSOR_BUILD(head, line fmt, __VA_ARGS__)                    \
                              : (void)__android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, \
                                                          head line fmt, __VA_ARGS__))
#define SENSOR_BUILD(head, fmt, ...)                                                      \
    (sensor_require_fit<sizeof(head) - 1 + sensor_built_size(fmt) <= LOG_LINE_SIZE>(),    \
     log_values(head, sizeof(head) - 1, fmt, sensor_constant<sensor_leading_text(fmt)>(), \
                __VA_ARGS__))
#define SENSOR_TENTH(a1, a2, a3, a4, a5, a6, a7, a8, a9, chosen, ...) chosen
#define SENSOR_EMIT(head, line, ...)                                                             \
    SENSOR_TENTH(__VA_ARGS__, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT,        \
                 SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, \
                 SENSOR_EMIT_FORMAT, SENSOR_EMIT_TEXT, unused)                                   \
    (head, line, __VA_ARGS__)

// A line logged on behalf of the function with the literal name.
#define SENSOR_LOG_AS(name, ...) SENSOR_EMIT(SENSOR_LONG_HEAD(name), SENSOR_LONG_LINE, __VA_ARGS__)
#define SENSOR_LOG_SHORT_AS(name, ...) \
    SENSOR_EMIT(SENSOR_SHORT_HEAD(name), SENSOR_SHORT_LINE, __VA_ARGS__)

// A line of the function that logs it: each file names its logging function in SENSOR_FUNCTION,
// and the build fails where that name is not __func__.
#define SENSOR_CHECK_FUNCTION(name) sensor_require_own_name<sensor_same_text(__func__, name)>()
#define SENSOR_LOG(...) \
    (SENSOR_CHECK_FUNCTION(SENSOR_FUNCTION), SENSOR_LOG_AS(SENSOR_FUNCTION, __VA_ARGS__))
#define SENSOR_LOG_SHORT(...) \
    (SENSOR_CHECK_FUNCTION(SENSOR_FUNCTION), SENSOR_LOG_SHORT_AS(SENSOR_FUNCTION, __VA_ARGS__))

// The long form for a name known only at run time (a block step's failure lines), always built
// by the plug-in: its format has only the builder's conversions.
#define SENSOR_LOG_FOR(name, fmt, ...)                        \
    (sensor_require_built_format<sensor_built_format(fmt)>(), \
     SENSOR_BUILD(SENSOR_LOG_PREFIX, "%s: " SENSOR_LONG_LINE fmt, name, ##__VA_ARGS__))
