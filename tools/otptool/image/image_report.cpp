// SPDX-License-Identifier: Apache-2.0
#include "image/image_report.h"

#include <algorithm>
#include <cstdio>

#include "image/image_json.h"
#include "image/warnings.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/hex.h"
#include "io/image_file.h"
#include "io/json_file.h"
#include "io/output.h"
#include "io/sha256.h"
#include "io/text.h"
#include "otp_codec.h"
#include "otp_status.h"

namespace otptool {

namespace {

const otp_field_id pdaf_arrays[] = {OTP_FIELD_PD_LEFT_GAIN, OTP_FIELD_PD_RIGHT_GAIN,
                                    OTP_FIELD_PD_DCC};

std::string golden_name(const otp_awb_ratio_fields& ratio) {
    return std::string("golden ") + ratio.name;
}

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
            for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
                ratios[r.name] = awb.ratio[r.id];
                ratios[golden_name(r)] = awb.golden[r.id];
            }
            out["ratios"] = ratios;
            out["deviation"] = {{otp_awb_ratios[OTP_AWB_RATIO_RG].name, awb.deviation_rg},
                                {otp_awb_ratios[OTP_AWB_RATIO_BG].name, awb.deviation_bg}};
            out["limit"] = OTP_AWB_LIMIT;
            out["in_limit"] = awb.in_limit;
            break;
        }
        case OTP_BLOCK_AF:
            out["distance"] = check.af->distance;
            out["range"] = check.af->range_bad ? "out of range" : "in range";
            break;
        case OTP_BLOCK_LSC:
            for (const otp_lsc_plane& plane : otp_lsc_planes) {
                out["planes"][otp_fields[plane.field].name] =
                    mesh_json(mesh_stats(image, plane.field));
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

Json warnings_json(const std::vector<Warning>& warnings) {
    Json out = Json::array();
    for (const Warning& warning : warnings) {
        out.push_back({{"field", warning_field(warning)},
                       {"offset", otp_fields[warning.field].offset +
                                      warning.index * otp_field_size(otp_fields[warning.field]) /
                                          otp_fields[warning.field].count},
                       {"raw", warning.raw},
                       {"message", warning.message}});
    }
    return out;
}

Json inspect_json(const otp::Image& image, const ImageCheck& check,
                  const std::vector<Warning>& warnings, const std::string& file) {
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
        {"warnings", warnings_json(warnings)},
    };
    return out;
}

namespace {

std::string grid(const otp::Image& image, otp_field_id field, uint32_t columns) {
    std::string text;
    const uint32_t count = otp_fields[field].count;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % columns == 0) text += "            ";
        text += strprintf("%6d", image.get(field, i));
        if (i % columns == columns - 1 || i + 1 == count) text += "\n";
    }
    return text;
}

