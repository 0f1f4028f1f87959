// SPDX-License-Identifier: Apache-2.0
// The plug-in's log lines: priority error, tag "mm-camera", with the emitting function's name and
// source line in front of every message. Name and line are part of the literal, so liblog gets
// one format with nothing to expand in front of the message. Every line goes through
// __android_log_print, the plug-in's one logging call; the formats stay literals, so -Wformat=2
// checks every call against its arguments through its printf attribute.
#pragma once

#include <android/log.h>

#include "otp_status.h"

#define SENSOR_LOG_TAG OTP_LOG_TAG
// The opening of every line of the long form.
#define SENSOR_LOG_PREFIX "<SENSOR><ERROR> "

#define SENSOR_STRINGIFY(x) #x
#define SENSOR_LINE_TEXT(line) SENSOR_STRINGIFY(line)
// "<SENSOR><ERROR> name: line: " and the PDAF step's short form "name:line,", for a literal name.
#define SENSOR_LONG_PREFIX(name) SENSOR_LOG_PREFIX name ": " SENSOR_LINE_TEXT(__LINE__) ": "
#define SENSOR_SHORT_PREFIX(name) name ":" SENSOR_LINE_TEXT(__LINE__) ","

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

// Compile-time checks inside a log call, which stays one expression.
template <bool plain_text>
constexpr void sensor_require_plain_text() {
    static_assert(plain_text, "a line without values has no %");
}
template <bool own_name>
constexpr void sensor_require_own_name() {
    static_assert(own_name, "the literal name is the function's own");
}

// A message without values is a format that printf copies unchanged (no %); one with values (at
// most eight) is a format.
#define SENSOR_EMIT_TEXT(prefix, text)                     \
    (sensor_require_plain_text<sensor_plain_text(text)>(), \
     __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, prefix text))
#define SENSOR_EMIT_FORMAT(prefix, fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, prefix fmt, __VA_ARGS__)
#define SENSOR_TENTH(a1, a2, a3, a4, a5, a6, a7, a8, a9, chosen, ...) chosen
#define SENSOR_EMIT(prefix, ...)                                                                 \
    SENSOR_TENTH(__VA_ARGS__, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT,        \
                 SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, SENSOR_EMIT_FORMAT, \
                 SENSOR_EMIT_FORMAT, SENSOR_EMIT_TEXT, unused)                                   \
    (prefix, __VA_ARGS__)

// A line logged on behalf of the function with the literal name.
#define SENSOR_LOG_AS(name, ...) SENSOR_EMIT(SENSOR_LONG_PREFIX(name), __VA_ARGS__)
#define SENSOR_LOG_SHORT_AS(name, ...) SENSOR_EMIT(SENSOR_SHORT_PREFIX(name), __VA_ARGS__)

// A line of the function that logs it: each file names its logging function in SENSOR_FUNCTION,
// and the build fails where that name is not __func__.
#define SENSOR_CHECK_FUNCTION(name) sensor_require_own_name<sensor_same_text(__func__, name)>()
#define SENSOR_LOG(...) \
    (SENSOR_CHECK_FUNCTION(SENSOR_FUNCTION), SENSOR_LOG_AS(SENSOR_FUNCTION, __VA_ARGS__))
#define SENSOR_LOG_SHORT(...) \
    (SENSOR_CHECK_FUNCTION(SENSOR_FUNCTION), SENSOR_LOG_SHORT_AS(SENSOR_FUNCTION, __VA_ARGS__))

// The long form for a name known only at run time (a block step's failure lines).
#define SENSOR_LOG_FOR(name, fmt, ...)                                                             \
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, SENSOR_LOG_PREFIX "%s: %d: " fmt, name, \
                        __LINE__, ##__VA_ARGS__)
