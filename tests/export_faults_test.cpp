// SPDX-License-Identifier: Apache-2.0
// The dual-camera export under every fault the file calls can report. Whatever happens to the
// file, the step logs it, raises no error bit, and the status stays the blocks' own; the file
// either holds all 2048 payload bytes or the log says how many it got.
#include <cutils/properties_host.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "device_files.h"
#include "plugin_test.h"

namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr uint32_t payload_offset = 2904;
constexpr size_t payload_size = 2048;
// Every block but the dual-camera one empty: the mask the blocks alone decide.
constexpr uint32_t dualcam_only_mask = 0x01 | 0x02 | 0x08 | 0x20 | 0x40;

otp::Image dualcam_only() {
    otp::Image image = otp::Image::flawless();
    for (otp_block_id block :
         {OTP_BLOCK_MODULE_INFO, OTP_BLOCK_AWB, OTP_BLOCK_AF, OTP_BLOCK_LSC, OTP_BLOCK_PDAF}) {
        image.set_flag(block, 0);
    }
    return image;
}

std::vector<uint8_t> payload_of(const otp::Image& image) {
    return std::vector<uint8_t>(image.bytes().begin() + payload_offset,
                                image.bytes().begin() + payload_offset + payload_size);
}

std::string written_line(ssize_t count) {
    return line(fn::arcsoft, strprintf("written number of bytes %zd\n\n", count));
}
const std::string open_failed_line = line(fn::arcsoft, "fail to open file\n");

// The export step's lines: its entry, the checksum of its block, then its last line.
std::vector<std::string> step_log(const otp::Image& image, const std::string& last) {
    std::vector<std::string> log = {line(fn::arcsoft, "arcsoft Enter\n")};
    for (const std::string& entry : checksum_lines(image.bytes().data(), 2903, 4951, 4952)) {
        log.push_back(entry);
    }
    log.push_back(last);
    return log;
}

// Each pass loads the plug-in afresh, so the fixture holds no plug-in of its own.
class ExportFaults : public PropertyStoreTest {
  protected:
    void TearDown() override {
        devicefs::reset();
        PropertyStoreTest::TearDown();
    }

    // One pass in a freshly loaded library with the faults armed.
    PassResult run(const otp::Image& image, const devicefs::Faults& faults) {
        property_store_clear();
        Plugin plugin;
        auto ctrl = new_ctrl();
        devicefs::reset();
        devicefs::set_faults(faults);
        PassResult result = run_pass(plugin, *ctrl, image);
        counts = devicefs::counts();
        devicefs::reset();
        return result;
    }

    DataRoot data;
    devicefs::Counts counts;
};

// ---- The matrix: each fault on a flawless image ("ok") and on one whose blocks fail ----------

enum class FileAfter {
    absent,   // no file at the path
    payload,  // exactly the 2048 payload bytes
    planted,  // what the case planted at the path is still there, untouched
};

struct FaultCase {
    const char* name;
    devicefs::Faults faults;
    std::function<void(const DataRoot&)> plant;  // puts something at the path before the pass
    ssize_t logged;                              // the count logged, or 0 for the open failure
    FileAfter file;
    int writes;  // write calls made on the file
};
void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

devicefs::Faults open_fails(int error) {
    devicefs::Faults faults;
    faults.open_error = error;
    return faults;
}

devicefs::Faults writes(std::vector<devicefs::WriteFault> calls) {
    devicefs::Faults faults;
    faults.writes = std::move(calls);
    return faults;
}

devicefs::Faults call_fails(int fchmod_error, int close_error) {
    devicefs::Faults faults;
    faults.fchmod_error = fchmod_error;
    faults.close_error = close_error;
    return faults;
}

const std::string planted_content = "not the dual-camera payload";

void plant_symlink(const DataRoot& data) {
    write_file(data.path() + "/target", {planted_content.begin(), planted_content.end()});
    fs::create_symlink(data.path() + "/target", data.export_file());
}

void plant_dangling_symlink(const DataRoot& data) {
    fs::create_symlink(data.path() + "/missing-target", data.export_file());
}

void plant_folder(const DataRoot& data) {
    fs::create_directory(data.export_file());
}

// Nothing planted, but the camera folder is gone: the open fails with ENOENT of its own.
void remove_camera_folder(const DataRoot& data) {
    fs::remove_all(data.path() + "/misc/camera");
}

std::vector<devicefs::WriteFault> at_most(size_t bytes, int calls) {
    return std::vector<devicefs::WriteFault>(calls, devicefs::WriteFault{0, bytes});
}

