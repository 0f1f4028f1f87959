// SPDX-License-Identifier: Apache-2.0
// The factory line's derived columns, each against its own field: every ratio, deviation and
// mesh summary of a module whose planes, gain maps and ratios all differ, so that a column that
// reads a neighbour's field, or a summary that takes another part, shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "otp_image.h"
#include "tool_process.h"

namespace otptool_test {
namespace {

using nlohmann::json;

// A module as a line has them: the flawless module's shading, each plane and gain map moved by
// an offset of its own and with corners that differ, the ratios away from the golden module's.
otp::Image distinct_module() {
    otp::Image image = otp::Image::flawless();
    const int32_t plane_offset[] = {-9, 4, 13, 27};
    const otp_field_id planes[] = {OTP_FIELD_LSC_R, OTP_FIELD_LSC_GR, OTP_FIELD_LSC_GB,
                                   OTP_FIELD_LSC_B};
    for (int p = 0; p < 4; ++p) {
        for (uint32_t i = 0; i < OTP_MESH_POINTS; ++i) {
            image.set(planes[p], image.get(planes[p], i) + plane_offset[p], i);
        }
        // The bottom-right corner shades a little more than the others, by plane.
        image.set(planes[p], image.get(planes[p], OTP_MESH_POINTS - 1) + 21 * (p + 1),
                  OTP_MESH_POINTS - 1);
    }
    for (uint32_t i = 0; i < OTP_MESH_POINTS; ++i) {
        image.set(OTP_FIELD_PD_LEFT_GAIN, image.get(OTP_FIELD_PD_LEFT_GAIN, i) + 17, i);
        image.set(OTP_FIELD_PD_RIGHT_GAIN, image.get(OTP_FIELD_PD_RIGHT_GAIN, i) - 6, i);
    }
    image.set(OTP_FIELD_AWB_RG, 583);
    image.set(OTP_FIELD_AWB_BG, 601);
    image.set(OTP_FIELD_AWB_GRGB, 1019);
    image.seal_all();
    return image;
}

struct MeshExpect {
    double centre, min, max, mean, corner_ratio;
};

// Written out from the stored values: the centre is row 6, column 8; the corners are the first
// and last points of the first and last rows.
MeshExpect expected_mesh(const otp::Image& image, otp_field_id field) {
    std::vector<double> values;
    for (uint32_t i = 0; i < OTP_MESH_POINTS; ++i) values.push_back(image.get(field, i));
    const double centre = values[6 * 17 + 8];
    const double corners = values[0] + values[16] + values[12 * 17] + values[12 * 17 + 16];
    double total = 0;
    for (const double value : values) total += value;
    return {centre, *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end()), total / values.size(),
            corners / 4 / centre};
}

// The plug-in's ratio, (raw - 0.5) / 1023 in single precision.
float ratio(int32_t raw) {
    return (static_cast<float>(raw) - 0.5f) / 1023.0f;
}

TEST(LineColumns, EachDerivedColumnTakesItsOwnField) {
    TempFolder dir("columns");
    const otp::Image image = distinct_module();
    write_file(dir.file("module.bin"), image.bytes());
    const ToolResult r = otptool({"table", "--format", "jsonl", dir.file("module.bin")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json row = json::parse(r.out);

    struct Real {
        const char* column;
        double expected;
    };
    const float rg = ratio(583), bg = ratio(601), grgb = ratio(1019);
    const float golden_rg = ratio(image.get(OTP_FIELD_GOLDEN_RG));
    const float golden_bg = ratio(image.get(OTP_FIELD_GOLDEN_BG));
    const Real ratios[] = {
            {"awb_r_over_g", rg},
            {"awb_b_over_g", bg},
            {"awb_gr_over_gb", grgb},
            {"awb_dev_rg", (rg - golden_rg) / golden_rg},
            {"awb_dev_bg", (bg - golden_bg) / golden_bg},
    };
    for (const Real& c : ratios) {
        EXPECT_NEAR(row[c.column].get<double>(), c.expected, 1e-6) << c.column;
    }

    struct Plane {
        const char* name;
        otp_field_id field;
    };
    const Plane planes[] = {{"lsc_r", OTP_FIELD_LSC_R},
                            {"lsc_gr", OTP_FIELD_LSC_GR},
                            {"lsc_gb", OTP_FIELD_LSC_GB},
                            {"lsc_b", OTP_FIELD_LSC_B}};
    for (const Plane& p : planes) {
        const MeshExpect e = expected_mesh(image, p.field);
        const std::string plane = p.name;
        // Reals are single precision: within a float's step of the value.
        const Real parts[] = {{"_centre", e.centre},
                              {"_min", e.min},
                              {"_max", e.max},
                              {"_mean", e.mean},
                              {"_corner_ratio", e.corner_ratio}};
        for (const Real& part : parts) {
            const std::string column = plane + part.column;
            EXPECT_NEAR(row[column].get<double>(), part.expected, std::fabs(part.expected) * 1e-6)
                    << column;
        }
    }
    for (const auto& [column, field] : {std::pair{"pd_left_gain_mean", OTP_FIELD_PD_LEFT_GAIN},
                                        std::pair{"pd_right_gain_mean", OTP_FIELD_PD_RIGHT_GAIN}}) {
        const double mean = expected_mesh(image, field).mean;
        EXPECT_NEAR(row[column].get<double>(), mean, mean * 1e-6) << column;
    }
}

}  // namespace
}  // namespace otptool_test