std::string field_text(const otp::Image& image, const ImageCheck& check, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    std::string line = strprintf("  %s  %-20s ", hex_value(layout.offset, 4).c_str(), layout.name);
    if (!field_fits(image, field)) return line + "(beyond the end of the dump)\n";
    if (layout.encoding == OTP_BYTES) {
        if (field == OTP_FIELD_DUALCAM_PAYLOAD) {
            return line + strprintf("%u bytes, sha256 %s\n  %-28s %s...\n", layout.count,
                                    sha256_hex(payload(image), layout.count).c_str(), "",
                                    to_hex(payload(image), 16).c_str());
        }
        return line + to_hex(image.bytes().data() + layout.offset, layout.count) + "\n";
    }
    if (layout.count == 1) {
        const int32_t value = image.get(field);
        line += strprintf("%d", value);
        if (field == OTP_FIELD_MODULE_ID) line += strprintf(" (0x%x)", value);
        for (const otp_awb_ratio_fields& r : otp_awb_ratios) {
            if (!check.awb || (field != r.module && field != r.golden)) continue;
            const bool golden = field == r.golden;
            line = strprintf(
                "%-40s%s %f", line.c_str(), golden ? golden_name(r).c_str() : r.name,
                static_cast<double>(golden ? check.awb->golden[r.id] : check.awb->ratio[r.id]));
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
            for (const otp_lsc_plane& plane : otp_lsc_planes) {
                const MeshStats s = mesh_stats(image, plane.field);
                text += strprintf("  %-8s %7g %9g %9g %11g %12g %7g %7g\n",
                                  otp_fields[plane.field].name, s.centre, s.corners[0],
                                  s.corners[1], s.corners[2], s.corners[3], s.min, s.max);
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

namespace {

// Bytes as hex pairs, 16 to a line; lines after the first start with their own offset.
std::string hex_rows(const otp::Image& image, uint32_t offset, uint32_t count) {
    constexpr uint32_t per_row = 16;
    std::string text;
    for (uint32_t row = 0; row < count; row += per_row) {
        if (row > 0) text += strprintf("  %s  %-20s ", hex_value(offset + row, 4).c_str(), "");
        for (uint32_t i = row; i < count && i < row + per_row; ++i) {
            text += strprintf(i == row ? "%02x" : " %02x", image.bytes()[offset + i]);
        }
        text += "\n";
    }
    return text;
}

std::string hex_line(const otp::Image& image, uint32_t offset, const char* name, uint32_t count) {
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
    const otp_block_layout& layout = otp_blocks[block];
    std::string text = hex_line(image, layout.flag, "flag", 1);
    for (const otp_field_id field : fields_of(block)) {
        const otp_field_layout& f = otp_fields[field];
        text += hex_line(image, f.offset, f.name, otp_field_size(f));
    }
    return text + hex_line(image, layout.checksum, "checksum", 2);
}

std::string warnings_text(const std::vector<Warning>& warnings) {
    if (warnings.empty()) return "\nno warnings\n";
    std::string text =
        strprintf("\n%zu warning%s\n", warnings.size(), warnings.size() == 1 ? "" : "s");
    for (const Warning& warning : warnings) {
        text += strprintf("  %s = %d: %s\n", warning_field(warning).c_str(), warning.raw,
                          warning.message.c_str());
    }
    return text;
}

}  // namespace

std::string inspect_text(const otp::Image& image, const ImageCheck& check,
                         const std::vector<Warning>& warnings, const TextOptions& options) {
    std::string text = options.file.empty()
                           ? strprintf("%u bytes", check.size)
                           : strprintf("%s: %u bytes", options.file.c_str(), check.size);
    text += check.truncated()
                ? strprintf(", a truncated dump of the %u-byte OTP image\n", OTP_IMAGE_SIZE)
                : " (the whole OTP image)\n";
    if (options.dump_offset) {
        text += strprintf(
            "taken from bytes %s..%s of the dump; the offsets below count from the image's start\n",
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
        text += strprintf("%-4s", block.bytes_present > 0 ? hex_value(block.flag, 2).c_str() : "--");
        if (block.fits) {
            text += strprintf("  %-6s  %-8s  %s", hex_value(block.stored, 4).c_str(),
                              hex_value(block.computed, 4).c_str(), verdict_name(block.verdict));
        } else {
            text += strprintf("  %-6s  %-8s  %s (%u of %u bytes)", "--", "--",
                              verdict_name(block.verdict), block.bytes_present,
                              otp_block_length(layout));
        }
        if (block.value_test_failed) {
            text += block.id == OTP_BLOCK_AWB ? ", out of limit" : ", out of range";
        }
        text += "\n";
    }
    for (const BlockCheck& block : check.blocks) {
        if (block.bytes_present == 0) continue;
        text += strprintf("\n%s (%s)\n", otp_blocks[block.id].name, verdict_name(block.verdict));
        if (options.hex) {
            text += block_hex(image, block.id);
            continue;
        }
        for (const otp_field_id field : fields_of(block.id))
            text += field_text(image, check, field);
        if (block.fits) text += findings_text(image, check, block.id);
    }
    text += warnings_text(warnings);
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

namespace {

struct Inspected {
    otp::Image image;
    ImageCheck check;
    std::vector<Warning> warnings;
};

Inspected inspect_file(const std::string& path, const ImageWindow& window) {
    Inspected out{load_image(path, window), {}, {}};
    out.check = check_image(out.image);
    out.warnings = image_warnings(out.image, out.check);
    return out;
}

int exit_code(const Inspected& inspected, bool strict) {
    if (!inspected.check.good()) return exit_findings;
    return strict && !inspected.warnings.empty() ? exit_findings : exit_ok;
}

// One line a file: the six verdicts, the mask and the warning count.
std::string batch_line(const std::string& file, const Inspected& inspected) {
    std::string line = file + ":";
    for (const BlockCheck& block : inspected.check.blocks) {
        std::string verdict = verdict_name(block.verdict);
        std::replace(verdict.begin(), verdict.end(), ' ', '_');
        line += strprintf(" %s=%s", otp_blocks[block.id].name, verdict.c_str());
    }
    return line + strprintf(" mask=%s warnings=%zu\n",
                            hex_value(inspected.check.error_mask, 2).c_str(),
                            inspected.warnings.size());
}

Json batch_json(const std::string& file, const Inspected& inspected) {
    Json verdicts;
    for (const BlockCheck& block : inspected.check.blocks) {
        verdicts[otp_blocks[block.id].name] = verdict_name(block.verdict);
    }
    return {{"file", file},
            {"size", inspected.check.size},
            {"verdicts", verdicts},
            {"error_mask", inspected.check.error_mask},
            {"status", inspected.check.error_mask == 0 ? "ok" : "fail"},
            {"warnings", inspected.warnings.size()}};
}

int inspect_batch(const InspectOptions& options) {
    int worst = exit_ok;
    size_t ok = 0;
    size_t failed = 0;
    size_t bad = 0;
    size_t warned = 0;
    for (const std::string& path : options.paths) {
        const std::string file = input_name(path);
        try {
            const Inspected inspected = inspect_file(path, options.window);
            const int code = exit_code(inspected, options.strict);
            worst = std::max(worst, code);
            ++(code == exit_ok ? ok : failed);
            if (!inspected.warnings.empty()) ++warned;
            print(options.json ? json_line(batch_json(file, inspected))
                               : batch_line(file, inspected));
        } catch (const InputError& error) {
            worst = exit_input;
            ++bad;
            std::fprintf(stderr, "otptool: %s\n", error.what());
            if (options.json) print(json_line({{"file", file}, {"error", error.what()}}));
        }
    }
    const size_t files = options.paths.size();
    if (options.json) {
        print(json_line({{"total",
                          {{"files", files},
                           {"ok", ok},
                           {"findings", failed},
                           {"bad_input", bad},
                           {"with_warnings", warned}}}}));
    } else {
        print(strprintf("%zu files: %zu ok, %zu with findings, %zu bad input; %zu with warnings\n",
                        files, ok, failed, bad, warned));
    }
    return worst;
}

int inspect_one(const std::string& path, const InspectOptions& options) {
    const Inspected inspected = inspect_file(path, options.window);
    TextOptions text;
    // git hands textconv a temporary file; its name would differ between the two sides.
    if (!options.textconv) text.file = input_name(path);
    text.hex = options.hex;
    if (options.window.given()) text.dump_offset = options.window.offset.value_or(0);
    print(options.json ? json_text(inspect_json(inspected.image, inspected.check,
                                                inspected.warnings, input_name(path)))
                       : inspect_text(inspected.image, inspected.check, inspected.warnings, text));
    if (options.textconv) return exit_ok;
    return exit_code(inspected, options.strict);
}

// git stops a whole diff when textconv fails, so bad input is shown as the text of that side,
// without the temporary file's name git gave it.
int textconv_error(const std::string& path, const InputError& error) {
    std::string message = error.what();
    const std::string name = input_name(path) + ": ";
    if (message.rfind(name, 0) == 0) message.erase(0, name.size());
    print("otptool: " + message + "\n");
    return exit_ok;
}

}  // namespace

int inspect_command(const InspectOptions& options) {
    const auto stdin_count =
        std::count(options.paths.begin(), options.paths.end(), std::string(standard_stream));
    if (stdin_count > 1) {
        throw InputError("standard input (\"-\") can be read only once; it is given " +
                         std::to_string(stdin_count) + " times");
    }
    const bool batch = options.paths.size() > 1 || options.batch;
    if (batch && (options.hex || options.textconv)) {
        throw InputError(std::string(options.hex ? "--hex" : "--textconv") +
                         " shows one file; give one, without --summary");
    }
    if (batch) return inspect_batch(options);
    const std::string& path = options.paths.front();
    if (!options.textconv) return inspect_one(path, options);
    try {
        return inspect_one(path, options);
    } catch (const InputError& error) {
        return textconv_error(path, error);
    }
}

}  // namespace otptool
