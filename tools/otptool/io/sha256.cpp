// SPDX-License-Identifier: Apache-2.0
#include "io/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "io/hex.h"

namespace otptool {

// Computes SHA-256 in one call to OpenSSL, and sha256_hex passes the digest on to to_hex. out must
// hold 32 bytes; a failed digest throws std::runtime_error.
void sha256(const uint8_t* data, size_t size, uint8_t* out) {
    unsigned int length = 0;
    if (EVP_Digest(data, size, out, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::string sha256_hex(const uint8_t* data, size_t size) {
    uint8_t digest[32];
    sha256(data, size, digest);
    return to_hex(digest, sizeof digest);
}

}  // namespace otptool
