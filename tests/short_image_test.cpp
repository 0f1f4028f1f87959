// SPDX-License-Identifier: Apache-2.0
// A count below the image size: the blocks that do not fit in it are failed unread. The image
// ends right before a page that cannot be read, so a single byte read past the count faults.
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "plugin_test.h"

namespace {

using namespace test;

class GuardedImage {
  public:
    explicit GuardedImage(size_t capacity) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (capacity + page - 1) / page * page;
        void* mapped = mmap(nullptr, span_ + page, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(mapped);
        if (mprotect(base_ + span_, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        page_ = page;
    }
    ~GuardedImage() { munmap(base_, span_ + page_); }
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;

    // The first count bytes of the image (zeros past its end), the last one right before the
    // guard page.
    const uint8_t* place(const otp::Image& image, size_t count) {
        uint8_t* at = base_ + span_ - count;
        const size_t copied = std::min(count, image.size());
        std::memcpy(at, image.bytes().data(), copied);
        std::memset(at + copied, 0, count - copied);
        return at;
    }

  private:
    uint8_t* base_ = nullptr;
    size_t span_ = 0;
    size_t page_ = 0;
};

// The blocks in the order the pass visits them, with the last byte each one owns.
struct Block {
    const char* step;
    uint32_t last;
    uint32_t error_bit;
};
const Block blocks[] = {
        {fn::module_info, 42, 0x01}, {fn::wbdata, 81, 0x02},     {fn::lensshading, 1875, 0x40},
        {fn::afdata, 104, 0x08},     {fn::pdafgain, 2902, 0x20}, {fn::arcsoft, 4953, 0x80},
};

bool fits(const Block& block, int32_t count) {
    return static_cast<uint32_t>(count) > block.last;
}

class ShortImage : public PluginTest {
  protected:
    GuardedImage guarded{8192};
};

#if defined(__ANDROID__)
void discard(const struct __android_log_message*) {}
#else
void discard(const struct __android_logger_data*, const char*) {}
#endif

// Every count from 1 to the full image: no read past it, and exactly the blocks that fit are
// taken (the availability flags follow each pass).
TEST_F(ShortImage, EveryCountReadsNothingPastIt) {
    // Nothing is formatted or kept: the sweep is about reads, and stays quick under emulation.
    const int priority = __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    __android_log_set_logger(discard);
    for (int32_t count = 1; count <= 4954; ++count) {
        ctrl->otp_buffer = guarded.place(image, static_cast<size_t>(count));
        ctrl->otp_num_bytes = count;
        plugin.format_calibration_data(ctrl.get());
        const Availability expected = {count >= 82, count >= 105, count >= 1876};
        if (!(availability(plugin) == expected)) {
            ADD_FAILURE() << "count " << count;
            break;
        }
    }
    __android_log_set_logger(__android_log_stderr_logger);
    __android_log_set_minimum_priority(priority);
}

class ShortCount : public ShortImage, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ShortCount, BlocksThatDoNotFitFailUnread) {
    const int32_t count = GetParam();
    const PassResult result =
            run_pass(plugin, *ctrl, guarded.place(image, static_cast<size_t>(count)), count);
    uint32_t mask = 0;
    for (const Block& block : blocks) {
        SCOPED_TRACE(block.step);
        const std::string step = block.step;
        const std::string enter = step == fn::pdafgain  ? short_line(step, "Enter\n")
                                  : step == fn::arcsoft ? line(step, "arcsoft Enter\n")
                                                        : line(step, "Enter\n");
        const std::string refused =
                line(block.step, strprintf("block does not fit in %d OTP bytes\n", count));
        if (fits(block, count)) {
            EXPECT_FALSE(contains(result.log, refused));
        } else {
            EXPECT_EQ(lines_of(result.log, block.step), (std::vector<std::string>{enter, refused}));
            mask |= block.error_bit;
        }
    }
    EXPECT_EQ(published_mask(result), mask);
    EXPECT_EQ(availability(plugin), (Availability{count >= 82, count >= 105, count >= 1876}));
    EXPECT_EQ(std::filesystem::exists(data.export_file()), count >= 4954);
}

INSTANTIATE_TEST_SUITE_P(Counts, ShortCount,
                         ::testing::Values(1, 42, 43, 81, 82, 104, 105, 1875, 1876, 2902, 2903,
                                           4953, 4954, 8192));

}  // namespace
