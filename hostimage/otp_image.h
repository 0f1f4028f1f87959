// SPDX-License-Identifier: Apache-2.0
// An OTP image in memory for the host tools and tests: typed field access through the shared
// image map, and checksums sealed the way the module's factory writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "otp_codec.h"
#include "otp_image_map.h"
#include "otp_rules.h"

namespace otp {

class Image {
  public:
    // A zero-filled image of the full size with every block empty.
    Image();
    explicit Image(std::vector<uint8_t> bytes);

    // The module the bundled default image describes: every block valid and in range.
    static Image flawless();
    // The lines the plug-in logs in a pass over it (the transcript test and the bench's runs
    // check it).
    static constexpr size_t flawless_pass_lines = 144;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

    // Element index of a field, read or written in the field's encoding (bytes for OTP_BYTES).
    int32_t get(otp_field_id field, uint32_t index = 0) const;
    void set(otp_field_id field, int32_t value, uint32_t index = 0);

    uint8_t flag(otp_block_id block) const;
    void set_flag(otp_block_id block, uint8_t flag);
    // The checksummed sum and the stored checksum of a block the image holds whole.
    uint32_t sum(otp_block_id block) const;
    uint16_t stored_checksum(otp_block_id block) const;
    uint16_t computed_checksum(otp_block_id block) const;
    void set_stored_checksum(otp_block_id block, uint16_t checksum);

    // Sets the flag byte to 1 and stores the checksum of the block's range.
    void seal(otp_block_id block);
    void seal_all();
    // A present block whose stored checksum does not match.
    void corrupt(otp_block_id block);

    // Whether the whole block lies inside the bytes held (a truncated dump may not).
    bool fits(otp_block_id block) const;

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace otp
