// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the calibration pass and the calibration-items report over arbitrary input.
//
// The plug-in's sources are linked into this executable (built with the same sanitizers), so the
// library-wide state can be set before every input: each input starts from a prior state of its
// own choosing and the harness predicts exactly what the pass must leave behind.
//
// Input layout (little-endian), then the image bytes:
//   0..3  otp_num_bytes, any int
//   4     otp_error_mask before the pass (bits 0..7)
//   5     bits 0..2: have_wbc, have_afc, have_lsc before the pass; bit 3: null otp_buffer;
//         bit 4: call the lens-shading entry alone instead of the pass;
//         bits 5..6: export fault (0 none, 1 open EACCES, 2 a short first write, 3 write EIO);
//         bit 7: a null control block instead
//   6     bits 0..5: store the right checksum of block n (when it fits) before the pass
//   7     prior content of the control block: even = that byte everywhere, odd = a pseudo-random
//         pattern seeded by it
//   8..   the image
//
// The camera stack delivers min(otp_num_bytes, 4954) bytes when the count is positive, so the
// image is copied into a heap buffer of exactly that size (padded with zeros, extra bytes dropped)
// and ends at the end of its allocation: any read past the delivered bytes is an ASan report. With
// a count of 0 or less the buffer holds the image bytes as given and must not be read at all.
#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device_files.h"
#include "eeprom_lib.h"
#include "log_capture.h"
#include "otp_image_map.h"
#include "otp_status.h"
#include "plugin_state.h"
#include "printf_string.h"
#include "property_log.h"

namespace {

// Each input goes through one plug-in entry and then the calibration-items report, and an
// independent model of the result is compared with what they left behind. LLVMFuzzerInitialize
// allocates the control blocks and installs the log, property and file recorders that the later
// checks share. LLVMFuzzerTestOneInput builds the image and the prior state, snapshots the control
// block, and has predict() decide from the image which blocks must be accepted. After the calls it
// collects log lines and property writes into globals before any check reads them. Checks of
// accepted fields, log text, properties and the export file follow, and check_untouched() last of
// all confirms that other bytes kept their prior content.
constexpr size_t header_size = 8;
// Bounds the allocation when the count is 0 or less, since the count then gives no size for the
// image.
constexpr size_t max_unread_image = 8192;

// Ends the process through abort(), so libFuzzer reports the current input as a crash and keeps
// it. The format attribute lets the compiler check the arguments of each message, including those
// passed on by CHECK.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "invariant broken: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    abort();
}

// The message arguments sit inside the if, so they are evaluated after a failure and not on the
// normal path. The do/while wrapper makes the macro a single statement, usable in an unbraced if
// or else.
#define CHECK(condition, ...)                \
    do {                                     \
        if (!(condition)) fail(__VA_ARGS__); \
    } while (0)

// ---- Log lines ---------------------------------------------------------------------------------

std::vector<std::string> log_lines;
testkit::LogCapture* log_capture;

// The plug-in logs every line as an error under its tag.
void collect_log_lines() {
    // log_lines is global and outlives an input, so it is emptied first; otherwise lines of the
    // previous input would be counted for this one.
    log_lines.clear();
    for (const testkit::LogLine& line : log_capture->take()) {
        CHECK(line.priority == ANDROID_LOG_ERROR, "log priority %d", line.priority);
        CHECK(line.tag == "mm-camera", "log tag %s", line.tag.c_str());
        log_lines.push_back(line.text);
    }
}

// Counts lines, not occurrences: a line that holds the text twice adds 1, because the bool from
// find() is what gets summed.
size_t lines_containing(const char* text) {
    size_t count = 0;
    for (const std::string& line : log_lines) count += line.find(text) != std::string::npos;
    return count;
}

// The message of a line, after "<SENSOR><ERROR> name: line: " or the short "name:line,".
std::string message_of(const std::string& line) {
    static const std::string long_prefix = "<SENSOR><ERROR> ";
    if (line.compare(0, long_prefix.size(), long_prefix) == 0) {
        const size_t name_end = line.find(": ", long_prefix.size());
        // When no ": " follows the prefix, name_end is npos and name_end + 2 wraps to 1. The
        // search then starts inside the prefix, which holds no ": ", so number_end is npos too and
        // the whole line is returned.
        const size_t number_end = line.find(": ", name_end + 2);
        return number_end == std::string::npos ? line : line.substr(number_end + 2);
    }
    // The first comma after the first colon ends the short prefix, so commas in the message
    // survive: "f:12,1, 2" gives "1, 2". Without a colon the search starts at npos, finds nothing,
    // and the line is returned whole.
    const size_t comma = line.find(',', line.find(':'));
    return comma == std::string::npos ? line : line.substr(comma + 1);
}

// The lines that follow the first one whose message is header.
std::vector<std::string> messages_after(const std::string& header, size_t count) {
    for (size_t i = 0; i < log_lines.size(); ++i) {
        if (message_of(log_lines[i]) != header) continue;
        std::vector<std::string> messages;
        for (size_t j = i + 1; j < log_lines.size() && messages.size() < count; ++j) {
            messages.push_back(message_of(log_lines[j]));
        }
        return messages;
    }
    return {};
}

