#include "io/image_file.h"

#include "io/errors.h"
#include "io/file_io.h"

namespace otptool {

otp::Image load_image(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    if (bytes.empty()) {
        throw InputError(path + ": empty file; an OTP image has " + std::to_string(OTP_IMAGE_SIZE) +
                         " bytes");
    }
    if (bytes.size() > OTP_IMAGE_SIZE) {
        throw InputError(path + ": " + std::to_string(bytes.size()) + " bytes, longer than the " +
                         std::to_string(OTP_IMAGE_SIZE) + "-byte OTP image");
    }
    return otp::Image(std::move(bytes));
}

void save_image(const std::string& path, const otp::Image& image) {
    write_file_atomic(path, image.bytes());
}

}  // namespace otptool
