// SPDX-License-Identifier: Apache-2.0
// The block checksum: (unsigned byte sum mod 65535) + 1, stored big-endian.
#include "otp_block.h"
#include "otp_rules.h"
#include "sensor_log.h"

#define SENSOR_FUNCTION "vorna_s5k2l9_checksum"

// Returns 1 on a match and 0 otherwise. The caller must already know that first..last and both
// bytes at pos and pos + 1 lie inside the image, since they are read here without a bounds check.
int vorna_s5k2l9_checksum(const uint8_t* image, uint32_t first, uint32_t last, int32_t pos) {
    SENSOR_LOG("Enter\n");
    const uint32_t sum = otp_byte_sum(image, first, last);
    SENSOR_LOG("s5k2l9_Checksum, pos:%d, sum:%d,buf: %d\n", pos, static_cast<int>(sum), image[pos]);
    int result = 0;
    // A sum of 65535 wraps to 0 and expects 1, stored as 00 01. A block of zeros also expects 1,
    // so its zero checksum fails.
    if (otp_checksum_matches(image, sum, static_cast<uint32_t>(pos))) {
        SENSOR_LOG("s5k2l9_eeprom_Checksum good, pos:%d, sum:%d buf: %d\n", pos,
                   static_cast<int>(sum), image[pos]);
        result = 1;
    } else {
        SENSOR_LOG("s5k2l9_eeprom_Checksum faild, pos:%d, sum:%d buf0: %d,buf1: %d\n", pos,
                   static_cast<int>(sum), image[pos], image[pos + 1]);
    }
    SENSOR_LOG("Exit\n");
    return result;
}
