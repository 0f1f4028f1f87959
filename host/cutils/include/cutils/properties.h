// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the system-property calls of Android's libcutils.
#pragma once

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Stores value under key. Refuses (negative result, nothing stored) a null key or value, a key
// with characters outside [A-Za-z0-9._-@:], and a value that does not fit PROPERTY_VALUE_MAX with
// its terminator.
int property_set(const char* key, const char* value);

// Copies the value of key, or default_value when unset, into value (PROPERTY_VALUE_MAX bytes).
// Returns the length copied.
int property_get(const char* key, char* value, const char* default_value);

#ifdef __cplusplus
}
#endif