// ---- Properties: the stand-in store, whose observer records each call ------------------------

std::vector<testkit::PropertyWrite> property_calls;
testkit::PropertyLog* property_log;

// A null argument or a value too long for a property is refused by the store.
void collect_property_calls() {
    property_calls = property_log->take();
    for (const testkit::PropertyWrite& call : property_calls) {
        CHECK(call.result == 0, "property_set(%s, %s) refused", call.name.c_str(),
              call.value.c_str());
    }
}

// ---- The control block and what each valid block may change in it -----------------------------

eeprom_ctrl* ctrl;
eeprom_ctrl* before;
// Per byte of the control block: the blocks whose step may write it (bit n = block n), and bit 7
// for the calibration items.
uint8_t writers[sizeof(eeprom_ctrl)];
constexpr uint8_t items_writer = 0x80;

// ORs the bit in rather than assigning it, so a byte may have several permitted writers.
void allow(size_t offset, size_t size, uint8_t writer) {
    for (size_t i = offset; i < offset + size; ++i) writers[i] |= writer;
}

#define ALLOW(field, block) \
    allow(offsetof(eeprom_ctrl, field), sizeof(ctrl->field), uint8_t(1u << (block)))

// This is the complete list of fields the plug-in may change. A new output field has to be added
// here, or check_untouched() fails as soon as the plug-in changes it. The offset_x, offset_y,
// ratio_x and ratio_y of pdaf_gain are left out on purpose of the check: they must keep their
// prior content even when the PDAF block is valid.
void build_writers() {
    allow(offsetof(eeprom_ctrl, calibration_items), sizeof(ctrl->calibration_items), items_writer);
    ALLOW(r_over_g, OTP_BLOCK_AWB);
    ALLOW(b_over_g, OTP_BLOCK_AWB);
    ALLOW(gr_over_gb, OTP_BLOCK_AWB);
    ALLOW(macro_dac, OTP_BLOCK_AF);
    ALLOW(infinity_dac, OTP_BLOCK_AF);
    ALLOW(starting_dac, OTP_BLOCK_AF);
    for (int t = 0; t < EEPROM_LSC_TABLE_COUNT; ++t) {
        ALLOW(lsc_tables[t].table_size, OTP_BLOCK_LSC);
        ALLOW(lsc_tables[t].r_gain, OTP_BLOCK_LSC);
        ALLOW(lsc_tables[t].gr_gain, OTP_BLOCK_LSC);
        ALLOW(lsc_tables[t].gb_gain, OTP_BLOCK_LSC);
        ALLOW(lsc_tables[t].b_gain, OTP_BLOCK_LSC);
    }
    ALLOW(pdaf_gain.version, OTP_BLOCK_PDAF);
    ALLOW(pdaf_gain.map_width, OTP_BLOCK_PDAF);
    ALLOW(pdaf_gain.map_height, OTP_BLOCK_PDAF);
    ALLOW(pdaf_gain.left_gain, OTP_BLOCK_PDAF);
    ALLOW(pdaf_gain.right_gain, OTP_BLOCK_PDAF);
    ALLOW(pdaf_dcc.coefficients, OTP_BLOCK_PDAF);
    ALLOW(pdaf_dcc.q_format, OTP_BLOCK_PDAF);
    ALLOW(pdaf_dcc.width, OTP_BLOCK_PDAF);
    ALLOW(pdaf_dcc.height, OTP_BLOCK_PDAF);
}

// Gives the block known content, so that both stray writes and fields left unset show up as
// differences. It overwrites the whole structure, otp_buffer and otp_num_bytes included, so those
// two must be set after this call.
void fill_control_block(uint8_t seed) {
    auto* bytes = reinterpret_cast<uint8_t*>(ctrl);
    if ((seed & 1) == 0) {
        memset(bytes, seed, sizeof(eeprom_ctrl));
        return;
    }
    // An xorshift generator stays at 0 once its state is 0. Here both factors are odd, so the
    // product modulo 2^32 is odd too and the state can't start at 0. The same seed gives the same
    // bytes, which keeps a saved input reproducible.
    uint32_t state = 0x9e3779b9u * seed;
    for (size_t i = 0; i < sizeof(eeprom_ctrl); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<uint8_t>(state);
    }
}

// ---- The harness's own reading of the image ----------------------------------------------------

uint16_t u16(const uint8_t* image, uint32_t offset) {
    return static_cast<uint16_t>(image[offset] * 256 + image[offset + 1]);
}

// Both ends of the range are included. The whole range must have been delivered, so callers test
// that the block fits before they call this.
uint32_t block_sum(const uint8_t* image, const otp_block_layout& block) {
    uint32_t sum = 0;
    for (uint32_t i = block.first; i <= block.last; ++i) sum += image[i];
    return sum;
}

// The white-balance rules, written out again rather than taken from the plug-in's own helpers:
// a ratio is (v - 0.5) / 1023 in double, narrowed to float; a module ratio is out of limit when
// |module - golden| / golden (float, signed golden) exceeds 0.15f, R/G tested first.
float awb_ratio(const uint8_t* image, otp_field_id field) {
    // The step through float loses nothing, since a float holds every 16-bit integer exactly.
    // Subtracting 0.5 from an integer can't give 0, so a ratio is never 0 and may be divided by:
    // raw 512 gives 511.5 / 1023 = 0.5, and raw 0 gives a small negative number.
    const double raw = static_cast<float>(u16(image, otp_fields[field].offset));
    return static_cast<float>((raw - 0.5) / 1023.0);
}

