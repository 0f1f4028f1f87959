// SPDX-License-Identifier: Apache-2.0
// A block step over an empty block (flag byte 0, 2 or 0xFF: its checksum is not even looked at)
// and over an invalid one (flag 1, wrong checksum), for each block the pass steps through (module
// info logged, the others converted): what the step logs, the error bit, its availability flag,
// and the control-block fields it leaves as they were, in a fresh control block and after a good
// pass.
#include <gtest/gtest.h>

#include <cstddef>

#include "plugin_test.h"

namespace {

using namespace test;

// The control-block bytes a step writes from a valid block.
struct Region {
    size_t offset;
    size_t size;
};

struct FailedBlockCase {
    const char* name;
    otp_block_id block;
    const char* step;
    bool short_enter;  // the PDAF step's "name:N,Enter"
    bool logs_flag;    // the PDAF step's "xnnn => flag=0x%x" before the verdict
    const char* empty_message;
    const char* invalid_message;
    uint32_t error_bit;
    int32_t Availability::*flag;  // the step's availability word, or null
    std::vector<Region> fields;
};
void PrintTo(const FailedBlockCase& c, std::ostream* out) {
    *out << c.name;
}

#define FIELD(member)                                              \
    Region {                                                       \
        offsetof(eeprom_ctrl, member), sizeof(eeprom_ctrl::member) \
    }

const FailedBlockCase failed_block_cases[] = {
        {"module_info",
         OTP_BLOCK_MODULE_INFO,
         fn::module_info,
         false,
         false,
         "empty module info!\n",
         "s5k2l9_failed: module info invalid data\n",
         0x01,
         nullptr,
         {}},
        {"awb",
         OTP_BLOCK_AWB,
         fn::wbdata,
         false,
         false,
         "AWB : empty\n",
         "s5k2l9_failed: awb data invalid data\n",
         0x02,
         &Availability::wbc,
         {FIELD(r_over_g), FIELD(b_over_g), FIELD(gr_over_gb)}},
        {"lsc",
         OTP_BLOCK_LSC,
         fn::lensshading,
         false,
         false,
         "s5k2l9_failed LSC : empty\n",
         "s5k2l9_failed: lsc data invalid data\n",
         0x40,
         &Availability::lsc,
         {FIELD(lsc_tables)}},
        {"af",
         OTP_BLOCK_AF,
         fn::afdata,
         false,
         false,
         "AF : empty\n",
         "s5k2l9_failed: af data invalid data\n",
         0x08,
         &Availability::afc,
         {FIELD(macro_dac), FIELD(infinity_dac), FIELD(starting_dac)}},
        {"pdaf",
         OTP_BLOCK_PDAF,
         fn::pdafgain,
         true,
         true,
         "pdaf : empty\n",
         "s5k2l9_failed: pdaf data invalid data\n",
         0x20,
         nullptr,
         {FIELD(pdaf_gain), FIELD(pdaf_dcc)}},
};

#undef FIELD

// How a block is spoilt: its flag byte set to a value other than 1, or (flag < 0) its checksum
// made wrong.
const int spoils[] = {0, 2, 0xFF, -1};

class FailedBlock : public PluginTest, public ::testing::WithParamInterface<FailedBlockCase> {
  protected:
    FailedBlock() : PluginTest(marker) {}

    otp::Image spoilt(otp::Image otp, int spoil) const {
        if (spoil < 0) {
            otp.corrupt(GetParam().block);
        } else {
            otp.set_flag(GetParam().block, static_cast<uint8_t>(spoil));
        }
        return otp;
    }

    // The step's lines over the spoilt image: Enter, the flag, the checksum's four lines of an
    // invalid block, then the verdict's.
    std::vector<std::string> expected_lines(const otp::Image& otp, int spoil) const {
        const FailedBlockCase& c = GetParam();
        std::vector<std::string> lines = {c.short_enter ? short_line(c.step, "Enter\n")
                                                        : line(c.step, "Enter\n")};
        const otp_block_layout& block = otp_blocks[c.block];
        if (c.logs_flag) {
            lines.push_back(line(c.step, strprintf("xnnn => flag=0x%x\n", otp.bytes()[block.flag])));
        }
        if (spoil < 0) {
            for (std::string& text :
                 checksum_lines(otp.bytes().data(), block.first, block.last, block.checksum))
                lines.push_back(std::move(text));
        }
        lines.push_back(line(c.step, spoil < 0 ? c.invalid_message : c.empty_message));
        return lines;
    }

    std::vector<uint8_t> fields() const {
        std::vector<uint8_t> bytes;
        const auto* base = reinterpret_cast<const uint8_t*>(ctrl.get());
        for (const Region& region : GetParam().fields)
            bytes.insert(bytes.end(), base + region.offset, base + region.offset + region.size);
        return bytes;
    }

    void expect_failed(const PassResult& result, const otp::Image& otp, int spoil) {
        const FailedBlockCase& c = GetParam();
        EXPECT_EQ(lines_of(result.log, c.step), expected_lines(otp, spoil));
        EXPECT_EQ(published_mask(result), c.error_bit);
        if (c.flag != nullptr) {
            EXPECT_EQ(availability(plugin).*c.flag, 0);
        }
    }
};

TEST_P(FailedBlock, LeavesAFreshControlBlockAlone) {
    const std::vector<uint8_t> untouched(fields().size(), marker);
    for (const int spoil : spoils) {
        SCOPED_TRACE(spoil);
        const otp::Image otp = spoilt(image, spoil);
        expect_failed(run(otp), otp, spoil);
        EXPECT_EQ(fields(), untouched);
    }
}

// After a good pass, a failed block of a module with other values keeps the good pass's fields
// and clears the availability flag the good pass set: each spoil follows a good pass of its own.
TEST_P(FailedBlock, KeepsAnEarlierPassesFields) {
    const FailedBlockCase& c = GetParam();
    otp::Image other = image;
    const otp_block_layout& block = otp_blocks[c.block];
    for (uint32_t i = block.first; i <= block.last; ++i) ++other.bytes()[i];
    for (const int spoil : spoils) {
        SCOPED_TRACE(spoil);
        run(image);
        const std::vector<uint8_t> earlier = fields();
        if (c.flag != nullptr) {
            ASSERT_EQ(availability(plugin).*c.flag, 1);
        }
        const otp::Image otp = spoilt(other, spoil);
        expect_failed(run(otp), otp, spoil);
        EXPECT_EQ(fields(), earlier);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, FailedBlock, ::testing::ValuesIn(failed_block_cases), CaseName());

}  // namespace
