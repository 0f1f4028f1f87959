// SPDX-License-Identifier: Apache-2.0
// otptool in pipes and against what it writes over: "-" for standard input and output, writes
// that keep symlinks, modes and hard links, devices and FIFOs written directly, reads bounded
// before anything is read, and standard output checked to the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstring>
#include <thread>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

const std::vector<uint8_t> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Pipes, DashReadsStandardInput) {
    const Stdio in = stdin_from(sample_image("corrupt_af"));
    const ToolResult text = otptool({"inspect", "-"}, in);
    EXPECT_EQ(text.exit_code, 1) << text.err;
    EXPECT_EQ(text.out.rfind("standard input: 4954 bytes", 0), 0u) << text.out;

    const ToolResult json = otptool({"inspect", "--json", "-"}, in);
    EXPECT_EQ(json.json()["blocks"]["af"]["inspect"]["verdict"], "invalid");
    EXPECT_EQ(json.json()["inspect"]["file"], "standard input");

    const ToolResult diff = otptool({"diff", sample_image("flawless"), "-"}, in);
    EXPECT_EQ(diff.exit_code, 1);
    EXPECT_NE(diff.out.find("+++ standard input"), std::string::npos) << diff.out;
}

TEST(Pipes, BuildAndPlotWriteStandardOutput) {
    const ToolResult built = otptool({"build", "-", "-o", "-"}, stdin_from(flawless_json()));
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_EQ(bytes_of(built.out), read_file(sample_image("flawless")));
    EXPECT_EQ(built.err, "standard output: 4954 bytes, error mask 0x00\n");

    const ToolResult plotted = otptool({"plot", sample_image("flawless"), "-o", "-"});
    ASSERT_EQ(plotted.exit_code, 0) << plotted.err;
    EXPECT_EQ(bytes_of(plotted.out.substr(0, 8)), png_signature);
}

TEST(Pipes, PayloadFileOfJsonOnStandardInputIsFoundInTheCurrentFolder) {
    TempFolder dir;
    write_file(dir.file("payload.bin"), std::vector<uint8_t>(OTP_DUALCAM_PAYLOAD_SIZE, 0x5a));
    write_text(
            dir.file("in.json"),
            R"({"blocks": {"dualcam": {"fields": {"dualcam_payload": {"file": "payload.bin"}}}}})");
    Stdio stdio = stdin_from(dir.file("in.json"));
    stdio.cwd = dir.path();
    const ToolResult result = otptool({"build", "-", "-o", "out.bin"}, stdio);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const otp::Image image(read_file(dir.file("out.bin")));
    EXPECT_EQ(image.get(OTP_FIELD_DUALCAM_PAYLOAD, 100), 0x5a);

    // One that is not there is named with the JSON it came from and the key.
    write_text(dir.file("in.json"),
               R"({"blocks": {"dualcam": {"fields": {"dualcam_payload": {"file": "p.bin"}}}}})");
    const ToolResult missing = otptool({"build", "-", "-o", "out2.bin"}, stdio);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err,
              "otptool: standard input: blocks.dualcam.fields.dualcam_payload: ./p.bin: cannot "
              "open: No such file or directory\n");
}

// Binary output never goes to a terminal; text does.
TEST(Pipes, BinaryOutputToATerminalIsRefused) {
    Stdio terminal;
    terminal.out_terminal = true;
    const std::vector<std::vector<std::string>> refused = {
            {"build", flawless_json(), "-o", "-"},
            {"plot", sample_image("flawless"), "-o", "-"},
            {"build", flawless_json(), "-o", "/dev/stdout"},
    };
    for (const auto& args : refused) {
        const ToolResult result = otptool(args, terminal);
        EXPECT_EQ(result.exit_code, 2) << args[0];
        EXPECT_NE(result.err.find("is a terminal; not writing binary data to it"), std::string::npos)
                << result.err;
        EXPECT_EQ(result.out, "") << args[0];
    }
    const ToolResult text = otptool({"inspect", sample_image("flawless")}, terminal);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("error mask 0x00"), std::string::npos);
}

