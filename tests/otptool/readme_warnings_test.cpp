// SPDX-License-Identifier: Apache-2.0
// The README's list of warnings against the warnings table: a kind added, renamed or reworded
// without its line in the README fails here, with the list as it should read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "model/warnings.h"

namespace {

std::string readme_warning_list() {
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/README.md");
    std::string line;
    while (std::getline(in, line) && line != "### Warnings") {
    }
    std::string list;
    bool in_list = false;
    while (std::getline(in, line) && line.rfind("### ", 0) != 0) {
        const bool item = line.rfind("- `", 0) == 0;
        if (in_list && !item) break;
        in_list = in_list || item;
        if (item) list += line + "\n";
    }
    return list;
}

TEST(ReadmeWarnings, ListEveryKindOfTheTableInItsOrder) {
    std::string expected;
    for (const otptool::WarningKind& kind : otptool::warning_kinds()) {
        expected += std::string("- `") + kind.name + "` (" + otp_blocks[kind.block].name +
                    "): " + kind.about + "\n";
    }
    EXPECT_EQ(readme_warning_list(), expected) << "README.md's \"### Warnings\" list should read:\n"
                                               << expected;
}

}  // namespace
