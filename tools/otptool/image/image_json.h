// SPDX-License-Identifier: Apache-2.0
// The JSON form of an OTP image, written by "inspect --json" and read by "build".
//
//   {
//     "format": "otp-image/1",            optional
//     "description": "...",               optional, for the reader
//     "size": 4954,                       optional; fewer bytes make a truncated dump
//     "blocks": {
//       "awb": {
//         "flag": 1,                      optional
//         "checksum": 1234 | "seal",      optional
//         "state": "valid" | "empty" | "corrupt",   optional, instead of "checksum"
//         "fields": {"awb_rg": 565, "awb_reserved_44": "00...00", ...},
//         "raw": "01...",                 the block's bytes from its flag on, instead of the above
//         "inspect": {...}                what inspect found; build ignores it
//       }, ...
//     },
//     "inspect": {...}                    likewise ignored
//   }
//
// Field values follow the field's encoding: an integer for one element, an array of integers for
// several, hex text for opaque bytes (the dual-camera payload may also be {"file": "name.bin"},
// relative to the JSON file's folder, or to the current folder for JSON read from standard
// input). Blocks and fields not named keep the base image's bytes.
//
// A block named in the JSON is sealed (flag 1, checksum stored) unless it says otherwise: an
// explicit "checksum" number is stored as given, "state": "empty" clears the flag (or keeps a
// given flag other than 1) and the stored checksum, "state": "corrupt" stores a checksum that
// does not match, and a given flag other than 1 without a checksum leaves the block empty.
// inspect writes every block with its flag, stored checksum and every field, reserved bytes
// included, so building its output gives back the same bytes, corrupt blocks and all.
#pragma once

#include <optional>
#include <string>

#include "io/json_file.h"
#include "otp_image.h"

namespace otptool {

constexpr char image_format[] = "otp-image/1";

// The image part of the JSON: size, and each block's flag, stored checksum and fields. A block
// that the image holds only in part is written as "raw"; one it does not reach is left out.
Json image_to_json(const otp::Image& image);

// One field's value in its JSON form; the field must fit the image.
Json field_to_json(const otp::Image& image, otp_field_id field);

struct BuildOptions {
    std::string source;              // the JSON file's name, for messages
    std::string folder;              // where payload files named in the JSON are looked up
    std::optional<otp::Image> base;  // the image to start from; otherwise all zeros
    bool seal_all = false;           // also reseal every present block, whatever it says
};

// The image the JSON describes. Anything the JSON cannot mean is an IoError naming the key.
otp::Image json_to_image(const Json& fields, const BuildOptions& options);

}  // namespace otptool
