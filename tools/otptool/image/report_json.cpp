// SPDX-License-Identifier: Apache-2.0
// The JSON renderers of image_report.h.
#include "image/image_report.h"

#include "image/image_json.h"
#include "io/names.h"
#include "io/sha256.h"
#include "model/dates.h"
#include "otp_codec.h"
#include "otp_status.h"

namespace otptool {

namespace {

// The mesh of a shading plane and the PDAF tables both pass through here, so their figures share
// the same three keys.
Json stats_json(const Stats& stats) {
    return {{"min", stats.min}, {"max", stats.max}, {"mean", stats.mean}};
}

Json mesh_json(const MeshStats& stats) {
    // Begins with the three shared figures, so the centre and corners stand beside them at the
    // same level.
    Json out = stats_json(stats);
    out["centre"] = stats.centre;
    Json corners;
    // The index pairs a value with its name, so corner_names and stats.corners must keep the same
    // order.
    for (int i = 0; i < 4; ++i) corners[corner_names[i]] = stats.corners[i];
    out["corners"] = corners;
    return out;
}

// What the block's own data says beyond its verdict, for a block that fits; the value tests only
// for a valid block, the only kind the plug-in converts.
Json block_findings(const otp::Image& image, const ImageCheck& check, otp_block_id block) {
    // An object from the start: a block that adds nothing still returns {}, which the caller can
    // merge with update.
    Json out = Json::object();
    switch (block) {
        case OTP_BLOCK_MODULE_INFO:
            out["manufactured"] = logged_date(image);
            break;
        case OTP_BLOCK_AWB: {
            // With no AWB result there are no ratios to show, and the block keeps only its verdict
            // and checksum figures.
            if (!check.awb) break;
            const AwbCheck& awb = *check.awb;
            Json ratios;
            for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
                for (const otp_field_id field : {r.module, r.golden}) {
                    // Dereferenced without a test, so awb_ratio_of must know both fields of a row
                    // in otp_awb_ratios.
                    const NamedRatio ratio = *awb_ratio_of(awb, field);
                    ratios[ratio.name] = json_float(ratio.value);
                }
            }
            out["ratios"] = ratios;
            out["deviation"] = {
                    {otp_awb_ratios[OTP_AWB_RATIO_RG].name, json_float(awb.deviation_rg)},
                    {otp_awb_ratios[OTP_AWB_RATIO_BG].name, json_float(awb.deviation_bg)}};
            out["limit"] = json_float(OTP_AWB_LIMIT);
            out["in_limit"] = awb.in_limit;
            break;
        }
        case OTP_BLOCK_AF:
            if (!check.af) break;
            out["distance"] = check.af->distance;
            out["range"] = check.af->range_bad ? "out of range" : "in range";
            break;
        case OTP_BLOCK_LSC:
            for (const otp_lsc_plane& plane : otp_lsc_planes) {
                // Read whatever the verdict, unlike AWB and AF; the first plane creates the
                // "planes" object.
                out["planes"][otp_fields[plane.field].name] =
                        mesh_json(check.mesh(plane.field).stats);
            }
            break;
        case OTP_BLOCK_PDAF:
            // Its tables: the gain maps and the coefficients.
            for (const otp_field_id field : fields_of(block)) {
                // Zero columns marks a field that is not a table, which gets no statistics.
                if (otp_fields[field].columns == 0) continue;
                out[otp_fields[field].name] = stats_json(field_stats(image, field));
            }
            break;
        case OTP_BLOCK_DUALCAM:
            out["payload_sha256"] = sha256_hex(field_data(image, OTP_FIELD_DUALCAM_PAYLOAD),
                                               otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].count);
            break;
        // The number of blocks, not a block; with it listed, the switch needs no default that
        // would hide a new block from compiler warnings.
        case OTP_BLOCK_COUNT:
            break;
    }
    return out;
}

// An array from the start, so an image without warnings gives [] and not null.
Json warnings_json(const std::vector<Warning>& warnings) {
    Json out = Json::array();
    for (const Warning& warning : warnings) {
        const otp_field_layout& layout = otp_fields[warning.field];
        // The offset is that of the element, not of the field: for four elements in 8 bytes at
        // offset 100, index 3 gives 100 + 3 * 8 / 4 = 106. Multiplying first keeps the integer
        // division exact.
        out.push_back(
                {{"field", field_label(warning.field, warning.index)},
                 {"kind", warning.kind},
                 {"offset", layout.offset + warning.index * otp_field_size(layout) / layout.count},
                 {"raw", warning.raw},
                 {"message", warning.message}});
    }
    return out;
}

// Only the error mask decides; warnings leave the status OK.
const char* status_of(const ImageCheck& check) {
    return check.error_mask == 0 ? OTP_STATUS_OK : OTP_STATUS_FAIL;
}

}  // namespace

Json inspect_json(const otp::Image& image, const ImageCheck& check,
                  const std::vector<Warning>& warnings, const std::string& file) {
    Json out = image_to_json(image);
    for (const BlockCheck& block : check.blocks) {
        Json found = {{"verdict", verdict_name(block.verdict)}};
        if (block.fits) {
            found["sum"] = block.sum;
            found["computed_checksum"] = block.computed;
            // Merged into the same object, where an equal key would replace the one already set,
            // so a finding must not be called "verdict", "sum" or "computed_checksum".
            found.update(block_findings(image, check, block.id));
        } else {
            found["bytes_present"] = block.bytes_present;
            Json present = Json::object();
            for (const otp_field_id field : fields_of(block.id)) {
                // A block cut short can still hold some of its fields; the test comes before the
                // conversion, so one that does not fit is never converted.
                if (field_fits(image, field)) {
                    present[otp_fields[field].name] = field_to_json(image, field);
                }
            }
            if (!present.empty()) found["fields_present"] = present;
        }
        // Adds one key beside the block's decoded fields and leaves those as image_to_json made
        // them.
        out["blocks"][otp_blocks[block.id].name]["inspect"] = found;
    }
    out["inspect"] = {
            {"file", printable_name(file)},
            {"size", check.size},
            {"expected_size", OTP_IMAGE_SIZE},
            {"truncated", check.truncated()},
            {"error_mask", check.error_mask},
            {"status", status_of(check)},
            {"failures", failure_names(check.error_mask)},
            {"warnings", warnings_json(warnings)},
    };
    return out;
}

Json batch_json(const std::string& file, const ImageCheck& check,
                const std::vector<Warning>& warnings) {
    Json verdicts;
    for (const BlockCheck& block : check.blocks) {
        verdicts[otp_blocks[block.id].name] = verdict_name(block.verdict);
    }
    // Here "warnings" is a count, while inspect_json gives the list under the same key.
    return {{"file", printable_name(file)}, {"size", check.size},
            {"verdicts", verdicts},         {"error_mask", check.error_mask},
            {"status", status_of(check)},   {"warnings", warnings.size()}};
}

}  // namespace otptool
