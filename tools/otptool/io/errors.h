// SPDX-License-Identifier: Apache-2.0
// The failures otptool reports as one line on stderr, and the exit codes of the subcommands.
#pragma once

#include <stdexcept>
#include <string>

namespace otptool {

// Input or output the command cannot use: bad input (a missing or unreadable file, a file of the
// wrong size, bad JSON, an unknown field or a value out of range, options that do not go together)
// or an output that cannot be written. Exit 2. A regular output file is replaced whole or not at
// all (a temporary file renamed over it); standard output or another file that is not regular may
// have taken part of the bytes.
class IoError : public std::runtime_error {
  public:
    explicit IoError(const std::string& message) : std::runtime_error(message) {}
};

// run: the plug-in cannot be loaded, or its descriptor is not what the camera stack expects.
class PluginError : public std::runtime_error {
  public:
    explicit PluginError(const std::string& message) : std::runtime_error(message) {}
};

// Exit codes shared by the subcommands.
constexpr int exit_ok = 0;
constexpr int exit_findings = 1;  // a block is not valid or out of range; images differ
constexpr int exit_input = 2;     // usage, input or write error
constexpr int exit_plugin = 3;    // run: the plug-in did not load or its descriptor is wrong

}  // namespace otptool
