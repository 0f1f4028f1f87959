// SPDX-License-Identifier: Apache-2.0
#include "image/image_json.h"

#include <algorithm>
#include <filesystem>

#include "io/errors.h"
#include "io/file_io.h"
#include "io/hex.h"
#include "io/text.h"
#include "model/image_check.h"

namespace otptool {

namespace {

// Converts an OTP image to JSON and builds one back from it. Writing walks the block table and
// gives a block the image reaches either its flag, stored checksum and fields or, when it is cut
// short, its raw bytes. Reading goes through Builder, which lays the JSON over a base or zeroed
// image and cuts the result to the wanted size last. Within a block the order is flag, fields,
// then checksum, since the checksum is computed from the bytes just written. The choice made for a
// block is kept in seals_, so that the optional resealing pass can leave raw and deliberately
// corrupt blocks alone.
uint32_t block_length(otp_block_id block) {
    return otp_block_length(otp_blocks[block]);
}

}  // namespace

// The shape follows the layout table: one hex string for opaque bytes, a bare number for a single
// element, otherwise an array in element order. Builder::apply_field accepts these same shapes, so
// a change here needs its counterpart there.
Json field_to_json(const otp::Image& image, otp_field_id field) {
    const otp_field_layout& layout = otp_fields[field];
    if (layout.encoding == OTP_BYTES) {
        return to_hex(image.bytes().data() + layout.offset, layout.count);
    }
    if (layout.count == 1) return image.get(field);
    Json values = Json::array();
    for (uint32_t i = 0; i < layout.count; ++i) values.push_back(image.get(field, i));
    return values;
}

Json image_to_json(const otp::Image& image) {
    Json out;
    out["format"] = image_format;
    out["size"] = image.size();
    Json blocks = Json::object();
    for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
        const auto block = static_cast<otp_block_id>(b);
        const otp_block_layout& layout = otp_blocks[block];
        // A block whose flag byte lies past the end is left out: in a 100-byte image a flag at
        // offset 100 is skipped, one at 99 is kept.
        if (layout.flag >= image.size()) continue;
        Json entry;
        if (!image.fits(block)) {
            // The test above leaves at least one byte here, so the subtraction cannot wrap. The
            // hex starts at the flag byte, where apply_raw puts it back.
            const size_t present = image.size() - layout.flag;
            entry["raw"] = to_hex(image.bytes().data() + layout.flag, present);
        } else {
            entry["flag"] = image.flag(block);
            entry["checksum"] = image.stored_checksum(block);
            Json fields = Json::object();
            for (const otp_field_id field : fields_of(block)) {
                fields[otp_fields[field].name] = field_to_json(image, field);
            }
            entry["fields"] = fields;
        }
        blocks[layout.name] = entry;
    }
    out["blocks"] = blocks;
    return out;
}

namespace {

// Reads one JSON document against the image map, with the key path in every message.
class Builder {
  public:
    Builder(const BuildOptions& options) : options_(options) {}

