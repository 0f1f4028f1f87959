// SPDX-License-Identifier: Apache-2.0
// Writes the flawless module's image: otp::Image::flawless(), the one definition of that module,
// which the tests use in memory and the build bundles as samples/flawless.bin (the default image
// of otptool run, and the base of the faulty samples).
#include <cstdio>
#include <stdexcept>

#include "file_bytes.h"
#include "otp_image.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flawless_image OUT.bin\n");
        return 2;
    }
    try {
        otp::write_file(argv[1], otp::Image::flawless().bytes());
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "flawless_image: %s\n", error.what());
        return 1;
    }
    return 0;
}