bool awb_out_of_limit(float module, float golden) {
    const float difference = module - golden;
    // With a golden raw value of 512 (ratio 0.5), a module value of 588 gives 76 / 511.5, about
    // 0.1486, and passes, while 589 gives about 0.1505 and is out of limit. A golden raw value of
    // 0 makes the divisor negative, so the quotient can't exceed 0.15f and no limit error is
    // expected.
    return (difference < 0.0f ? -difference : difference) / golden > 0.15f;
}

// The default values describe a pass that accepts nothing and raises nothing, and the caller uses
// them as they are when the buffer is null or the count is not positive. fits is kept apart from
// valid because a block that doesn't fit must also produce its own log line.
struct Expectation {
    bool fits[OTP_BLOCK_COUNT] = {};
    bool valid[OTP_BLOCK_COUNT] = {};
    uint32_t bits = 0;  // the bits this pass must raise
};

// Reads the image directly and must run only on a delivered image. A block is accepted when it
// fits, its flag byte is exactly 1 and its checksum matches; otherwise its error bit is expected.
// The range tests that follow add error bits but leave valid alone, so an accepted block with odd
// values is still expected to be stored.
Expectation predict(const uint8_t* image, int32_t count) {
    Expectation e;
    for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
        const otp_block_layout& block = otp_blocks[b];
        // Both checksum bytes must be delivered: a checksum at offset 98 needs a count of at least
        // 100. The positive test comes first because a negative count cast to uint32_t would
        // become huge and let every block fit. This one comparison stands for the whole block,
        // which relies on the flag and the summed range lying before the checksum.
        e.fits[b] = count > 0 && block.checksum + 1 < static_cast<uint32_t>(count);
        // The && order matters, since the image is read only once the block is known to fit. The
        // expected checksum runs from 1 to 65535: a sum of 0 or 65535 gives 1, and 65536 gives 2.
        // A stored checksum of 0 therefore matches no block.
        e.valid[b] = e.fits[b] && image[block.flag] == 1 &&
                     block_sum(image, block) % 65535u + 1u == u16(image, block.checksum);
        if (!e.valid[b]) e.bits |= block.error_bit;
    }
    if (e.valid[OTP_BLOCK_AWB]) {
        if (awb_out_of_limit(awb_ratio(image, OTP_FIELD_AWB_RG),
                             awb_ratio(image, OTP_FIELD_GOLDEN_RG)) ||
            awb_out_of_limit(awb_ratio(image, OTP_FIELD_AWB_BG),
                             awb_ratio(image, OTP_FIELD_GOLDEN_BG))) {
            e.bits |= OTP_ERR_AWB_LIMIT;
        }
    }
    if (e.valid[OTP_BLOCK_AF]) {
        const auto macro = static_cast<int16_t>(u16(image, otp_fields[OTP_FIELD_AF_MACRO].offset));
        const auto infinity =
                static_cast<int16_t>(u16(image, otp_fields[OTP_FIELD_AF_INFINITY].offset));
        // The subtraction is done in int, since two 16-bit values can be up to 65535 apart. It
        // uses the values as stored in the image, before the clamping that check_af() expects.
        const int32_t distance = macro - infinity;
        // Distances from 1 to 5114 are in range: 5114 * 0.2f is about 1022.8, while 5115 * 0.2f
        // rounds to 1023.0f and raises the bit.
        if (distance <= 0 || static_cast<float>(distance) * 0.2f >= 1023.0f) {
            e.bits |= OTP_ERR_AF_RANGE;
        }
    }
    return e;
}

// ---- Checks of what a valid block left in the control block ------------------------------------

bool same_float(float a, float b) {
    return memcmp(&a, &b, sizeof(a)) == 0;
}

// Holds for every accepted block, even one whose ratios are out of limit. Each table entry must
// carry the same module ratio, and the golden ratios aren't stored.
void check_awb(const uint8_t* image) {
    const float rg = awb_ratio(image, OTP_FIELD_AWB_RG);
    const float bg = awb_ratio(image, OTP_FIELD_AWB_BG);
    const float grgb = awb_ratio(image, OTP_FIELD_AWB_GRGB);
    for (int i = 0; i < EEPROM_WB_RATIO_ENTRIES; ++i) {
        CHECK(same_float(ctrl->r_over_g[i], rg), "r_over_g[%d] %g, want %g", i,
              double(ctrl->r_over_g[i]), double(rg));
        CHECK(same_float(ctrl->b_over_g[i], bg), "b_over_g[%d] %g, want %g", i,
              double(ctrl->b_over_g[i]), double(bg));
    }
    // This field holds the inverse of the ratio in the image: a raw value of 512 gives a ratio of
    // 0.5 and must be stored as 2.
    CHECK(same_float(ctrl->gr_over_gb, 1.0f / grgb), "gr_over_gb %g", double(ctrl->gr_over_gb));
}

