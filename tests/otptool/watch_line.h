// SPDX-License-Identifier: Apache-2.0
// A factory line as a watched one makes it, module by module: normal noise on the AWB and AF
// values as a real line has, several stations taking turns, a share of failed modules, and the
// faults a watch must alarm on planted at known modules: a step and a drift of R/G, a station that
// writes one module's values into all its next ones, a mixed-in part, a rise of the failures.
// Each module is made from its own seed, so that a writer can stop and go on, and the statistics'
// tests can make the same line in memory.
#pragma once

#include <cstdint>
#include <string>

#include "otp_image.h"

namespace otptool_test {

struct LinePlan {
    uint32_t seed = 1;
    int stations = 3;  // module m is station m % stations's
    // R/G moves by step_sd of its sds from module step_at on.
    long step_at = -1;
    double step_sd = 1;
    // R/G drifts linearly from 0 at drift_from to drift_sd sds at drift_to, and stays there.
    long drift_from = -1, drift_to = -1;
    double drift_sd = 1;
    // From module stuck_at, its station writes that module's AWB and AF values into all its next.
    long stuck_at = -1;
    // Module mixed_at is of another part: its module id is 43, not 42.
    long mixed_at = -1;
    // The share of modules with a corrupt lens-shading block, and from module failures_at on.
    double failed_share = 0.01;
    long failures_at = -1;
    double failed_share_after = 0.06;
};

// The sds of the plain modules' values, in codes.
constexpr double rg_code_sd = 4;

// Module m's station and image.
int station_of(const LinePlan& plan, long module);
otp::Image line_module(const LinePlan& plan, long module);
// Module m's file name within its station's folder: module_<m>.bin, m from 100000 on.
std::string module_file_name(long module);

}  // namespace otptool_test
