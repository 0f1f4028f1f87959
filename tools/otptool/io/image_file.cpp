// SPDX-License-Identifier: Apache-2.0
#include "io/image_file.h"

#include "io/errors.h"
#include "io/file_io.h"

namespace otptool {

// Loads an OTP image, whole or cut out of a longer dump, and writes one back. load_image first
// sets how much read_file may take: OTP_IMAGE_SIZE without a window, max_dump_size with one. It
// then rejects empty input, returns the bytes whole when no cut applies, and otherwise checks the
// offset before working out the length, so that size - offset cannot wrap.
otp::Image load_image(const std::string& path, const ImageWindow& window, Accept accept,
                      std::optional<OpenedFile>* opened) {
    const std::string name = input_name(path);
    const std::string image = std::to_string(OTP_IMAGE_SIZE) + "-byte OTP image";
    std::vector<uint8_t> bytes = window.given()
                                         ? read_file(path, max_dump_size,
                                                     "the " + std::to_string(max_dump_size) +
                                                             "-byte reach of the EEPROM",
                                                     accept, opened)
                                         : read_file(path, OTP_IMAGE_SIZE,
                                                     "the " + image +
                                                             " (give --offset or --length to take "
                                                             "it out of a longer dump)",
                                                     accept, opened);
    if (bytes.empty())
        throw IoError(name + ": empty file; an OTP image has " + std::to_string(OTP_IMAGE_SIZE) +
                      " bytes");
    // With dumps_only, a 4954-byte input comes back whole whatever the offset, and a 4955-byte one
    // is cut.
    if (!window.given() || (window.dumps_only && bytes.size() <= OTP_IMAGE_SIZE)) {
        return otp::Image(std::move(bytes));
    }

    const uint64_t size = bytes.size();
    const uint64_t offset = window.offset.value_or(0);
    if (offset >= size) {
        throw IoError(name + ": offset " + std::to_string(offset) + " lies beyond the " +
                      std::to_string(size) + "-byte file");
    }
    // A 5000-byte file with offset 4000 gives min(4954, 1000) = 1000 bytes: a short image, not an
    // error.
    const uint64_t length = window.length.value_or(
            static_cast<uint32_t>(std::min<uint64_t>(OTP_IMAGE_SIZE, size - offset)));
    // The sum is taken in 64 bits, so two 32-bit options cannot wrap it. The default length always
    // passes.
    if (offset + length > size) {
        throw IoError(name + ": bytes " + std::to_string(offset) + ".." +
                      std::to_string(offset + length - 1) + " lie beyond the " +
                      std::to_string(size) + "-byte file");
    }
    return otp::Image(
            std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)));
}

void save_image(const std::string& path, const otp::Image& image) {
    write_file(path, image.bytes(), Content::binary);
}

}  // namespace otptool
