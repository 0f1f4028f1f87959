// SPDX-License-Identifier: Apache-2.0
#include "image/diff.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "io/command.h"
#include "io/errors.h"
#include "io/file_io.h"
#include "io/hex.h"
#include "io/names.h"
#include "io/output.h"
#include "io/text.h"
#include "model/image_check.h"

namespace otptool {

namespace {

// How many differing elements of one field the text lists before the rest is counted.
constexpr uint32_t listed_elements = 8;

// One element whose value is not the same in the two images; index counts elements within the
// field, not bytes of the image.
struct ElementChange {
    uint32_t index;
    int32_t from, to;
};

// Takes one of two forms: only_in_first set and changes empty, or only_in_first unset and at least
// one change. A field with neither gets no entry, since field_diff returns nullopt for it.
struct FieldDiff {
    otp_field_id field;
    std::optional<bool> only_in_first;   // when one image holds the field and the other does not
    std::vector<ElementChange> changes;  // when both hold it
};

// What differs in one block, the one record both renderings are made from.
struct BlockDiff {
    // Checks of the same block in the first and the second image, so a.id names the block for
    // both.
    BlockCheck a, b;
    std::vector<FieldDiff> fields;
    bool held_differs;      // how many of the block's bytes each image holds
    bool flag_differs;      // both hold the flag byte
    bool checksum_differs;  // both hold the block; its stored or computed checksum
    bool verdict_differs;
    // Both renderings ask this. A block can differ with no field listed: when the two images end
    // at different bytes inside the same field, neither holds that field whole, and only
    // held_differs tells them apart.
    bool same() const {
        return fields.empty() && !held_differs && !flag_differs && !checksum_differs &&
               !verdict_differs;
    }
};

// Compares one field element by element, but only where both images hold all of it. A field cut
// short in both is passed over like an equal one; the difference in length then shows through the
// block's held_differs.
std::optional<FieldDiff> field_diff(const otp::Image& a, const otp::Image& b, otp_field_id field) {
    const bool in_a = field_fits(a, field);
    const bool in_b = field_fits(b, field);
    if (!in_a && !in_b) return std::nullopt;
    FieldDiff diff{field, std::nullopt, {}};
    if (in_a != in_b) {
        // Here exactly one of the two is true, so in_a alone says which side has the field. The
        // values are not read, because the other image has none to set against them.
        diff.only_in_first = in_a;
        return diff;
    }
    for (uint32_t i = 0; i < otp_fields[field].count; ++i) {
        const int32_t from = a.get(field, i);
        const int32_t to = b.get(field, i);
        if (from != to) diff.changes.push_back({i, from, to});
    }
    // An empty diff must not leave here: BlockDiff::same() takes any entry in fields as a
    // difference.
    if (diff.changes.empty()) return std::nullopt;
    return diff;
}

struct ImageDiff {
    ImageCheck a, b;
    std::vector<BlockDiff> blocks;  // in block order
    bool identical;
};

// Checks both images once and gathers every difference, so that the text and the JSON are made
// from the same findings and cannot disagree.
ImageDiff diff_images(const otp::Image& a, const otp::Image& b) {
    // The byte comparison covers the lengths too, and it stands apart from the blocks: identical
    // can be false because of a byte that belongs to no field.
    ImageDiff diff{check_image(a), check_image(b), {}, a.bytes() == b.bytes()};
    for (int i = 0; i < OTP_BLOCK_COUNT; ++i) {
        BlockDiff block{diff.a.blocks[i], diff.b.blocks[i], {}, false, false, false, false};
        const BlockCheck& ba = block.a;
        const BlockCheck& bb = block.b;
        for (const otp_field_id field : fields_of(static_cast<otp_block_id>(i))) {
            if (auto changed = field_diff(a, b, field)) block.fields.push_back(std::move(*changed));
        }
        block.held_differs = ba.bytes_present != bb.bytes_present;
        // A flag is read only when at least one byte of the block is held. Without the two tests,
        // a missing block's zero would be compared as if it were a flag byte.
        block.flag_differs = ba.bytes_present > 0 && bb.bytes_present > 0 && ba.flag != bb.flag;
        // Stored and computed sums are filled in only for a whole block. Either one changing
        // counts: edited data moves the computed sum even when the stored one was left alone.
        block.checksum_differs =
                ba.fits && bb.fits && (ba.stored != bb.stored || ba.computed != bb.computed);
        block.verdict_differs = ba.verdict != bb.verdict;
        diff.blocks.push_back(std::move(block));
    }
    return diff;
}

// Renders one field in one of three forms: a line saying which image alone has it, a single line
// of byte offsets for a byte field, or a line a value for the numeric encodings.
std::string field_text(const FieldDiff& diff) {
    const otp_field_layout& layout = otp_fields[diff.field];
    if (diff.only_in_first) {
        return strprintf("  %s: only in %s\n", layout.name,
                         *diff.only_in_first ? "the first" : "the second");
    }
    const auto differing = static_cast<uint32_t>(diff.changes.size());
    // With 12 of 20 values differing, listed is 8: the numeric form prints eight lines and then "4
    // more of 20 values differ", while the byte form prints eight offsets and " ...".
    const uint32_t listed = std::min(differing, listed_elements);
    if (layout.encoding == OTP_BYTES) {
        std::string offsets;
        for (uint32_t i = 0; i < listed; ++i) {
            // Adding the field's offset gives a position in the image, not in the field: index 3
            // of a field at offset 100 is printed as 103.
            offsets += strprintf(" %u", layout.offset + diff.changes[i].index);
        }
        return strprintf("  %s: %u of %u bytes differ, at%s%s\n", layout.name, differing,
                         layout.count, offsets.c_str(), differing > listed ? " ..." : "");
    }
    std::string text;
    for (uint32_t i = 0; i < listed; ++i) {
        const ElementChange& change = diff.changes[i];
        text += strprintf("  %s: %d -> %d\n", field_label(diff.field, change.index).c_str(),
                          change.from, change.to);
    }
    if (differing > listed) {
        text += strprintf("  %s: %u more of %u values differ\n", layout.name, differing - listed,
                          layout.count);
    }
    return text;
}

std::string checksum_text(const BlockCheck& block) {
    // A block that is not whole has no sums to show; its stored and computed members are just
    // zeros, so the verdict's name stands alone.
    if (!block.fits) return verdict_name(block.verdict);
    return strprintf("flag %s, stored %s, computed %s, %s", hex_value(block.flag, 2).c_str(),
                     hex_value(block.stored, 4).c_str(), hex_value(block.computed, 4).c_str(),
                     verdict_name(block.verdict));
}

// Gives one line for an equal block, otherwise a heading followed by the details that apply, in
// the order length, flag, fields, checksum.
std::string block_text(const BlockDiff& block) {
    const BlockCheck& ba = block.a;
    const BlockCheck& bb = block.b;
    const char* name = otp_blocks[ba.id].name;
    if (block.same()) return strprintf("%s: same\n", name);
    std::string text = strprintf("%s: differs\n", name);
    if (block.held_differs) {
        text += strprintf("  bytes held: %u -> %u\n", ba.bytes_present, bb.bytes_present);
    }
    if (block.flag_differs) {
        text += strprintf("  flag: %s -> %s\n", hex_value(ba.flag, 2).c_str(),
                          hex_value(bb.flag, 2).c_str());
    }
    for (const FieldDiff& field : block.fields) text += field_text(field);
    // Also printed when just one image holds the whole block. checksum_differs stays false then,
    // as it needs both, yet the reader should see a full checksum on one side and the bare verdict
    // on the other.
    if (block.checksum_differs || ba.fits != bb.fits || block.verdict_differs) {
        text += strprintf("  checksum: %s\n        -> %s\n", checksum_text(ba).c_str(),
                          checksum_text(bb).c_str());
    }
    return text;
}

Json side_json(const std::string& name, const otp::Image& image, const ImageCheck& check) {
    return {{"file", printable_name(name)}, {"size", image.size()}, {"error_mask", check.error_mask}};
}

// Unlike the text, lists every changed element without a limit, and gives verdicts, flags and
// stored checksums as pairs, first image first, even where the two are equal.
Json block_json(const BlockDiff& block) {
    const BlockCheck& ba = block.a;
    const BlockCheck& bb = block.b;
    Json fields = Json::object();
    for (const FieldDiff& field : block.fields) {
        // Indexing by name creates the entry, which then becomes an object for a field in one
        // image only, or an array of changes. Readers of the JSON have to tell the two shapes
        // apart.
        Json& entry = fields[otp_fields[field.field].name];
        if (field.only_in_first) {
            entry = {{"only_in", *field.only_in_first ? "first" : "second"}};
            continue;
        }
        entry = Json::array();
        for (const ElementChange& change : field.changes) {
            entry.push_back({{"index", change.index}, {"from", change.from}, {"to", change.to}});
        }
    }
    Json out = {{"same", block.same()},
                {"verdict", {verdict_name(ba.verdict), verdict_name(bb.verdict)}}};
    // The key is left out when either image lacks the byte, so a zero in the pair is a flag really
    // read from an image. The stored checksums below follow the same rule for whole blocks.
    if (ba.bytes_present > 0 && bb.bytes_present > 0) out["flag"] = {ba.flag, bb.flag};
    if (ba.fits && bb.fits) out["stored_checksum"] = {ba.stored, bb.stored};
    out["fields"] = fields;
    return out;
}

}  // namespace

// Prints a two-line heading, each block in turn, and one closing line that sums up. The three name
// lists are collected during the block loop because the closing line needs them all.
std::string diff_text(const otp::Image& a, const otp::Image& b, const std::string& name_a,
                      const std::string& name_b) {
    const ImageDiff diff = diff_images(a, b);
    std::string text =
            strprintf("--- %s (%s)\n+++ %s (%s)\n", name_a.c_str(), bytes_text(a.size()).c_str(),
                      name_b.c_str(), bytes_text(b.size()).c_str());
    std::vector<std::string> changed;
    std::vector<std::string> checksums;
    std::vector<std::string> verdicts;
    for (const BlockDiff& block : diff.blocks) {
        text += block_text(block);
        const char* name = otp_blocks[block.a.id].name;
        if (!block.same()) changed.emplace_back(name);
        if (block.checksum_differs) checksums.emplace_back(name);
        if (block.verdict_differs) {
            verdicts.push_back(strprintf("%s %s -> %s", name, verdict_name(block.a.verdict),
                                         verdict_name(block.b.verdict)));
        }
    }
    // Returns before the summary, which would only say "none" twice.
    if (diff.identical) return text + "identical\n";
    const auto listed = [](const std::vector<std::string>& names) {
        return names.empty() ? std::string("none") : join(names);
    };
    text += strprintf("blocks that differ: %s; checksums that differ: %s", listed(changed).c_str(),
                      listed(checksums).c_str());
    // A verdict can change where no checksum does: a block cut off by a shorter dump.
    if (!verdicts.empty()) text += "; verdicts that differ: " + join(verdicts);
    // The mask is compared by itself because it also carries the value tests: an AWB block valid
    // in both images, but outside the limit in one, changes the mask and no verdict.
    if (diff.a.error_mask != diff.b.error_mask) {
        text += strprintf("; error mask %s -> %s", hex_value(diff.a.error_mask, 2).c_str(),
                          hex_value(diff.b.error_mask, 2).c_str());
    }
    return text + "\n";
}

// Holds an entry for every block, equal ones included, keyed by the block's name; identical is the
// same whole-image test the exit code uses.
Json diff_json(const otp::Image& a, const otp::Image& b, const std::string& name_a,
               const std::string& name_b) {
    const ImageDiff diff = diff_images(a, b);
    Json blocks = Json::object();
    for (const BlockDiff& block : diff.blocks) {
        blocks[otp_blocks[block.a.id].name] = block_json(block);
    }
    return {{"a", side_json(name_a, a, diff.a)},
            {"b", side_json(name_b, b, diff.b)},
            {"identical", diff.identical},
            {"blocks", blocks}};
}

int diff_command(const DiffOptions& options) {
    // The stream can be consumed only once, so the second load would find nothing left. Refused
    // before either image is loaded.
    if (options.a == standard_stream && options.b == standard_stream) {
        throw IoError("only one of the two images can be standard input");
    }
    ImageWindow window = options.window;
    // Set on a copy, as the options are const. It lets one window serve both arguments when one is
    // a whole dump and the other already a bare image, which is then taken whole.
    window.dumps_only = true;
    const otp::Image image_a = load_image(options.a, window);
    const otp::Image image_b = load_image(options.b, window);
    // Decided from the raw bytes and not from the block findings, so it agrees with the
    // "identical" line and is known before anything is rendered.
    const int code = image_a.bytes() == image_b.bytes() ? exit_ok : exit_findings;
    // Both images have been loaded by now, so an unreadable file still raises its error under
    // --quiet.
    if (options.quiet) return code;
    const std::string name_a = input_name(options.a);
    const std::string name_b = input_name(options.b);
    print(options.json ? json_text(diff_json(image_a, image_b, name_a, name_b))
                       : diff_text(image_a, image_b, name_a, name_b));
    return code;
}

// The parser fills the options through references bound here, so they have to live on after this
// function returns, until the command has run.
void add_diff_command(CLI::App& app) {
    const auto [diff, options] = add_command(app, "diff",
                                             "Compare two images block by block and field by "
                                             "field. Exit 0 when they are the same, 1 when not, 2 "
                                             "on bad input.",
                                             diff_command);
    diff->add_option("a", options->a, "first image (\"-\": standard input)")->required();
    diff->add_option("b", options->b, "second image")->required();
    CLI::Option* json = diff->add_flag("--json", options->json, "print the differences as JSON");
    // A request for JSON together with silence contradicts itself, so the parser rejects the pair.
    // The --json option has to be added first, since its pointer is needed here.
    diff->add_flag("-q,--quiet", options->quiet, "print nothing; only the exit code")->excludes(json);
    add_window_options(*diff, options->window, "each image",
                       "; an image of at most 4954 bytes is taken whole, so a dump compares with "
                       "an image");
}

}  // namespace otptool