// Every table must hold the same mesh, converted from 16-bit integers to float without scaling.
void check_lsc(const uint8_t* image) {
    for (const mesh_table& table : ctrl->lsc_tables) {
        CHECK(table.table_size == EEPROM_LSC_MESH_ENTRIES, "table_size %u", table.table_size);
        // Indexed by plane.id below, so the order here must follow the ids of the planes.
        const float* gains[OTP_LSC_PLANE_COUNT] = {table.r_gain, table.gr_gain, table.gb_gain,
                                                   table.b_gain};
        for (const otp_lsc_plane& plane : otp_lsc_planes) {
            for (uint32_t j = 0; j < EEPROM_LSC_MESH_ENTRIES; ++j) {
                const float want = u16(image, otp_fields[plane.field].offset + 2 * j);
                const float got = gains[plane.id][j];
                CHECK(same_float(got, want), "lsc plane %s entry %u: %g, want %g", plane.name, j,
                      double(got), double(want));
            }
        }
    }
}

// The dumps, whatever formats them, say what printf says of the values in the control block.
// The formats of a lens-shading row and a gain map row below restate a mesh row's 17 values.
static_assert(OTP_MESH_COLUMNS == 17, "a mesh row of the log");
void check_lsc_log() {
    // One table is compared with the dump. check_lsc() runs before this and has already shown that
    // the tables hold equal gains.
    const mesh_table& logged = ctrl->lsc_tables[2];
    const struct {
        const char* header;
        const float* values;
    } matrices[] = {{"EEPROM: s5k2l9_matrix MESH R MATRIX\n", logged.r_gain},
                    {"EEPROM: s5k2l9_matrix MESH GR MATRIX\n", logged.gr_gain},
                    {"EEPROM: s5k2l9_matrix MESH GB MATRIX\n", logged.gb_gain},
                    {"EEPROM: s5k2l9_matrix MESH B MATRIX\n", logged.b_gain}};
    for (const auto& matrix : matrices) {
        const std::vector<std::string> rows = messages_after(matrix.header, OTP_MESH_ROWS);
        CHECK(rows.size() == OTP_MESH_ROWS, "%zu rows after %s", rows.size(), matrix.header);
        for (size_t row = 0; row < OTP_MESH_ROWS; ++row) {
            const float* v = matrix.values + OTP_MESH_COLUMNS * row;
            // The text is matched exactly, including the missing space after the eleventh value
            // and the trailing comma. A gain of 256 appears as "256.000f".
            const std::string want = otp::strprintf(
                    "s5k2l9_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, "
                    "%.3ff, %.3ff,%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,\n",
                    double(v[0]), double(v[1]), double(v[2]), double(v[3]), double(v[4]),
                    double(v[5]), double(v[6]), double(v[7]), double(v[8]), double(v[9]),
                    double(v[10]), double(v[11]), double(v[12]), double(v[13]), double(v[14]),
                    double(v[15]), double(v[16]));
            CHECK(rows[row] == want, "%s row %zu: \"%s\", want \"%s\"", matrix.header, row,
                  rows[row].c_str(), want.c_str());
        }
    }
}

// Needs 17 readable values at g. They are promoted to int for %d, so 65535 prints as 65535 and not
// as a negative number.
std::string gain_row(const uint16_t* g) {
    return otp::strprintf("%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n",
                          g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11],
                          g[12], g[13], g[14], g[15], g[16]);
}

// Expected text is built from the control block, not from the image, so check_pdaf() has to
// confirm the block's values separately. The offsets and ratios in the version line are prior
// content that the pass doesn't set, which is why an arbitrary fill can show up in it.
void check_pdaf_log() {
    const pdaf_gain_map& gain = ctrl->pdaf_gain;
    const pdaf_dcc_data& dcc = ctrl->pdaf_dcc;
    const std::vector<std::string> head =
            messages_after("-------------PDAF GAIN DUMP------------\n", 1);
    const std::string version = otp::strprintf(
            "s5k2l9_VersionNum: %d, OffsetX %d, OffsetY %d, RatioX %d, RatioY %d,MapWidth %d, "
            "MapHeight %d\n",
            gain.version, gain.offset_x, gain.offset_y, gain.ratio_x, gain.ratio_y, gain.map_width,
            gain.map_height);
    CHECK(head.size() == 1 && head[0] == version, "PDAF version line \"%s\", want \"%s\"",
          head.empty() ? "" : head[0].c_str(), version.c_str());
    const struct {
        const char* header;
        const uint16_t* values;
    } maps[] = {{"-----------Left_GainMap----------------\n", gain.left_gain},
                {"-----------Right_GainMap----------------\n", gain.right_gain}};
    for (const auto& map : maps) {
        const std::vector<std::string> rows = messages_after(map.header, OTP_MESH_ROWS);
        CHECK(rows.size() == OTP_MESH_ROWS, "%zu rows after %s", rows.size(), map.header);
        for (size_t row = 0; row < OTP_MESH_ROWS; ++row) {
            const std::string want = gain_row(map.values + OTP_MESH_COLUMNS * row);
            CHECK(rows[row] == want, "%s row %zu: \"%s\", want \"%s\"", map.header, row,
                  rows[row].c_str(), want.c_str());
        }
    }
    // Seven lines are one Q format line and six rows of eight coefficients, 48 in all; hence the
    // row + 1 below.
    const std::vector<std::string> rows = messages_after("-----------PDCCC----------------\n", 7);
    CHECK(rows.size() == 7, "%zu lines after the PDCCC line", rows.size());
    const std::string q = otp::strprintf("Q Format=%d, Width=%d,height=%d\n", dcc.q_format,
                                         dcc.width, dcc.height);
    CHECK(rows[0] == q, "Q format line \"%s\", want \"%s\"", rows[0].c_str(), q.c_str());
    for (size_t row = 0; row < 6; ++row) {
        const int16_t* c = dcc.coefficients + 8 * row;
        const std::string want = otp::strprintf("%d, %d, %d, %d, %d, %d, %d, %d,\n", c[0], c[1],
                                                c[2], c[3], c[4], c[5], c[6], c[7]);
        CHECK(rows[row + 1] == want, "coefficient row %zu: \"%s\", want \"%s\"", row,
              rows[row + 1].c_str(), want.c_str());
    }
}

