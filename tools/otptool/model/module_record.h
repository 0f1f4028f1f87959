// SPDX-License-Identifier: Apache-2.0
// One module of a factory line: the record of one file, its numbers computed once from the image
// and its check by the columns' own functions (model/columns.h), its texts kept for the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/image_check.h"
#include "otp_image.h"
#include "otp_rules.h"

namespace otptool {

enum class ModuleStatus { ok, fail, bad_input };
const char* status_name(ModuleStatus status);  // "ok", "fail", "bad input"

using Digest = std::array<uint8_t, 32>;  // SHA-256

// Whether a field of the map is reserved: its name says so.
constexpr bool is_reserved_field(const otp_field_layout& field) {
    constexpr char word[] = "reserved";
    for (const char* start = field.name; *start != '\0'; ++start) {
        size_t i = 0;
        while (word[i] != '\0' && start[i] == word[i]) ++i;
        if (word[i] == '\0') return true;
    }
    return false;
}

// The blocks whose bytes are compared between modules for a copied calibration: those holding a
// table or a payload. The AWB and AF blocks hold a few values each, which two modules of one line
// can share by chance.
constexpr bool is_compared_block(otp_block_id block) {
    // std::any_of is constexpr only from C++20.
    // NOLINTNEXTLINE(readability-use-anyofallof)
    for (const otp_field_layout& field : otp_fields) {
        const bool payload = field.encoding == OTP_BYTES && !is_reserved_field(field);
        if (field.block == block && (field.columns != 0 || payload)) return true;
    }
    return false;
}
constexpr size_t compared_block_count = [] {
    size_t count = 0;
    for (const otp_block_layout& block : otp_blocks) count += is_compared_block(block.id) ? 1 : 0;
    return count;
}();
constexpr std::array<otp_block_id, compared_block_count> compared_blocks = [] {
    std::array<otp_block_id, compared_block_count> blocks{};
    size_t next = 0;
    for (const otp_block_layout& block : otp_blocks) {
        if (is_compared_block(block.id)) blocks[next++] = block.id;
    }
    return blocks;
}();

struct ModuleRecord {
    std::string file;  // as given, or found in a folder
    ModuleStatus status = ModuleStatus::bad_input;
    std::string error;  // bad input: why
    uint32_t error_mask = 0;
    // Not for bad input.
    std::array<otp_block_verdict, OTP_BLOCK_COUNT> verdicts{};
    std::array<bool, OTP_BLOCK_COUNT> value_test_failed{};
    std::vector<std::string> warnings;  // the fields warned about, as inspect names them
    std::string manufactured;           // ISO date; "" when the block is not valid or no date
    std::optional<int64_t> mtime;       // the file's, seconds since 1970, when a line read it
    // By numeric column; NaN where the cell is empty (its block is not valid, or bad input).
    // Real values are single precision, as the plug-in computes them.
    std::vector<double> values;
    Digest image_sha256{};
    // Of each block of compared_blocks, in its order, when valid.
    std::array<std::optional<Digest>, compared_block_count> block_sha256{};
};

// The record of an image read from file and checked; the warnings only when asked for (they are
// the table's, and take a third of the time).
ModuleRecord module_record(const std::string& file, const otp::Image& image,
                           const ImageCheck& check, bool warnings);
// The record of a file that is bad input, with its size when it has one.
ModuleRecord bad_input_record(const std::string& file, const std::string& error,
                              std::optional<uint64_t> size);

}  // namespace otptool
