// SPDX-License-Identifier: Apache-2.0
// The dual-camera block: its 2048 payload bytes go, unchanged, to the dual-camera algorithm's
// calibration file. Export failures are logged only; they raise no error bit.
#include "block_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "otp_block.h"
#include "otp_status.h"
#include "sensor_log.h"

#define SENSOR_FUNCTION "vorna_s5k2l9_kelmor_eeprom_format_arcsoft"

#define EXPORT_PATH_SIZE 255
#define EXPORT_MODE 0644  // owner read and write, everyone else read

// Writes all of data, retrying after EINTR and after a partial count. Stops at a write that fails
// or writes nothing: returns the bytes written before it, or its own result (-1 or 0) when it was
// the first.
static ssize_t write_fully(int fd, const uint8_t* data, size_t size) {
    size_t written = 0;
    while (written < size) {
        const ssize_t count = write(fd, data + written, size - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return written > 0 ? static_cast<ssize_t>(written) : count;
        written += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(written);
}

void vorna_s5k2l9_kelmor_eeprom_format_arcsoft(eeprom_ctrl* ctrl) {
    static const otp_step step = {SENSOR_FUNCTION, OTP_BLOCK_DUALCAM, nullptr, "arcsoft : empty\n",
                                  "arcsoft data invalid data\n"};
    SENSOR_LOG("arcsoft Enter\n");
    if (!otp_block_is_valid(ctrl, step)) return;

    char path[EXPORT_PATH_SIZE] = {};
    (void)snprintf(path, sizeof(path), "%s%s_%s", OTP_EXPORT_DIR, OTP_EXPORT_NAME,
                   OTP_EXPORT_SUFFIX);
    // Not truncated: a longer file keeps its tail. A link planted at the fixed path is refused.
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, EXPORT_MODE);
    if (fd < 0) {
        SENSOR_LOG("fail to open file\n");
        return;
    }
    const uint8_t* payload = ctrl->otp_buffer + otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].offset;
    const ssize_t written = write_fully(fd, payload, OTP_DUALCAM_PAYLOAD_SIZE);
    fchmod(fd, EXPORT_MODE);
    SENSOR_LOG("written number of bytes %d\n\n", static_cast<int>(written));
    close(fd);
}
