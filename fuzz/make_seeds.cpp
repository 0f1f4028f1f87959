// SPDX-License-Identifier: Apache-2.0
// Writes the seed inputs of otp_pass_fuzzer: the 8-byte header the harness reads, then an image.
// Usage: make_seeds OUTDIR [IMAGE.bin ...]   (each IMAGE is wrapped as one more seed)
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "otp_image.h"

namespace {

// Writes each seed as an 8-byte header followed by image bytes, into files named seed-NAME in the
// output directory. make_seeds stores that directory before the first write_seed call, since
// write_seed builds its paths from it and counts the files for the closing message. The built-in
// cases start mostly from one flawless image: either a copy is altered and the header kept plain,
// or the image stays whole and only the header changes. Images named on the command line come
// last, and an error thrown along the way ends the run through main.
struct Header {
    int32_t count = OTP_IMAGE_SIZE;
    uint8_t prior_mask = 0;
    uint8_t options = 0;
    uint8_t seal = 0;
    uint8_t fill = 0x5a;
};

constexpr uint8_t option_null_buffer = 0x08;
constexpr uint8_t option_lensshading_alone = 0x10;
constexpr uint8_t option_null_ctrl = 0x80;
// A two-bit number in bits 5 and 6, not separate flags: 3 << 5 is 0x60, the other two values
// combined, so only one fault can be chosen per seed.
constexpr uint8_t fault_open = 1 << 5, fault_short_write = 2 << 5, fault_eio = 3 << 5;

std::string out_dir;
int written = 0;

void write_seed(const std::string& name, const Header& header, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes(8);
    // Unsigned, so that negative counts shift predictably: -1 becomes four 0xff bytes. The count
    // is stored low byte first, unlike the image's big-endian values: 4954 (0x135a) gives 5a 13 00
    // 00.
    const auto count = static_cast<uint32_t>(header.count);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(count >> (8 * i));
    bytes[4] = header.prior_mask;
    bytes[5] = header.options;
    bytes[6] = header.seal;
    bytes[7] = header.fill;
    bytes.insert(bytes.end(), image.begin(), image.end());
    const std::string path = out_dir + "/seed-" + name;
    otp::write_file(path, bytes);
    ++written;
}

void write_seed(const std::string& name, const otp::Image& image, Header header = Header()) {
    write_seed(name, header, image.bytes());
}

int make_seeds(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: make_seeds OUTDIR [IMAGE.bin ...]\n");
        return 2;
    }
    out_dir = argv[1];
    const otp::Image flawless = otp::Image::flawless();
    // Indexed by block id in the loop below, so the order must be that of otp_block_id (image
    // order), not otp_pass_order.
    const char* block_names[] = {"module-info", "awb", "af", "lsc", "pdaf", "dualcam"};