void check_af(const uint8_t* image) {
    const auto macro = static_cast<int16_t>(u16(image, otp_fields[OTP_FIELD_AF_MACRO].offset));
    const auto infinity = static_cast<int16_t>(u16(image, otp_fields[OTP_FIELD_AF_INFINITY].offset));
    // Each value is clamped on one side only. A macro of 1500 becomes 1023 but -5 stays -5; an
    // infinity of -20 becomes 0 but 2000 stays 2000. The starting position must equal the clamped
    // infinity, not the raw one.
    const int16_t want_macro = macro > 1023 ? int16_t(1023) : macro;
    const int16_t want_infinity = infinity < 0 ? int16_t(0) : infinity;
    CHECK(ctrl->macro_dac == want_macro, "macro_dac %d, want %d", ctrl->macro_dac, want_macro);
    CHECK(ctrl->infinity_dac == want_infinity, "infinity_dac %d, want %d", ctrl->infinity_dac,
          want_infinity);
    CHECK(ctrl->starting_dac == want_infinity, "starting_dac %d, want %d", ctrl->starting_dac,
          want_infinity);
}

void check_pdaf(const uint8_t* image) {
    const pdaf_gain_map& gain = ctrl->pdaf_gain;
    CHECK(gain.version == u16(image, otp_fields[OTP_FIELD_PD_VERSION].offset), "pdaf version");
    CHECK(gain.map_width == u16(image, otp_fields[OTP_FIELD_PD_MAP_WIDTH].offset), "map_width");
    CHECK(gain.map_height == u16(image, otp_fields[OTP_FIELD_PD_MAP_HEIGHT].offset), "map_height");
    for (uint32_t i = 0; i < EEPROM_PDAF_GAIN_ENTRIES; ++i) {
        // The arrays may have more entries than the image supplies. The rest must be set to 0
        // rather than keep their prior content, and the left map's count decides this for both
        // maps.
        const bool stored = i < otp_fields[OTP_FIELD_PD_LEFT_GAIN].count;
        const uint16_t left =
                stored ? u16(image, otp_fields[OTP_FIELD_PD_LEFT_GAIN].offset + 2 * i) : 0;
        const uint16_t right =
                stored ? u16(image, otp_fields[OTP_FIELD_PD_RIGHT_GAIN].offset + 2 * i) : 0;
        CHECK(gain.left_gain[i] == left, "left_gain[%u] %u, want %u", i, gain.left_gain[i], left);
        CHECK(gain.right_gain[i] == right, "right_gain[%u] %u, want %u", i, gain.right_gain[i],
              right);
    }
    const pdaf_dcc_data& dcc = ctrl->pdaf_dcc;
    CHECK(dcc.q_format == u16(image, otp_fields[OTP_FIELD_PD_Q_FORMAT].offset), "q_format");
    CHECK(dcc.width == u16(image, otp_fields[OTP_FIELD_PD_DCC_WIDTH].offset), "dcc width");
    CHECK(dcc.height == u16(image, otp_fields[OTP_FIELD_PD_DCC_HEIGHT].offset), "dcc height");
    for (uint32_t i = 0; i < EEPROM_PDAF_DCC_COEFFICIENTS; ++i) {
        const auto want =
                static_cast<int16_t>(u16(image, otp_fields[OTP_FIELD_PD_DCC].offset + 2 * i));
        CHECK(dcc.coefficients[i] == want, "coefficients[%u] %d, want %d", i, dcc.coefficients[i],
              want);
    }
}

// Every byte that differs from the prior content lies in a field that a valid block's step (or
// the calibration-items report) writes.
void check_untouched(uint8_t may_write) {
    const auto* now = reinterpret_cast<const uint8_t*>(ctrl);
    const auto* was = reinterpret_cast<const uint8_t*>(before);
    for (size_t i = 0; i < sizeof(eeprom_ctrl); ++i) {
        if (now[i] != was[i] && (writers[i] & may_write) == 0) {
            fail("control block byte %zu changed from 0x%02x to 0x%02x (writers 0x%02x, allowed "
                 "0x%02x)",
                 i, was[i], now[i], writers[i], may_write);
        }
    }
}

