// SPDX-License-Identifier: Apache-2.0
// The command line as a user first meets it: the version, help in both spellings, and a
// subcommand of its own that does what it says.
#include <gtest/gtest.h>

#include <sstream>

#include "tool_process.h"

namespace otptool_test {
namespace {

TEST(CommandLine, VersionIsTheProjects) {
    const ToolResult result = otptool({"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, std::string("otptool ") + PROJECT_VERSION + "\n");
    // Three numbers, as CMake's project(VERSION) gives them.
    std::istringstream version(PROJECT_VERSION);
    unsigned major = 0, minor = 0, patch = 0;
    char dot1 = 0, dot2 = 0;
    EXPECT_TRUE(version >> major >> dot1 >> minor >> dot2 >> patch && dot1 == '.' && dot2 == '.' &&
                version.peek() == EOF)
            << PROJECT_VERSION;
}

TEST(CommandLine, HelpAsASubcommandAndAsAnOption) {
    struct Case {
        std::vector<std::string> args;
        const char* shows;
        const char* usage;  // by the tool's name, however it was started
    };
    const Case cases[] = {
            {{"help"}, "Subcommands:", "\nUsage: otptool [OPTIONS] SUBCOMMAND\n"},
            {{"--help"}, "Subcommands:", "\nUsage: otptool [OPTIONS] SUBCOMMAND\n"},
            {{"help", "inspect"}, "--textconv", "\nUsage: otptool inspect [OPTIONS] image...\n"},
            {{"inspect", "--help"}, "--textconv", "\nUsage: otptool inspect [OPTIONS] image...\n"},
            {{"help", "build"},
             "A symlink is written\nthrough to its target",
             "\nUsage: otptool build "},
            {{"help", "diff"}, "-q,--quiet", "\nUsage: otptool diff "},
            // One file's JSON builds back; a batch's lines do not, and the help says so.
            {{"help", "inspect"},
             "one object a line with the file's verdicts (not build input)",
             "\nUsage: otptool inspect "},
            {{"help", "run"}, "--offset", "\nUsage: otptool run "},
            {{"diff", "--help"}, "compares with an image", "\nUsage: otptool diff "},
    };
    for (const Case& c : cases) {
        const ToolResult result = otptool(c.args);
        EXPECT_EQ(result.exit_code, 0) << c.args.back();
        EXPECT_NE(result.out.find(c.shows), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.usage), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
}  // namespace otptool_test
