// SPDX-License-Identifier: Apache-2.0
#include "run/emulated_eeprom.h"

#include <algorithm>

#include "io/errors.h"
#include "io/text.h"
#include "run/descriptor_check.h"

namespace otptool {

// Each call appends to reads_ and nothing here clears it, so repeated calls pile up their records,
// and a throw keeps those made before it.
std::vector<uint8_t> EmulatedEeprom::read_plan(const eeprom_lib_descriptor& descriptor,
                                               bool short_read) {
    std::vector<uint8_t> buffer;
    // The counts come from the plug-in, so both are clamped to the descriptor's fixed array sizes
    // before they drive an index.
    const uint32_t maps = std::min<uint32_t>(descriptor.read_map_count, EEPROM_READ_MAP_SLOTS);
    for (uint32_t m = 0; m < maps; ++m) {
        const read_map& map = descriptor.read_maps[m];
        const uint32_t steps = std::min<uint32_t>(map.step_count, EEPROM_READ_STEP_SLOTS);
        for (uint32_t s = 0; s < steps; ++s) {
            const read_step& step = map.steps[s];
            if (step.operation != EEPROM_READ_OPERATION) continue;
            if (map.slave_address != EEPROM_SLAVE_ADDRESS) {
                throw IoError(strprintf("read map %u: no EEPROM answers at slave address 0x%02x", m,
                                        map.slave_address));
            }
            // Summed in 64 bits, because an address near the top of the 32-bit range plus the
            // length would wrap and pass the size check.
            const uint64_t end = static_cast<uint64_t>(step.address) + step.data;
            if (end > memory_.size() && !short_read) {
                throw IoError(
                        strprintf("the read plan asks for bytes %u..%llu, but the image holds %s "
                                  "(--short-read delivers what there is)",
                                  step.address, static_cast<unsigned long long>(end - 1),
                                  bytes_text(memory_.size()).c_str()));
            }
            // With a 100-byte image, 20 bytes asked from address 90 give 10; an address of 100 or
            // more gives 0 instead of an underflowing subtraction.
            const uint32_t available =
                    step.address >= memory_.size()
                            ? 0
                            : static_cast<uint32_t>(std::min<uint64_t>(end, memory_.size()) -
                                                    step.address);
            if (available > 0) {
                const auto first = memory_.begin() + step.address;
                buffer.insert(buffer.end(), first, first + available);
            }
            // Recorded even when nothing was delivered.
            reads_.push_back({map.slave_address, step.address, step.data, available});
        }
    }
    return buffer;
}

}  // namespace otptool