// Compares with the flags as they stand now, so it must run after the report, and the report after
// the pass. The three items without a flag must be 0 whatever the prior fill was.
void check_items() {
    const eeprom_calibration_items& items = ctrl->calibration_items;
    CHECK(items.is_wbc == have_wbc && items.is_afc == have_afc && items.is_lsc == have_lsc,
          "calibration items %d %d %d for flags %d %d %d", items.is_wbc, items.is_afc, items.is_lsc,
          have_wbc, have_afc, have_lsc);
    CHECK(items.is_dpc == 0 && items.is_insensor == 0 && items.is_ois == 0,
          "calibration items %d %d %d, want 0", items.is_dpc, items.is_insensor, items.is_ois);
}

void check_flags_are_bits() {
    CHECK(have_wbc <= 1 && have_afc <= 1 && have_lsc <= 1, "flags %d %d %d", have_wbc, have_afc,
          have_lsc);
}

// The status properties: vendor, then the status, then the value only on failure.
void check_properties() {
    // Judged on the whole mask, prior bits included: with a prior mask of 0x04, a pass that
    // accepts every block and raises nothing must still report failure, with the value "4".
    const bool ok = otp_error_mask == 0;
    // Checked first because the lines below index into property_calls. An extra or missing call
    // fails here before its content is looked at.
    CHECK(property_calls.size() == (ok ? 2u : 3u), "%zu property calls for mask 0x%x",
          property_calls.size(), otp_error_mask);
    CHECK(property_calls[0].name == OTP_VENDOR_PROPERTY &&
                  property_calls[0].value == OTP_VENDOR_NAME,
          "first property %s=%s", property_calls[0].name.c_str(), property_calls[0].value.c_str());
    CHECK(property_calls[1].name == OTP_STATUS_PROPERTY &&
                  property_calls[1].value == (ok ? OTP_STATUS_OK : OTP_STATUS_FAIL),
          "status property %s=%s for mask 0x%x", property_calls[1].name.c_str(),
          property_calls[1].value.c_str(), otp_error_mask);
    if (!ok) {
        // The value is written in decimal, so a mask of 0x21 must appear as "33".
        CHECK(property_calls[2].name == OTP_STATUS_VALUE_PROPERTY &&
                      property_calls[2].value == std::to_string(otp_error_mask),
              "value property %s=%s for mask 0x%x", property_calls[2].name.c_str(),
              property_calls[2].value.c_str(), otp_error_mask);
    }
}

// ---- The export file ---------------------------------------------------------------------------

std::string export_host_path;

// The order is part of the input format: bits 5..6 of the options byte are cast straight to this
// type, so moving an enumerator changes what saved inputs do.
enum ExportFault { EXPORT_OK, EXPORT_OPEN_EACCES, EXPORT_SHORT_WRITE, EXPORT_WRITE_EIO };

// Clears the faults of the previous input before setting the new ones, so it must run before each
// pass. With EXPORT_OK the fault set stays empty.
void inject(ExportFault fault) {
    devicefs::reset();
    devicefs::Faults faults;
    if (fault == EXPORT_OPEN_EACCES) faults.open_error = EACCES;
    if (fault == EXPORT_SHORT_WRITE) faults.writes.push_back({0, 1000});
    if (fault == EXPORT_WRITE_EIO) faults.writes.push_back({EIO, 0});
    devicefs::set_faults(faults);
}

void check_export(bool valid, ExportFault fault, const uint8_t* image) {
    // Copied at the start, before the harness opens and closes the export file itself further
    // down.
    const devicefs::Counts counts = devicefs::counts();
    if (!valid) {
        CHECK(counts.open == 0, "export opened for an invalid dual-camera block");
        return;
    }
    CHECK(counts.open == 1, "%d opens of the export file", counts.open);
    if (fault == EXPORT_OPEN_EACCES) {
        CHECK(lines_containing(": fail to open file\n") == 1, "open failure not logged");
        // Meaningful because the caller unlinks the file before each pass; a file from an earlier
        // input would otherwise fail this check.
        CHECK(access(export_host_path.c_str(), F_OK) != 0,
              "export file exists after a failed open");
        return;
    }
    CHECK(counts.close == 1, "%d closes of the export file", counts.close);
    if (fault == EXPORT_WRITE_EIO) {
        CHECK(lines_containing(": written number of bytes -1\n\n") == 1,
              "write failure not logged");
        return;
    }
    // A short first write ends up here too: after 1000 bytes the plug-in must write the remaining
    // 1048 and log the total, just as if no fault had been set.
    CHECK(lines_containing(": written number of bytes 2048\n\n") == 1, "written count not logged");
    const int fd = open(export_host_path.c_str(), O_RDONLY | O_CLOEXEC);
    CHECK(fd >= 0, "export file missing");
    // One byte larger than the payload, so a file that is too long reads as a different size
    // instead of passing as a full match.
    uint8_t content[OTP_DUALCAM_PAYLOAD_SIZE + 1];
    const ssize_t size = read(fd, content, sizeof(content));
    struct stat info = {};
    fstat(fd, &info);
    close(fd);
    CHECK(size == OTP_DUALCAM_PAYLOAD_SIZE, "export file of %zd bytes", size);
    CHECK(memcmp(content, image + otp_fields[OTP_FIELD_DUALCAM_PAYLOAD].offset, size) == 0,
          "export file differs from the payload");
    CHECK((info.st_mode & 07777) == 0644, "export file mode %o", info.st_mode & 07777);
}

}  // namespace

