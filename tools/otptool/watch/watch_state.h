// SPDX-License-Identifier: Apache-2.0
// What otptool watch keeps between runs, so that a restart (or the next cron run of --once)
// counts every dump once: the charts' state and the dumps taken, in FILE, and each module taken
// since in FILE.journal, one JSON line a module, synced before the next batch is looked at.
//
// FILE is replaced whole (a temporary file renamed over it) at the start, every 10,000 modules
// and at the end, and the journal emptied after it; a journal line whose module FILE already
// holds is skipped, and a last line cut short by a kill is dropped, so that its dump is taken
// again. A kill at any point therefore loses no module and counts none twice. The journal is
// locked while a watch runs: a second one on the same state is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "watch/line_charts.h"

namespace otptool {

// A dump's identity: a 64-bit FNV-1a hash of its absolute path.
uint64_t dump_id(const std::string& path);

class WatchState {
  public:
    // Opens and locks the state, creating it when there is none, and brings charts up to it. A
    // state made with other parameters (another reference or other charts), or one another watch
    // holds, is an IoError.
    WatchState(const std::string& path, LineCharts& charts);
    ~WatchState();
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;

    bool taken(uint64_t dump) const { return taken_.count(dump) != 0; }
    // A module the charts have just added: its journal line, written by commit().
    void add(uint64_t dump, const ModuleSample& sample);
    // Writes and syncs the journal's new lines; saves FILE when the journal has grown long.
    void commit();
    // Replaces FILE with the charts' state and empties the journal.
    void save();

  private:
    std::string path_;
    int journal_ = -1;
    LineCharts& charts_;
    std::unordered_set<uint64_t> taken_;
    std::string pending_;
    size_t journal_modules_ = 0;
};

}  // namespace otptool
