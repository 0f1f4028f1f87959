// SPDX-License-Identifier: Apache-2.0
// The block checksum: (unsigned byte sum mod 65535) + 1, stored big-endian after the block, over
// each block's own range. Seen through the plug-in: the checksum's four lines and whether the
// block is taken.
#include <gtest/gtest.h>

#include "plugin_test.h"

namespace {

using namespace test;

// Fills image[first..last] with bytes that add up to sum: 255s, the rest, then zeros.
void fill_to_sum(otp::Image& image, uint32_t first, uint32_t last, uint32_t sum) {
    for (uint32_t i = first; i <= last; ++i) {
        const uint32_t byte = sum < 255 ? sum : 255;
        image.bytes()[i] = static_cast<uint8_t>(byte);
        sum -= byte;
    }
    ASSERT_EQ(sum, 0u) << "range too short";
}

using Checksum = PluginTest;

struct SumCase {
    const char* name;
    uint32_t sum;
    uint16_t stored;
    bool valid;
};
void PrintTo(const SumCase& c, std::ostream* out) {
    *out << c.name;
}

const SumCase sum_cases[] = {
        {"sum_0_expects_1", 0, 0x0001, true},
        {"sum_0_never_matches_0", 0, 0x0000, false},
        {"sum_65534_expects_ffff", 65534, 0xFFFF, true},
        {"sum_65535_wraps_to_1", 65535, 0x0001, true},
        {"sum_65535_never_matches_0", 65535, 0x0000, false},
        {"sum_65536_expects_2", 65536, 0x0002, true},
        {"sum_65536_is_not_mod_65536", 65536, 0x0001, false},
        {"largest_lsc_sum", 1768 * 255, 57631, true},  // 450840 mod 65535 = 57630
        {"low_byte_first_fails", 1768 * 255, 0x1FE1, false},
        {"equal_bytes_read_either_way", 256, 0x0101, true},
};

class LscChecksum : public Checksum, public ::testing::WithParamInterface<SumCase> {};

// The lens-shading block's 1768 bytes reach every sum of interest; its step is exported, so it is
// called here on its own.
TEST_P(LscChecksum, DecidesTheBlock) {
    const SumCase& c = GetParam();
    fill_to_sum(image, 106, 1873, c.sum);
    image.set_stored_checksum(OTP_BLOCK_LSC, c.stored);
    ctrl->otp_buffer = image.data();
    ctrl->otp_num_bytes = static_cast<int32_t>(image.size());
    std::vector<std::string> log;
    {
        LogCapture capture;
        plugin.format_lensshading(ctrl.get());
        log = texts(capture.lines());
    }
    const int s = static_cast<int>(c.sum);
    const int high = c.stored >> 8;
    const int low = c.stored & 0xFF;
    const std::vector<std::string> expected = {
            line(fn::checksum, "Enter\n"),
            line(fn::checksum, strprintf("s5k2l9_Checksum, pos:1874, sum:%d,buf: %d\n", s, high)),
            c.valid ? line(fn::checksum,
                           strprintf("s5k2l9_eeprom_Checksum good, pos:1874, sum:%d buf: %d\n", s,
                                     high))
                    : line(fn::checksum, strprintf("s5k2l9_eeprom_Checksum faild, pos:1874, sum:%d "
                                                   "buf0: %d,buf1: %d\n",
                                                   s, high, low)),
            line(fn::checksum, "Exit\n"),
    };
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 5), expected);
    EXPECT_EQ(log[5], c.valid ? line(fn::lensshading, "EEPROM: s5k2l9_matrix MESH R MATRIX\n")
                              : line(fn::lensshading, "s5k2l9_failed: lsc data invalid data\n"));
    EXPECT_EQ(availability(plugin).lsc, c.valid ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sums, LscChecksum, ::testing::ValuesIn(sum_cases), CaseName());

// The dual-camera block sums its own flag byte: an all-zero payload sums to 1.
TEST_F(Checksum, DualCameraRangeIncludesItsFlagByte) {
    for (uint32_t i = 2904; i <= 4951; ++i) image.bytes()[i] = 0;
    for (const uint16_t stored : {0x0002, 0x0001}) {  // the good one first: the mask stays
        SCOPED_TRACE(stored);
        image.set_stored_checksum(OTP_BLOCK_DUALCAM, stored);
        const PassResult result = run_pass(plugin, *ctrl, image);
        const std::vector<std::string> step = lines_of(result.log, fn::arcsoft);
        ASSERT_EQ(step.size(), 6u);
        EXPECT_EQ(step[2], line(fn::checksum, "s5k2l9_Checksum, pos:4952, sum:1,buf: 0\n"));
        if (stored == 0x0002) {
            EXPECT_EQ(step[3],
                      line(fn::checksum, "s5k2l9_eeprom_Checksum good, pos:4952, sum:1 buf: 0\n"));
            EXPECT_EQ(step[5], line(fn::arcsoft, "written number of bytes 2048\n\n"));
            EXPECT_EQ(read_file(data.export_file()), std::vector<uint8_t>(2048, 0));
            EXPECT_EQ(published_mask(result), 0u);
        } else {
            EXPECT_EQ(step[3],
                      line(fn::checksum,
                           "s5k2l9_eeprom_Checksum faild, pos:4952, sum:1 buf0: 0,buf1: 1\n"));
            EXPECT_EQ(step[5], line(fn::arcsoft, "arcsoft data invalid data\n"));
            EXPECT_EQ(published_mask(result), 0x80u);
        }
    }
}

