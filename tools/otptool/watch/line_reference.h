// SPDX-License-Identifier: Apache-2.0
// The reference of otptool watch (--limits-from, the reference limits of a known-good period):
// each charted column's centre and sigma, the period's yield, and the identity columns.
#pragma once

#include <string>
#include <vector>

#include "line/reference_limits.h"
#include "watch/line_charts.h"

namespace otptool {

// The columns charted: those a rule sets limits on, then those named (numeric, each once). An
// unknown or text column is an IoError.
std::vector<const Column*> charted_columns(const std::vector<std::string>& named);

// The charts' reference from the limits: each charted column's centre and short-term sigma (a
// column the limits lack, or one without a spread, is an IoError that names it), the counts, and
// as identity columns the integer ones without a spread: at sd 0 in the limits (their centre the
// usual value), or left out of them (the usual value the line's).
WatchReference watch_reference(const ReferenceLimits& limits, const std::string& name,
                               const std::vector<const Column*>& charted);

}  // namespace otptool
