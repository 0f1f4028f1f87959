// SPDX-License-Identifier: Apache-2.0
// otptool's image and factory-line commands need no platform library: the executable links
// neither the plug-in nor its stand-ins, and a copy of it alone in an empty folder inspects,
// builds, diffs, plots and makes a line's table, statistics and report.
// Only run reaches the plug-in, and with it libcutils; the Debian package holds neither.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tool_process.h"

namespace otptool_test {
namespace {

// The libraries an ELF file names in its DT_NEEDED entries, as readelf shows them.
std::vector<std::string> needed_libraries(const std::string& path) {
    const std::string command = "readelf -d '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        text.append(buffer, n);
    std::vector<std::string> needed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        const size_t start = line.find('[', open), end = line.find(']', open);
        needed.push_back(line.substr(start + 1, end - start - 1));
    }
    return needed;
}

TEST(Standalone, TheExecutableNeedsNoneOfThePluginsLibraries) {
    const std::vector<std::string> needed = needed_libraries(OTPTOOL);
    ASSERT_FALSE(needed.empty()) << "readelf found no DT_NEEDED in " << OTPTOOL;
    for (const std::string& library : needed) {
        EXPECT_EQ(library.find("libcutils"), std::string::npos) << library;
        EXPECT_EQ(library.find("libmmcamera"), std::string::npos) << library;
    }
}

// The copy runs in a folder of its own with nothing beside it; every library the loader starts
// for it (LD_DEBUG=libs) is a system library.
TEST(Standalone, ACopyAloneRunsTheImageCommands) {
    TempFolder alone;
    const std::string program = alone.file("otptool");
    std::filesystem::copy_file(OTPTOOL, program);
    TempFolder out;
    Stdio stdio;
    stdio.program = program;
    stdio.cwd = alone.path();
    const std::string flawless = sample_image("flawless");
    write_text(out.file("edit.json"), R"({"blocks": {"awb": {"fields": {"awb_rg": 600}}}})");
    const std::vector<std::vector<std::string>> commands = {
            {"inspect", flawless},
            {"build", out.file("edit.json"), "--from", flawless, "-o", out.file("edited.bin")},
            {"diff", "--quiet", flawless, flawless},
            {"plot", flawless, "-o", out.file("plot.png")},
            {"table", flawless},
            {"stats", "--json", flawless},
            {"report", flawless, "-o", out.file("line.html")},
    };
    setenv("LD_DEBUG", "libs", 1);
    for (const std::vector<std::string>& args : commands) {
        const ToolResult result = otptool(args, stdio);
        EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err;
        for (const char* library : {"libcutils", "libmmcamera"}) {
            EXPECT_EQ(result.err.find(library), std::string::npos)
                    << args[0] << " loads " << library;
        }
    }
    unsetenv("LD_DEBUG");
    EXPECT_TRUE(exists(out.file("edited.bin")));
    EXPECT_TRUE(exists(out.file("plot.png")));
    EXPECT_TRUE(exists(out.file("line.html")));
    EXPECT_EQ(alone.names(), std::vector<std::string>{"otptool"}) << "nothing written beside it";

    // run alone finds no plug-in, and says so.
    const ToolResult run =
            otptool({"run", flawless, "--data-root", make_folder(out.file("data"))}, stdio);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("otptool: cannot load the plug-in"), std::string::npos) << run.err;
}

// The Debian package a line's PC installs: package_test.sh builds it from this tree, has lintian
// check it, unpacks it into a scratch root and runs the installed otptool there (it prints what
// failed). Run from here, so that the memory checks trace this suite and not the shell.
TEST(Standalone, TheDebianPackagePassesLintianAndRunsFromAScratchRoot) {
    Stdio stdio;
    stdio.program = "/bin/sh";
    const ToolResult r = otptool({PACKAGE_TEST, PROJECT_SOURCE_DIR, PROJECT_BINARY_DIR}, stdio);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
}  // namespace otptool_test
