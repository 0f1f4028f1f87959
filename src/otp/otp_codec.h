// Reading and converting OTP values, shared by the plug-in's block steps and the host tools.
#pragma once

#include <stdint.h>

#include "otp_image_map.h"

inline uint16_t otp_read_u16(const uint8_t* image, uint32_t offset) {
    return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

inline int16_t otp_read_s16(const uint8_t* image, uint32_t offset) {
    return static_cast<int16_t>(otp_read_u16(image, offset));
}

// Unsigned byte sum over first..last; nothing is added when first > last.
inline uint32_t otp_byte_sum(const uint8_t* image, uint32_t first, uint32_t last) {
    uint32_t sum = 0;
    for (uint32_t index = first; index <= last; ++index) sum += image[index];
    return sum;
}

// The checksum a block must store for a given sum: 1..65535, never 0.
constexpr uint32_t otp_expected_checksum(uint32_t sum) {
    return sum % 65535u + 1u;
}

// An AWB ratio from its raw value: (v - 0.5) / 1023 in double, narrowed to float.
inline float otp_awb_ratio(uint16_t raw) {
    return static_cast<float>((static_cast<double>(static_cast<float>(raw)) - 0.5) / 1023.0);
}

#define OTP_AWB_LIMIT 0.15f

// Relative deviation from the golden ratio, divided by the signed golden ratio.
inline float otp_awb_deviation(float module, float golden) {
    const float difference = module - golden;
    return (difference < 0.0f ? -difference : difference) / golden;
}

// The R/G deviation is tested first; B/G only when R/G is within the limit.
inline bool otp_awb_in_limit(float module_rg, float golden_rg, float module_bg, float golden_bg) {
    if (otp_awb_deviation(module_rg, golden_rg) > OTP_AWB_LIMIT) return false;
    return !(otp_awb_deviation(module_bg, golden_bg) > OTP_AWB_LIMIT);
}

#define OTP_AF_RANGE_FACTOR 0.2f
#define OTP_AF_RANGE_LIMIT 1023.0f

// The macro-infinity distance is bad when it is not positive or 0.2f times it reaches 1023.
inline bool otp_af_range_is_bad(int16_t macro, int16_t infinity) {
    const int32_t distance = static_cast<int32_t>(macro) - infinity;
    return distance <= 0 || static_cast<float>(distance) * OTP_AF_RANGE_FACTOR >= OTP_AF_RANGE_LIMIT;
}
