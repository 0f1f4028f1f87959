// SPDX-License-Identifier: Apache-2.0
// The plug-in's log lines: priority error, tag "mm-camera", with the emitting function's name and
// source line in front of every message. The format strings are literals, so -Wformat=2 checks
// every call against its arguments through __android_log_print's printf attribute.
#pragma once

#include <android/log.h>

#include "otp_status.h"

#define SENSOR_LOG_TAG OTP_LOG_TAG

// "<SENSOR><ERROR> name: line: message", for a line logged on behalf of the named function.
#define SENSOR_LOG_AS(name, fmt, ...)                                                            \
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, "<SENSOR><ERROR> %s: %d: " fmt, name, \
                        __LINE__, ##__VA_ARGS__)

#define SENSOR_LOG(fmt, ...) SENSOR_LOG_AS(__func__, fmt, ##__VA_ARGS__)

// The short form "name:line,message" of the PDAF step.
#define SENSOR_LOG_SHORT_AS(name, fmt, ...)                                              \
    __android_log_print(ANDROID_LOG_ERROR, SENSOR_LOG_TAG, "%s:%d," fmt, name, __LINE__, \
                        ##__VA_ARGS__)

#define SENSOR_LOG_SHORT(fmt, ...) SENSOR_LOG_SHORT_AS(__func__, fmt, ##__VA_ARGS__)
