// SPDX-License-Identifier: Apache-2.0
// The JSON renderers of image_report.h.
#include "image/image_report.h"

#include "image/image_json.h"
#include "io/names.h"
#include "otp_codec.h"
#include "otp_status.h"

namespace otptool {

namespace {

// Turns a checked image and its warnings into JSON at two levels of detail. inspect_json starts
// from the image's own JSON and only adds "inspect" sections to it, one a block and one at the
// top, so the decoded data stays where it was. batch_json keeps just the verdicts and totals of a
// file. Both take their status from status_of, so the two forms agree on the same check.
Json warnings_json(const std::vector<Warning>& warnings) {
    Json out = Json::array();
    for (const Warning& warning : warnings) {
        const otp_field_layout& layout = otp_fields[warning.field];
        // The offset is that of the single element: size over count is one element's share. A
        // field at 16 with size 8 and count 4 gives 16 + 3 * 8 / 4 = 22 for index 3.
        out.push_back(
                {{"field", field_label(warning.field, warning.index)},
                 {"kind", warning.kind},
                 {"offset", layout.offset + warning.index * otp_field_size(layout) / layout.count},
                 {"raw", warning.raw},
                 {"message", warning.message}});
    }
    return out;
}

// Rests on the error mask alone; warnings do not change the status.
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
            // update merges the findings beside the members set above, and a finding with the same
            // key would replace one of them. A report with a mistake in it throws here.
            found.update(report_json(block_findings(image, check, block.id)));
        } else {
            found["bytes_present"] = block.bytes_present;
            Json present = Json::object();
            // A block cut short can still hold some whole fields. Each is tested before it is
            // decoded, so none is read past the end of the image.
            for (const otp_field_id field : fields_of(block.id)) {
                if (field_fits(image, field)) {
                    present[otp_fields[field].name] = field_to_json(image, field);
                }
            }
            // With no whole field left, the key is omitted instead of holding an empty object.
            if (!present.empty()) found["fields_present"] = present;
        }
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