const FaultCase fault_cases[] = {
        {"open_enoent", open_fails(ENOENT), nullptr, 0, FileAfter::absent, 0},
        {"open_without_camera_folder", {}, remove_camera_folder, 0, FileAfter::absent, 0},
        {"open_eacces", open_fails(EACCES), nullptr, 0, FileAfter::absent, 0},
        {"open_emfile", open_fails(EMFILE), nullptr, 0, FileAfter::absent, 0},
        {"open_eisdir_folder_at_path", {}, plant_folder, 0, FileAfter::planted, 0},
        {"open_eloop_planted_symlink", {}, plant_symlink, 0, FileAfter::planted, 0},
        {"open_eloop_dangling_symlink", {}, plant_dangling_symlink, 0, FileAfter::planted, 0},
        {"write_eintr_then_success", writes({{EINTR, 0}}), nullptr, 2048, FileAfter::payload, 2},
        {"write_eintr_three_times", writes({{EINTR, 0}, {EINTR, 0}, {EINTR, 0}}), nullptr, 2048,
         FileAfter::payload, 4},
        {"write_short_then_eintr", writes({{0, 700}, {EINTR, 0}}), nullptr, 2048,
         FileAfter::payload, 3},
        {"write_short_once", writes({{0, 100}}), nullptr, 2048, FileAfter::payload, 2},
        {"write_short_twice", writes({{0, 1}, {0, 2000}}), nullptr, 2048, FileAfter::payload, 3},
        {"writes_of_100_bytes", writes(at_most(100, 21)), nullptr, 2048, FileAfter::payload, 21},
        {"writes_of_1_byte", writes(at_most(1, 2048)), nullptr, 2048, FileAfter::payload, 2048},
        {"write_eio", writes({{EIO, 0}}), nullptr, -1, FileAfter::payload, 1},
        {"write_enospc", writes({{ENOSPC, 0}}), nullptr, -1, FileAfter::payload, 1},
        {"write_short_then_eio", writes({{0, 1000}, {EIO, 0}}), nullptr, 1000, FileAfter::payload,
         2},
        {"write_short_then_enospc", writes({{0, 1}, {ENOSPC, 0}}), nullptr, 1, FileAfter::payload,
         2},
        {"fchmod_eperm", call_fails(EPERM, 0), nullptr, 2048, FileAfter::payload, 1},
        {"close_eio", call_fails(0, EIO), nullptr, 2048, FileAfter::payload, 1},
        {"fchmod_and_close_fail", call_fails(EROFS, EINTR), nullptr, 2048, FileAfter::payload, 1},
};

