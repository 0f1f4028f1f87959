// SPDX-License-Identifier: Apache-2.0
// Reading and converting OTP values, shared by the plug-in's block steps and the host tools.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "otp_image_map.h"

// The fixed-count loops below are what GCC vectorises at -O2 as they stand. clang unrolls them
// first and, for 32-bit ARM, its cost model then finds the straight-line code not worth
// vectorising; kept as loops, they vectorise there too. (Elsewhere the hints stay off: a build
// with sanitizers cannot honour them, clang makes that an error, and GCC warns of a pragma it
// does not know.)
#if defined(__clang__) && defined(__arm__)
#define OTP_VECTORIZED_LOOP _Pragma("clang loop vectorize(enable) unroll(disable)")
// The byte sum's loop 16 bytes wide, its lanes in two vector registers from start to end.
#define OTP_SUM_LOOP _Pragma("clang loop vectorize_width(16) interleave_count(1)")
#else
#define OTP_VECTORIZED_LOOP
#define OTP_SUM_LOOP
#endif

inline uint16_t otp_read_u16(const uint8_t* image, uint32_t offset) {
    return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

inline int16_t otp_read_s16(const uint8_t* image, uint32_t offset) {
    return static_cast<int16_t>(otp_read_u16(image, offset));
}

// Unsigned byte sum over first..last; nothing is added when first > last. The bytes are summed
// in parts of at most 256 bytes, a whole number of 16-byte chunks each, whose sum fits 16 bits
// (256 * 255 < 65536): each part is a loop that both compilers vectorise at -O2 into 16-bit lanes
// held in registers (GCC because its count is a known multiple of 16). The last few bytes follow
// one by one.
inline uint32_t otp_byte_sum(const uint8_t* image, uint32_t first, uint32_t last) {
    if (first > last) return 0;
    const uint8_t* bytes = image + first;
    size_t count = static_cast<size_t>(last) - first + 1;
    uint32_t sum = 0;
    for (;;) {
        const size_t part = count < 256 ? count & ~static_cast<size_t>(15) : 256;
        if (part == 0) break;
        uint16_t part_sum = 0;
        OTP_SUM_LOOP
        for (size_t i = 0; i < part; ++i) part_sum = static_cast<uint16_t>(part_sum + bytes[i]);
        sum += part_sum;
        bytes += part;
        count -= part;
    }
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

// Sixteen big-endian 16-bit values, as their 16 bits and as floats (exact: every 16-bit value
// fits a float's significand), each a vectorised loop.
inline void otp_read_u16_chunk(const uint8_t* __restrict bytes, uint16_t* __restrict out) {
    OTP_VECTORIZED_LOOP
    for (size_t k = 0; k < 16; ++k)
        out[k] = static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
}

inline void otp_read_u16_chunk(const uint8_t* __restrict bytes, float* __restrict out) {
    OTP_VECTORIZED_LOOP
    for (size_t k = 0; k < 16; ++k)
        out[k] = static_cast<float>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
}

// count big-endian 16-bit values into out (uint16_t or float), in chunks of sixteen; the last
// chunk ends at count and overlaps the one before, rewriting a few values with the same bits.
template <typename Value>
inline void otp_read_u16_array(const uint8_t* __restrict bytes, Value* __restrict out,
                               size_t count) {
    if (count < 16) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = static_cast<Value>(otp_read_u16(bytes, static_cast<uint32_t>(2 * i)));
        }
        return;
    }
    const size_t last = count - 16;
    for (size_t i = 0;; i += 16) {
        if (i > last) i = last;
        otp_read_u16_chunk(bytes + 2 * i, out + i);
        if (i == last) break;
    }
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

// The same with the difference's sign, (module - golden) / golden, as the tools show it; the limit
// test stays on the absolute difference above.
inline float otp_awb_signed_deviation(float module, float golden) {
    return (module - golden) / golden;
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

// The positions applied after the range test: widened by a margin of this fraction of the
// macro-infinity distance (it is 0), then macro at most 1023 and infinity at least 0.
#define OTP_AF_MARGIN_FRACTION 0.0
#define OTP_AF_MACRO_CEILING 1023
#define OTP_AF_INFINITY_FLOOR 0

struct otp_af_dacs {
    int16_t macro;
    int16_t infinity;
};

inline otp_af_dacs otp_af_clamped_dacs(int16_t macro, int16_t infinity) {
    const double distance = static_cast<float>(static_cast<int32_t>(macro) - infinity);
    const double margin = distance * OTP_AF_MARGIN_FRACTION;
    const int32_t new_macro = static_cast<int32_t>(macro + margin);
    const int32_t new_infinity = static_cast<int32_t>(infinity - margin);
    otp_af_dacs dacs = {static_cast<int16_t>(new_macro), static_cast<int16_t>(new_infinity)};
    if (new_macro > OTP_AF_MACRO_CEILING) dacs.macro = OTP_AF_MACRO_CEILING;
    if (new_infinity < OTP_AF_INFINITY_FLOOR) dacs.infinity = OTP_AF_INFINITY_FLOOR;
    return dacs;
}
