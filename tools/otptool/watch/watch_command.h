// SPDX-License-Identifier: Apache-2.0
// otptool watch: follows the folders a line's stations write their dumps into, checks each
// module as table does, and keeps the line's charts, printing each alarm as it is raised and as
// it clears.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "watch/dump_folders.h"

namespace otptool {

struct WatchOptions {
    FollowOptions follow;
    std::string limits_from;
    std::string state;  // "" for none: a restart starts over
    std::vector<std::string> chart_columns;
    bool json = false;
};

int watch_command(const WatchOptions& options);
void add_watch_command(CLI::App& parent);

}  // namespace otptool
