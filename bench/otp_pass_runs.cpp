// SPDX-License-Identifier: Apache-2.0
// Runs the flawless pass, or its logging floor, a given number of times: the ARM instruction
// counts of `make bench` count two such processes under qemu and take the difference.
//
//   otp_pass_runs pass|floor RUNS DATA_ROOT [OBJECTS_FILE]
//   otp_conversion_runs conversion RUNS DATA_ROOT [OBJECTS_FILE]
//
// pass: the whole pass, liblog formatting every line (its logger discards it), properties
// stored, the export file written under DATA_ROOT (devicefs). conversion: the pass with log
// calls free (the interposers of bench_platform.cpp, linked into otp_conversion_runs alone),
// property calls and the export's open refused, as the logging-off figure (b) of otp_bench. floor:
// the lines of a flawless pass (otp::Image::flawless_pass_lines), already formatted, handed to
// liblog with "%s". Every mode first runs one pass, which captures the lines, so the two processes
// of a count differ only in their runs. OBJECTS_FILE gets the load address and path of every loaded
// object, for the profile by function (bench/qemu_profile.cpp).
#include <android/log.h>
#include <link.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device_files.h"
#include "eeprom_lib.h"
#include "log_capture.h"
#include "otp_image.h"
#if defined(OTP_CONVERSION_RUNS)
#include "bench_platform.h"
#endif

namespace {

void discard_line(const struct __android_logger_data*, const char*) {}

// "BIAS START END PATH" lines, in hex: each object's load bias and the span of its code; the
// executable, which has no name of its own here, as /proc/self/exe says.
void write_objects(const char* file) {
    FILE* out = fopen(file, "w");
    if (out == nullptr) return;
    dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                char self[4096] = {};
                const char* path = info->dlpi_name;
                if (path == nullptr || path[0] == '\0') {
                    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return 0;
                    path = self;
                }
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const auto& segment = info->dlpi_phdr[i];
                    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
                    const unsigned long start = info->dlpi_addr + segment.p_vaddr;
                    fprintf(static_cast<FILE*>(data), "%lx %lx %lx %s\n",
                            static_cast<unsigned long>(info->dlpi_addr), start,
                            start + segment.p_memsz, path);
                }
                return 0;
            },
            out);
    fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc >= 2 ? argv[1] : "";
    const bool floor = strcmp(mode, "floor") == 0;
#if defined(OTP_CONVERSION_RUNS)
    const char* const modes = "conversion";
    const bool known_mode = strcmp(mode, "conversion") == 0;
#else
    const char* const modes = "pass|floor";
    const bool known_mode = floor || strcmp(mode, "pass") == 0;
#endif
    if (argc < 4 || argc > 5 || !known_mode) {
        fprintf(stderr, "usage: %s %s RUNS DATA_ROOT [OBJECTS_FILE]\n", argv[0], modes);
        return 2;
    }
    const int runs = std::stoi(argv[2]);
    if (devicefs::map_data_root(argv[3])) {
        fprintf(stderr, "%s: cannot use %s as the data root\n", argv[0], argv[3]);
        return 2;
    }

    const std::vector<uint8_t> flawless = otp::Image::flawless().bytes();
    auto ctrl = std::make_unique<eeprom_ctrl>();
    ctrl->otp_buffer = flawless.data();
    ctrl->otp_num_bytes = static_cast<int32_t>(flawless.size());

    std::vector<std::string> lines;
    {
        testkit::LogCapture capture;
        vorna_s5k2l9_kelmor_eeprom_format_calibration_data(ctrl.get());
        for (const testkit::LogLine& line : capture.lines()) lines.push_back(line.text);
    }
    __android_log_set_logger(discard_line);
#if defined(OTP_CONVERSION_RUNS)
    bench::set_platform(bench::Platform::conversion);
#endif

    for (int run = 0; run < runs; ++run) {
        if (floor) {
            for (const std::string& line : lines) {
                __android_log_print(ANDROID_LOG_ERROR, "mm-camera", "%s", line.c_str());
            }
        } else {
            vorna_s5k2l9_kelmor_eeprom_format_calibration_data(ctrl.get());
        }
    }
    if (argc == 5) write_objects(argv[4]);
    return lines.size() == otp::Image::flawless_pass_lines ? 0 : 1;
}
