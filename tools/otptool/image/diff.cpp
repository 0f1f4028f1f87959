// SPDX-License-Identifier: Apache-2.0
#include "image/diff.h"

#include <cstdio>

#include "image/image_check.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/hex.h"
#include "io/image_file.h"
#include "io/output.h"
#include "io/text.h"

namespace otptool {

namespace {

// How many differing elements of one field are listed before the rest is counted.
constexpr uint32_t listed_elements = 8;

std::string element_name(otp_field_id field, uint32_t index) {
    const otp_field_layout& layout = otp_fields[field];
    return layout.count == 1 ? layout.name : strprintf("%s[%u]", layout.name, index);
}

std::string field_diff(const otp::Image& a, const otp::Image& b, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    const bool in_a = field_fits(a, field);
    const bool in_b = field_fits(b, field);
    if (!in_a && !in_b) return "";
    if (in_a != in_b) {
        return strprintf("  %s: only in %s\n", layout.name, in_a ? "the first" : "the second");
    }
    std::string text;
    uint32_t differing = 0;
    if (layout.encoding == OTP_BYTES) {
        std::string offsets;
        for (uint32_t i = 0; i < layout.count; ++i) {
            if (a.get(field, i) == b.get(field, i)) continue;
            if (++differing <= listed_elements) offsets += strprintf(" %u", layout.offset + i);
        }
        if (differing == 0) return "";
        return strprintf("  %s: %u of %u bytes differ, at%s%s\n", layout.name, differing,
                         layout.count, offsets.c_str(), differing > listed_elements ? " ..." : "");
    }
    for (uint32_t i = 0; i < layout.count; ++i) {
        const int32_t before = a.get(field, i);
        const int32_t after = b.get(field, i);
        if (before == after) continue;
        if (++differing <= listed_elements) {
            text += strprintf("  %s: %d -> %d\n", element_name(field, i).c_str(), before, after);
        }
    }
    if (differing > listed_elements) {
        text += strprintf("  %s: %u more of %u values differ\n", layout.name,
                          differing - listed_elements, layout.count);
    }
    return text;
}

std::string checksum_text(const BlockCheck& block) {
    if (!block.fits) return strprintf("%s", verdict_name(block.verdict));
    return strprintf("flag %s, stored %s, computed %s, %s", hex_value(block.flag, 2).c_str(),
                     hex_value(block.stored, 4).c_str(), hex_value(block.computed, 4).c_str(),
                     verdict_name(block.verdict));
}

}  // namespace

std::string diff_text(const otp::Image& a, const otp::Image& b, const std::string& name_a,
                      const std::string& name_b) {
    const ImageCheck check_a = check_image(a);
    const ImageCheck check_b = check_image(b);
    std::string text = strprintf("--- %s (%zu bytes)\n+++ %s (%zu bytes)\n", name_a.c_str(),
                                 a.size(), name_b.c_str(), b.size());
    std::vector<std::string> changed;
    std::vector<std::string> checksums;
    std::vector<std::string> verdicts;
    for (int i = 0; i < OTP_BLOCK_COUNT; ++i) {
        const auto block = static_cast<otp_block_id>(i);
        const BlockCheck& ba = check_a.blocks[i];
        const BlockCheck& bb = check_b.blocks[i];
        std::string body;
        if (ba.bytes_present != bb.bytes_present) {
            body += strprintf("  bytes held: %u -> %u\n", ba.bytes_present, bb.bytes_present);
        }
        if (ba.bytes_present > 0 && bb.bytes_present > 0 && ba.flag != bb.flag) {
            body += strprintf("  flag: %s -> %s\n", hex_value(ba.flag, 2).c_str(),
                              hex_value(bb.flag, 2).c_str());
        }
        for (const otp_field_id field : fields_of(block)) body += field_diff(a, b, field);
        const bool stored_differs = ba.fits && bb.fits && ba.stored != bb.stored;
        const bool computed_differs = ba.fits && bb.fits && ba.computed != bb.computed;
        if (stored_differs || computed_differs || ba.fits != bb.fits || ba.verdict != bb.verdict) {
            body += strprintf("  checksum: %s\n        -> %s\n", checksum_text(ba).c_str(),
                              checksum_text(bb).c_str());
        }
        if (stored_differs || computed_differs) checksums.emplace_back(otp_blocks[block].name);
        if (ba.verdict != bb.verdict) {
            verdicts.push_back(strprintf("%s %s -> %s", otp_blocks[block].name,
                                         verdict_name(ba.verdict), verdict_name(bb.verdict)));
        }
        const char* name = otp_blocks[block].name;
        if (body.empty()) {
            text += strprintf("%s: same\n", name);
        } else {
            text += strprintf("%s: differs\n%s", name, body.c_str());
            changed.emplace_back(name);
        }
    }
    const auto join = [](const std::vector<std::string>& names) {
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        return list.empty() ? std::string("none") : list;
    };
    if (a.bytes() == b.bytes()) return text + "identical\n";
    text += strprintf("blocks that differ: %s; checksums that differ: %s", join(changed).c_str(),
                      join(checksums).c_str());
    // A verdict can change where no checksum does: a block cut off by a shorter dump.
    if (!verdicts.empty()) text += "; verdicts that differ: " + join(verdicts);
    if (check_a.error_mask != check_b.error_mask) {
        text += strprintf("; error mask 0x%02x -> 0x%02x", check_a.error_mask, check_b.error_mask);
    }
    return text + "\n";
}

Json diff_json(const otp::Image& a, const otp::Image& b, const std::string& name_a,
               const std::string& name_b) {
    const ImageCheck check_a = check_image(a);
    const ImageCheck check_b = check_image(b);
    Json blocks = Json::object();
    for (int i = 0; i < OTP_BLOCK_COUNT; ++i) {
        const auto block = static_cast<otp_block_id>(i);
        const BlockCheck& ba = check_a.blocks[i];
        const BlockCheck& bb = check_b.blocks[i];
        Json fields = Json::object();
        for (const otp_field_id field : fields_of(block)) {
            const bool in_a = field_fits(a, field);
            const bool in_b = field_fits(b, field);
            if (!in_a && !in_b) continue;
            if (in_a != in_b) {
                fields[otp_fields[field].name] = {{"only_in", in_a ? "first" : "second"}};
                continue;
            }
            Json elements = Json::array();
            for (uint32_t e = 0; e < otp_fields[field].count; ++e) {
                if (a.get(field, e) == b.get(field, e)) continue;
                elements.push_back(
                    {{"index", e}, {"from", a.get(field, e)}, {"to", b.get(field, e)}});
            }
            if (!elements.empty()) fields[otp_fields[field].name] = elements;
        }
        Json entry = {{"verdict", {verdict_name(ba.verdict), verdict_name(bb.verdict)}}};
        if (ba.bytes_present > 0 && bb.bytes_present > 0) entry["flag"] = {ba.flag, bb.flag};
        if (ba.fits && bb.fits) entry["stored_checksum"] = {ba.stored, bb.stored};
        entry["fields"] = fields;
        const bool same = fields.empty() && ba.verdict == bb.verdict &&
                          ba.bytes_present == bb.bytes_present &&
                          (!ba.fits || !bb.fits || ba.stored == bb.stored) &&
                          (ba.bytes_present == 0 || bb.bytes_present == 0 || ba.flag == bb.flag);
        Json ordered = {{"same", same}};
        ordered.update(entry);
        blocks[otp_blocks[block].name] = ordered;
    }
    return {{"a", {{"file", name_a}, {"size", a.size()}, {"error_mask", check_a.error_mask}}},
            {"b", {{"file", name_b}, {"size", b.size()}, {"error_mask", check_b.error_mask}}},
            {"identical", a.bytes() == b.bytes()},
            {"blocks", blocks}};
}

int diff_command(const DiffOptions& options) {
    if (options.a == standard_stream && options.b == standard_stream) {
        throw InputError("only one of the two images can be standard input");
    }
    ImageWindow window = options.window;
    window.dumps_only = true;
    const otp::Image image_a = load_image(options.a, window);
    const otp::Image image_b = load_image(options.b, window);
    const int code = image_a.bytes() == image_b.bytes() ? exit_ok : exit_findings;
    if (options.quiet) return code;
    const std::string name_a = input_name(options.a);
    const std::string name_b = input_name(options.b);
    print(options.json ? json_text(diff_json(image_a, image_b, name_a, name_b))
                       : diff_text(image_a, image_b, name_a, name_b));
    return code;
}

}  // namespace otptool