// Each block's range, written out here as the module's OTP layout has it.
struct BlockRange {
    const char* name;
    const char* step;
    uint32_t first, last, pos;
    uint32_t error_bit;
    const char* invalid_message;
};
void PrintTo(const BlockRange& b, std::ostream* out) {
    *out << b.name;
}

const BlockRange block_ranges[] = {
        {"module_info", fn::module_info, 1, 40, 41, 0x01,
         "s5k2l9_failed: module info invalid data\n"},
        {"awb", fn::wbdata, 44, 79, 80, 0x02, "s5k2l9_failed: awb data invalid data\n"},
        {"lsc", fn::lensshading, 106, 1873, 1874, 0x40, "s5k2l9_failed: lsc data invalid data\n"},
        {"af", fn::afdata, 83, 102, 103, 0x08, "s5k2l9_failed: af data invalid data\n"},
        {"pdaf", fn::pdafgain, 1877, 2900, 2901, 0x20, "s5k2l9_failed: pdaf data invalid data\n"},
        {"dualcam", fn::arcsoft, 2903, 4951, 4952, 0x80, "arcsoft data invalid data\n"},
};

class BlockChecksum : public Checksum, public ::testing::WithParamInterface<BlockRange> {};

std::vector<std::string> checksum_part(const std::vector<std::string>& log, const char* step) {
    std::vector<std::string> lines = lines_of(log, step);
    std::vector<std::string> part;
    for (const std::string& text : lines) {
        if (text.find(fn::checksum) != std::string::npos) part.push_back(text);
    }
    return part;
}

TEST_P(BlockChecksum, SumsExactlyItsRange) {
    const BlockRange& block = GetParam();
    const PassResult good = run_pass(plugin, *ctrl, image);
    EXPECT_EQ(checksum_part(good.log, block.step),
              checksum_lines(image.data(), block.first, block.last, block.pos));
    EXPECT_EQ(published_mask(good), 0u);
}

// A change to the first or the last byte of the range, even one no step reads, spoils the block.
TEST_P(BlockChecksum, BothEndsOfTheRangeCount) {
    const BlockRange& block = GetParam();
    for (const uint32_t offset : {block.first, block.last}) {
        SCOPED_TRACE(offset);
        // The dual-camera range starts at its flag byte, which must stay 1.
        if (offset == 2903) continue;
        otp::Image spoilt = image;
        spoilt.bytes()[offset] ^= 0x01;
        const PassResult result = run_pass(plugin, *ctrl, spoilt);
        EXPECT_EQ(published_mask(result), block.error_bit);
        EXPECT_EQ(checksum_part(result.log, block.step),
                  checksum_lines(spoilt.data(), block.first, block.last, block.pos));
        EXPECT_TRUE(contains(result.log, line(block.step, block.invalid_message)));
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockChecksum, ::testing::ValuesIn(block_ranges), CaseName());

// The byte sum the rule and the checksum step share, against a byte-by-byte sum: every length
// around its 16-byte chunks and 256-byte parts (whose sums must fit 16 bits), from every start
// within a chunk, over bytes all 0xFF (the largest part sums) and over a noisy dump.
TEST(ByteSum, MatchesAPlainSumAtEveryLengthAndStart) {
    std::vector<uint8_t> all_ff(OTP_IMAGE_SIZE, 0xFF);
    std::vector<uint8_t> noisy = otp::Image::flawless().bytes();
    uint32_t state = 12345;
    for (size_t i = 0; i < noisy.size(); i += 7) {
        state = state * 1103515245u + 12345u;
        noisy[i] = static_cast<uint8_t>(state >> 24);
    }
    for (const std::vector<uint8_t>* bytes : {&all_ff, &noisy}) {
        for (uint32_t first = 0; first < 17; ++first) {
            // Length 0 is the range first..first-1, which adds nothing (from first 1 on).
            for (uint32_t length = first == 0 ? 1 : 0; length <= 600; ++length) {
                uint32_t expected = 0;
                for (uint32_t i = first; i < first + length; ++i) expected += (*bytes)[i];
                ASSERT_EQ(otp_byte_sum(bytes->data(), first, first + length - 1), expected)
                        << "first " << first << " length " << length;
            }
        }
        uint32_t whole = 0;
        for (const uint8_t byte : *bytes) whole += byte;
        EXPECT_EQ(otp_byte_sum(bytes->data(), 0, OTP_IMAGE_SIZE - 1), whole);
    }
    EXPECT_EQ(otp_byte_sum(all_ff.data(), 5, 4), 0u);
    EXPECT_EQ(otp_byte_sum(all_ff.data(), 1, 0), 0u);
}

}  // namespace
