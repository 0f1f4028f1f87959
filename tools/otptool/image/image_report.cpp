// SPDX-License-Identifier: Apache-2.0
#include "image/image_report.h"

#include <algorithm>

#include "io/hex.h"
#include "io/sha256.h"
#include "io/text.h"
#include "model/dates.h"
#include "otp_codec.h"
#include "otp_status.h"

namespace otptool {

namespace {

// Lays out the field's elements in rows of the given number of columns, each row indented and
// ended by a newline. columns must not be zero, since it is the divisor of both row tests.
std::string grid(const otp::Image& image, otp_field_id field, uint32_t columns) {
    std::string text;
    const uint32_t count = otp_fields[field].count;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % columns == 0) text += "            ";
        text += strprintf("%6d", image.get(field, i));
        // The second test ends a last row that is not full: 10 values in 4 columns give rows of 4,
        // 4 and 2. When the last row is full both tests hold at once and still add one newline.
        if (i % columns == columns - 1 || i + 1 == count) text += "\n";
    }
    return text;
}

// The ratio the plug-in converts a white-balance field to, beside its raw value.
std::string awb_ratio_text(const ImageCheck& check, otp_field_id field) {
    // Empty text means "nothing to show beside the raw value", both when there are no converted
    // white-balance values and when this field has no ratio; field_text tests for it.
    if (!check.awb) return "";
    const std::optional<NamedRatio> ratio = awb_ratio_of(*check.awb, field);
    return ratio ? strprintf("%s %f", ratio->name.c_str(), static_cast<double>(ratio->value)) : "";
}

// One field in one of three shapes: hex for opaque bytes, a number for a single element, or a
// summary line with a grid below it for a table. Each path ends in a newline, so the caller can
// simply append the results.
std::string field_text(const otp::Image& image, const ImageCheck& check, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    std::string line = strprintf("  %s  %-20s ", hex_value(layout.offset, 4).c_str(), layout.name);
    // Has to come before every read below. A field cut off partway also ends here; the hex view,
    // in contrast, prints the part that is held.
    if (!field_fits(image, field)) return line + "(beyond the end of the dump)\n";
    if (layout.encoding == OTP_BYTES) {
        if (field == OTP_FIELD_DUALCAM_PAYLOAD) {
            // The payload is shown by its digest and its first 16 bytes rather than in full. The
            // empty 28-wide column puts those bytes at column 31, under the text after the name: 2
            // + 6 + 2 + 20 + 1 with a six-character offset.
            return line + strprintf("%s, sha256 %s\n  %-28s %s...\n",
                                    bytes_text(layout.count).c_str(),
                                    sha256_hex(field_data(image, field), layout.count).c_str(), "",
                                    to_hex(field_data(image, field), 16).c_str());
        }
        return line + to_hex(field_data(image, field), layout.count) + "\n";
    }
    if (layout.count == 1) {
        const int32_t value = image.get(field);
        line += strprintf("%d", value);
        if (field == OTP_FIELD_MODULE_ID) line += strprintf(" (0x%x)", value);
        const std::string ratio = awb_ratio_text(check, field);
        // Pads to 40 characters so that the ratios of successive fields line up; a longer line is
        // not cut.
        if (!ratio.empty()) line = strprintf("%-40s%s", line.c_str(), ratio.c_str());
        return line + "\n";
    }
    const Stats stats = field_stats(image, field);
    line += strprintf("%u values, min %g, max %g, mean %.1f\n", layout.count, stats.min, stats.max,
                      stats.mean);
    return line + grid(image, field, layout.columns);
}

// Bytes as hex pairs, 16 to a line; lines after the first start with their own offset.
std::string hex_rows(const otp::Image& image, uint32_t offset, uint32_t count) {
    // The caller must keep offset + count within the image, because the bytes are indexed without
    // a check here; hex_line clamps the count first. 40 bytes make rows of 16, 16 and 8.
    constexpr uint32_t per_row = 16;
    std::string text;
    for (uint32_t row = 0; row < count; row += per_row) {
        // The first row gets no prefix because hex_line has already written its offset and name.
        // Later rows leave the name column blank, which keeps the bytes aligned.
        if (row > 0) text += strprintf("  %s  %-20s ", hex_value(offset + row, 4).c_str(), "");
        for (uint32_t i = row; i < count && i < row + per_row; ++i) {
            text += strprintf(i == row ? "%02x" : " %02x", image.bytes()[offset + i]);
        }
        text += "\n";
    }
    return text;
}