// Every target a user may hand to -o, and what becomes of it.
class Writes : public ::testing::Test {
  protected:
    ToolResult build_into(const std::string& output) {
        return otptool({"build", flawless_json(), "-o", output});
    }
    static bool is_symlink(const std::string& path) {
        struct stat status {};
        return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    }
    static mode_t mode_of(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }
    const std::vector<uint8_t> flawless = read_file(sample_image("flawless"));
    TempFolder dir;
};

TEST_F(Writes, ThroughASymlinkToItsTarget) {
    write_text(dir.file("target.bin"), "old");
    ASSERT_EQ(symlink("target.bin", dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(build_into(dir.file("link.bin")).exit_code, 0);
    EXPECT_TRUE(is_symlink(dir.file("link.bin")));
    EXPECT_EQ(read_file(dir.file("target.bin")), flawless);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.bin", "target.bin"}));
}

TEST_F(Writes, ThroughADanglingSymlinkAndAChainOfThem) {
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/middle.bin", dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(symlink("new.bin", dir.file("sub/middle.bin").c_str()), 0);
    ASSERT_EQ(build_into(dir.file("link.bin")).exit_code, 0);
    EXPECT_TRUE(is_symlink(dir.file("link.bin")));
    EXPECT_TRUE(is_symlink(dir.file("sub/middle.bin")));
    EXPECT_EQ(read_file(dir.file("sub/new.bin")), flawless);
}

TEST_F(Writes, AnExistingFileKeepsItsMode) {
    for (const mode_t mode : {0600, 0640, 0755}) {
        write_text(dir.file("out.bin"), "old");
        ASSERT_EQ(chmod(dir.file("out.bin").c_str(), mode), 0);
        ASSERT_EQ(build_into(dir.file("out.bin")).exit_code, 0);
        EXPECT_EQ(mode_of(dir.file("out.bin")), mode);
        EXPECT_EQ(read_file(dir.file("out.bin")), flawless);
    }
}

TEST_F(Writes, ANewFileGetsTheUmasksMode) {
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(build_into(dir.file("new.bin")).exit_code, 0);
    EXPECT_EQ(mode_of(dir.file("new.bin")), 0666 & ~mask);
}

TEST_F(Writes, AHardLinkedFileIsRefusedNotSplit) {
    write_text(dir.file("a.bin"), "old");
    ASSERT_EQ(link(dir.file("a.bin").c_str(), dir.file("b.bin").c_str()), 0);
    const ToolResult result = build_into(dir.file("a.bin"));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("a.bin: has 2 hard links"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir.file("a.bin")), bytes_of("old"));
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(dir.file("a.bin").c_str(), &a), 0);
    ASSERT_EQ(stat(dir.file("b.bin").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "the links were split";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bin", "b.bin"}));
}

// The rename needs only the folder's write permission; the file's own is asked for too. Root
// may write any file, so as root the tool runs without the capability that lets it (it can still
// read and search everything, wherever the build tree is).
TEST_F(Writes, AFileTheUserMayNotWriteIsRefused) {
    write_text(dir.file("ro.bin"), "old");
    ASSERT_EQ(chmod(dir.file("ro.bin").c_str(), 0444), 0);
    std::vector<std::string> args = {"build", flawless_json(), "-o", dir.file("ro.bin")};
    Stdio stdio;
    if (geteuid() == 0) {
        stdio.program = "/usr/bin/setpriv";
        args.insert(args.begin(), {"--bounding-set=-dac_override", std::string(OTPTOOL)});
    }
    const ToolResult result = otptool(args, stdio);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("ro.bin: cannot write: Permission denied"), std::string::npos)
            << result.err;
    EXPECT_EQ(read_file(dir.file("ro.bin")), bytes_of("old"));
    EXPECT_EQ(mode_of(dir.file("ro.bin")), 0444u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ro.bin"});
}

// The file may be written but its folder may not: the new content cannot go beside it, so the
// file is refused with that reason and the way to write it all the same.
TEST_F(Writes, AWritableFileInAFolderTheUserMayNotWriteIsRefusedWithTheReason) {
    const std::string folder = make_folder(dir.file("locked"));
    const std::string out = folder + "/out.bin";
    write_text(out, "old");
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    std::vector<std::string> args = {"build", flawless_json(), "-o", out};
    Stdio stdio;
    if (geteuid() == 0) {
        stdio.program = "/usr/bin/setpriv";
        args.insert(args.begin(), {"--bounding-set=-dac_override", std::string(OTPTOOL)});
    }
    const ToolResult result = otptool(args, stdio);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "otptool: " + out +
                                  ": cannot write: the file may be written but not its folder " +
                                  folder +
                                  ", where the new content goes first so that a failure leaves no "
                                  "half file (write it through standard output: -o - > " +
                                  out + ")\n");
    EXPECT_EQ(read_file(out), bytes_of("old"));
}

TEST_F(Writes, AnExistingFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    write_text(dir.file("out.bin"), "old");
    ASSERT_EQ(chown(dir.file("out.bin").c_str(), nobody, nogroup), 0);
    ASSERT_EQ(build_into(dir.file("out.bin")).exit_code, 0);
    struct stat status {};
    ASSERT_EQ(stat(dir.file("out.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(status.st_gid, nogroup);
    EXPECT_EQ(read_file(dir.file("out.bin")), flawless);
}

// The write itself fails halfway (the file-size limit, with its signal ignored, so write() says
// EFBIG): the old file stays, and the temporary one is removed.
TEST_F(Writes, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryOne) {
    write_text(dir.file("out.bin"), "old");
    Stdio stdio;
    stdio.program = "/usr/bin/prlimit";
    const std::string limit = "--fsize=" + std::to_string(OTP_IMAGE_SIZE / 2);
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);  // inherited through exec
    const ToolResult result = otptool(
            {limit, std::string(OTPTOOL), "build", flawless_json(), "-o", dir.file("out.bin")},
            stdio);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("out.bin: cannot write: File too large"), std::string::npos)
            << result.err;
    EXPECT_EQ(read_file(dir.file("out.bin")), bytes_of("old"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bin"});
}

// A signal that ends otptool while it writes a file takes the temporary file with it, leaves the
// old file as it was, and ends the process by that signal. SIGHUP, SIGINT and SIGTERM are sent
// from outside while the write waits in fsync (a preloaded stand-in holds it there and says
// where); SIGXFSZ comes from the file-size limit itself.
TEST_F(Writes, ASignalDuringTheWriteTakesTheTemporaryFileWithIt) {
    const std::string out = dir.file("out.bin");
    const std::string hold = dir.file("hold");
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        write_text(out, "old");
        ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
        const int pids = open(hold.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(pids, 0);
        Stdio stdio;
        stdio.program = "/usr/bin/env";
        ToolResult result;
        std::thread tool([&] {
            result = otptool({"LD_PRELOAD=" HELD_FSYNC, "OTPTOOL_TEST_HOLD=" + hold,
                              "ASAN_OPTIONS=verify_asan_link_order=0", OTPTOOL, "build",
                              flawless_json(), "-o", out},
                             stdio);
        });
        std::string pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            char buffer[32];
            const ssize_t got = read(pids, buffer, sizeof(buffer));
            if (got > 0) pid.append(buffer, static_cast<size_t>(got));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(pids);
        ASSERT_NE(pid.find('\n'), std::string::npos) << "otptool never reached fsync";
        EXPECT_EQ(kill(std::stoi(pid), signal), 0);
        tool.join();
        EXPECT_EQ(result.exit_code, 128 + signal) << strsignal(signal) << result.err;
        EXPECT_EQ(read_file(out), bytes_of("old"));
        unlink(hold.c_str());
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bin"}) << strsignal(signal);
    }

    write_text(out, "old");
    Stdio stdio;
    stdio.program = "/usr/bin/prlimit";
    const ToolResult result = otptool({"--fsize=" + std::to_string(OTP_IMAGE_SIZE / 2), "--core=0",
                                       std::string(OTPTOOL), "build", flawless_json(), "-o", out},
                                      stdio);
    EXPECT_EQ(result.exit_code, 128 + SIGXFSZ) << result.err;
    EXPECT_EQ(read_file(out), bytes_of("old"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bin"});
}

TEST_F(Writes, DevicesAndStandardOutputAreWrittenDirectly) {
    EXPECT_EQ(build_into("/dev/null").exit_code, 0);
    // Standard output is a file here: /dev/stdout is written, not replaced by a new file.
    Stdio stdio;
    stdio.out = dir.file("captured.bin");
    write_text(stdio.out, "");
    const ToolResult result = otptool({"build", flawless_json(), "-o", "/dev/stdout"}, stdio);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("captured.bin")), flawless);
}

TEST_F(Writes, AFifoIsWrittenDirectly) {
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> received;
    std::thread reader([&] { received = read_file(fifo); });
    const ToolResult result = build_into(fifo);
    // A tool that never opened the FIFO leaves the reader waiting: release it with an empty write.
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(received, flawless);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pipe"}) << "no temporary file beside it";
}

// Inputs longer than any image are refused at once, whatever kind of file they are.
TEST(BoundedReads, LongInputsAreRefusedWithoutReadingThem) {
    TempFolder dir;
    const std::string huge = dir.file("huge.bin");
    write_text(huge, "");
    ASSERT_EQ(truncate(huge.c_str(), 2LL << 30), 0);  // 2 GiB, sparse
    const std::string fifo = dir.file("endless");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO's writer writes until the reader goes away.
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const std::vector<uint8_t> zeros(65536);
        while (write(fd, zeros.data(), zeros.size()) > 0) {
        }
        close(fd);
    });
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
            {{"inspect", huge}, "huge.bin: 2147483648 bytes, longer than the 4954-byte OTP image"},
            {{"inspect", "--offset", "0", huge}, "2147483648 bytes, longer than the 65536-byte"},
            {{"inspect", "/dev/zero"}, "/dev/zero: more than 4954 bytes, longer than the 4954-byte"},
            {{"build", "/dev/zero", "-o", dir.file("out.bin")},
             "/dev/zero: more than 16777216 bytes"},
            {{"inspect", fifo}, "endless: more than 4954 bytes"},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const ToolResult result = otptool(c.args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.exit_code, 2) << c.args.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Reading 2 GiB took seconds; a refusal from the size takes milliseconds.
        EXPECT_LT(took, std::chrono::seconds(3)) << c.args.back();
    }
    writer.join();
    EXPECT_FALSE(exists(dir.file("out.bin")));
}

// A report that cannot be written is an error, not a success.
TEST(CheckedOutput, AFullStandardOutputIsExitTwo) {
    const std::vector<std::vector<std::string>> commands = {
            {"inspect", sample_image("flawless")},
            {"inspect", "--json", sample_image("corrupt_lsc")},
            {"inspect", sample_image("flawless"), sample_image("blank")},
            {"diff", sample_image("flawless"), sample_image("blank")},
            {"build", flawless_json(), "-o", "-"},
            {"--version"},
            {"help"},
    };
    Stdio full;
    full.out = "/dev/full";
    for (const auto& args : commands) {
        const ToolResult result = otptool(args, full);
        EXPECT_EQ(result.exit_code, 2) << args[0] << " " << args.back();
        EXPECT_EQ(result.err, "otptool: standard output: cannot write: No space left on device\n")
                << args[0];
    }
}

}  // namespace
}  // namespace otptool_test
