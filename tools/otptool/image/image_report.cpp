#include "image/image_report.h"

#include <cstdio>

#include "image/image_json.h"
#include "io/hex.h"
#include "io/image_file.h"
#include "io/json_file.h"
#include "io/sha256.h"
#include "io/text.h"
#include "otp_codec.h"
#include "otp_status.h"

namespace otptool {

namespace {

const otp_field_id lsc_planes[] = {OTP_FIELD_LSC_R, OTP_FIELD_LSC_GR, OTP_FIELD_LSC_GB,
                                   OTP_FIELD_LSC_B};
const otp_field_id pdaf_arrays[] = {OTP_FIELD_PD_LEFT_GAIN, OTP_FIELD_PD_RIGHT_GAIN,
                                    OTP_FIELD_PD_DCC};
const char* const awb_ratio_names[6] = {"r/g",        "b/g",        "gr/gb",
                                        "golden r/g", "golden b/g", "golden gr/gb"};

Json stats_json(const Stats& stats) {
    return {{"min", stats.min}, {"max", stats.max}, {"mean", stats.mean}};
}

Json mesh_json(const MeshStats& stats) {
    Json out = stats_json(stats);
    out["centre"] = stats.centre;
    Json corners;
    for (int i = 0; i < 4; ++i) corners[corner_names[i]] = stats.corners[i];
    out["corners"] = corners;
    return out;
}

std::string manufactured(const otp::Image& image) {
    // As the plug-in logs it: the year within the century after a literal 20.
    return strprintf("20%d/%d/%d", image.get(OTP_FIELD_MFG_YEAR), image.get(OTP_FIELD_MFG_MONTH),
                     image.get(OTP_FIELD_MFG_DAY));
}

const uint8_t* payload(const otp::Image& image) {
    return image.bytes().data() + otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].offset;
}

// What the block's own data says beyond its verdict, for a block that fits.
Json block_findings(const otp::Image& image, const ImageCheck& check, otp_block_id block) {
    Json out;
    switch (block) {
        case OTP_BLOCK_MODULE_INFO:
            out["manufactured"] = manufactured(image);
            break;
        case OTP_BLOCK_AWB: {
            const AwbCheck& awb = *check.awb;
            Json ratios;
            for (int i = 0; i < 6; ++i) ratios[awb_ratio_names[i]] = awb.ratio[i];
            out["ratios"] = ratios;
            out["deviation"] = {{"r/g", awb.deviation_rg}, {"b/g", awb.deviation_bg}};
            out["limit"] = OTP_AWB_LIMIT;
            out["in_limit"] = awb.in_limit;
            break;
        }
        case OTP_BLOCK_AF:
            out["distance"] = check.af->distance;
            out["range"] = check.af->range_bad ? "out of range" : "in range";
            break;
        case OTP_BLOCK_LSC:
            for (const otp_field_id plane : lsc_planes) {
                out["planes"][otp_fields[plane].name] = mesh_json(mesh_stats(image, plane));
            }
            break;
        case OTP_BLOCK_PDAF:
            for (const otp_field_id field : pdaf_arrays) {
                out[otp_fields[field].name] = stats_json(field_stats(image, field));
            }
            break;
        case OTP_BLOCK_DUALCAM:
            out["payload_sha256"] = sha256_hex(payload(image), OTP_DUALCAM_PAYLOAD_SIZE);
            break;
        case OTP_BLOCK_COUNT:
            break;
    }
    return out;
}

}  // namespace

Json inspect_json(const otp::Image& image, const ImageCheck& check, const std::string& file) {
    Json out = image_to_json(image);
    for (const BlockCheck& block : check.blocks) {
        Json found = {{"verdict", verdict_name(block.verdict)}};
        if (block.fits) {
            found["sum"] = block.sum;
            found["computed_checksum"] = block.computed;
            found.update(block_findings(image, check, block.id));
        } else {
            found["bytes_present"] = block.bytes_present;
            Json present = Json::object();
            for (const otp_field_id field : fields_of(block.id)) {
                if (field_fits(image, field)) {
                    present[otp_fields[field].name] = field_to_json(image, field);
                }
            }
            if (!present.empty()) found["fields_present"] = present;
        }
        out["blocks"][otp_blocks[block.id].name]["inspect"] = found;
    }
    out["inspect"] = {
        {"file", file},
        {"size", check.size},
        {"expected_size", OTP_IMAGE_SIZE},
        {"truncated", check.truncated()},
        {"error_mask", check.error_mask},
        {"status", check.error_mask == 0 ? OTP_STATUS_OK : OTP_STATUS_FAIL},
        {"failures", failure_names(check.error_mask)},
    };
    return out;
}

namespace {

std::string grid(const otp::Image& image, otp_field_id field, uint32_t columns) {
    std::string text;
    const uint32_t count = otp_fields[field].count;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % columns == 0) text += "    ";
        text += strprintf("%6d", image.get(field, i));
        if (i % columns == columns - 1 || i + 1 == count) text += "\n";
    }
    return text;
}

