// SPDX-License-Identifier: Apache-2.0
// Controls of the host property store that Android's libcutils does not have.
//
// The store lives in the folder named by CUTILS_PROPERTY_DIR, one file per property, so that
// "persist." properties outlive the process as they outlive a reboot on a device. Without the
// variable the store is kept in memory.
#pragma once

#define CUTILS_PROPERTY_DIR_ENV "CUTILS_PROPERTY_DIR"

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every property of the store in use.
void property_store_clear(void);

// Calls fn for each property set, in no particular order.
void property_store_list(void (*fn)(const char* key, const char* value, void* cookie), void* cookie);

// Tests and tools see the plug-in's property_set calls here, instead of defining property_set
// themselves. The observer is called after each call with its arguments and result; null stops.
typedef void (*property_set_observer)(const char* key, const char* value, int result, void* cookie);
void property_store_observe(property_set_observer observer, void* cookie);

// While refuse is non-zero every property_set fails (-1) and stores nothing, as a device's
// property service may.
void property_store_refuse(int refuse);

#ifdef __cplusplus
}
#endif
