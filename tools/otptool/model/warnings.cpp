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

class Collector {
  public:
    Collector(const otp::Image& image, const ImageCheck& check) : image_(image), check_(check) {}

    void add(otp_field_id field, const std::string& message, uint32_t index = 0) {
        warnings_.push_back({field, index, image_.get(field, index), message, kind_});
    }
    int32_t get(otp_field_id field, uint32_t index = 0) const { return image_.get(field, index); }
    const otp::Image& image() const { return image_; }
    const ImageCheck& check() const { return check_; }
    void start(const char* kind) { kind_ = kind; }
    std::vector<Warning> take() { return std::move(warnings_); }

  private:
    const otp::Image& image_;
    const ImageCheck& check_;
    const char* kind_ = "";
    std::vector<Warning> warnings_;
};

// Built only for a warning: a factory line's table asks the date's tests of every module.
std::string logged(const Collector& out) {
    return "the plug-in logs the date as " + logged_date(out.image());
}

void no_year(Collector& out) {
    if (out.get(OTP_FIELD_MFG_YEAR) <= max_mfg_year) return;
    out.add(OTP_FIELD_MFG_YEAR, "not a year of the century; " + logged(out));
}

void no_month(Collector& out) {
    const int32_t month = out.get(OTP_FIELD_MFG_MONTH);
    if (month < 1 || month > 12) out.add(OTP_FIELD_MFG_MONTH, "not a month; " + logged(out));
}

void no_day(Collector& out) {
    const int32_t month = out.get(OTP_FIELD_MFG_MONTH);
    const int32_t day = out.get(OTP_FIELD_MFG_DAY);
    // Only the day of a real month.
    if (month < 1 || month > 12) return;
    if (day >= 1 && day <= days_in_month(2000 + out.get(OTP_FIELD_MFG_YEAR), month)) return;
    out.add(OTP_FIELD_MFG_DAY, strprintf("not a day of month %d; ", month) + logged(out));
}

float ratio_of(const Collector& out, otp_field_id field) {
    return otp_awb_ratio(static_cast<uint16_t>(out.get(field)));
}

bool green_in_range(float ratio) {
    return ratio >= min_green_ratio && ratio <= max_green_ratio;
}

bool golden_divisor(otp_field_id field) {
    return field == otp_awb_ratios[OTP_AWB_RATIO_RG].golden ||
           field == otp_awb_ratios[OTP_AWB_RATIO_BG].golden;
}

void gr_gb_gain(Collector& out) {
    const otp_field_id field = otp_awb_ratios[OTP_AWB_RATIO_GRGB].module;
    const int32_t raw = out.get(field);
    const float ratio = ratio_of(out, field);
    if (raw != 0 && green_in_range(ratio)) return;
    const auto gain = static_cast<double>(1.0f / ratio);
    out.add(field, strprintf("gr/gb ratio %f%s; the plug-in writes gr_over_gb = 1/ratio = %.1f%s",
                             static_cast<double>(ratio), raw == 0 ? "" : ", far from 1.0", gain,
                             gain < 0 ? ", a negative gain" : ""));
}

void golden_ratio_zero(Collector& out) {
    for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
        if (!golden_divisor(r.golden) || out.get(r.golden) != 0) continue;
        out.add(r.golden, strprintf("golden %s ratio %f, negative; the plug-in divides the "
                                    "deviation by it, so this half of the limit test never fails",
                                    r.name, static_cast<double>(ratio_of(out, r.golden))));
    }
}

void ratio_out_of_range(Collector& out) {
    struct Ratio {
        std::string name;
        const char* use;  // what the plug-in does with the ratio
        otp_field_id field;
        bool green;
    };
    // What the plug-in does with each ratio, the module's and the golden module's; the module's
    // Gr/Gb has a warning of its own.
    static const char* const module_use[OTP_AWB_RATIO_COUNT] = {
            "writes it to r_over_g all the same", "writes it to b_over_g all the same", nullptr};
    static const char* const golden_use[OTP_AWB_RATIO_COUNT] = {
            "tests the module's r/g against it all the same",
            "tests the module's b/g against it all the same", "only logs it"};
    static const std::vector<Ratio> ratios = [] {
        std::vector<Ratio> list;
        for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
            if (module_use[r.id] != nullptr)
                list.push_back({r.name, module_use[r.id], r.module, false});
        }
        for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
            list.push_back({std::string("golden ") + r.name, golden_use[r.id], r.golden,
                            r.id == OTP_AWB_RATIO_GRGB});
        }
        return list;
    }();
    for (const Ratio& r : ratios) {
        // A golden divisor of 0 has its own warning.
        if (golden_divisor(r.field) && out.get(r.field) == 0) continue;
        const float ratio = ratio_of(out, r.field);
        const float low = r.green ? min_green_ratio : min_colour_ratio;
        const float high = r.green ? max_green_ratio : max_colour_ratio;
        if (ratio >= low && ratio <= high) continue;
        out.add(r.field, strprintf("%s ratio %f, far outside %.2f..%.2f, the range of real "
                                   "sensors; the plug-in %s",
                                   r.name.c_str(), static_cast<double>(ratio),
                                   static_cast<double>(low), static_cast<double>(high), r.use));
    }
}

