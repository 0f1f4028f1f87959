// SPDX-License-Identifier: Apache-2.0
#include "watch_line.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace otptool_test {

namespace {

// mt19937 is the same everywhere; the standard's distributions are not, so the noise is made
// here: standard normal by Box and Muller's transform.
class Noise {
  public:
    // The engine takes a 32-bit seed, so the high half of the 64-bit one is folded into the low
    // half instead of being dropped.
    explicit Noise(uint64_t seed) : engine_(static_cast<uint32_t>(seed ^ (seed >> 32))) {}
    double normal() {
        // The added 1 keeps u off zero, where the logarithm would be infinite: the smallest u,
        // 1/2^32, gives at most about 6.7 sds. Two statements fix the order of the two draws.
        const double u = (static_cast<double>(engine_()) + 1) / 4294967296.0;  // (0, 1]
        const double v = static_cast<double>(engine_()) / 4294967296.0;
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.14159265358979323846 * v);
    }
    double uniform() { return static_cast<double>(engine_()) / 4294967296.0; }
    int32_t around(double centre, double sd) {
        return static_cast<int32_t>(std::lround(centre + sd * normal()));
    }

  private:
    std::mt19937 engine_;
};

uint64_t module_seed(uint32_t seed, long module) {
    return static_cast<uint64_t>(seed) * 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(module);
}

// R/G's planted shift at module m, in sds.
double rg_shift(const LinePlan& plan, long m) {
    double shift = plan.step_at >= 0 && m >= plan.step_at ? plan.step_sd : 0;
    if (plan.drift_from >= 0 && m >= plan.drift_from) {
        // Drifting from module 100 to 200, module 150 has half of drift_sd; min holds the share at
        // 1 from module 200 on.
        const double done =
                std::min(1.0, static_cast<double>(m - plan.drift_from) /
                                      static_cast<double>(plan.drift_to - plan.drift_from));
        shift += plan.drift_sd * done;
    }
    return shift;
}

// The module of the plain process, planted shift and failures aside.
otp::Image plain_module(const LinePlan& plan, long m, Noise& noise) {
    otp::Image image = otp::Image::flawless();
    image.set(OTP_FIELD_MFG_YEAR, 27);
    image.set(OTP_FIELD_MFG_MONTH, 1);
    image.set(OTP_FIELD_MFG_DAY, 4);
    // A 1 sd shift moves the centre from 565 to 569 and uses no draw, so the other values stay as
    // on an unshifted line. Reordering these calls would change what each field draws.
    image.set(OTP_FIELD_AWB_RG, noise.around(565 + rg_code_sd * rg_shift(plan, m), rg_code_sd));
    image.set(OTP_FIELD_AWB_BG, noise.around(626, 4));
    image.set(OTP_FIELD_AWB_GRGB, noise.around(1021, 2));
    image.set(OTP_FIELD_AF_INFINITY, noise.around(212, 10));
    image.set(OTP_FIELD_AF_MACRO, noise.around(618, 10));
    image.set(OTP_FIELD_AF_START, noise.around(160, 5));
    return image;
}

}  // namespace

int station_of(const LinePlan& plan, long module) {
    return static_cast<int>(module % plan.stations);
}

otp::Image line_module(const LinePlan& plan, long m) {
    Noise noise(module_seed(plan.seed, m));
    otp::Image image = plain_module(plan, m, noise);
    // A stuck station: the values of its module at stuck_at in every module after it.
    const long first_stuck = plan.stuck_at;
    if (first_stuck >= 0 && m > first_stuck &&
        station_of(plan, m) == station_of(plan, first_stuck)) {
        // The stuck values are made again from that module's seed, not remembered, so a writer
        // started past stuck_at still writes them. The separate Noise leaves this module's own
        // sequence untouched for the failure draw below.
        Noise stuck_noise(module_seed(plan.seed, first_stuck));
        const otp::Image stuck = plain_module(plan, first_stuck, stuck_noise);
        for (const otp_field_id field :
             {OTP_FIELD_AWB_RG, OTP_FIELD_AWB_BG, OTP_FIELD_AWB_GRGB, OTP_FIELD_AF_INFINITY,
              OTP_FIELD_AF_MACRO, OTP_FIELD_AF_START}) {
            image.set(field, stuck.get(field));
        }
    }
    if (m == plan.mixed_at) image.set(OTP_FIELD_MODULE_ID, 43);
    // Sealing follows the last set and precedes the corruption, so the failed block is damaged
    // after it was sealed.
    image.seal_all();
    const double failed_share = plan.failures_at >= 0 && m >= plan.failures_at
                                        ? plan.failed_share_after
                                        : plan.failed_share;
    // uniform() is below 1, so a share of 0 fails no module and a share of 1 fails each one.
    if (noise.uniform() < failed_share) image.corrupt(OTP_BLOCK_LSC);
    return image;
}

std::string module_file_name(long module) {
    // The offset keeps the number at six digits up to module 899,999, so that names sort in module
    // order.
    return "module_" + std::to_string(100000 + module) + ".bin";
}

}  // namespace otptool_test