class ExportFault : public ExportFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExportFault, IsLoggedAndLeavesTheStatusToTheBlocks) {
    const FaultCase& fault = GetParam();
    const struct {
        const char* name;
        otp::Image image;
        uint32_t mask;
    } images[] = {{"flawless", otp::Image::flawless(), 0},
                  {"dualcam only", dualcam_only(), dualcam_only_mask}};
    for (const auto& subject : images) {
        SCOPED_TRACE(subject.name);
        fs::remove_all(data.export_file());
        fs::remove(data.path() + "/target");
        if (fault.plant) fault.plant(data);

        const PassResult result = run(subject.image, fault.faults);

        const bool opened = fault.logged != 0;
        EXPECT_EQ(lines_of(result.log, fn::arcsoft),
                  step_log(subject.image, opened ? written_line(fault.logged) : open_failed_line));
        EXPECT_EQ(published_mask(result), subject.mask);
        EXPECT_EQ(result.properties.at(status_property), subject.mask == 0 ? "ok" : "fail");
        EXPECT_EQ(counts.open, 1);
        EXPECT_EQ(counts.write, fault.writes);
        // fchmod and close follow every open that succeeded, whatever the write did.
        EXPECT_EQ(counts.fchmod, opened ? 1 : 0);
        EXPECT_EQ(counts.close, opened ? 1 : 0);

        const std::string path = data.export_file();
        switch (fault.file) {
            case FileAfter::absent:
                EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
                break;
            case FileAfter::planted:
                if (fs::is_symlink(path)) {
                    EXPECT_FALSE(fs::exists(data.path() + "/missing-target"));
                    if (fs::exists(data.path() + "/target")) {
                        const std::vector<uint8_t> target = read_file(data.path() + "/target");
                        EXPECT_EQ(std::string(target.begin(), target.end()), planted_content);
                    }
                } else {
                    EXPECT_TRUE(fs::is_directory(path));
                    EXPECT_TRUE(fs::is_empty(path));
                }
                break;
            case FileAfter::payload: {
                // A count below 2048 is the whole truth: the file holds exactly those bytes.
                const size_t held = fault.logged < 0 ? 0 : static_cast<size_t>(fault.logged);
                std::vector<uint8_t> expected = payload_of(subject.image);
                expected.resize(held);
                EXPECT_EQ(read_file(path), expected);
                // World-readable, unless the fault was in the fchmod that makes it so.
                struct stat info {};
                ASSERT_EQ(stat(path.c_str(), &info), 0);
                if (fault.faults.fchmod_error == 0) {
                    EXPECT_EQ(info.st_mode & 07777, 0644u);
                }
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ExportFault, ::testing::ValuesIn(fault_cases), CaseName());

// ---- Short writes: every size a first write can come back with -------------------------------

// A first write cut to n bytes (1..2047) is completed by the next ones: the file holds the whole
// payload and the log says 2048, never n.
TEST_F(ExportFaults, EveryShortFirstWriteIsCompleted) {
    const otp::Image image = dualcam_only();
    const std::vector<uint8_t> payload = payload_of(image);
    const std::string complete = written_line(2048);
    Plugin plugin;
    auto ctrl = new_ctrl();
    int failures = 0;
    for (size_t n = 1; n < payload_size && failures < 5; ++n) {
        SCOPED_TRACE("first write of " + std::to_string(n) + " bytes");
        unlink(data.export_file().c_str());
        devicefs::reset();
        devicefs::set_faults(writes({{0, n}}));
        ctrl->otp_buffer = image.bytes().data();
        ctrl->otp_num_bytes = static_cast<int32_t>(image.size());
        LogCapture log;
        plugin.format_calibration_data(ctrl.get());
        const devicefs::Counts calls = devicefs::counts();

        // The raw lines: the step's written line is the last but one, before the pass's own.
        const std::vector<LogLine>& lines = log.lines();
        const bool ok = lines.size() >= 2 &&
                        without_line_number(lines[lines.size() - 2].text) == complete &&
                        calls.write == 2 && calls.fchmod == 1 && calls.close == 1 &&
                        read_file(data.export_file()) == payload;
        EXPECT_TRUE(ok) << "writes " << calls.write << ", last lines: "
                        << (lines.size() >= 2 ? lines[lines.size() - 2].text : "(none)");
        failures += !ok;
    }
    EXPECT_EQ(test::published_mask({{}, {}, properties()}), dualcam_only_mask);
}

// ---- Faults never reach the error mask, even over many passes --------------------------------

// A write that makes no progress ends the loop instead of spinning on it: the count so far is
// logged, and the file is still closed.
TEST_F(ExportFaults, WriteWithoutProgressEndsTheExport) {
    const otp::Image image = otp::Image::flawless();
    const struct {
        const char* name;
        std::vector<devicefs::WriteFault> calls;
        ssize_t logged;
        size_t file_size;
    } cases[] = {
            {"at once", {{0, 0, true}}, 0, 0},
            {"after 700 bytes", {{0, 700}, {0, 0, true}}, 700, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(data.export_file());
        const PassResult result = run(image, writes(c.calls));
        EXPECT_EQ(lines_of(result.log, fn::arcsoft), step_log(image, written_line(c.logged)));
        EXPECT_EQ(counts.write, 2 - (c.logged == 0));
        EXPECT_EQ(counts.close, 1);
        EXPECT_EQ(result.properties.at(status_property), "ok");
        EXPECT_EQ(fs::file_size(data.export_file()), c.file_size);
    }
}

TEST_F(ExportFaults, FailedExportsAddNothingToTheMaskOfLaterPasses) {
    Plugin plugin;
    auto ctrl = new_ctrl();
    const otp::Image image = otp::Image::flawless();
    for (const devicefs::Faults& faults :
         {open_fails(EACCES), writes({{EIO, 0}}), writes({{0, 5}, {ENOSPC, 0}}),
          call_fails(EPERM, EIO), devicefs::Faults()}) {
        devicefs::reset();
        devicefs::set_faults(faults);
        const PassResult result = run_pass(plugin, *ctrl, image);
        EXPECT_EQ(result.properties.at(status_property), "ok");
        EXPECT_EQ(result.properties.count(value_property), 0u);
        EXPECT_EQ(availability(plugin), (Availability{1, 1, 1}));
    }
    // The last pass had no fault: the file is whole again.
    EXPECT_EQ(read_file(data.export_file()), payload_of(image));
}

}  // namespace