    // Sets the size before the blocks are applied, because the range checks below compare against
    // size_ and not against the working buffer. Any error leaves by exception, so a half-edited
    // image does not reach the caller.
    otp::Image build(const Json& fields) {
        expect_object(fields, "");
        // "description" and "inspect" are accepted here but not read afterwards.
        check_keys(fields, "", {"format", "description", "size", "blocks", "inspect"});
        if (fields.contains("format")) {
            const Json& format = fields["format"];
            if (!format.is_string() || format.get<std::string>() != image_format) {
                fail("format", "expected \"" + std::string(image_format) + "\", found " +
                                       json_excerpt(format));
            }
        }
        uint32_t base_size = OTP_IMAGE_SIZE;
        if (options_.base) {
            std::vector<uint8_t> bytes = options_.base->bytes();
            // The base's own length is noted before padding. A truncated base is edited at full
            // size with zeros behind its last byte, then cut back to that length unless the JSON
            // gives a "size".
            base_size = static_cast<uint32_t>(bytes.size());
            bytes.resize(OTP_IMAGE_SIZE, 0);
            image_ = otp::Image(std::move(bytes));
        }
        // A given size wins over the base's: a larger one keeps some of the zero padding, a
        // smaller one cuts the base's tail.
        size_ = fields.contains("size") ? integer(fields["size"], "size", 1, OTP_IMAGE_SIZE)
                                        : static_cast<int32_t>(base_size);
        if (fields.contains("blocks")) {
            const Json& blocks = fields["blocks"];
            expect_object(blocks, "blocks");
            for (const auto& [name, entry] : blocks.items()) {
                const auto block = block_by_name(name);
                if (!block) fail("blocks." + name, "unknown block; " + block_list());
                apply_block(*block, entry, "blocks." + name);
            }
        }
        // Runs after all blocks are applied, so it sees their final bytes and the choices recorded
        // in seals_.
        if (options_.seal_all) seal_all();
        // The cut comes last because the setters above work on the padded buffer, for instance
        // when an empty block beyond the end has its flag cleared.
        image_.bytes().resize(static_cast<size_t>(size_));
        return image_;
    }

  private:
    // What was decided about a block's stored checksum: none leaves it as given or as the base has
    // it, seal stores the computed one, corrupt stores a mismatch, and raw means the bytes were
    // given literally.
    enum class Seal { none, seal, corrupt, raw };

    // Joins source, key path and message: source "a.json" and key "size" give "a.json: size: ...".
    // An empty source or key drops out along with its separator when the other one is present.
    [[noreturn]] void fail(const std::string& key, const std::string& message) const {
        std::string where = options_.source;
        if (!key.empty()) where += (where.empty() ? "" : ": ") + key;
        throw IoError(where + ": " + message);
    }

    // Goes before check_keys and the member lookups, so a scalar or an array is reported by its
    // type instead of as an unknown key.
    void expect_object(const Json& value, const std::string& key) const {
        if (!value.is_object()) {
            fail(key, std::string("expected an object, found ") + value.type_name());
        }
    }

    // Turns a misspelt key into an error, as it would otherwise be ignored and leave the base's
    // bytes in place unnoticed.
    void check_keys(const Json& value, const std::string& key,
                    std::initializer_list<const char*> allowed) const {
        for (const auto& item : value.items()) {
            const bool known = std::any_of(allowed.begin(), allowed.end(),
                                           [&](const char* name) { return item.key() == name; });
            if (!known) {
                fail(key.empty() ? item.key() : key + "." + item.key(),
                     "unknown key; expected one of " +
                             join(std::vector<std::string>(allowed.begin(), allowed.end())));
            }
        }
    }

    static std::string block_list() {
        std::vector<std::string> names;
        for (const otp_block_layout& block : otp_blocks) names.emplace_back(block.name);
        return "blocks are " + join(names, " ");
    }

    // Both bounds are inclusive. Callers pass bounds that fit an int32_t with high not negative;
    // the narrowing at the end and the cast of high to unsigned depend on that.
    int32_t integer(const Json& value, const std::string& key, int64_t low, int64_t high) const {
        if (value.is_null()) {
            fail(key,
                 "expected an integer, found null; leave the key out to keep the value "
                 "of the base image");
        }
        // A number written with a fraction, even 5.0, is a floating-point value to the JSON
        // library and is refused here.
        if (!value.is_number_integer()) {
            fail(key, "expected an integer, found " + json_excerpt(value));
        }
        // An unsigned value may not fit an int64_t; once below high it does.
        bool in_range;
        if (value.is_number_unsigned()) {
            const uint64_t v = value.get<uint64_t>();
            // Comparing as unsigned first matters: 18446744073709551615 cast to int64_t becomes
            // -1, which would pass for a signed field with the range -32768..32767.
            in_range = v <= static_cast<uint64_t>(high) && static_cast<int64_t>(v) >= low;
        } else {
            const int64_t v = value.get<int64_t>();
            in_range = v >= low && v <= high;
        }
        if (!in_range) {
            fail(key, json_excerpt(value) + " is out of range " + std::to_string(low) + ".." +
                              std::to_string(high));
        }
        return static_cast<int32_t>(value.get<int64_t>());
    }

