// SPDX-License-Identifier: Apache-2.0
// The dual-camera export: the 2048 payload bytes to "/data/misc/camera/arcsoft_otp.bin", mapped
// onto a folder of the test's own. What each failing file call does is export_faults_test's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "device_files.h"
#include "plugin_test.h"

namespace {

using namespace test;

// The tests run a pass over the fixture's image and then look at three things: the step's log
// lines, the exported file, and the file calls that devicefs counted.
class Export : public PluginTest {
  protected:
    std::vector<uint8_t> payload() const {
        // The payload covers offsets 2904 to 4951 (2904 + 2048 = 4952 is one past it), so bytes
        // 2903 and 4952, which checksum_lines is given below, are not exported.
        const auto first = image.bytes().begin() + 2904;
        return std::vector<uint8_t>(first, first + 2048);
    }

    static mode_t mode_of(const std::string& path) {
        // EXPECT_EQ does not stop the test, so the zeroed struct makes a failed stat return mode 0
        // rather than garbage.
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        // Drops the file type: a regular file's 0100644 becomes 0644.
        return info.st_mode & 07777;
    }
};

std::string written_line(ssize_t count) {
    return line(fn::arcsoft, strprintf("written number of bytes %zd\n\n", count));
}

TEST_F(Export, NewFileHoldsExactlyThePayload) {
    const PassResult result = run();
    std::vector<std::string> expected = {line(fn::arcsoft, "arcsoft Enter\n")};
    for (const std::string& text : checksum_lines(image.data(), 2903, 4951, 4952)) {
        expected.push_back(text);
    }
    expected.push_back(written_line(2048));
    EXPECT_EQ(lines_of(result.log, fn::arcsoft), expected);
    // Looks at the whole pass's log, so it also shows that a pass with mask 0 adds no line after
    // this last step.
    EXPECT_EQ(result.log.back(), written_line(2048));  // no Exit line
    EXPECT_EQ(read_file(data.export_file()), payload());
    EXPECT_EQ(mode_of(data.export_file()), 0644u);
    EXPECT_EQ(published_mask(result), 0u);

    const devicefs::Counts counts = devicefs::counts();
    EXPECT_EQ(counts.open, 1);
    EXPECT_EQ(counts.write, 1);
    EXPECT_EQ(counts.fchmod, 1);
    EXPECT_EQ(counts.close, 1);
}

// Read-write and created when missing, never truncated, never through a link; created 0644.
TEST_F(Export, OpenFlagsAndMode) {
    run();
    const devicefs::Counts counts = devicefs::counts();
    const int flags = counts.last_open_flags;
    // The access mode is a value, not a set of bits (O_RDONLY is 0), so it is compared after
    // masking.
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_NE(flags & O_CREAT, 0);
    EXPECT_NE(flags & O_NOFOLLOW, 0);
    EXPECT_NE(flags & O_CLOEXEC, 0);
    EXPECT_EQ(flags & (O_TRUNC | O_APPEND | O_EXCL), 0);
    EXPECT_EQ(counts.last_open_mode, 0644u);
}

TEST_F(Export, LongerFileKeepsItsTail) {
    write_file(data.export_file(), std::vector<uint8_t>(4096, 0xEE));
    run();
    std::vector<uint8_t> expected = payload();
    // Only the bytes added by resize, 2048 to 4095, get 0xEE; the payload in front stays.
    expected.resize(4096, 0xEE);
    EXPECT_EQ(read_file(data.export_file()), expected);
}

TEST_F(Export, OwnerOnlyFileEndsWorldReadable) {
    write_file(data.export_file(), {1, 2, 3});
    // open applies its mode only to a file it creates, so 0644 on this one has to come from a
    // later change of mode.
    ASSERT_EQ(chmod(data.export_file().c_str(), 0600), 0);
    run();
    EXPECT_EQ(mode_of(data.export_file()), 0644u);
    EXPECT_EQ(read_file(data.export_file()), payload());
}

TEST_F(Export, RepeatedPassesDoNotGrowTheFile) {
    // Appending would leave 3 * 2048 = 6144 bytes.
    for (int pass = 0; pass < 3; ++pass) run();
    EXPECT_EQ(read_file(data.export_file()), payload());
}

// An empty or corrupt block opens nothing and leaves an existing file alone.
TEST_F(Export, FailedBlockOpensNoFile) {
    for (const bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt);
        devicefs::reset();
        write_file(data.export_file(), {4, 5, 6});
        // A copy, so that the second round starts from the unspoilt image again.
        otp::Image spoilt = image;
        if (corrupt) {
            spoilt.corrupt(OTP_BLOCK_DUALCAM);
        } else {
            spoilt.set_flag(OTP_BLOCK_DUALCAM, 0);
        }
        const PassResult result = run_pass(plugin, *ctrl, spoilt);
        // Last but one, because a pass with a nonzero mask ends with its own failure line.
        EXPECT_EQ(result.log[result.log.size() - 2],
                  line(fn::arcsoft, corrupt ? "arcsoft data invalid data\n" : "arcsoft : empty\n"));
        EXPECT_EQ(published_mask(result), 0x80u);
        EXPECT_EQ(devicefs::counts().open, 0);
        EXPECT_EQ(read_file(data.export_file()), (std::vector<uint8_t>{4, 5, 6}));
    }
}

}  // namespace
