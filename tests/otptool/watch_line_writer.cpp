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
    const size_t piece = (bytes.size() + static_cast<size_t>(steps) - 1) / static_cast<size_t>(steps);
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
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        const long number = std::strtol(value, nullptr, 10);
        if (option == "--out") out = value;
        else if (option == "--modules") modules = number;
        else if (option == "--from") from = number;
        else if (option == "--rate") rate = std::strtod(value, nullptr);
        else if (option == "--seed") plan.seed = static_cast<uint32_t>(number);
        else if (option == "--stations") plan.stations = static_cast<int>(number);
        else if (option == "--steps") steps = static_cast<int>(number);
        else if (option == "--renaming-station") renaming = static_cast<int>(number);
        else if (option == "--step-at") plan.step_at = number;
        else if (option == "--step") plan.step_sd = std::strtod(value, nullptr);
        else if (option == "--drift-from") plan.drift_from = number;
        else if (option == "--drift-to") plan.drift_to = number;
        else if (option == "--drift") plan.drift_sd = std::strtod(value, nullptr);
        else if (option == "--stuck-at") plan.stuck_at = number;
        else if (option == "--mixed-at") plan.mixed_at = number;
        else if (option == "--failed-share") plan.failed_share = std::strtod(value, nullptr);
        else if (option == "--failures-at") plan.failures_at = number;
        else return usage();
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
