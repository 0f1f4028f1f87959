// SPDX-License-Identifier: Apache-2.0
// The reference of otptool watch (--limits-from): a known-good period's centre and sigma of each
// charted column, its yield, and the value of each identity column.
#pragma once

#include <string>
#include <vector>

#include "watch/line_charts.h"

namespace otptool {

// The columns charted: those a rule sets limits on, then those named (numeric, each once). An
// unknown or text column is an IoError.
std::vector<const Column*> charted_columns(const std::vector<std::string>& named);

// The reference read from FILE, the JSON `otptool stats --json` prints over a known-good period:
// each charted column's mean and sd (a column it lacks, or one without a spread, is an IoError
// that names it), the counts, and the identity columns it found constant.
LineReference read_reference(const std::string& path, const std::vector<const Column*>& charted);

}  // namespace otptool