// Unlike field_text, prints whatever part of the range the dump holds, then says how much is
// missing.
std::string hex_line(const otp::Image& image, uint32_t offset, const char* name, uint32_t count) {
    // The offset is compared with the size before the subtraction, which is unsigned and would
    // wrap to a huge count for an offset past the end. 16 bytes wanted at offset 100 of a 108-byte
    // image give 8.
    const uint32_t held =
            offset >= image.size()
                    ? 0
                    : std::min<uint32_t>(count, static_cast<uint32_t>(image.size()) - offset);
    const std::string line = strprintf("  %s  %-20s ", hex_value(offset, 4).c_str(), name);
    if (held == 0) return line + "(beyond the end of the dump)\n";
    std::string text = line + hex_rows(image, offset, held);
    if (held < count) {
        text += strprintf("  %6s  %-20s (%u of its %u bytes: the dump ends at %s)\n", "", "", held,
                          count, hex_value(static_cast<uint32_t>(image.size()), 4).c_str());
    }
    return text;
}

// A block's bytes field by field, from its flag byte to its checksum.
std::string block_hex(const otp::Image& image, otp_block_id block) {
    // No fit test is needed in this function: hex_line deals with a flag, field or checksum that
    // lies partly or wholly past the end.
    const otp_block_layout& layout = otp_blocks[block];
    std::string text = hex_line(image, layout.flag, "flag", 1);
    for (const otp_field_id field : fields_of(block)) {
        const otp_field_layout& f = otp_fields[field];
        text += hex_line(image, f.offset, f.name, otp_field_size(f));
    }
    return text + hex_line(image, layout.checksum, "checksum", 2);
}

// Starts with a newline in both forms, which leaves a blank line after the block details.
std::string warnings_text(const std::vector<Warning>& warnings) {
    if (warnings.empty()) return "\nno warnings\n";
    std::string text =
            strprintf("\n%zu warning%s\n", warnings.size(), warnings.size() == 1 ? "" : "s");
    for (const Warning& warning : warnings) {
        text += strprintf("  %s = %d: %s\n", field_label(warning.field, warning.index).c_str(),
                          warning.raw, warning.message.c_str());
    }
    return text;
}

}  // namespace