    write_seed("flawless", flawless);
    write_seed("zeros", otp::Image());
    // Every flag byte is 0xff here, and otp_judge_block takes any flag other than 1 as empty.
    write_seed("erased", Header(), std::vector<uint8_t>(OTP_IMAGE_SIZE, 0xff));
    {
        Header header;
        header.prior_mask = 0xff;
        header.options = 0x07;
        header.fill = 0x00;
        write_seed("flawless-after-failures", flawless, header);
    }
    {
        Header header;
        header.fill = 0x2b;  // odd: a pseudo-random control block
        write_seed("flawless-random-ctrl", flawless, header);
    }
    for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
        const auto block = static_cast<otp_block_id>(b);
        otp::Image empty = flawless;
        empty.set_flag(block, 0);
        write_seed(std::string(block_names[b]) + "-empty", empty);
        otp::Image corrupt = flawless;
        corrupt.corrupt(block);
        write_seed(std::string(block_names[b]) + "-corrupt", corrupt);
        // Counts at the edge of the block: its last byte missing, and just enough.
        const uint32_t end = otp_block_end(otp_blocks[b]);
        Header cut;
        // Only the count shrinks; the whole image is still written. For module_info end is 42, and
        // a count of 42 covers bytes 0 to 41, so the checksum's low byte is left out and 42 < 42
        // fails the fit test; 43 passes.
        cut.count = static_cast<int32_t>(end);
        write_seed(std::string(block_names[b]) + "-cut", flawless, cut);
        cut.count = static_cast<int32_t>(end + 1);
        write_seed(std::string(block_names[b]) + "-fits", flawless, cut);
    }
    const struct {
        const char* name;
        int32_t count;
    } counts[] = {{"count-0", 0},         {"count-1", 1},         {"count-minus-1", -1},
                  {"count-min", INT_MIN}, {"count-max", INT_MAX}, {"count-4955", 4955}};
    for (const auto& c : counts) {
        Header header;
        header.count = c.count;
        write_seed(c.name, flawless, header);
    }
    {
        Header header;
        header.options = option_null_buffer;
        write_seed("null-buffer", flawless, header);
        header.options = option_lensshading_alone;
        write_seed("lensshading-alone", flawless, header);
        // The option bits combine: 0x10 | 0x08 is 0x18. Each assignment replaces the previous
        // options.
        header.options = option_lensshading_alone | option_null_buffer;
        write_seed("lensshading-null-buffer", flawless, header);
        header.options = option_null_ctrl;
        write_seed("null-ctrl", flawless, header);
    }
    const struct {
        const char* name;
        uint8_t fault;
    } faults[] = {{"export-open-fails", fault_open},
                  {"export-short-write", fault_short_write},
                  {"export-eio", fault_eio}};
    for (const auto& f : faults) {
        Header header;
        header.options = f.fault;
        write_seed(f.name, flawless, header);
    }
    {
        // Values at the limits, with the checksums left to the harness (seal all six blocks).
        Header sealed;
        sealed.seal = 0x3f;
        otp::Image awb_limit = flawless;
        awb_limit.set(OTP_FIELD_GOLDEN_RG, 512);
        // Just over the limit: the deviation is (589 - 512) / 511.5, about 0.1505, against 0.15.
        // With 588 below it is about 0.1486 and passes, so the B/G test is reached.
        awb_limit.set(OTP_FIELD_AWB_RG, 589);
        write_seed("awb-out-of-limit", awb_limit, sealed);
        awb_limit.set(OTP_FIELD_AWB_RG, 588);
        // A raw 0 makes the golden ratio -0.5 / 1023. Dividing by that negative number gives a
        // deviation of at most 0, which never exceeds the limit.
        awb_limit.set(OTP_FIELD_GOLDEN_BG, 0);
        write_seed("awb-golden-bg-0", awb_limit, sealed);
        otp::Image af = flawless;
        // The distance is 2005 and 0.2 times it is 401, below 1023, so the range test passes;
        // clamping then gives macro 1023 and infinity 0.
        af.set(OTP_FIELD_AF_MACRO, 2000);
        af.set(OTP_FIELD_AF_INFINITY, -5);
        write_seed("af-clamped", af, sealed);
        // Equal positions give a distance of 0, which the range test rejects as not positive.
        af.set(OTP_FIELD_AF_MACRO, 100);
        af.set(OTP_FIELD_AF_INFINITY, 100);
        write_seed("af-range-bad", af, sealed);
        otp::Image pdaf = flawless;
        // Both fields get the bytes ff ff, read as -1 in the signed table and as 65535 in the
        // unsigned gain map.
        pdaf.set(OTP_FIELD_PD_DCC, -1, 0);
        pdaf.set(OTP_FIELD_PD_LEFT_GAIN, 0xffff, 0);
        write_seed("pdaf-extremes", pdaf, sealed);
        otp::Image zero_payload;
        // This block's sum includes its own flag byte, so the 1 set here counts towards the
        // checksum.
        zero_payload.set_flag(OTP_BLOCK_DUALCAM, 1);
        write_seed("dualcam-zero-payload", zero_payload, sealed);
    }
    for (int i = 2; i < argc; ++i) {
        const std::vector<uint8_t> image = otp::read_file(argv[i]);
        std::string name = argv[i];
        // With no slash in the path, find_last_of returns npos, and npos + 1 wraps to 0, which
        // keeps the whole name.
        name = name.substr(name.find_last_of('/') + 1);
        Header header;  // the camera stack delivers what the image holds
        header.count = static_cast<int32_t>(image.size());
        write_seed("sample-" + name, header, image);
    }
    printf("%d seeds in %s\n", written, out_dir.c_str());
    return 0;
}

}  // namespace

// The test kit's file calls throw, naming the file.
int main(int argc, char** argv) {
    try {
        return make_seeds(argc, argv);
    } catch (const std::runtime_error& error) {
        fprintf(stderr, "make_seeds: %s\n", error.what());
        return 1;
    }
}