    // Measures against the size of the finished image, as the working buffer may be longer.
    bool block_fits(otp_block_id block) const { return otp_block_fits_count(block, size_); }

    std::string size_text() const { return std::to_string(size_) + "-byte image"; }

    // Applies one block's entry in a fixed order: raw bytes end it early, otherwise flag, fields
    // and then checksum. The flag is kept as an optional because a missing flag and a given one
    // lead to different results below.
    void apply_block(otp_block_id block, const Json& entry, const std::string& key) {
        expect_object(entry, key);
        check_keys(entry, key, {"flag", "checksum", "state", "fields", "raw", "inspect"});
        const bool edits = entry.contains("flag") || entry.contains("checksum") ||
                           entry.contains("state") || entry.contains("fields");
        if (entry.contains("raw")) {
            if (edits) fail(key + ".raw", "give either raw or flag, checksum, state and fields");
            apply_raw(block, entry["raw"], key + ".raw");
            // Recorded so that seal_all does not replace a checksum that came in with the raw
            // bytes.
            seals_[block] = Seal::raw;
            return;
        }
        // An entry of {} ends here too, so merely naming a block does not seal it.
        if (!edits) return;  // only what inspect found: the block stays as it is

        const otp_block_layout& layout = otp_blocks[block];
        std::optional<int32_t> flag;
        if (entry.contains("flag")) {
            flag = integer(entry["flag"], key + ".flag", 0, 255);
            // Only the flag byte itself has to be inside, so a truncated block can take the flag
            // 0. With the flag 1 and nothing else it goes on to be sealed and fails in need_fit.
            if (layout.flag >= static_cast<uint32_t>(size_)) {
                fail(key + ".flag", "lies beyond the " + size_text());
            }
            image_.set_flag(block, static_cast<uint8_t>(*flag));
        }
        // Has to precede the sealing below, or the computed checksum would be that of the old
        // field values.
        if (entry.contains("fields")) apply_fields(block, entry["fields"], key + ".fields");

        std::string state = "valid";
        Seal seal = Seal::seal;
        if (entry.contains("state")) {
            if (entry.contains("checksum")) fail(key + ".state", "give either state or checksum");
            const Json& value = entry["state"];
            // A state that is not a string becomes "", which matches no name and so ends in the
            // error that quotes the value.
            state = value.is_string() ? value.get<std::string>() : "";
            if (state == "empty") {
                if (flag && *flag == 1)
                    fail(key + ".flag", "an empty block has a flag other than 1");
                // A given flag such as 255 stays; without one the flag becomes 0. The stored
                // checksum is not touched in either case.
                if (!flag) image_.set_flag(block, 0);
                seal = Seal::none;
            } else if (state == "corrupt") {
                seal = Seal::corrupt;
            } else if (state != "valid") {
                fail(key + ".state",
                     json_excerpt(value) + R"( is not one of "valid", "empty", "corrupt")");
            }
            // Without a flag these two states are fine, since the sealing step sets it to 1.
            if (state != "empty" && flag && *flag != 1) {
                fail(key + ".flag", "a " + state + " block has the flag 1");
            }
        } else if (entry.contains("checksum")) {
            const Json& value = entry["checksum"];
            // Spells out the default with one difference: a given flag other than 1 is kept and
            // the computed checksum is stored all the same.
            if (value.is_string() && value.get<std::string>() == "seal") {
                seal = Seal::seal;
            } else {
                const int32_t checksum = integer(value, key + ".checksum", 0, 65535);
                need_fit(block, key + ".checksum");
                // Stored without comparing it to the computed one, which is how an image with a
                // bad checksum is reproduced. The flag remains as given or as the base has it.
                image_.set_stored_checksum(block, static_cast<uint16_t>(checksum));
                seal = Seal::none;
            }
        } else if (flag && *flag != 1) {
            seal = Seal::none;  // an empty block keeps its stored checksum
        }

        if (seal == Seal::seal || seal == Seal::corrupt) {
            need_fit(block, key);
            // Applies even when the base image marks the block as empty: editing one of its fields
            // makes it present.
            if (!flag) image_.set_flag(block, 1);
            if (seal == Seal::seal) {
                image_.set_stored_checksum(block, image_.computed_checksum(block));
            } else {
                image_.corrupt(block);
            }
        }
        // Reached only when the block was applied without an error; seal_all reads it later.
        seals_[block] = seal;
    }