// Values are added once under a key, each with a JSON value and a text form, and the text lines
// refer to them as {key}. The block must fit in the image: the lens-shading, PDAF and dual-camera
// cases read their data without checking. inspect_text calls this only for blocks that fit.
Report block_findings(const otp::Image& image, const ImageCheck& check, otp_block_id block) {
    Report report;
    TextSection& text = report.section({""});
    constexpr char untested[] = "  %s: none, the plug-in converts only a valid block";
    switch (block) {
        case OTP_BLOCK_MODULE_INFO:
            report.add("/manufactured", logged_date(image), logged_date(image));
            text.lines.push_back(strprintf("  %-20s {/manufactured}", "manufactured"));
            break;
        case OTP_BLOCK_AWB: {
            // Without converted values the report holds this one line and no keys.
            if (!check.awb) {
                text.lines.push_back(strprintf(untested, "limit test"));
                break;
            }
            const AwbCheck& awb = *check.awb;
            // The text shows each ratio beside the field it is converted from.
            for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
                for (const otp_field_id field : {r.module, r.golden}) {
                    // Dereferenced without a test, so awb_ratio_of has to know every module and
                    // golden field listed in otp_awb_ratios.
                    const NamedRatio ratio = *awb_ratio_of(awb, field);
                    report.add(report_key({"ratios", ratio.name}), json_float(ratio.value),
                               strprintf("%f", static_cast<double>(ratio.value)), Shown::json_only);
                }
            }
            // The keys are kept in variables because each is used twice, to add the value and to
            // name it in the text line; the two spellings must agree.
            const std::string rg = report_key({"deviation", otp_awb_ratios[OTP_AWB_RATIO_RG].name});
            const std::string bg = report_key({"deviation", otp_awb_ratios[OTP_AWB_RATIO_BG].name});
            // JSON keeps the fraction while the text shows a signed percentage: 0.125 is printed
            // as "+12.50 %".
            report.add(rg, json_float(awb.deviation_rg),
                       strprintf("%+.2f %%", 100.0 * awb.deviation_rg));
            report.add(bg, json_float(awb.deviation_bg),
                       strprintf("%+.2f %%", 100.0 * awb.deviation_bg));
            report.add("/limit", json_float(OTP_AWB_LIMIT),
                       strprintf("%.0f %%", 100.0 * OTP_AWB_LIMIT));
            report.add("/in_limit", awb.in_limit, awb.in_limit ? "in limit" : "OUT OF LIMIT");
            text.lines.push_back(strprintf(
                    "  deviation from golden: r/g {%s}, b/g {%s}, limit {/limit}: {/in_limit}",
                    rg.c_str(), bg.c_str()));
            break;
        }
        case OTP_BLOCK_AF:
            if (!check.af) {
                text.lines.push_back(strprintf(untested, "range test"));
                break;
            }
            report.add("/distance", check.af->distance, std::to_string(check.af->distance));
            report.add("/range", check.af->range_bad ? "out of range" : "in range",
                       check.af->range_bad ? "OUT OF RANGE" : "in range");
            // The bounds here are wording only; the verdict comes from range_bad, so a change to
            // the range test needs this text changed too. A distance of 300 gives 60 and passes,
            // 6000 gives 1200 and does not.
            text.lines.emplace_back(
                    "  macro - infinity = {/distance}: {/range} (needs 0 < distance and 0.2 x "
                    "distance < 1023)");
            break;
        case OTP_BLOCK_LSC: {
            // The headings are spaced by hand to match the widths used below: 2 for the indent, 8
            // for the name, a space and 7 for the value end "centre" at column 18.
            text.lines.emplace_back(
                    "  plane     centre  top-left top-right bottom-left bottom-right     min     "
                    "max");
            // Each value in its column: the text's width goes with it. The text's field lines
            // show each plane's mean.
            constexpr int corner_widths[4] = {9, 9, 11, 12};
            for (const otp_lsc_plane& plane : otp_lsc_planes) {
                const MeshStats& s = check.mesh(plane.field).stats;
                const char* const name = otp_fields[plane.field].name;
                const std::string key = report_key({"planes", name});
                report.add(key + "/min", s.min, strprintf("%7g", s.min));
                report.add(key + "/max", s.max, strprintf("%7g", s.max));
                report.add(key + "/mean", s.mean, strprintf("%.1f", s.mean), Shown::json_only);
                report.add(key + "/centre", s.centre, strprintf("%7g", s.centre));
                std::string line = strprintf("  %-8s {%s/centre}", name, key.c_str());
                for (int i = 0; i < 4; ++i) {
                    const std::string corner =
                            strprintf("%s/corners/%s", key.c_str(), corner_names[i]);
                    // The * takes its width from corner_widths, so that array and corner_names
                    // must list the corners in the same order. The third width, 11, is the length
                    // of "bottom-left".
                    report.add(corner, s.corners[i],
                               strprintf("%*g", corner_widths[i], s.corners[i]));
                    line += strprintf(" {%s}", corner.c_str());
                }
                line += strprintf(" {%s/min} {%s/max}", key.c_str(), key.c_str());
                text.lines.push_back(line);
            }
            break;
        }
        case OTP_BLOCK_PDAF:
            // Its tables, the gain maps and the coefficients: the text's field lines show them.
            for (const otp_field_id field : fields_of(block)) {
                const otp_field_layout& layout = otp_fields[field];
                // A column count of zero marks a field that is not a table, so it adds no keys.
                if (layout.columns == 0) continue;
                const Stats stats = field_stats(image, field);
                const std::string key = report_key({layout.name});
                report.add(key + "/min", stats.min, strprintf("%g", stats.min), Shown::json_only);
                report.add(key + "/max", stats.max, strprintf("%g", stats.max), Shown::json_only);
                report.add(key + "/mean", stats.mean, strprintf("%.1f", stats.mean),
                           Shown::json_only);
            }
            break;
        case OTP_BLOCK_DUALCAM: {
            // The text's line of the payload shows it.
            const std::string sha = sha256_hex(field_data(image, OTP_FIELD_DUALCAM_PAYLOAD),
                                               otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].count);
            // Digest of the whole payload, over the same bytes as the one field_text prints, so
            // the JSON and the text can be compared.
            report.add("/payload_sha256", sha, sha, Shown::json_only);
            break;
        }
        // Not a block, but named so that the switch covers the enumeration without a default; a
        // compiler that warns about unhandled enumerators can then point here when a block is
        // added.
        case OTP_BLOCK_COUNT:
            break;
    }
    return report;
}

