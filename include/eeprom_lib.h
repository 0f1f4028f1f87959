// SPDX-License-Identifier: Apache-2.0
// The plug-in's face to the camera stack: the module descriptor and the four exported operations.
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "eeprom_ctrl.h"

#define EEPROM_POWER_STEP_SLOTS 12
#define EEPROM_READ_STEP_SLOTS 80
#define EEPROM_READ_MAP_SLOTS 8

// Slots 0 and 1 are this plug-in's; slots 2 to 4 belong to the camera stack's utility library.
struct eeprom_operations {
    void (*get_calibration_items)(struct eeprom_ctrl* ctrl);
    void (*format_calibration_data)(struct eeprom_ctrl* ctrl);
    void (*autofocus_calibration)(void* ctrl);
    void (*whitebalance_calibration)(void* ctrl);
    void (*lensshading_calibration)(void* ctrl);
    void (*unused[3])(void* ctrl);
};

// The codes this module's descriptor gives the camera stack. They bind as numbers; what each one
// selects is the camera stack's, the plug-in only supplies it.
#define EEPROM_POWER_STEP_TYPE 2  // step_type of the module's one power step, up and down
#define EEPROM_POWER_STEP_VALUE 1
#define EEPROM_POWER_STEP_CONFIG 0
#define EEPROM_POWER_STEP_DELAY 1
#define EEPROM_I2C_MODE 3
#define EEPROM_SLAVE_ADDRESS 0xA0  // where the module's EEPROM answers on the I2C bus
#define EEPROM_ADDRESS_TYPE 2      // address_type of the read step
#define EEPROM_DATA_TYPE 1         // data_type of the read step
#define EEPROM_READ_OPERATION 2    // a read step of this operation reads `data` bytes at `address`
#define EEPROM_READ_STEP_DELAY 1

// The codes in the power and read steps are the camera stack's; the plug-in only supplies them.
struct power_step {
    uint32_t step_type;
    uint32_t step_value;
    uint32_t step_config;
    uint32_t step_delay;
};

struct read_step {
    uint32_t address;
    uint32_t address_type;
    uint32_t data;
    uint32_t data_type;
    uint32_t operation;
    uint32_t step_delay;
};

struct read_map {
    uint32_t slave_address;
    struct read_step steps[EEPROM_READ_STEP_SLOTS];
    uint32_t step_count;
};

struct eeprom_lib_descriptor {
    struct eeprom_operations operations;
    struct power_step power_up[EEPROM_POWER_STEP_SLOTS];
    uint32_t power_up_count;
    struct power_step power_down[EEPROM_POWER_STEP_SLOTS];
    uint32_t power_down_count;
    uint32_t i2c_mode;
    struct read_map read_maps[EEPROM_READ_MAP_SLOTS];
    uint32_t read_map_count;
};

static_assert(sizeof(struct power_step) == 16, "power_step size");
static_assert(sizeof(struct read_step) == 24, "read_step size");
static_assert(sizeof(struct read_map) == 1928, "read_map size");
static_assert(offsetof(struct read_map, step_count) == 1924, "read_map step_count offset");

#if UINTPTR_MAX == 0xffffffffu
// The camera stack's 32-bit ARM layout.
static_assert(sizeof(struct eeprom_operations) == 32, "operations size");
static_assert(offsetof(struct eeprom_lib_descriptor, power_up) == 32, "power_up offset");
static_assert(offsetof(struct eeprom_lib_descriptor, power_up_count) == 224, "power_up_count");
static_assert(offsetof(struct eeprom_lib_descriptor, power_down) == 228, "power_down offset");
static_assert(offsetof(struct eeprom_lib_descriptor, power_down_count) == 420, "power_down_count");
static_assert(offsetof(struct eeprom_lib_descriptor, i2c_mode) == 424, "i2c_mode offset");
static_assert(offsetof(struct eeprom_lib_descriptor, read_maps) == 428, "read_maps offset");
static_assert(offsetof(struct eeprom_lib_descriptor, read_maps[0].step_count) == 2352,
              "read_maps[0].step_count offset");
static_assert(offsetof(struct eeprom_lib_descriptor, read_map_count) == 15852, "read_map_count");
static_assert(sizeof(struct eeprom_lib_descriptor) == 15856, "descriptor size");
#endif

// The four operations the plug-in exports; everything else in it is hidden.
#define EEPROM_LIB_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Returns the address of the static module descriptor; the caller must not free it.
EEPROM_LIB_EXPORT void* vorna_s5k2l9_kelmor_eeprom_open_lib(void);

// Copies the availability of white balance, autofocus and lens shading into calibration_items.
EEPROM_LIB_EXPORT void vorna_s5k2l9_kelmor_eeprom_get_calibration_items(struct eeprom_ctrl* ctrl);

// The calibration pass over the OTP image in ctrl->otp_buffer.
EEPROM_LIB_EXPORT void vorna_s5k2l9_kelmor_eeprom_format_calibration_data(struct eeprom_ctrl* ctrl);

// The lens-shading block step; also called by the pass through its exported name.
EEPROM_LIB_EXPORT void vorna_s5k2l9_kelmor_eeprom_format_lensshading(struct eeprom_ctrl* ctrl);

#ifdef __cplusplus
}
#endif