    void need_fit(otp_block_id block, const std::string& key) const {
        if (!block_fits(block)) {
            fail(key, std::string("block ") + otp_blocks[block].name + " does not fit in the " +
                              size_text() + ", so it has no checksum");
        }
    }

    // Fewer bytes than the block holds are accepted and the rest keeps the base's values, which
    // lets a block cut off by the end of a dump be written back.
    void apply_raw(otp_block_id block, const Json& value, const std::string& key) {
        if (!value.is_string())
            fail(key, std::string("expected hex text, found ") + value.type_name());
        const auto bytes = from_hex(value.get<std::string>());
        if (!bytes) fail(key, "expected an even number of hex digits");
        const uint32_t flag = otp_blocks[block].flag;
        if (bytes->size() > block_length(block)) {
            fail(key, bytes_text(bytes->size()) + ", longer than the block's " +
                              std::to_string(block_length(block)));
        }
        if (flag + bytes->size() > static_cast<size_t>(size_)) {
            fail(key, "bytes " + std::to_string(flag) + ".." +
                              std::to_string(flag + bytes->size() - 1) + " lie beyond the " +
                              size_text());
        }
        // The two length checks above keep this copy inside both the block and the final image.
        std::copy(bytes->begin(), bytes->end(), image_.bytes().begin() + flag);
    }

    void apply_fields(otp_block_id block, const Json& fields, const std::string& key) {
        expect_object(fields, key);
        for (const auto& [name, value] : fields.items()) {
            std::string field_key = key;
            field_key += "." + name;
            const auto field = field_by_name(name);
            if (!field) fail(field_key, "unknown field of the image map");
            const otp_field_layout& layout = otp_fields[*field];
            // Sealing works on the enclosing block, so a field accepted under the wrong one would
            // change bytes whose checksum is not updated.
            if (layout.block != block) {
                fail(field_key, std::string("field of block ") + otp_blocks[layout.block].name +
                                        ", not " + otp_blocks[block].name);
            }
            // The end is exclusive: in a 100-byte image a two-byte field at offset 98 passes and
            // one at 99 fails. A field may pass in a block that does not fit as a whole, provided
            // the block is not to be sealed.
            if (layout.offset + otp_field_size(layout) > static_cast<uint32_t>(size_)) {
                fail(field_key, "bytes " + std::to_string(layout.offset) + ".." +
                                        std::to_string(layout.offset + otp_field_size(layout) - 1) +
                                        " lie beyond the " + size_text());
            }
            apply_field(*field, value, field_key);
        }
    }