// libFuzzer calls this once, before the first input. The recorders are static locals because the
// global pointers to them are used until the process ends.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ctrl = static_cast<eeprom_ctrl*>(calloc(1, sizeof(eeprom_ctrl)));
    before = static_cast<eeprom_ctrl*>(calloc(1, sizeof(eeprom_ctrl)));
    build_writers();
    static testkit::LogCapture capture;
    log_capture = &capture;
    static testkit::PropertyLog properties;
    property_log = &properties;
    // The device's /data is mapped onto a folder of this run's own.
    static devicefs::DataRoot data;
    export_host_path = data.export_file();
    return 0;
}

// The order of the setup matters: seal the image, copy it, fill the control block, set its buffer
// and count, snapshot it, then set the flags and clear the recorders. The image is freed on both
// return paths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Zero-filled so that an input shorter than the header is still usable: with 3 bytes, the
    // options, seal and fill seed are 0 and the image part is empty.
    uint8_t header[header_size] = {};
    // An empty input may come with a null data pointer, which must not be passed to memcpy even
    // for 0 bytes.
    if (size != 0) memcpy(header, data, size < header_size ? size : header_size);
    const uint8_t* raw = data + (size < header_size ? size : header_size);
    const size_t raw_size = size - (raw - data);

    int32_t count;
    memcpy(&count, header, sizeof(count));
    const uint32_t prior_mask = header[4];
    const uint8_t options = header[5];
    const uint8_t prior_wbc = options & 1, prior_afc = (options >> 1) & 1,
                  prior_lsc = (options >> 2) & 1;
    const bool null_buffer = (options & 0x08) != 0;
    const bool lensshading_alone = (options & 0x10) != 0;
    const auto fault = static_cast<ExportFault>((options >> 5) & 3);
    const bool null_ctrl = (options & 0x80) != 0;
    const uint8_t seal = header[6];

    // The delivered bytes, in an allocation of exactly their size.
    size_t delivered = raw_size < max_unread_image ? raw_size : max_unread_image;
    // A count of 100 gives 100 bytes, and any count above OTP_IMAGE_SIZE gives OTP_IMAGE_SIZE. The
    // plug-in still receives the original count, so it can't take that as the size of the buffer.
    if (count > 0) delivered = count < int32_t(OTP_IMAGE_SIZE) ? size_t(count) : OTP_IMAGE_SIZE;
    auto* image = static_cast<uint8_t*>(malloc(delivered));
    memset(image, 0, delivered);
    if (raw_size != 0) memcpy(image, raw, raw_size < delivered ? raw_size : delivered);
    for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
        const otp_block_layout& block = otp_blocks[b];
        // Random bytes seldom carry a matching checksum, so sealing lets inputs reach the code
        // behind that test. The flag byte is not touched and must still be 1 in the input, and a
        // block whose checksum wasn't fully delivered is skipped to stay within the allocation.
        if ((seal >> b & 1) == 0 || block.checksum + 1 >= delivered) continue;
        const uint32_t checksum = block_sum(image, block) % 65535u + 1u;
        image[block.checksum] = static_cast<uint8_t>(checksum >> 8);
        image[block.checksum + 1] = static_cast<uint8_t>(checksum);
    }
    // Taken after sealing, since the harness's own writes must not count as changes made by the
    // plug-in.
    std::vector<uint8_t> image_copy(image, image + delivered);

    fill_control_block(header[7]);
    ctrl->otp_buffer = null_buffer ? nullptr : image;
    ctrl->otp_num_bytes = count;
    // Must come after the buffer and count are set, or check_untouched() would report the
    // harness's own assignments.
    memcpy(before, ctrl, sizeof(eeprom_ctrl));
    have_wbc = prior_wbc;
    have_afc = prior_afc;
    have_lsc = prior_lsc;
    otp_error_mask = prior_mask;
    log_capture->clear();
    property_log->take();
    unlink(export_host_path.c_str());
    inject(fault);

    if (null_ctrl) {
        // Nothing but the lines: no state, no property, no file, and ctrl is never read.
        if (lensshading_alone) {
            vorna_s5k2l9_kelmor_eeprom_format_lensshading(nullptr);
        } else {
            vorna_s5k2l9_kelmor_eeprom_format_calibration_data(nullptr);
        }
        vorna_s5k2l9_kelmor_eeprom_get_calibration_items(nullptr);
        collect_log_lines();
        collect_property_calls();
        // ctrl was not passed to the plug-in here, so the globals are what could have changed.
        CHECK(otp_error_mask == prior_mask && have_wbc == prior_wbc && have_afc == prior_afc &&
                      have_lsc == prior_lsc,
              "a null control block changed the state");
        CHECK(property_calls.empty(), "a null control block set a property");
        CHECK(devicefs::counts().open == 0, "a null control block opened a file");
        // One line from the pass or lens-shading entry and one from the report.
        CHECK(lines_containing("failed NULL pointer detected ctrl\n") == 2,
              "null control block lines missing");
        free(image);
        return 0;
    }

    const bool refused = null_buffer || count <= 0;
    // predict() reads the image, so it is skipped for input the pass must refuse. The prediction
    // is made before the plug-in runs and can't be affected by it.
    const Expectation e = refused ? Expectation() : predict(image, count);
    if (lensshading_alone) {
        vorna_s5k2l9_kelmor_eeprom_format_lensshading(ctrl);
    } else {
        vorna_s5k2l9_kelmor_eeprom_format_calibration_data(ctrl);
    }
    vorna_s5k2l9_kelmor_eeprom_get_calibration_items(ctrl);
    collect_log_lines();
    collect_property_calls();

    // With nothing delivered the vector's data pointer may be null, so the comparison is skipped.
    CHECK(delivered == 0 || memcmp(image, image_copy.data(), delivered) == 0,
          "the image was written");
    CHECK(ctrl->otp_buffer == before->otp_buffer && ctrl->otp_num_bytes == count,
          "otp_buffer or otp_num_bytes changed");
    check_flags_are_bits();
    check_items();
    // Error bits accumulate: a pass may add bits but must not clear one that was set before it.
    CHECK((otp_error_mask & prior_mask) == prior_mask, "mask 0x%x lost bits of 0x%x",
          otp_error_mask, prior_mask);
    CHECK((otp_error_mask & ~0xFFu) == 0, "mask 0x%x beyond 0xFF", otp_error_mask);

    // The report runs for every input that gets this far, so its fields may change in each branch
    // below.
    uint8_t may_write = items_writer;
    if (lensshading_alone) {
        CHECK(property_calls.empty(), "the lens-shading entry set a property");
        CHECK(have_wbc == prior_wbc && have_afc == prior_afc, "the lens-shading entry set a flag");
        CHECK(devicefs::counts().open == 0, "the lens-shading entry opened a file");
        if (null_buffer) {
            CHECK(otp_error_mask == prior_mask && have_lsc == prior_lsc,
                  "the lens-shading entry changed state on a null buffer");
        } else {
            // With a count of 0 or less and a non-null buffer, e holds the defaults and valid is
            // false. This entry must then raise OTP_ERR_LSC and clear have_lsc, whereas the full
            // pass leaves the state alone for the same input.
            const bool valid = e.valid[OTP_BLOCK_LSC];
            const uint32_t want = prior_mask | (valid ? 0u : OTP_ERR_LSC);
            CHECK(otp_error_mask == want, "mask 0x%x, want 0x%x", otp_error_mask, want);
            CHECK(have_lsc == valid, "have_lsc %d for a %s block", have_lsc,
                  valid ? "valid" : "failed");
            if (valid) {
                check_lsc(image);
                check_lsc_log();
                may_write |= 1u << OTP_BLOCK_LSC;
            }
        }
    } else if (refused) {
        CHECK(otp_error_mask == prior_mask, "a refused pass changed the mask");
        CHECK(have_wbc == prior_wbc && have_afc == prior_afc && have_lsc == prior_lsc,
              "a refused pass changed a flag");
        CHECK(property_calls.empty(), "a refused pass set a property");
        CHECK(devicefs::counts().open == 0, "a refused pass opened a file");
        // The five lines are those of the pass and the report together, since both ran before the
        // log was collected.
        CHECK(log_lines.size() == 5, "%zu log lines for a refused pass", log_lines.size());
    } else {
        const uint32_t want = prior_mask | e.bits;
        CHECK(otp_error_mask == want, "mask 0x%x, want 0x%x", otp_error_mask, want);
        // The flags follow this pass and not the prior state: a flag that was 1 must drop to 0
        // when its block fails.
        CHECK(have_wbc == e.valid[OTP_BLOCK_AWB], "have_wbc %d", have_wbc);
        CHECK(have_afc == e.valid[OTP_BLOCK_AF], "have_afc %d", have_afc);
        CHECK(have_lsc == e.valid[OTP_BLOCK_LSC], "have_lsc %d", have_lsc);
        size_t unfit = 0;
        for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
            // Blocks that fit but fail on the flag or checksum are not counted, so they must not
            // log this line.
            unfit += !e.fits[b];
            if (e.valid[b]) may_write |= uint8_t(1u << b);
        }
        CHECK(lines_containing(": block does not fit in ") == unfit, "%zu blocks do not fit", unfit);
        if (e.valid[OTP_BLOCK_AWB]) check_awb(image);
        if (e.valid[OTP_BLOCK_LSC]) {
            check_lsc(image);
            check_lsc_log();
        }
        if (e.valid[OTP_BLOCK_AF]) check_af(image);
        if (e.valid[OTP_BLOCK_PDAF]) {
            check_pdaf(image);
            check_pdaf_log();
        }
        check_properties();
        check_export(e.valid[OTP_BLOCK_DUALCAM], fault, image);
    }
    // Comes after the branches because each accepted block adds its bit to may_write. The fields
    // of a failed block stay forbidden and must keep their prior content.
    check_untouched(may_write);
    free(image);
    return 0;
}
