// SPDX-License-Identifier: Apache-2.0
// Interposers defined in the benchmark executable (exported, so the plug-in binds to them ahead of
// liblog and libc).
#include "bench_platform.h"

#include <android/log.h>
#include <cutils/properties_host.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "device_files.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace bench {
namespace {

bool log_free = false;

bool counting = false;
thread_local bool in_hook = false;
AllocationTally tally;

char program_path[4096];

bool contains(const char* text, const char* part) {
    return text != nullptr && strstr(text, part) != nullptr;
}

// Frame 0 is the interposer itself. The first frame in the plug-in or in a stand-in says who
// asked; liblog frames seen below a plug-in frame make it liblog's allocation. (liblog also
// exports some std::string members, so a liblog frame alone decides nothing.)
void classify(void* const* frames, int count) {
    ++tally.total;
    bool through_liblog = false;
    for (int i = 1; i < count; ++i) {
        Dl_info info = {};
        if (dladdr(frames[i], &info) == 0) continue;
        const char* object = info.dli_fname;
        if (contains(object, "libmmcamera_vorna_s5k2l9_kelmor_eeprom")) {
            if (through_liblog) {
                ++tally.liblog;
            } else {
                ++tally.plugin;
            }
            backtrace_symbols_fd(frames, count, 2);  // where it happened
            return;
        }
        if (contains(object, "liblog")) {
            through_liblog = true;
        } else if (contains(object, "libcutils") || strcmp(object, program_path) == 0) {
            // libcutils' property store, or devicefs' wrappers in this executable.
            ++tally.stand_ins;
            return;
        }
    }
    ++tally.other;
}

inline __attribute__((always_inline)) void note_allocation() {
    if (!counting || in_hook) return;
    in_hook = true;
    void* frames[48];
    const int count = backtrace(frames, 48);
    classify(frames, count);
    in_hook = false;
}

}  // namespace

void set_log_free(bool free) {
    log_free = free;
}

void set_platform(Platform platform) {
    set_log_free(platform != Platform::real);
    property_store_refuse(platform == Platform::conversion);
    devicefs::Faults faults;
    if (platform == Platform::conversion) faults.open_error = EROFS;
    devicefs::set_faults(faults);
}

void start_counting_allocations() {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&start_counting_allocations), &info) != 0) {
        snprintf(program_path, sizeof(program_path), "%s", info.dli_fname);
    }
    void* frames[4];
    backtrace(frames, 4);  // loads the unwinder before counting starts
    tally = AllocationTally();
    counting = true;
}

AllocationTally stop_counting_allocations() {
    counting = false;
    return tally;
}

}  // namespace bench

extern "C" {

int __android_log_print(int priority, const char* tag, const char* format, ...) {
    if (bench::log_free) return 0;
    va_list args;
    va_start(args, format);
    const int result = __android_log_vprint(priority, tag, format, args);
    va_end(args);
    return result;
}

int __android_log_write(int priority, const char* tag, const char* text) {
    using write_fn = int (*)(int, const char*, const char*);
    static const auto next = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "__android_log_write"));
    if (bench::log_free) return 0;
    return next(priority, tag, text);
}

// The plug-in asks before it builds its dump lines; free log calls are calls for lines that no
// one writes.
int __android_log_is_loggable(int priority, const char* tag, int default_priority) {
    using loggable_fn = int (*)(int, const char*, int);
    static const auto next =
            reinterpret_cast<loggable_fn>(dlsym(RTLD_NEXT, "__android_log_is_loggable"));
    if (bench::log_free) return 0;
    return next(priority, tag, default_priority);
}

void* malloc(size_t size) {
    bench::note_allocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    bench::note_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    bench::note_allocation();
    return __libc_realloc(block, size);
}

}  // extern "C"