    void apply_field(otp_field_id field, const Json& value, const std::string& key) {
        const otp_field_layout& layout = otp_fields[field];
        if (layout.encoding == OTP_BYTES) {
            const std::vector<uint8_t> bytes = field_bytes(field, value, key);
            // field_bytes returns exactly layout.count bytes or throws, so the copy fills the
            // field without running into the next.
            std::copy(bytes.begin(), bytes.end(), image_.bytes().begin() + layout.offset);
            return;
        }
        // The limits follow the encoding: -1 is accepted for OTP_S16 and refused for the others,
        // 40000 the other way round except that OTP_U8 stops at 255.
        const int64_t low = layout.encoding == OTP_S16 ? -32768 : 0;
        const int64_t high = layout.encoding == OTP_U8    ? 255
                             : layout.encoding == OTP_S16 ? 32767
                                                          : 65535;
        if (layout.count == 1) {
            image_.set(field, integer(value, key, low, high));
            return;
        }
        // The length has to match exactly; a shorter array is not taken as an edit of the first
        // elements.
        if (!value.is_array() || value.size() != layout.count) {
            fail(key, "expected an array of " + std::to_string(layout.count) + " integers, found " +
                              (value.is_array() ? std::to_string(value.size()) + " values"
                                                : std::string(value.type_name())));
        }
        for (uint32_t i = 0; i < layout.count; ++i) {
            image_.set(field, integer(value[i], key + "[" + std::to_string(i) + "]", low, high), i);
        }
    }

    std::vector<uint8_t> field_bytes(otp_field_id field, const Json& value,
                                     const std::string& key) const {
        const otp_field_layout& layout = otp_fields[field];
        std::vector<uint8_t> bytes;
        // The file form is tied to this one field; an object given for another byte field falls
        // through to the hex text error.
        if (value.is_object() && field == OTP_FIELD_DUALCAM_PAYLOAD) {
            check_keys(value, key, {"file"});
            if (!value.contains("file") || !value["file"].is_string()) {
                fail(key, R"(expected {"file": "name"})");
            }
            std::filesystem::path path = value["file"].get<std::string>();
            if (path.is_relative()) path = std::filesystem::path(options_.folder) / path;
            try {
                bytes = read_file(path.string(), layout.count,
                                  "the " + bytes_text(layout.count) + " of the field");
            } catch (const IoError& error) {
                fail(key, error.what());  // the payload's error, with the JSON and the key
            }
            // A short file is refused rather than padded, so the tail of the field cannot silently
            // keep base bytes.
            if (bytes.size() != layout.count) {
                fail(key, path.string() + " holds " + bytes_text(bytes.size()) +
                                  "; the field has " + std::to_string(layout.count));
            }
            return bytes;
        }
        if (!value.is_string()) {
            fail(key, std::string("expected hex text") +
                              (field == OTP_FIELD_DUALCAM_PAYLOAD ? R"( or {"file": "name"})" : "") +
                              ", found " + value.type_name());
        }
        const auto parsed = from_hex(value.get<std::string>());
        if (!parsed) fail(key, "expected an even number of hex digits");
        if (parsed->size() != layout.count) {
            fail(key,
                 bytes_text(parsed->size()) + "; the field has " + std::to_string(layout.count));
        }
        return *parsed;
    }

    // Goes over the whole block table, including blocks the JSON does not name. A checksum given
    // as a number is recorded as Seal::none and is therefore replaced here when the block is
    // present.
    void seal_all() {
        for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
            const auto block = static_cast<otp_block_id>(b);
            if (seals_[block] == Seal::raw || seals_[block] == Seal::corrupt) continue;
            // A block cut off by the end has no complete checksum to store, and one whose flag is
            // not 1 counts as empty.
            if (!block_fits(block) || image_.flag(block) != 1) continue;
            image_.set_stored_checksum(block, image_.computed_checksum(block));
        }
    }

    // Held by reference, so the options have to outlive the Builder.
    const BuildOptions& options_;
    otp::Image image_;
    // Size of the finished image in bytes, set once in build before the first block is applied.
    int32_t size_ = OTP_IMAGE_SIZE;
    // Zero-initialised, which makes blocks not named in the JSON Seal::none; that enumerator has
    // to stay first.
    Seal seals_[OTP_BLOCK_COUNT] = {};
};

}  // namespace

// A new Builder for each call, since image_, size_ and seals_ carry the state of one build.
otp::Image json_to_image(const Json& fields, const BuildOptions& options) {
    return Builder(options).build(fields);
}

}  // namespace otptool
