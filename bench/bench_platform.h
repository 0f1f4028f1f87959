// SPDX-License-Identifier: Apache-2.0
// What the benchmark puts between the plug-in and its platform: switchable log calls, the
// platform a pass meets (log calls, properties, the export file), and a count of the heap
// allocations made while counting is on.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace bench {

// When set, __android_log_print and __android_log_write return at once and
// __android_log_is_loggable says no: the pass pays for the calls themselves, not for formatting
// or liblog.
void set_log_free(bool free);

// How a pass meets its platform.
enum class Platform {
    real,        // liblog formats every line (the logger discards it), properties stored,
                 // export file written under the data root
    conversion,  // log calls return at once, property calls and the export's open are refused
    log_free,    // log calls return at once; properties and export as in real
};
void set_platform(Platform platform);

// Who asked for a heap block: the first caller outside libc, libstdc++ and the unwinder.
struct AllocationTally {
    int total = 0;
    int plugin = 0;     // the plug-in itself (or libc on its behalf)
    int liblog = 0;     // liblog on the plug-in's behalf
    int stand_ins = 0;  // the host's stand-ins: the cutils property store, devicefs
    int other = 0;
};

void start_counting_allocations();
AllocationTally stop_counting_allocations();

}  // namespace bench
