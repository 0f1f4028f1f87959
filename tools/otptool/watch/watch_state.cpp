// SPDX-License-Identifier: Apache-2.0
#include "watch/watch_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "io/errors.h"
#include "io/file_io.h"
#include "io/names.h"
#include "io/text.h"

namespace otptool {

namespace {

constexpr char state_format[] = "otptool watch state 1";
constexpr size_t save_every = 10000;
// 16 hex digits a dump taken: 10 million dumps (months of a line) are 160 MB.
constexpr uint64_t max_state_size = uint64_t{1} << 30;

// The fixed width lets save() join identities with no separator and the constructor cut them apart
// again every 16 characters: 255 becomes "00000000000000ff".
std::string hex64(uint64_t value) {
    return strprintf("%016llx", static_cast<unsigned long long>(value));
}

// Reads the 16 digits from at on, in the lowercase that hex64() writes. A string that ends early
// is refused at its terminating null, before anything past it is read.
uint64_t parse_hex64(const std::string& text, size_t at) {
    uint64_t value = 0;
    for (size_t i = at; i < at + 16; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) throw IoError("a dump's identity in the state is not hex");
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

// Reads errno as it stands, so call it straight after the system call that failed.
std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

uint64_t dump_id(const std::string& path) {
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : path) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed. The hash
        // must stay the same from run to run, since saved identities are compared with new ones.
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

WatchState::WatchState(const std::string& path, LineCharts& charts) : path_(path), charts_(charts) {
    const std::string journal = path + ".journal";
    // Appending makes writes start at byte 0 again once save() has truncated the file.
    // Close-on-exec keeps a child program from inheriting the descriptor, and the lock with it.
    journal_ = open(journal.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (journal_ < 0) throw IoError(system_error(printable_name(journal)));
    // Taken before FILE is read, and on the journal because FILE is replaced by a rename, which
    // would leave a lock on the old file.
    if (flock(journal_, LOCK_EX | LOCK_NB) != 0) {
        close(journal_);
        throw IoError(printable_name(path) + ": the state of another otptool watch, running now");
    }
    const std::string name = printable_name(path);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        const std::vector<uint8_t> bytes = read_file(path, max_state_size, "1 GiB");
        Json state;
        try {
            state = Json::parse(bytes.begin(), bytes.end());
        } catch (const Json::exception&) {
            throw IoError(name + ": not the state of otptool watch");
        }
        if (!state.is_object() || state.value("format", "") != state_format) {
            throw IoError(name + ": not the state of otptool watch");
        }
        // Compared before from_json(), so that a mismatch leaves the charts untouched.
        if (state.at("parameters") != charts.parameters()) {
            throw IoError(name +
                          ": made with another reference or other charts; give the same "
                          "--limits-from and --chart, or a new --state");
        }
        charts.from_json(state.at("charts"));
        const std::string taken = state.at("taken").get<std::string>();
        if (taken.size() % 16 != 0) throw IoError(name + ": its dumps taken are cut short");
        taken_.reserve(taken.size() / 16);
        for (size_t at = 0; at < taken.size(); at += 16) taken_.insert(parse_hex64(taken, at));
    } else if (errno != ENOENT) {
        throw IoError(system_error(name));
    }

    // The journal's modules after the saved ones; a line cut short by a kill ends it.
    const std::vector<uint8_t> bytes = read_file(journal, max_state_size, "1 GiB");
    const std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    // Only text that ends in a newline is parsed, so a cut-off tail is left out.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        Json line;
        try {
            line = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                               text.begin() + static_cast<std::ptrdiff_t>(end));
        } catch (const Json::exception&) {
            throw IoError(printable_name(journal) + ": a damaged line at byte " +
                          std::to_string(start));
        }
        const uint64_t module = line.at("module").get<uint64_t>();
        // With 500 modules in FILE, lines up to 500 are skipped and 501 is added; 503 straight
        // after it is a gap and is refused. Skipped lines occur when a kill falls between save()'s
        // write and its truncation.
        if (module <= charts.modules()) continue;
        if (module != charts.modules() + 1) {
            throw IoError(printable_name(journal) + ": module " + std::to_string(module) +
                          " follows module " + std::to_string(charts.modules()));
        }
        charts.add(sample_from_json(line.at("sample"), charts.reference()), "");
        taken_.insert(parse_hex64(line.at("dump").get<std::string>(), 0));
    }
    // Folds the replayed lines into FILE and clears any cut-off tail, to which the next appended
    // line would otherwise be joined.
    save();
}

// Closing releases the lock. Nothing is written here, so lines still pending are lost unless
// commit() or save() ran first.
WatchState::~WatchState() {
    if (journal_ >= 0) close(journal_);
}

// Call after the charts have added the module, as its number is their count: the one that brings
// them to 501 is written as 501. Called earlier, it would be numbered 500 and skipped on replay.
void WatchState::add(uint64_t dump, const ModuleSample& sample) {
    taken_.insert(dump);
    pending_ += json_line({{"module", charts_.modules()},
                           {"dump", hex64(dump)},
                           {"sample", sample_to_json(sample)}});
    ++journal_modules_;
}

void WatchState::commit() {
    size_t done = 0;
    // write() may take only part: if 200 of 300 bytes go out, the next round sends the last 100.
    while (done < pending_.size()) {
        const ssize_t wrote = write(journal_, pending_.data() + done, pending_.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw IoError(system_error(printable_name(path_ + ".journal")));
        done += static_cast<size_t>(wrote);
    }
    pending_.clear();
    if (fdatasync(journal_) != 0) throw IoError(system_error(printable_name(path_ + ".journal")));
    // Tested once a batch, so the journal can pass the limit: 9,990 lines and a batch of 25 save
    // at 10,015.
    if (journal_modules_ >= save_every) save();
}

void WatchState::save() {
    std::string taken;
    taken.reserve(taken_.size() * 16);
    // The set's order doesn't matter, as the identities are loaded back into a set.
    for (const uint64_t dump : taken_) taken += hex64(dump);
    const Json state = {{"format", state_format},
                        {"parameters", charts_.parameters()},
                        {"charts", charts_.to_json()},
                        {"taken", taken}};
    const std::string text = json_line(state);
    write_file(path_, std::vector<uint8_t>(text.begin(), text.end()), Content::text);
    // Must follow the write of FILE: emptied first, a kill in between would lose the journal's
    // modules.
    if (ftruncate(journal_, 0) != 0)
        throw IoError(system_error(printable_name(path_ + ".journal")));
    journal_modules_ = 0;
}

}  // namespace otptool
