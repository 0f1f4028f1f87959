// SPDX-License-Identifier: Apache-2.0
// What a factory line's folders hold besides images: FIFOs, sockets, devices and dangling links
// named anywhere (never waited on), folders the user may not read, and one file reached by
// several names (read once, and listed as the same file, not as a copied calibration).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A hang is a failure of its own, not a stuck suite.
constexpr char seconds_allowed[] = "20";

// otptool under timeout; as root, also without root's right to read any folder.
ToolResult bounded_otptool(std::vector<std::string> args, bool as_user = false,
                           const std::string& in = "") {
    std::vector<std::string> words = {seconds_allowed};
    if (as_user && geteuid() == 0) {
        words.insert(words.end(),
                     {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    words.push_back(OTPTOOL);
    words.insert(words.end(), args.begin(), args.end());
    Stdio stdio = stdin_from(in);
    stdio.program = "/usr/bin/timeout";
    return otptool(words, stdio);
}

std::vector<json> jsonl(const std::string& text) {
    std::vector<json> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
    return rows;
}

void write_image(const std::string& path, const otp::Image& image = otp::Image::flawless()) {
    write_file(path, image.bytes());
}

void make_socket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

// A name that is no image to read, made in a folder: what it is, and what its row says.
struct OddInputCase {
    const char* name;
    const char* message;
};
void PrintTo(const OddInputCase& c, std::ostream* out) {
    *out << c.name;
}

void make_odd_input(const std::string& kind, const std::string& path, const TempFolder& dir) {
    if (kind == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (kind == "socket") {
        make_socket(path);
    } else if (kind == "device") {
        fs::create_symlink("/dev/zero", path);  // endless: read, it would never fit the limit
    } else if (kind == "dangling_link") {
        fs::create_symlink(dir.file("gone.bin"), path);
    } else if (kind == "link_to_fifo") {
        ASSERT_EQ(mkfifo(dir.file("hidden_fifo").c_str(), 0644), 0);
        fs::create_symlink(dir.file("hidden_fifo"), path);
    }
}

class LineOddInput : public testing::TestWithParam<OddInputCase> {};

// Named as an argument, found in a folder or listed in --files-from, the name is one bad-input
// row at once, and the images around it are read.
TEST_P(LineOddInput, IsOneBadInputRowWhereverItIsNamed) {
    TempFolder dir("line");
    const std::string line = make_folder(dir.file("line"));
    write_image(line + "/a.bin");
    write_image(line + "/z.bin");
    const std::string odd = line + "/m_odd.bin";
    make_odd_input(GetParam().name, odd, dir);
    write_text(dir.file("list.txt"), line + "/a.bin\n" + odd + "\n" + line + "/z.bin\n");
    const std::vector<std::string> columns = {"table", "--format", "jsonl", "--columns",
                                              "file,status,failures"};
    const std::vector<std::vector<std::string>> namings = {
            {line + "/a.bin", odd, line + "/z.bin"},
            {line},
            {"--files-from", dir.file("list.txt")},
    };
    for (const std::vector<std::string>& naming : namings) {
        std::vector<std::string> args = columns;
        args.insert(args.end(), naming.begin(), naming.end());
        const ToolResult r = bounded_otptool(args);
        ASSERT_EQ(r.exit_code, 2) << naming.front() << ": " << r.err;
        const std::vector<json> rows = jsonl(r.out);
        ASSERT_EQ(rows.size(), 3u) << r.out;
        EXPECT_EQ(rows[0]["status"], "ok");
        EXPECT_EQ(rows[1]["file"], odd);
        EXPECT_EQ(rows[1]["status"], "bad input");
        std::string message = GetParam().message;
        if (message.find('@') != std::string::npos) {
            message.replace(message.find('@'), 1, dir.path());
        }
        EXPECT_EQ(rows[1]["failures"], odd + ": " + message) << naming.front();
        EXPECT_EQ(rows[2]["status"], "ok");
    }
    const ToolResult stats = bounded_otptool({"stats", "--json", line, odd});
    ASSERT_EQ(stats.exit_code, 2) << stats.err;
    EXPECT_EQ(stats.json()["counts"]["files"], 3) << "the name given twice counts once";
    EXPECT_EQ(stats.json()["counts"]["bad_input"], 1);
}

const OddInputCase odd_input_cases[] = {
        {"fifo", "is a FIFO, not a regular file"},
        {"socket", "is a socket, not a regular file"},
        {"device", "is a character device, not a regular file"},
        {"link_to_fifo", "is a FIFO, not a regular file"},
        {"dangling_link", "a dangling link (to @/gone.bin, which does not exist)"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, LineOddInput, testing::ValuesIn(odd_input_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A folder the user may not read is a row of its own, at its place in name order; the walk reads
// everything else, beneath and beside it. As root, the tool runs as nobody, who meets the mode.
TEST(LineInputs, AFolderThatCannotBeReadIsOneRowAndTheWalkGoesOn) {
    TempFolder dir("line");
    const std::string line = make_folder(dir.file("line"));
    make_folder(line + "/day1/locked");
    make_folder(line + "/day2");
    write_image(line + "/day1/a.bin");
    write_image(line + "/day1/locked/hidden.bin");
    write_image(line + "/day1/z.bin");
    write_image(line + "/day2/b.bin");
    for (const std::string& folder : {dir.path(), line, line + "/day1", line + "/day2"}) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    }
    fs::permissions(line + "/day1/locked", fs::perms::none);
    const ToolResult r = bounded_otptool(
            {"table", "--format", "jsonl", "--columns", "file,status,failures", line}, true);
    fs::permissions(line + "/day1/locked", fs::perms::owner_all);
    ASSERT_EQ(r.exit_code, 2) << r.err;
    const std::vector<json> rows = jsonl(r.out);
    std::vector<std::string> files;
    for (const json& row : rows) files.push_back(row["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{line + "/day1/a.bin", line + "/day1/locked",
                                               line + "/day1/z.bin", line + "/day2/b.bin"}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]["status"], "bad input");
    EXPECT_EQ(rows[1]["failures"],
              line + "/day1/locked: cannot read the folder: Permission denied");
    for (const size_t i : {0, 2, 3}) EXPECT_EQ(rows[i]["status"], "ok") << files[i];
}

// Names of files and folders that do not exist, or that need a folder where a file is, are
// rows as well.
TEST(LineInputs, AMissingNameOrAFileTakenForAFolderIsARow) {
    TempFolder dir("line");
    write_image(dir.file("a.bin"));
    const ToolResult r =
            bounded_otptool({"table", "--format", "jsonl", "--columns", "file,status,failures",
                             dir.file("gone"), dir.file("a.bin/")});
    ASSERT_EQ(r.exit_code, 2) << r.err;
    const std::vector<json> rows = jsonl(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["failures"], dir.file("gone") + ": cannot open: No such file or directory");
    EXPECT_EQ(rows[1]["failures"], dir.file("a.bin/") + ": cannot open: Not a directory");
}

// One file under several names is read once, under the first; stats lists its names as the same
// file. A copy is another file with the same bytes: a copied calibration.
TEST(LineInputs, OneFileUnderSeveralNamesIsReadOnce) {
    TempFolder dir("line");
    const std::string line = make_folder(dir.file("line"));
    otp::Image other = otp::Image::flawless();
    other.set(OTP_FIELD_AWB_RG, 571);
    other.seal_all();
    write_image(line + "/a.bin");
    write_image(line + "/b.bin", other);
    fs::create_hard_link(line + "/b.bin", line + "/b_hard.bin");
    fs::create_symlink("a.bin", line + "/c_link.bin");
    fs::copy_file(line + "/b.bin", dir.file("copy.bin"));
    const std::vector<std::string> names = {line, line + "/a.bin", dir.file("copy.bin"),
                                            dir.path() + "/./line/a.bin"};

    std::vector<std::string> table = {"table", "--format", "jsonl", "--columns", "file"};
    table.insert(table.end(), names.begin(), names.end());
    const ToolResult rows = bounded_otptool(table);
    ASSERT_EQ(rows.exit_code, 0) << rows.err;
    std::vector<std::string> files;
    for (const json& row : jsonl(rows.out)) files.push_back(row["file"]);
    EXPECT_EQ(files,
              (std::vector<std::string>{line + "/a.bin", line + "/b.bin", dir.file("copy.bin")}));

    std::vector<std::string> stats = {"stats", "--json"};
    stats.insert(stats.end(), names.begin(), names.end());
    const ToolResult r = bounded_otptool(stats);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json summary = r.json();
    EXPECT_EQ(summary["counts"]["files"], 3);
    std::set<std::pair<std::string, std::vector<std::string>>> duplicates;
    for (const json& duplicate : summary["duplicates"]) {
        // The blocks the two images share are listed too; they are the copies' concern.
        if (duplicate["what"] != "same file" && duplicate["what"] != "image") continue;
        duplicates.insert({duplicate["what"].get<std::string>(),
                           duplicate["files"].get<std::vector<std::string>>()});
    }
    const std::set<std::pair<std::string, std::vector<std::string>>> expected = {
            {"same file", {line + "/a.bin", line + "/c_link.bin", dir.path() + "/./line/a.bin"}},
            {"same file", {line + "/b.bin", line + "/b_hard.bin"}},
            {"image", {line + "/b.bin", dir.file("copy.bin")}},
    };
    EXPECT_EQ(duplicates, expected);
}

}  // namespace
}  // namespace otptool_test
