// SPDX-License-Identifier: Apache-2.0
// Writes a line's dumps at a set rate, as its stations do, for otptool watch to follow:
//
//   otp_watch_line --out FOLDER --modules N [--from M] [--rate PER_SECOND] [--seed S]
//                  [--stations K] [--steps N] [--renaming-station K]
//                  [--step-at M] [--step SD] [--drift-from M] [--drift-to M] [--drift SD]
//                  [--stuck-at M] [--mixed-at M] [--failed-share F] [--failures-at M]
//
// Modules M to M + N - 1 (watch_line.h makes each) go to FOLDER/station_<k>/module_<m>.bin, each
// written in --steps pieces a few milliseconds apart; the --renaming-station writes its dumps
// under a temporary name (a dot first) and renames them. --rate 0 writes as fast as it can.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "watch_line.h"

namespace {

namespace fs = std::filesystem;

void write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote <= 0) {
            std::perror("otp_watch_line: write");
            std::exit(1);
        }
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
}

// The dump written in pieces, as a station that writes each block once it has it.
void write_dump(const fs::path& path, const std::vector<uint8_t>& bytes, int steps) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(("otp_watch_line: " + path.string()).c_str());
        std::exit(1);
    }
    const size_t piece =
            (bytes.size() + static_cast<size_t>(steps) - 1) / static_cast<size_t>(steps);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        write_all(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    close(fd);
}

int usage() {
    std::fprintf(stderr,
                 "usage: otp_watch_line --out FOLDER --modules N [--from M] [--rate PER_SECOND] "
                 "[--seed S] [--stations K] [--steps N] [--renaming-station K] [--step-at M] "
                 "[--step SD] [--drift-from M] [--drift-to M] [--drift SD] [--stuck-at M] "
                 "[--mixed-at M] [--failed-share F] [--failures-at M]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    otptool_test::LinePlan plan;
    std::string out;
    long modules = 0, from = 0;
    double rate = 0;
    int steps = 3, renaming = -1;
    const auto real = [](const char* text) { return std::strtod(text, nullptr); };
    const auto whole = [](const char* text) { return std::strtol(text, nullptr, 10); };
    const std::map<std::string, std::function<void(const char*)>> options = {
            {"--out", [&](const char* v) { out = v; }},
            {"--modules", [&](const char* v) { modules = whole(v); }},
            {"--from", [&](const char* v) { from = whole(v); }},
            {"--rate", [&](const char* v) { rate = real(v); }},
            {"--seed", [&](const char* v) { plan.seed = static_cast<uint32_t>(whole(v)); }},
            {"--stations", [&](const char* v) { plan.stations = static_cast<int>(whole(v)); }},
            {"--steps", [&](const char* v) { steps = static_cast<int>(whole(v)); }},
            {"--renaming-station", [&](const char* v) { renaming = static_cast<int>(whole(v)); }},
            {"--step-at", [&](const char* v) { plan.step_at = whole(v); }},
            {"--step", [&](const char* v) { plan.step_sd = real(v); }},
            {"--drift-from", [&](const char* v) { plan.drift_from = whole(v); }},
            {"--drift-to", [&](const char* v) { plan.drift_to = whole(v); }},
            {"--drift", [&](const char* v) { plan.drift_sd = real(v); }},
            {"--stuck-at", [&](const char* v) { plan.stuck_at = whole(v); }},
            {"--mixed-at", [&](const char* v) { plan.mixed_at = whole(v); }},
            {"--failed-share", [&](const char* v) { plan.failed_share = real(v); }},
            {"--failures-at", [&](const char* v) { plan.failures_at = whole(v); }},
    };
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto option = options.find(argv[i]);
        if (option == options.end()) return usage();
        option->second(argv[i + 1]);
    }
    if (argc % 2 != 1 || out.empty() || modules <= 0 || plan.stations <= 0 || steps <= 0) {
        return usage();
    }
    for (int station = 0; station < plan.stations; ++station) {
        fs::create_directories(fs::path(out) / ("station_" + std::to_string(station)));
    }
    const auto start = std::chrono::steady_clock::now();
    for (long m = from; m < from + modules; ++m) {
        if (rate > 0) {
            std::this_thread::sleep_until(
                    start + std::chrono::duration<double>(static_cast<double>(m - from) / rate));
        }
        const int station = otptool_test::station_of(plan, m);
        const fs::path folder = fs::path(out) / ("station_" + std::to_string(station));
        const std::string name = otptool_test::module_file_name(m);
        const std::vector<uint8_t> bytes = otptool_test::line_module(plan, m).bytes();
        if (station == renaming) {
            write_dump(folder / ("." + name + ".part"), bytes, steps);
            fs::rename(folder / ("." + name + ".part"), folder / name);
        } else {
            write_dump(folder / name, bytes, steps);
        }
    }
    return 0;
}
