// SPDX-License-Identifier: Apache-2.0
#include "model/warnings.h"

#include "io/text.h"
#include "model/dates.h"
#include "otp_codec.h"

namespace otptool {

namespace {

// Colour ratios as the plug-in computes them, (raw - 0.5) / 1023. Behind a Bayer sensor's
// colour filters, R/G and B/G under the factory's calibration lights (2300 K to 7500 K) lie
// between about 0.2 and 1.5; a factor of two beyond that on either side is no real module.
constexpr float min_colour_ratio = 0.1f;
constexpr float max_colour_ratio = 3.0f;
// Gr and Gb sit behind the same green filter and differ only by crosstalk, a few per cent;
// beyond a quarter either way the value is not a measurement.
constexpr float min_green_ratio = 0.8f;
constexpr float max_green_ratio = 1.25f;

// Lens-shading gains are stored with 1024 for 1.0, the gain at the optical centre. Shading only
// ever darkens away from the centre, so a correcting gain is never below 1.0; a smaller one would
// darken the image further. The plug-in copies the stored values unscaled (1024 as 1024.0).
constexpr int32_t lsc_unity_gain = 1024;

// The plug-in logs the year after a literal "20": only 0..99 gives a year of the century.
constexpr int32_t max_mfg_year = 99;

class Collector {
  public:
    Collector(const otp::Image& image) : image_(image) {}

    void add(otp_field_id field, const std::string& message, uint32_t index = 0) {
        warnings_.push_back({field, index, image_.get(field, index), message});
    }
    int32_t get(otp_field_id field, uint32_t index = 0) const { return image_.get(field, index); }
    const otp::Image& image() const { return image_; }
    std::vector<Warning> take() { return std::move(warnings_); }

  private:
    const otp::Image& image_;
    std::vector<Warning> warnings_;
};

void date_warnings(Collector& out) {
    const int32_t year = out.get(OTP_FIELD_MFG_YEAR);
    const int32_t month = out.get(OTP_FIELD_MFG_MONTH);
    const int32_t day = out.get(OTP_FIELD_MFG_DAY);
    // Built only for a warning: a factory line's table asks this of every module.
    const auto logged = [&] { return "the plug-in logs the date as " + logged_date(out.image()); };
    if (year > max_mfg_year) out.add(OTP_FIELD_MFG_YEAR, "not a year of the century; " + logged());
    if (month < 1 || month > 12) {
        out.add(OTP_FIELD_MFG_MONTH, "not a month; " + logged());
    } else if (day < 1 || day > days_in_month(2000 + year, month)) {
        out.add(OTP_FIELD_MFG_DAY, strprintf("not a day of month %d; ", month) + logged());
    }
}

void awb_warnings(Collector& out) {
    struct Ratio {
        std::string name;
        const char* use;  // what the plug-in does with the ratio
        otp_field_id field;
        bool green;
    };
    // What the plug-in does with each ratio, the module's and the golden module's.
    static const char* const module_use[OTP_AWB_RATIO_COUNT] = {
            "writes it to r_over_g all the same", "writes it to b_over_g all the same", nullptr};
    static const char* const golden_use[OTP_AWB_RATIO_COUNT] = {
            "tests the module's r/g against it all the same",
            "tests the module's b/g against it all the same", "only logs it"};
    std::vector<Ratio> ratios;
    for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
        ratios.push_back({r.name, module_use[r.id], r.module, r.id == OTP_AWB_RATIO_GRGB});
    }
    for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
        ratios.push_back({std::string("golden ") + r.name, golden_use[r.id], r.golden,
                          r.id == OTP_AWB_RATIO_GRGB});
    }
    for (const Ratio& r : ratios) {
        const int32_t raw = out.get(r.field);
        const float ratio = otp_awb_ratio(static_cast<uint16_t>(raw));
        const auto shown = static_cast<double>(ratio);
        if (r.field == OTP_FIELD_AWB_GRGB &&
            (raw == 0 || ratio < min_green_ratio || ratio > max_green_ratio)) {
            const auto gain = static_cast<double>(1.0f / ratio);
            out.add(r.field, strprintf("gr/gb ratio %f%s; the plug-in writes gr_over_gb = 1/ratio "
                                       "= %.1f%s",
                                       shown, raw == 0 ? "" : ", far from 1.0", gain,
                                       gain < 0 ? ", a negative gain" : ""));
            continue;
        }
        if (raw == 0 && (r.field == OTP_FIELD_GOLDEN_RG || r.field == OTP_FIELD_GOLDEN_BG)) {
            out.add(r.field, strprintf("%s ratio %f, negative; the plug-in divides the deviation "
                                       "by it, so this half of the limit test never fails",
                                       r.name.c_str(), shown));
            continue;
        }
        const float low = r.green ? min_green_ratio : min_colour_ratio;
        const float high = r.green ? max_green_ratio : max_colour_ratio;
        if (ratio < low || ratio > high) {
            out.add(r.field, strprintf("%s ratio %f, far outside %.2f..%.2f, the range of real "
                                       "sensors; the plug-in %s",
                                       r.name.c_str(), shown, static_cast<double>(low),
                                       static_cast<double>(high), r.use));
        }
    }
}

