// Host stand-in for the camera stack's utility library, libmmcamera_eeprom_util.so: its three
// calibration operations only report that they were called.
#include <stdio.h>

extern "C" {

__attribute__((visibility("default"))) void eeprom_autofocus_calibration(void* ctrl) {
    fprintf(stderr, "eeprom_util: eeprom_autofocus_calibration(%p)\n", ctrl);
}

__attribute__((visibility("default"))) void eeprom_whitebalance_calibration(void* ctrl) {
    fprintf(stderr, "eeprom_util: eeprom_whitebalance_calibration(%p)\n", ctrl);
}

__attribute__((visibility("default"))) void eeprom_lensshading_calibration(void* ctrl) {
    fprintf(stderr, "eeprom_util: eeprom_lensshading_calibration(%p)\n", ctrl);
}
}
