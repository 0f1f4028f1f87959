// SPDX-License-Identifier: Apache-2.0
// Preloaded into otptool by the suite: fsync tells the test the process id through the FIFO named
// by OTPTOOL_TEST_HOLD, then waits for the signal the test sends, so that the signal comes while
// a write's temporary file exists. Without the variable it is a plain successful fsync.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" int fsync(int /*fd*/) {
    const char* fifo = std::getenv("OTPTOOL_TEST_HOLD");
    if (fifo == nullptr) return 0;
    const int out = open(fifo, O_WRONLY | O_CLOEXEC);
    char pid[24];
    const int length = std::snprintf(pid, sizeof(pid), "%d\n", static_cast<int>(getpid()));
    if (out < 0 || write(out, pid, static_cast<size_t>(length)) != length) std::abort();
    close(out);
    for (;;) pause();
}
