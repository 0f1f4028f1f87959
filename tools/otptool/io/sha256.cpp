// SPDX-License-Identifier: Apache-2.0
#include "io/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "io/hex.h"

namespace otptool {

std::string sha256_hex(const uint8_t* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return to_hex(digest, length);
}

}  // namespace otptool