void af_infinity_negative(Collector& out) {
    if (out.check().af->infinity >= 0) return;
    out.add(OTP_FIELD_AF_INFINITY,
            strprintf("negative; the plug-in clamps infinity_dac and starting_dac to %d",
                      OTP_AF_INFINITY_FLOOR));
}

void af_macro_negative(Collector& out) {
    if (out.check().af->macro >= 0) return;
    out.add(OTP_FIELD_AF_MACRO,
            "negative; the plug-in keeps it as macro_dac (it has no floor "
            "for macro)");
}

void af_start_negative(Collector& out) {
    if (out.check().af->start >= 0) return;
    out.add(OTP_FIELD_AF_START,
            "negative; the plug-in logs it, then sets starting_dac to "
            "infinity_dac");
}

// A range the plug-in rejects is already a failure (af_range); this is one it accepts.
bool af_range_closed_by_clamp(const AfCheck& af) {
    const otp_af_dacs dacs = otp_af_clamped_dacs(af.macro, af.infinity);
    return !af.range_bad && dacs.macro <= dacs.infinity;
}

void af_range_after_clamp(Collector& out) {
    const AfCheck& af = *out.check().af;
    if (!af_range_closed_by_clamp(af)) return;
    const otp_af_dacs dacs = otp_af_clamped_dacs(af.macro, af.infinity);
    out.add(OTP_FIELD_AF_MACRO,
            strprintf("after the plug-in's clamp macro_dac is %d and infinity_dac %d: the AF "
                      "range is %s, and the status is ok",
                      dacs.macro, dacs.infinity,
                      dacs.macro == dacs.infinity ? "empty" : "inverted"));
}

void af_macro_clamped(Collector& out) {
    const AfCheck& af = *out.check().af;
    const otp_af_dacs dacs = otp_af_clamped_dacs(af.macro, af.infinity);
    // A range the clamp closes says so already.
    if (af_range_closed_by_clamp(af) || dacs.macro == af.macro) return;
    out.add(OTP_FIELD_AF_MACRO, strprintf("above %d; the plug-in clamps macro_dac to %d",
                                          OTP_AF_MACRO_CEILING, dacs.macro));
}