// Goes over the blocks twice: first a table with a row for each, even those the dump does not
// reach, then the details of those with at least one byte. Warnings and the error mask close the
// text.
std::string inspect_text(const otp::Image& image, const ImageCheck& check,
                         const std::vector<Warning>& warnings, const TextOptions& options) {
    std::string text = bytes_text(check.size);
    if (!options.file.empty()) text = options.file + ": " + text;
    text += check.truncated()
                    ? strprintf(", a truncated dump of the %u-byte OTP image\n", OTP_IMAGE_SIZE)
                    : " (the whole OTP image)\n";
    // The printed range includes its last byte, hence the minus one: a 4954-byte image at 0x0100
    // ends at 0x1459.
    if (options.dump_offset) {
        text += strprintf(
                "taken from bytes %s..%s of the dump; the offsets below count from the image's "
                "start\n",
                hex_value(*options.dump_offset, 4).c_str(),
                hex_value(*options.dump_offset + check.size - 1, 4).c_str());
    }
    text += "\n";
    text += strprintf("%-11s %-14s  %-4s  %-6s  %-8s  %s\n", "block", "bytes", "flag", "stored",
                      "computed", "verdict");
    for (const BlockCheck& block : check.blocks) {
        const otp_block_layout& layout = otp_blocks[block.id];
        text += strprintf("%-11s %s..%s  ", layout.name, hex_value(layout.flag, 4).c_str(),
                          hex_value(otp_block_end(layout), 4).c_str());
        // The flag is the block's first byte, so one byte present is enough to show it even when
        // the rest is cut off.
        text += strprintf("%-4s", block.bytes_present > 0 ? hex_value(block.flag, 2).c_str() : "--");
        // The stored and computed checksums have meaning only for a whole block; otherwise dashes
        // keep the columns and the byte counts show how much is there.
        if (block.fits) {
            text += strprintf("  %-6s  %-8s  %s", hex_value(block.stored, 4).c_str(),
                              hex_value(block.computed, 4).c_str(), verdict_name(block.verdict));
        } else {
            text += strprintf("  %-6s  %-8s  %s (%u of %u bytes)", "--", "--",
                              verdict_name(block.verdict), block.bytes_present,
                              otp_block_length(layout));
        }
        // Two wordings are enough because only the AWB and AF blocks have a value test; a test on
        // another block would be labelled "out of range" here.
        if (block.value_test_failed) {
            text += block.id == OTP_BLOCK_AWB ? ", out of limit" : ", out of range";
        }
        text += "\n";
    }
    for (const BlockCheck& block : check.blocks) {
        if (block.bytes_present == 0) continue;
        text += strprintf("\n%s (%s)\n", otp_blocks[block.id].name, verdict_name(block.verdict));
        // The hex view replaces both the field lines and the findings, so the limit and range
        // tests then show only in the table above.
        if (options.hex) {
            text += block_hex(image, block.id);
            continue;
        }
        for (const otp_field_id field : fields_of(block.id))
            text += field_text(image, check, field);
        if (block.fits) text += report_text(block_findings(image, check, block.id));
    }
    text += warnings_text(warnings);
    text += strprintf("\nerror mask %s", hex_value(check.error_mask, 2).c_str());
    if (check.error_mask == 0) {
        text += strprintf(": every block valid and in range; the plug-in publishes \"%s\"\n",
                          OTP_STATUS_OK);
    } else {
        // The mask is in hex above but the published value is in decimal, as the property holds
        // it: a failed PDAF block alone gives 0x20 and the value 32.
        text += strprintf(" (%s): the plug-in publishes \"%s\" with the value %u\n",
                          join(failure_names(check.error_mask)).c_str(), OTP_STATUS_FAIL,
                          check.error_mask);
    }
    return text;
}

std::string batch_line(const std::string& file, const ImageCheck& check,
                       const std::vector<Warning>& warnings) {
    std::string line = file + ":";
    for (const BlockCheck& block : check.blocks) {
        std::string verdict = verdict_name(block.verdict);
        // Spaces separate the block=verdict pairs, so a verdict of several words is joined with
        // underscores to stay one token for scripts that split the line.
        std::replace(verdict.begin(), verdict.end(), ' ', '_');
        line += strprintf(" %s=%s", otp_blocks[block.id].name, verdict.c_str());
    }
    return line + strprintf(" mask=%s warnings=%zu\n", hex_value(check.error_mask, 2).c_str(),
                            warnings.size());
}

}  // namespace otptool