std::string field_text(const otp::Image& image, const ImageCheck& check, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    std::string line = strprintf("  %-20s ", layout.name);
    if (!field_fits(image, field)) return line + "(beyond the end of the dump)\n";
    if (layout.encoding == OTP_BYTES) {
        if (field == OTP_FIELD_DUALCAM_PAYLOAD) {
            return line + strprintf("%u bytes, sha256 %s\n  %-20s %s...\n", layout.count,
                                    sha256_hex(payload(image), layout.count).c_str(), "",
                                    to_hex(payload(image), 16).c_str());
        }
        return line + to_hex(image.bytes().data() + layout.offset, layout.count) + "\n";
    }
    if (layout.count == 1) {
        const int32_t value = image.get(field);
        line += strprintf("%d", value);
        if (field == OTP_FIELD_MODULE_ID) line += strprintf(" (0x%x)", value);
        if (field >= OTP_FIELD_AWB_RG && field <= OTP_FIELD_GOLDEN_GRGB && check.awb) {
            const int i = field - OTP_FIELD_AWB_RG;
            line = strprintf("%-32s%s %f", line.c_str(), awb_ratio_names[i],
                             static_cast<double>(check.awb->ratio[i]));
        }
        return line + "\n";
    }
    const Stats stats = field_stats(image, field);
    line += strprintf("%u values, min %g, max %g, mean %.1f\n", layout.count, stats.min, stats.max,
                      stats.mean);
    return line + grid(image, field, layout.columns);
}

std::string findings_text(const otp::Image& image, const ImageCheck& check, otp_block_id block) {
    switch (block) {
        case OTP_BLOCK_MODULE_INFO:
            return strprintf("  %-20s %s\n", "manufactured", manufactured(image).c_str());
        case OTP_BLOCK_AWB: {
            const AwbCheck& awb = *check.awb;
            return strprintf(
                "  deviation from golden: r/g %.2f %%, b/g %.2f %%, limit %.0f %%: %s\n",
                100.0 * awb.deviation_rg, 100.0 * awb.deviation_bg, 100.0 * OTP_AWB_LIMIT,
                awb.in_limit ? "in limit" : "OUT OF LIMIT");
        }
        case OTP_BLOCK_AF:
            return strprintf(
                "  macro - infinity = %d: %s (needs 0 < distance and 0.2 x distance < 1023)\n",
                check.af->distance, check.af->range_bad ? "OUT OF RANGE" : "in range");
        case OTP_BLOCK_LSC: {
            std::string text =
                "  plane     centre  top-left top-right bottom-left bottom-right"
                "     min     max\n";
            for (const otp_field_id plane : lsc_planes) {
                const MeshStats s = mesh_stats(image, plane);
                text += strprintf("  %-8s %7g %9g %9g %11g %12g %7g %7g\n", otp_fields[plane].name,
                                  s.centre, s.corners[0], s.corners[1], s.corners[2], s.corners[3],
                                  s.min, s.max);
            }
            return text;
        }
        case OTP_BLOCK_PDAF:
        case OTP_BLOCK_DUALCAM:
        case OTP_BLOCK_COUNT:
            break;
    }
    return "";
}

}  // namespace

std::string inspect_text(const otp::Image& image, const ImageCheck& check, const std::string& file) {
    std::string text = strprintf("%s: %u bytes", file.c_str(), check.size);
    text += check.truncated()
                ? strprintf(", a truncated dump of the %u-byte OTP image\n\n", OTP_IMAGE_SIZE)
                : " (the whole OTP image)\n\n";
    text += strprintf("%-11s %-10s  %-4s  %-6s  %-8s  %s\n", "block", "bytes", "flag", "stored",
                      "computed", "verdict");
    for (const BlockCheck& block : check.blocks) {
        const otp_block_layout& layout = otp_blocks[block.id];
        text += strprintf("%-11s %4u..%-4u  ", layout.name, layout.flag, otp_block_end(layout));
        text += strprintf("%-4s", block.bytes_present > 0 ? hex_value(block.flag, 2).c_str() : "--");
        if (block.fits) {
            text += strprintf("  %-6s  %-8s  %s", hex_value(block.stored, 4).c_str(),
                              hex_value(block.computed, 4).c_str(), verdict_name(block.verdict));
        } else {
            text += strprintf("  %-6s  %-8s  %s (%u of %u bytes)", "--", "--",
                              verdict_name(block.verdict), block.bytes_present,
                              otp_block_end(layout) + 1 - layout.flag);
        }
        if (block.id == OTP_BLOCK_AWB && block.verdict == Verdict::valid && !check.awb->in_limit) {
            text += ", out of limit";
        }
        if (block.id == OTP_BLOCK_AF && block.verdict == Verdict::valid && check.af->range_bad) {
            text += ", out of range";
        }
        text += "\n";
    }
    for (const BlockCheck& block : check.blocks) {
        if (block.bytes_present == 0) continue;
        text += strprintf("\n%s (%s)\n", otp_blocks[block.id].name, verdict_name(block.verdict));
        for (const otp_field_id field : fields_of(block.id))
            text += field_text(image, check, field);
        if (block.fits) text += findings_text(image, check, block.id);
    }
    text += strprintf("\nerror mask %s", hex_value(check.error_mask, 2).c_str());
    if (check.error_mask == 0) {
        text += ": every block valid and in range; the plug-in publishes \"ok\"\n";
    } else {
        std::string failures;
        for (const std::string& name : failure_names(check.error_mask)) {
            failures += (failures.empty() ? "" : ", ") + name;
        }
        text += strprintf(" (%s): the plug-in publishes \"fail\" with the value %u\n",
                          failures.c_str(), check.error_mask);
    }
    return text;
}

int inspect_command(const std::string& path, bool as_json) {
    const otp::Image image = load_image(path);
    const ImageCheck check = check_image(image);
    const std::string out =
        as_json ? json_text(inspect_json(image, check, path)) : inspect_text(image, check, path);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return check.good() ? 0 : 1;
}

}  // namespace otptool
