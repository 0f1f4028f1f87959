// The command line as a user first meets it: the version, help in both spellings, and a
// subcommand of its own that does what it says.
#include <gtest/gtest.h>

#include <regex>

#include "tool_process.h"

namespace otptool_test {
namespace {

TEST(CommandLine, VersionIsTheProjects) {
    const ToolResult result = otptool({"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, std::string("otptool ") + PROJECT_VERSION + "\n");
    EXPECT_TRUE(std::regex_match(result.out, std::regex("otptool [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

TEST(CommandLine, HelpAsASubcommandAndAsAnOption) {
    struct Case {
        std::vector<std::string> args;
        const char* shows;
    };
    const Case cases[] = {
        {{"help"}, "Subcommands:"},
        {{"--help"}, "Subcommands:"},
        {{"help", "inspect"}, "--textconv"},
        {{"inspect", "--help"}, "--textconv"},
        {{"help", "build"}, "A symlink is written\nthrough to its target"},
        {{"help", "diff"}, "-q,--quiet"},
    };
    for (const Case& c : cases) {
        const ToolResult result = otptool(c.args);
        EXPECT_EQ(result.exit_code, 0) << c.args.back();
        EXPECT_NE(result.out.find(c.shows), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
}  // namespace otptool_test
