// SPDX-License-Identifier: Apache-2.0
// The link-time stub of libcutils' property calls, defined against the platform tree's own header,
// so that a declaration the plug-in was compiled against and the stub cannot differ.
#include <cutils/properties.h>

extern "C" {
int property_get(const char*, char*, const char*) {
    return 0;
}
int8_t property_get_bool(const char*, int8_t) {
    return 0;
}
int64_t property_get_int64(const char*, int64_t) {
    return 0;
}
int32_t property_get_int32(const char*, int32_t) {
    return 0;
}
int property_set(const char*, const char*) {
    return 0;
}
int property_list(void (*)(const char*, const char*, void*), void*) {
    return 0;
}
}