void lsc_gain_below_one(Collector& out) {
    for (const otp_lsc_plane& lsc_plane : otp_lsc_planes) {
        const otp_field_id plane = lsc_plane.field;
        uint32_t below = 0;
        uint32_t smallest = 0;
        const MeshCheck& mesh = out.check().mesh(plane);
        // The summary's minimum answers for a plane without a gain below 1.0, as most are.
        if (mesh.stats.min >= lsc_unity_gain) continue;
        const MeshValues& gains = mesh.values;
        for (uint32_t i = 0; i < otp_fields[plane].count; ++i) {
            if (gains[i] < lsc_unity_gain) ++below;
            if (gains[i] < gains[smallest]) smallest = i;
        }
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
const otp_field_layout& pd_map = otp_fields[OTP_FIELD_PD_LEFT_GAIN];
const otp_field_layout& pd_dcc = otp_fields[OTP_FIELD_PD_DCC];

void pdaf_size_off_layout(Collector& out) {
    const std::string map_copied = strprintf("%u gains per map, %u x %u", pd_map.count,
                                             pd_map.columns, otp_field_rows(pd_map));
    const std::string dcc_copied = strprintf("%u coefficients, %u x %u", pd_dcc.count,
                                             pd_dcc.columns, otp_field_rows(pd_dcc));
    struct Size {
        otp_field_id field;
        uint32_t fixed;
        const std::string& copied;
    };
    const Size sizes[] = {
            {OTP_FIELD_PD_MAP_WIDTH, pd_map.columns, map_copied},
            {OTP_FIELD_PD_MAP_HEIGHT, otp_field_rows(pd_map), map_copied},
            {OTP_FIELD_PD_DCC_WIDTH, pd_dcc.columns, dcc_copied},
            {OTP_FIELD_PD_DCC_HEIGHT, otp_field_rows(pd_dcc), dcc_copied},
    };
    for (const Size& size : sizes) {
        if (out.get(size.field) == static_cast<int32_t>(size.fixed)) continue;
        out.add(size.field, strprintf("differs from the fixed layout's %u; the plug-in stores it "
                                      "but copies %s all the same",
                                      size.fixed, size.copied.c_str()));
    }
}

struct KindRow {
    WarningKind kind;
    void (*test)(Collector& out);
};

// One row a warning, in the order inspect lists them: its name, the block it looks at (only when
// the block is valid, the only kind the plug-in converts), what it is about, and its test.
const std::vector<KindRow>& kind_rows() {
    static const std::vector<KindRow> rows = {
            {{"no_year", OTP_BLOCK_MODULE_INFO,
              strprintf("mfg_year above %d, no year of the century after the plug-in's \"20\"",
                        max_mfg_year)},
             no_year},
            {{"no_month", OTP_BLOCK_MODULE_INFO, "mfg_month outside 1..12"}, no_month},
            {{"no_day", OTP_BLOCK_MODULE_INFO, "mfg_day not a day of its month and year"}, no_day},
            {{"gr_gb_gain", OTP_BLOCK_AWB,
              strprintf("awb_grgb of raw 0 or a Gr/Gb outside %.2f..%.2f, whose inverse the "
                        "plug-in writes as gr_over_gb",
                        static_cast<double>(min_green_ratio), static_cast<double>(max_green_ratio))},
             gr_gb_gain},
            {{"golden_ratio_zero", OTP_BLOCK_AWB,
              "golden_rg or golden_bg of raw 0, a negative divisor that leaves half of the limit "
              "test unable to fail"},
             golden_ratio_zero},
            {{"ratio_out_of_range", OTP_BLOCK_AWB,
              strprintf("an AWB ratio far outside any real sensor's: R/G and B/G outside "
                        "%.2f..%.2f, the golden Gr/Gb outside %.2f..%.2f",
                        static_cast<double>(min_colour_ratio), static_cast<double>(max_colour_ratio),
                        static_cast<double>(min_green_ratio), static_cast<double>(max_green_ratio))},
             ratio_out_of_range},
            {{"af_infinity_negative", OTP_BLOCK_AF,
              strprintf("a negative af_infinity, which the plug-in clamps to %d",
                        OTP_AF_INFINITY_FLOOR)},
             af_infinity_negative},
            {{"af_macro_negative", OTP_BLOCK_AF, "a negative af_macro, kept as macro_dac"},
             af_macro_negative},
            {{"af_start_negative", OTP_BLOCK_AF, "a negative af_start, replaced by infinity_dac"},
             af_start_negative},
            {{"af_range_after_clamp", OTP_BLOCK_AF,
              strprintf("an AF range the plug-in accepts that its clamp (macro to %d, infinity to "
                        "%d) leaves inverted or empty",
                        OTP_AF_MACRO_CEILING, OTP_AF_INFINITY_FLOOR)},
             af_range_after_clamp},
            {{"af_macro_clamped", OTP_BLOCK_AF,
              strprintf("an af_macro above %d that the clamp lowers", OTP_AF_MACRO_CEILING)},
             af_macro_clamped},
            {{"lsc_gain_below_one", OTP_BLOCK_LSC,
              strprintf("lens-shading gains below 1.0 (%d), copied unscaled", lsc_unity_gain)},
             lsc_gain_below_one},
            {{"pdaf_size_off_layout", OTP_BLOCK_PDAF,
              strprintf("PDAF map or DCC sizes other than the fixed %u x %u and %u x %u, which the "
                        "plug-in stores but does not follow",
                        pd_map.columns, otp_field_rows(pd_map), pd_dcc.columns,
                        otp_field_rows(pd_dcc))},
             pdaf_size_off_layout},
    };
    return rows;
}

}  // namespace

const std::vector<WarningKind>& warning_kinds() {
    static const std::vector<WarningKind> kinds = [] {
        std::vector<WarningKind> out;
        for (const KindRow& row : kind_rows()) out.push_back(row.kind);
        return out;
    }();
    return kinds;
}

std::vector<Warning> image_warnings(const otp::Image& image, const ImageCheck& check) {
    Collector out(image, check);
    for (const KindRow& row : kind_rows()) {
        if (!check.valid(row.kind.block)) continue;
        out.start(row.kind.name);
        row.test(out);
    }
    return out.take();
}

}  // namespace otptool