void af_warnings(Collector& out, const AfCheck& af) {
    if (af.infinity < 0) {
        out.add(OTP_FIELD_AF_INFINITY, strprintf("negative; the plug-in clamps infinity_dac and "
                                                 "starting_dac to %d",
                                                 OTP_AF_INFINITY_FLOOR));
    }
    if (af.macro < 0) {
        out.add(OTP_FIELD_AF_MACRO,
                "negative; the plug-in keeps it as macro_dac (it has no floor "
                "for macro)");
    }
    if (af.start < 0) {
        out.add(OTP_FIELD_AF_START,
                "negative; the plug-in logs it, then sets starting_dac to "
                "infinity_dac");
    }
    const otp_af_dacs dacs = otp_af_clamped_dacs(af.macro, af.infinity);
    const int32_t macro_dac = dacs.macro;
    const int32_t infinity_dac = dacs.infinity;
    // A range the plug-in rejects is already a failure (af_range); this is one it accepts.
    if (!af.range_bad && macro_dac <= infinity_dac) {
        out.add(OTP_FIELD_AF_MACRO,
                strprintf("after the plug-in's clamp macro_dac is %d and infinity_dac %d: the AF "
                          "range is %s, and the status is ok",
                          macro_dac, infinity_dac,
                          macro_dac == infinity_dac ? "empty" : "inverted"));
    } else if (macro_dac != af.macro) {
        out.add(OTP_FIELD_AF_MACRO, strprintf("above %d; the plug-in clamps macro_dac to %d",
                                              OTP_AF_MACRO_CEILING, macro_dac));
    }
}

void lsc_warnings(Collector& out, const ImageCheck& check) {
    for (const otp_lsc_plane& lsc_plane : otp_lsc_planes) {
        const otp_field_id plane = lsc_plane.field;
        uint32_t below = 0;
        uint32_t smallest = 0;
        const MeshValues& gains = check.mesh(plane).values;
        for (uint32_t i = 0; i < otp_fields[plane].count; ++i) {
            if (gains[i] < lsc_unity_gain) ++below;
            if (gains[i] < gains[smallest]) smallest = i;
        }
        if (below == 0) continue;
        const int32_t raw = out.get(plane, smallest);
        out.add(plane,
                strprintf("%u of %u gains below 1.0 (%d), the smallest %.3f; the plug-in copies "
                          "them unscaled into every lens-shading table",
                          below, otp_fields[plane].count, lsc_unity_gain,
                          static_cast<double>(raw) / lsc_unity_gain),
                smallest);
    }
}

// The PDAF layout the plug-in copies whatever the block's size fields say: the gain maps' and the
// coefficients' shapes, from the map.
void pdaf_warnings(Collector& out) {
    const otp_field_layout& map = otp_fields[OTP_FIELD_PD_LEFT_GAIN];
    const otp_field_layout& dcc = otp_fields[OTP_FIELD_PD_DCC];
    const std::string map_copied =
            strprintf("%u gains per map, %u x %u", map.count, map.columns, otp_field_rows(map));
    const std::string dcc_copied =
            strprintf("%u coefficients, %u x %u", dcc.count, dcc.columns, otp_field_rows(dcc));
    struct Size {
        otp_field_id field;
        uint32_t fixed;
        const std::string& copied;
    };
    const Size sizes[] = {
            {OTP_FIELD_PD_MAP_WIDTH, map.columns, map_copied},
            {OTP_FIELD_PD_MAP_HEIGHT, otp_field_rows(map), map_copied},
            {OTP_FIELD_PD_DCC_WIDTH, dcc.columns, dcc_copied},
            {OTP_FIELD_PD_DCC_HEIGHT, otp_field_rows(dcc), dcc_copied},
    };
    for (const Size& size : sizes) {
        if (out.get(size.field) == static_cast<int32_t>(size.fixed)) continue;
        out.add(size.field, strprintf("differs from the fixed layout's %u; the plug-in stores it "
                                      "but copies %s all the same",
                                      size.fixed, size.copied.c_str()));
    }
}

}  // namespace

std::vector<Warning> image_warnings(const otp::Image& image, const ImageCheck& check) {
    Collector out(image);
    if (check.valid(OTP_BLOCK_MODULE_INFO)) date_warnings(out);
    if (check.valid(OTP_BLOCK_AWB)) awb_warnings(out);
    if (check.valid(OTP_BLOCK_AF)) af_warnings(out, *check.af);
    if (check.valid(OTP_BLOCK_LSC)) lsc_warnings(out, check);
    if (check.valid(OTP_BLOCK_PDAF)) pdaf_warnings(out);
    return out.take();
}

}  // namespace otptool
