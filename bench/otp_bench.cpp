// SPDX-License-Identifier: Apache-2.0
// The calibration pass against its lower bounds, on the host.
//
//   otp_bench [benchmark flags]   the figures of `make bench` with their ratios
//   otp_bench --one-pass MODE     one warm pass between callgrind toggles (MODE: real|conversion),
//                                 or the lines of (d) (MODE: floor)
//   otp_bench --heap              heap allocations of a cold and of a warm pass
//
// The plug-in is linked directly; this executable's own __android_log_print (bench_platform.cpp)
// and the device-file mapping's wrappers come ahead of liblog and libc. Property calls are
// refused at once by the stand-in store when they should cost nothing.
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "checksum_rule.h"
#include "device_files.h"
#include "eeprom_lib.h"
#include "otp_image.h"
#include "otp_status.h"

namespace {

using bench::Platform;
using bench::set_platform;

eeprom_ctrl* ctrl;
std::vector<uint8_t> flawless;
std::vector<uint8_t> all_empty;
std::vector<uint8_t> only_block[OTP_BLOCK_COUNT];
std::vector<std::string> flawless_lines;  // the lines of one real flawless pass
size_t ctrl_bytes_written;                // bytes of the control block a flawless pass writes

void discard_line(const struct __android_logger_data*, const char*) {}

std::vector<std::string>* captured;
void capture_line(const struct __android_logger_data*, const char* message) {
    captured->push_back(message);
}

void map_data_root() {
    if (const std::error_code error = devicefs::map_data_root(OTP_BENCH_DATA_ROOT)) {
        fprintf(stderr, "%s: %s\n", OTP_BENCH_DATA_ROOT, error.message().c_str());
        exit(1);
    }
}

void run_pass(const std::vector<uint8_t>& image) {
    ctrl->otp_buffer = image.data();
    ctrl->otp_num_bytes = static_cast<int32_t>(image.size());
    vorna_s5k2l9_kelmor_eeprom_format_calibration_data(ctrl);
}

size_t count_written_bytes() {
    auto first = std::make_unique<eeprom_ctrl>();
    auto second = std::make_unique<eeprom_ctrl>();
    memset(static_cast<void*>(first.get()), 0xA5, sizeof(eeprom_ctrl));
    memset(static_cast<void*>(second.get()), 0x5A, sizeof(eeprom_ctrl));
    eeprom_ctrl* kept = ctrl;
    for (eeprom_ctrl* scratch : {first.get(), second.get()}) {
        ctrl = scratch;
        run_pass(flawless);
    }
    ctrl = kept;
    const auto* a = reinterpret_cast<const uint8_t*>(first.get());
    const auto* b = reinterpret_cast<const uint8_t*>(second.get());
    size_t written = 0;
    for (size_t i = 0; i < sizeof(eeprom_ctrl); ++i) {
        // The buffer pointer and count are the caller's, not the pass's.
        if (i >= offsetof(eeprom_ctrl, otp_buffer) && i < offsetof(eeprom_ctrl, reserved1))
            continue;
        if (a[i] != 0xA5 || b[i] != 0x5A) ++written;
    }
    return written;
}

void set_up() {
    map_data_root();
    static auto block = std::make_unique<eeprom_ctrl>();
    ctrl = block.get();
    memset(static_cast<void*>(ctrl), 0, sizeof(eeprom_ctrl));

    flawless = otp::Image::flawless().bytes();
    all_empty = otp::Image().bytes();
    for (int only = 0; only < OTP_BLOCK_COUNT; ++only) {
        otp::Image image = otp::Image::flawless();
        for (int other = 0; other < OTP_BLOCK_COUNT; ++other) {
            if (other != only) image.set_flag(static_cast<otp_block_id>(other), 0);
        }
        only_block[only] = image.bytes();
    }

    // While the library is fresh (its error mask still 0), the lines of a flawless pass.
    set_platform(Platform::real);
    captured = &flawless_lines;
    __android_log_set_logger(capture_line);
    run_pass(flawless);
    __android_log_set_logger(discard_line);
    set_platform(Platform::conversion);
    ctrl_bytes_written = count_written_bytes();
}

// A pass whose library has already seen a failing image publishes "fail"; the figures of a
// flawless pass are taken before any such pass.
bool status_is_ok() {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(OTP_STATUS_PROPERTY, value, "");
    return strcmp(value, "ok") == 0;
}

void bench_pass(benchmark::State& state, Platform platform, const std::vector<uint8_t>* image) {
    set_platform(platform);
    for (auto _ : state) {
        run_pass(*image);
        benchmark::ClobberMemory();
    }
    if (platform == Platform::real && image == &flawless && !status_is_ok()) {
        state.SkipWithError("the library's error mask is no longer 0");
    }
}

void bench_lensshading(benchmark::State& state, Platform platform) {
    set_platform(platform);
    ctrl->otp_buffer = flawless.data();
    ctrl->otp_num_bytes = static_cast<int32_t>(flawless.size());
    for (auto _ : state) {
        vorna_s5k2l9_kelmor_eeprom_format_lensshading(ctrl);
        benchmark::ClobberMemory();
    }
}

// The checksum rule over the dual-camera range, built with the plug-in's options.
void bench_checksum(benchmark::State& state) {
    int valid = 0;
    for (auto _ : state) {
        valid += dualcam_checksum_ok(flawless.data());
        benchmark::ClobberMemory();
    }
    if (valid != static_cast<int>(state.iterations())) state.SkipWithError("checksum failed");
}

// What the host's devicefs costs to refuse the export's open in a conversion pass: the device's
// open is a system call, no part of parsing and conversion, so (b) is also shown without it.
void bench_refused_open(benchmark::State& state) {
    set_platform(Platform::conversion);
    int refused = 0;
    for (auto _ : state) {
        const int fd = open(OTP_EXPORT_PATH, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        refused += fd < 0 ? 1 : 0;
        benchmark::ClobberMemory();
    }
    if (refused != static_cast<int>(state.iterations())) state.SkipWithError("open not refused");
}

void* (*volatile copy_bytes)(void*, const void*, size_t) = memcpy;

void bench_memcpy_bound(benchmark::State& state) {
    std::vector<uint8_t> image_copy(flawless.size());
    std::vector<uint8_t> source(ctrl_bytes_written, 1);
    std::vector<uint8_t> target(ctrl_bytes_written);
    for (auto _ : state) {
        copy_bytes(image_copy.data(), flawless.data(), flawless.size());
        copy_bytes(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
}

void bench_log_floor(benchmark::State& state) {
    set_platform(Platform::real);
    for (auto _ : state) {
        for (const std::string& line : flawless_lines) {
            __android_log_print(ANDROID_LOG_ERROR, "mm-camera", "%s", line.c_str());
        }
    }
}

// Keeps the median of every benchmark's repetitions while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
            if (run.error_occurred) errors = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    bool errors = false;
};

const char* const block_names[OTP_BLOCK_COUNT] = {"module_info", "awb",  "af",
                                                  "lsc",         "pdaf", "dualcam"};
const char* const block_titles[OTP_BLOCK_COUNT] = {
        "module information", "white balance", "autofocus",
        "lens shading",       "PDAF",          "dual-camera export"};

void register_benchmarks() {
    const auto add = [](const std::string& name, auto&& function) {
        benchmark::RegisterBenchmark(name.c_str(), function)
                ->Unit(benchmark::kNanosecond)
                ->MinTime(0.05)
                ->Repetitions(9)
                ->ReportAggregatesOnly(true);
    };
    // The flawless passes first, while the library's error mask is still 0.
    add("a_pass", [](benchmark::State& s) { bench_pass(s, Platform::real, &flawless); });
    add("b_pass_conversion",
        [](benchmark::State& s) { bench_pass(s, Platform::conversion, &flawless); });
    add("b_pass_log_free",
        [](benchmark::State& s) { bench_pass(s, Platform::log_free, &flawless); });
    add("c_memcpy_bound", bench_memcpy_bound);
    add("d_log_floor", bench_log_floor);
    add("refused_open", bench_refused_open);
    add("checksum_dualcam", bench_checksum);
    add("lensshading_alone_conversion",
        [](benchmark::State& s) { bench_lensshading(s, Platform::conversion); });
    add("lensshading_alone_real", [](benchmark::State& s) { bench_lensshading(s, Platform::real); });
    for (const Platform platform : {Platform::conversion, Platform::real}) {
        const std::string suffix = platform == Platform::real ? "_real" : "_conversion";
        add("empty" + suffix,
            [platform](benchmark::State& s) { bench_pass(s, platform, &all_empty); });
        for (int block = 0; block < OTP_BLOCK_COUNT; ++block) {
            add(std::string("only_") + block_names[block] + suffix,
                [platform, block](benchmark::State& s) {
                    bench_pass(s, platform, &only_block[block]);
                });
        }
    }
}

void print_summary(const std::map<std::string, double>& m) {
    const auto at = [&m](const std::string& name) {
        const auto found = m.find(name);
        return found == m.end() ? 0.0 : found->second;
    };
    const double a = at("a_pass"), b = at("b_pass_conversion"), c = at("c_memcpy_bound"),
                 d = at("d_log_floor");
    printf("\n== Calibration pass, flawless image, host x86-64: medians of 9 repetitions,\n   CPU "
           "time per call in ns\n");
    printf("(a)  whole pass: liblog formatting, discarding logger, export file written  %9.0f\n", a);
    const double open = at("refused_open");
    const double b_net = b - open;
    printf("(b)  parsing and conversion alone: log and property calls free,\n");
    printf("     export open refused (no file I/O)                                       %9.0f\n",
           b);
    printf("     of which the host's devicefs refusing that open (a stand-in)             %9.0f\n",
           open);
    printf("     (b) without the stand-in                                                 %9.0f\n",
           b_net);
    printf("     (log calls free only: property store and export file as in (a)         %9.0f)\n",
           at("b_pass_log_free"));
    printf("(c)  memcpy of the %zu image bytes + the %zu bytes the pass writes to ctrl  %9.0f\n",
           flawless.size(), ctrl_bytes_written, c);
    printf("(d)  the %zu lines of (a), pre-formatted, to liblog with \"%%s\"                "
           "%9.0f\n",
           flawless_lines.size(), d);
    printf("b/c = %.2f in time (%.2f with the stand-in's open): a timing, no target; (b) in\n"
           "instructions is callgrind's below\n",
           c > 0 ? b_net / c : 0.0, c > 0 ? b / c : 0.0);
    printf("a/d = %.2f  (target <= 4)\n", d > 0 ? a / d : 0.0);
    printf("\nBlock steps: a pass with only that block valid minus an all-empty pass, ns\n");
    printf("%-44s %12s %12s\n", "", "conversion", "with liblog");
    printf("%-44s %12.0f %12.0f\n", "all-empty pass (the baseline)", at("empty_conversion"),
           at("empty_real"));
    for (int block = 0; block < OTP_BLOCK_COUNT; ++block) {
        const std::string name = std::string("only_") + block_names[block];
        printf("%-44s %12.0f %12.0f\n", block_titles[block],
               at(name + "_conversion") - at("empty_conversion"),
               at(name + "_real") - at("empty_real"));
    }
    printf("%-44s %12.0f %12.0f\n", "lens shading, exported entry called alone",
           at("lensshading_alone_conversion"), at("lensshading_alone_real"));
    printf("checksum rule over the dual-camera range (2049 bytes), no log calls: %.0f ns\n",
           at("checksum_dualcam"));
}

// MODE real or conversion: one pass; floor: the lines of (d), once.
int one_pass(const char* mode) {
    const bool floor = strcmp(mode, "floor") == 0;
    set_platform(strcmp(mode, "conversion") == 0 ? Platform::conversion : Platform::real);
    run_pass(flawless);  // lazy bindings resolved, caches warm
    run_pass(flawless);
    CALLGRIND_TOGGLE_COLLECT;
    if (floor) {
        for (const std::string& line : flawless_lines) {
            __android_log_print(ANDROID_LOG_ERROR, "mm-camera", "%s", line.c_str());
        }
    } else {
        run_pass(flawless);
    }
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

void print_tally(const char* title, const bench::AllocationTally& t) {
    printf("%s: %d (plug-in %d, liblog %d, host stand-ins %d, other %d)\n", title, t.total,
           t.plugin, t.liblog, t.stand_ins, t.other);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--heap") == 0) {
        // Before set_up, so that the first pass is the library's first.
        map_data_root();
        auto block = std::make_unique<eeprom_ctrl>();
        ctrl = block.get();
        flawless = otp::Image::flawless().bytes();
        __android_log_set_logger(discard_line);
        set_platform(Platform::real);
        bench::start_counting_allocations();
        run_pass(flawless);
        print_tally("heap allocations, first pass", bench::stop_counting_allocations());
        bench::start_counting_allocations();
        run_pass(flawless);
        print_tally("heap allocations, next pass ", bench::stop_counting_allocations());
        return 0;
    }
    set_up();
    if (argc >= 3 && strcmp(argv[1], "--one-pass") == 0) return one_pass(argv[2]);

    benchmark::Initialize(&argc, argv);
    register_benchmarks();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter.medians);
    return reporter.errors ? 1 : 0;
}
