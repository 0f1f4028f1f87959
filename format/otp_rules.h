// SPDX-License-Identifier: Apache-2.0
// The rules of the OTP image that the plug-in and the host tools both apply: whether a block was
// delivered, its byte sum and checksum, and its verdict. Pure functions of the bytes; the
// plug-in's block steps add their log lines around them.
#pragma once

#include <stdint.h>

#include "otp_codec.h"
#include "otp_image_map.h"

// Whether the whole block, flag byte through checksum, lies inside count delivered bytes.
constexpr bool otp_block_fits_count(otp_block_id block, int64_t count) {
    return count > 0 && otp_block_end(otp_blocks[block]) < static_cast<uint64_t>(count);
}

// The byte sum a block's checksum covers; the block must have been delivered.
inline uint32_t otp_block_sum(const uint8_t* image, otp_block_id block) {
    return otp_byte_sum(image, otp_blocks[block].first, otp_blocks[block].last);
}

inline uint16_t otp_stored_checksum(const uint8_t* image, otp_block_id block) {
    return otp_read_u16(image, otp_blocks[block].checksum);
}

// Whether the checksum stored at pos is the one a sum asks for.
inline bool otp_checksum_matches(const uint8_t* image, uint32_t sum, uint32_t pos) {
    return otp_expected_checksum(sum) == otp_read_u16(image, pos);
}

enum otp_block_verdict {
    OTP_VERDICT_NOT_DELIVERED,  // the block does not fit the delivered bytes; nothing is read
    OTP_VERDICT_EMPTY,          // its flag byte is not 1
    OTP_VERDICT_INVALID,        // its stored checksum does not match
    OTP_VERDICT_VALID,
};

// A block's verdict: fit, then flag byte, then checksum, each asked only when the one before
// passed. checksum_ok decides the last; the plug-in passes its logging checksum step, the tools
// otp_block_checksum_ok.
inline otp_block_verdict otp_judge_block(const uint8_t* image, int64_t count, otp_block_id block,
                                         bool (*checksum_ok)(const uint8_t*, otp_block_id)) {
    if (!otp_block_fits_count(block, count)) return OTP_VERDICT_NOT_DELIVERED;
    if (image[otp_blocks[block].flag] != 1) return OTP_VERDICT_EMPTY;
    return checksum_ok(image, block) ? OTP_VERDICT_VALID : OTP_VERDICT_INVALID;
}

inline bool otp_block_checksum_ok(const uint8_t* image, otp_block_id block) {
    return otp_checksum_matches(image, otp_block_sum(image, block), otp_blocks[block].checksum);
}

// The error bits a block step raises: its block's bit when the block is not valid; for a valid
// block, the bit of its value test when that fails. Bits are only ever added to the mask.
constexpr uint32_t otp_block_error_bits(otp_block_id block, otp_block_verdict verdict,
                                        bool value_test_failed) {
    if (verdict != OTP_VERDICT_VALID) return otp_blocks[block].error_bit;
    return value_test_failed ? otp_blocks[block].value_test_bit : 0;
}
