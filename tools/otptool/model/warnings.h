// SPDX-License-Identifier: Apache-2.0
// Values the plug-in accepts but an engineer should look at: each names the field, its stored
// value and what the plug-in makes of it. Only blocks the pass converts (valid ones) are looked
// at; the failures themselves are the verdicts' business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/image_check.h"
#include "otp_image.h"

namespace otptool {

struct Warning {
    otp_field_id field;
    uint32_t index;       // the element of an array field; 0 for a single value
    int32_t raw;          // the stored value
    std::string message;  // what is odd about it and what the plug-in makes of it
    const char* kind;     // the name of its WarningKind
};

// A kind of warning: its name, the block whose values it looks at, and what it is about in a
// line (the README lists them).
struct WarningKind {
    const char* name;
    otp_block_id block;
    std::string about;
};
// Every kind, in the order inspect lists what it finds.
const std::vector<WarningKind>& warning_kinds();

std::vector<Warning> image_warnings(const otp::Image& image, const ImageCheck& check);

}  // namespace otptool
