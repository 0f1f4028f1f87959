// SPDX-License-Identifier: Apache-2.0
// What a calibration pass leaves outside the control block: the status properties it publishes,
// the file it exports the dual-camera payload to, and the tag of its log lines.
#pragma once

#define OTP_VENDOR_PROPERTY "persist.camera.otp.vendor"
#define OTP_VENDOR_NAME "Vorna"
#define OTP_STATUS_PROPERTY "persist.camera.otp.main.status"
#define OTP_STATUS_OK "ok"
#define OTP_STATUS_FAIL "fail"
// The error mask in decimal, published with "fail" only.
#define OTP_STATUS_VALUE_PROPERTY "persist.camera.otp.main.status.value"

// The export file's path, which the plug-in formats from its three parts.
#define OTP_EXPORT_DIR "/data/misc/camera/"
#define OTP_EXPORT_NAME "arcsoft"
#define OTP_EXPORT_SUFFIX "otp.bin"
#define OTP_EXPORT_PATH OTP_EXPORT_DIR OTP_EXPORT_NAME "_" OTP_EXPORT_SUFFIX

// The camera stack's log tag, under which the plug-in logs every line.
#define OTP_LOG_TAG "mm-camera"
