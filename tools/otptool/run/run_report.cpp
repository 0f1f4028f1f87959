// SPDX-License-Identifier: Apache-2.0
#include "run/run_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

#include "io/command.h"
#include "io/errors.h"
#include "io/facts.h"
#include "io/json_file.h"
#include "io/names.h"
#include "io/output.h"
#include "io/text.h"
#include "model/image_check.h"
#include "otp_status.h"
#include "run/locations.h"

namespace otptool {

namespace {

// Takes its argument by value and trims the copy, so the log entry keeps its text as logged. Only
// trailing newlines go: "a\nb\n\n" becomes "a\nb", and a text of newlines alone becomes empty. The
// empty test has to come first, because back() on an empty string is undefined.
std::string without_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// One row of the lens-shading table. The name is both the row's label and a segment of its keys
// under /lens_shading/planes, so changing it changes the JSON too.
struct PlaneSummary {
    std::string name;
    MeshStats stats;
};

// The planes of the first lens-shading table, summarised the way inspect summarises the image's.
std::vector<PlaneSummary> lsc_summary(const eeprom_ctrl& ctrl) {
    // mesh_stats gets a bare pointer with no length, so nothing at the call can notice a table of
    // another size. This stops the build instead.
    static_assert(EEPROM_LSC_MESH_ENTRIES == OTP_MESH_POINTS, "a lens-shading table is a mesh");
    const mesh_table& table = ctrl.lsc_tables[0];
    // The array is indexed by plane.id, so its order (r, gr, gb, b) has to follow the ids. With a
    // larger OTP_LSC_PLANE_COUNT and no pointer added here, the last entries would be null.
    const float* const gains[OTP_LSC_PLANE_COUNT] = {table.r_gain, table.gr_gain, table.gb_gain,
                                                     table.b_gain};
    std::vector<PlaneSummary> summary;
    // The rows come out in the order of otp_lsc_planes. Each plane finds its values by id, so that
    // order need not be the order of the pointers above.
    for (const otp_lsc_plane& plane : otp_lsc_planes) {
        summary.push_back({std::string(plane.name) + "_gain", mesh_stats(gains[plane.id])});
    }
    return summary;
}

// Compares each later table with table 0, which is enough to show that they all match one another.
// The comparison is stricter than one of floats: 0.0 in one table and -0.0 in another count as a
// difference, although == calls them equal.
bool lsc_tables_identical(const eeprom_ctrl& ctrl) {
    for (int t = 1; t < EEPROM_LSC_TABLE_COUNT; ++t) {
        // Byte for byte, padding included: the plug-in copies the first table's bytes.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison,cert-exp42-c,cert-flp37-c)
        if (std::memcmp(&ctrl.lsc_tables[0], &ctrl.lsc_tables[t], sizeof(mesh_table)) != 0) {
            return false;
        }
    }
    return true;
}

// Compares exactly, with no tolerance. A NaN in the first place makes the answer false even when
// all the values are NaN, since NaN is not equal to itself. A count of zero gives true without
// reading values[0].
bool all_equal(const float* values, int count) {
    return std::all_of(values, values + count, [&](float v) { return v == values[0]; });
}

// Octal with a leading zero and at least three digits: 0600 gives "0600", 0 gives "0000" and 04755
// gives "04755". Nothing is masked off here, so file type bits left in the mode would be printed
// as well.
std::string mode_text(mode_t mode) {
    return strprintf("0%03o", static_cast<unsigned>(mode));
}

// These phrases go into the JSON as well as the text, so rewording one changes both. The switch
// has no default, which lets a compiler warn when a new kind is added without a phrase.
const char* kind_name(FileState::Kind kind) {
    switch (kind) {
        case FileState::Kind::absent:
            return "no file";
        case FileState::Kind::regular:
            return "a file";
        case FileState::Kind::symlink:
            return "a symlink";
        case FileState::Kind::other:
            break;
    }
    return "neither a file nor a symlink";
}

// The order of the tests matters: a path absent both before and after is caught by the first one,
// so it is "unchanged" and not "created". Equality covers kind, size and sha256 only. A file
// rewritten with the same bytes is therefore "unchanged" even if the pass wrote it, and a new mode
// alone does not count.
const char* change_name(const ExportFile& f) {
    if (f.before == f.after) return "unchanged";
    if (f.before.kind == FileState::Kind::absent) return "created";
    if (f.after.kind == FileState::Kind::absent) return "removed";
    return "changed";
}

// What the pass did to the file: bytes written, an open refused, or nothing.
std::string export_outcome(const ExportFile& f) {
    // Bytes that arrived outrank everything else, so a pass with one refused open and one
    // successful write is reported as written. A refusal comes next, whatever the count of opens
    // says, so that its reason is not lost.
    if (f.written_by_pass) {
        return "written by this pass: " + bytes_text(f.bytes_written);
    }
    if (f.open_refused) return "not written: the open was refused (" + f.open_error + ")";
    if (f.opens > 0) return "not written: opened, but no byte reached it";
    return "not written: the pass did not open it";
}

std::vector<std::string> failures(const RunResult& result) {
    return failure_names(result.error_mask);
}

}  // namespace

// The report of one run, built once: its facts in the JSON's order, its text sections in the text's.
Report run_report(const RunResult& r) {
    // r.ctrl has to hold a control block, as it is dereferenced without a test. From here on each
    // add stores a fact under a key, with its JSON value first and its text second, and section
    // lines place the text by naming the key in braces.
    const eeprom_ctrl& ctrl = *r.ctrl;
    const eeprom_lib_descriptor& d = r.descriptor;
    Report report;
    // For paths the two forms differ: the JSON gets what printable_name makes of the path, the
    // text gets the path itself.
    report.add("/image/file", printable_name(r.image_path), r.image_path);
    report.add("/image/size", r.image_size, bytes_text(r.image_size));
    report.add("/plugin", printable_name(r.plugin_path), r.plugin_path);
    report.add("/data_root", printable_name(r.data_root), r.data_root);
    report.section({"/image", "/plugin", "/data_root"}).lines = {
            "otptool run: {/image/file} ({/image/size})", "plug-in     {/plugin}",
            "data root   {/data_root}"};

    TextSection descriptor{{"/descriptor"}, {"", "descriptor"}};
    // The checks are stored one by one under their index, so an empty list would leave no trace in
    // the JSON. The explicit empty array keeps the key there. The reads and the log below do the
    // same.
    if (r.checks.empty()) report.add("/descriptor/checks", Json::array(), "", Shown::json_only);
    for (size_t i = 0; i < r.checks.size(); ++i) {
        const DescriptorCheck& check = r.checks[i];
        const std::string key = report_key({"descriptor", "checks", std::to_string(i)});
        // Only the text is padded, to 60 columns, so that the verdicts line up; the JSON gets the
        // bare string. A longer description is not cut and just pushes its verdict to the right.
        report.add(key + "/check", check.what, strprintf("%-60s", check.what.c_str()));
        report.add(key + "/ok", check.ok, check.ok ? "ok" : "FAILED");
        report.add(key + "/detail", check.detail, check.detail);
        // strprintf fills in the key and leaves the braces for the report. For i = 0 the line
        // starts "  {/descriptor/checks/0/check} {/descriptor/checks/0/ok}".
        descriptor.lines.push_back(strprintf("  {%s/check} {%s/ok}  {%s/detail}", key.c_str(),
                                             key.c_str(), key.c_str()));
    }
    // Both tuples must have the same type or the braced list does not compile, so the two counts
    // and the two steps need matching types. Only the first step of each sequence is shown; the
    // count beside it tells whether there are more.
    for (const auto& [name, label, count, step] :
         {std::tuple{"power_up", "power up  ", d.power_up_count, d.power_up[0]},
          std::tuple{"power_down", "power down", d.power_down_count, d.power_down[0]}}) {
        const std::string key = report_key({"descriptor", name});
        report.add(key + "/count", count, std::to_string(count));
        report.add(key + "/first/type", step.step_type, std::to_string(step.step_type));
        report.add(key + "/first/value", step.step_value, std::to_string(step.step_value));
        report.add(key + "/first/config", step.step_config, std::to_string(step.step_config));
        report.add(key + "/first/delay", step.step_delay, std::to_string(step.step_delay));
        descriptor.lines.push_back(
                strprintf("  %s  {%s/count} step: type {%s/first/type}, value "
                          "{%s/first/value}, config {%s/first/config}, delay "
                          "{%s/first/delay}",
                          label, key.c_str(), key.c_str(), key.c_str(), key.c_str(), key.c_str()));
    }
    report.add("/descriptor/i2c_mode", d.i2c_mode, std::to_string(d.i2c_mode));
    descriptor.lines.emplace_back("  i2c mode    {/descriptor/i2c_mode}");
    // The text names the one map it shows as map 0.
    report.add("/descriptor/read_map_count", d.read_map_count, std::to_string(d.read_map_count),
               Shown::json_only);
    const read_map& map = d.read_maps[0];
    const read_step& step = map.steps[0];
    report.add("/descriptor/read_map/slave_address", map.slave_address,
               strprintf("0x%02x", map.slave_address));
    report.add("/descriptor/read_map/step_count", map.step_count, std::to_string(map.step_count));
    for (const auto& [name, value] :
         {std::pair{"address", step.address}, std::pair{"address_type", step.address_type},
          std::pair{"data", step.data}, std::pair{"data_type", step.data_type},
          std::pair{"operation", step.operation}, std::pair{"delay", step.step_delay}}) {
        report.add(report_key({"descriptor", "read_map", "step", name}), value,
                   std::to_string(value));
    }
    descriptor.lines.emplace_back(
            "  read map 0  slave {/descriptor/read_map/slave_address}, "
            "{/descriptor/read_map/step_count} step: address {/descriptor/read_map/step/address} "
            "(type {/descriptor/read_map/step/address_type}), {/descriptor/read_map/step/data} "
            "bytes (type {/descriptor/read_map/step/data_type}), operation "
            "{/descriptor/read_map/step/operation}, delay {/descriptor/read_map/step/delay}");
    report.sections.push_back(descriptor);

    // The reference is used only until the next section is added, since adding one may move the
    // sections already stored. Keep that order when moving code; the same goes for the other
    // section references below.
    TextSection& eeprom = report.section({"/eeprom"});
    eeprom.lines = {"", "EEPROM"};
    if (r.reads.empty()) report.add("/eeprom/reads", Json::array(), "", Shown::json_only);
    for (size_t i = 0; i < r.reads.size(); ++i) {
        const EepromRead& read = r.reads[i];
        const std::string key = report_key({"eeprom", "reads", std::to_string(i)});
        // requested and delivered are separate facts because a short read makes them differ: a
        // plan for 4096 bytes on an image with 4000 left shows 4096 requested and 4000 delivered.
        report.add(key + "/slave_address", read.slave_address,
                   strprintf("0x%02x", read.slave_address));
        report.add(key + "/address", read.address, std::to_string(read.address));
        report.add(key + "/requested", read.requested, std::to_string(read.requested));
        report.add(key + "/delivered", read.delivered, std::to_string(read.delivered));
        eeprom.lines.push_back(
                strprintf("  read slave {%s/slave_address}, {%s/requested} bytes "
                          "from address {%s/address}: {%s/delivered} delivered",
                          key.c_str(), key.c_str(), key.c_str(), key.c_str()));
    }
    report.add("/eeprom/otp_num_bytes", r.otp_num_bytes, std::to_string(r.otp_num_bytes));
    eeprom.lines.emplace_back("  control block: otp_num_bytes {/eeprom/otp_num_bytes}");

    // One log in JSON; the text shows the plug-in's lines here and the utility library's after
    // the fields it converted.
    TextSection plugin_log{{"/log"}, {"", strprintf("log (%s)", OTP_LOG_TAG)}};
    TextSection utility_log{{}, {"", "utility library (slots 2-4)"}};
    if (r.log.empty()) report.add("/log", Json::array(), "", Shown::json_only);
    for (size_t i = 0; i < r.log.size(); ++i) {
        // The tag alone picks the text section, while the index runs over both, so the JSON keeps
        // the order of logging. If entries 0 and 2 carry OTP_LOG_TAG and entry 1 does not, the
        // text shows 0 and 2 here and 1 in the later section.
        const LogEntry& entry = r.log[i];
        const std::string key = report_key({"log", std::to_string(i)});
        report.add(key + "/phase", entry.phase, entry.phase);
        report.add(key + "/priority", entry.priority, std::to_string(entry.priority),
                   Shown::json_only);
        report.add(key + "/tag", entry.tag, entry.tag, Shown::json_only);
        // The JSON keeps the newlines at the end of the logged text; only the text report drops
        // them, as each entry already has its own line.
        report.add(key + "/text", entry.text, without_newlines(entry.text));
        (entry.tag == OTP_LOG_TAG ? plugin_log : utility_log)
                .lines.push_back(strprintf("  [{%s/phase}] {%s/text}", key.c_str(), key.c_str()));
    }
    report.sections.push_back(plugin_log);

    const eeprom_calibration_items& items = ctrl.calibration_items;
    TextSection& calibration = report.section({"/calibration_items"});
    // The empty third line is the one the loop below appends to through lines.back(). Without it
    // the flags would be tacked on to the heading.
    calibration.lines = {"", "calibration items", ""};
    for (const auto& [name, value] :
         {std::pair{"is_wbc", items.is_wbc}, std::pair{"is_afc", items.is_afc},
          std::pair{"is_lsc", items.is_lsc}, std::pair{"is_dpc", items.is_dpc},
          std::pair{"is_insensor", items.is_insensor}, std::pair{"is_ois", items.is_ois}}) {
        const std::string key = report_key({"calibration_items", name});
        report.add(key, value, std::to_string(value));
        calibration.lines.back() += strprintf("  %s {%s}", name, key.c_str());
    }

    const auto ratios = [](const float* values) {
        Json list = Json::array();
        for (int i = 0; i < EEPROM_WB_RATIO_ENTRIES; ++i) list.push_back(json_float(values[i]));
        return list;
    };
    // The text shows the first of the sixteen ratios and whether the others are the same.
    const auto first_ratio = [](const float* values) {
        // %f prints six decimals, but the comparison uses the floats themselves. Ratios of 0.5 and
        // the next float above it both print as 0.500000 and are still marked "(differ)". The 16
        // in the text is a literal and has to follow EEPROM_WB_RATIO_ENTRIES.
        return strprintf("%f%s", static_cast<double>(values[0]),
                         all_equal(values, EEPROM_WB_RATIO_ENTRIES) ? " (all 16)" : " (differ)");
    };
    report.add("/white_balance/r_over_g", ratios(ctrl.r_over_g), first_ratio(ctrl.r_over_g));
    report.add("/white_balance/b_over_g", ratios(ctrl.b_over_g), first_ratio(ctrl.b_over_g));
    report.add("/white_balance/gr_over_gb", json_float(ctrl.gr_over_gb),
               strprintf("%f", static_cast<double>(ctrl.gr_over_gb)));
    report.section({"/white_balance"}).lines = {
            "", "white balance",
            "  r_over_g {/white_balance/r_over_g}  b_over_g {/white_balance/b_over_g}  "
            "gr_over_gb {/white_balance/gr_over_gb}"};

    report.add("/autofocus/macro_dac", ctrl.macro_dac, std::to_string(ctrl.macro_dac));
    report.add("/autofocus/infinity_dac", ctrl.infinity_dac, std::to_string(ctrl.infinity_dac));
    report.add("/autofocus/starting_dac", ctrl.starting_dac, std::to_string(ctrl.starting_dac));
    report.section({"/autofocus"}).lines = {
            "", "autofocus",
            "  macro_dac {/autofocus/macro_dac}  infinity_dac {/autofocus/infinity_dac}  "
            "starting_dac {/autofocus/starting_dac}"};

    const bool identical = lsc_tables_identical(ctrl);
    // The size, like the plane rows below, is taken from table 0 alone. Whether it holds for the
    // other tables is told by tables_identical.
    report.add("/lens_shading/table_size", ctrl.lsc_tables[0].table_size,
               std::to_string(ctrl.lsc_tables[0].table_size));
    report.add("/lens_shading/tables_identical", identical, identical ? "identical" : "differ");
    TextSection& lens_shading = report.section({"/lens_shading"});
    // The word "four" is fixed text and has to follow EEPROM_LSC_TABLE_COUNT. The spacing of the
    // column heading is matched by the widths used in the rows, so the two change together.
    lens_shading.lines = {
            "", "lens shading",
            "  table_size {/lens_shading/table_size}, the four tables "
            "{/lens_shading/tables_identical}",
            "  plane      centre  top-left top-right bottom-left bottom-right      min      max"};
    // Each value in its column: the text's width goes with it.
    constexpr int corner_widths[4] = {9, 9, 11, 12};
    for (const PlaneSummary& plane : lsc_summary(ctrl)) {
        const MeshStats& s = plane.stats;
        const std::string key = report_key({"lens_shading", "planes", plane.name});
        // Two spaces and eight characters for the name end at column 10; a space and the eight of
        // %8.1f then end at column 19, where "centre" ends in the heading. A name longer than
        // eight characters would shift its whole row.
        std::string line = strprintf("  %-8s", plane.name.c_str());
        report.add(key + "/centre", s.centre, strprintf("%8.1f", s.centre));
        line += strprintf(" {%s/centre}", key.c_str());
        // corner_names and corner_widths share the index, so both must follow the heading:
        // top-left, top-right, bottom-left, bottom-right. A top-left value of 512.0 is padded to
        // nine characters, which with the space before it ends under the heading's last letter.
        for (int i = 0; i < 4; ++i) {
            const std::string corner = strprintf("%s/corners/%s", key.c_str(), corner_names[i]);
            report.add(corner, s.corners[i], strprintf("%*.1f", corner_widths[i], s.corners[i]));
            line += strprintf(" {%s}", corner.c_str());
        }
        report.add(key + "/min", s.min, strprintf("%8.1f", s.min));
        report.add(key + "/max", s.max, strprintf("%8.1f", s.max));
        line += strprintf(" {%s/min} {%s/max}", key.c_str(), key.c_str());
        lens_shading.lines.push_back(line);
    }

    const pdaf_gain_map& gain = ctrl.pdaf_gain;
    const pdaf_dcc_data& dcc = ctrl.pdaf_dcc;
    // Fields of two structures end up side by side under /pdaf. The dcc_ prefix keeps the second
    // one's width and height apart from those of the gain map. As in the lists above, all values
    // need one common type.
    for (const auto& [name, value] :
         {std::pair{"version", gain.version}, std::pair{"offset_x", gain.offset_x},
          std::pair{"offset_y", gain.offset_y}, std::pair{"ratio_x", gain.ratio_x},
          std::pair{"ratio_y", gain.ratio_y}, std::pair{"map_width", gain.map_width},
          std::pair{"map_height", gain.map_height}, std::pair{"q_format", dcc.q_format},
          std::pair{"dcc_width", dcc.width}, std::pair{"dcc_height", dcc.height}}) {
        report.add(report_key({"pdaf", name}), value, std::to_string(value));
    }
    report.section({"/pdaf"}).lines = {
            "", "PDAF",
            "  version {/pdaf/version}  offset {/pdaf/offset_x},{/pdaf/offset_y}  ratio "
            "{/pdaf/ratio_x},{/pdaf/ratio_y}  map {/pdaf/map_width} x {/pdaf/map_height}",
            "  dcc q_format {/pdaf/q_format}  {/pdaf/dcc_width} x {/pdaf/dcc_height}"};
    report.sections.push_back(utility_log);

    TextSection& properties = report.section({"/properties_written"});
    properties.lines = {"", "properties written"};
    // Unlike the other empty lists, this one is shown in the text too, as "none", so it needs a
    // line of its own.
    if (r.properties.empty()) {
        report.add("/properties_written", Json::array(), "none");
        properties.lines.emplace_back("  {/properties_written}");
    }
    for (size_t i = 0; i < r.properties.size(); ++i) {
        const PropertyWrite& write = r.properties[i];
        const std::string key = report_key({"properties_written", std::to_string(i)});
        report.add(key + "/name", write.name, write.name);
        report.add(key + "/value", write.value, write.value);
        // The JSON has the number returned, the text only a remark when it is negative. The two
        // spaces belong to the remark, so an accepted write ends right after its value.
        report.add(key + "/result", write.result, write.result < 0 ? "  (refused)" : "");
        properties.lines.push_back(strprintf("  {%s/name} = {%s/value}{%s/result}", key.c_str(),
                                             key.c_str(), key.c_str()));
    }
    // The store after the run: the text shows what the pass wrote.
    if (r.store.empty()) report.add("/properties", nullptr, "", Shown::json_only);
    // Keyed by property name, where the writes above are keyed by index. A name written twice thus
    // keeps both writes there, in order, while this part holds what the store had afterwards.
    for (const auto& [name, value] : r.store) {
        report.add(report_key({"properties", name}), value, value, Shown::json_only);
    }

    const ExportFile& f = r.export_file;
    // What the pass did in JSON's several facts; the text says it in one outcome.
    report.add("/export_file/device_path", f.device_path, f.device_path);
    report.add("/export_file/host_path", printable_name(f.host_path), f.host_path);
    report.add("/export_file/written_by_pass", f.written_by_pass, "", Shown::json_only);
    report.add("/export_file/outcome", export_outcome(f), export_outcome(f));
    report.add("/export_file/bytes_written", f.bytes_written, "", Shown::json_only);
    report.add("/export_file/open_refused", f.open_refused, "", Shown::json_only);
    report.add("/export_file/before", kind_name(f.before.kind), kind_name(f.before.kind));
    report.add("/export_file/after", kind_name(f.after.kind), kind_name(f.after.kind));
    report.add("/export_file/change", change_name(f), change_name(f));
    report.add("/export_file/calls/open", f.opens, std::to_string(f.opens));
    report.add("/export_file/calls/write", f.writes, std::to_string(f.writes));
    report.add("/export_file/calls/fchmod", f.fchmods, std::to_string(f.fchmods));
    report.add("/export_file/calls/close", f.closes, std::to_string(f.closes));
    report.add("/export_file/exists", f.exists, "", Shown::json_only);
    TextSection& export_file = report.section({"/export_file"});
    export_file.lines = {"", "export file",
                         "  {/export_file/device_path} -> {/export_file/host_path}"};
    export_file.lines.emplace_back(
            "  {/export_file/outcome} (open {/export_file/calls/open}, write "
            "{/export_file/calls/write}, fchmod {/export_file/calls/fchmod}, close "
            "{/export_file/calls/close})");
    export_file.lines.emplace_back(
            "  before the pass: {/export_file/before}; after it: {/export_file/after}, "
            "{/export_file/change}");
    // Size, mode, sha256 and the payload comparison become facts only when a regular file is
    // there, so the JSON lacks these keys otherwise. The lines naming them have to stay in this
    // branch for the same reason.
    if (f.exists) {
        report.add("/export_file/size", f.size, bytes_text(f.size));
        report.add("/export_file/mode", mode_text(f.mode), mode_text(f.mode));
        report.add("/export_file/sha256", f.sha256, f.sha256);
        report.add("/export_file/matches_payload", f.matches_payload,
                   f.matches_payload ? "holds the image's dual-camera payload"
                                     : "does not hold the image's dual-camera payload");
        export_file.lines.emplace_back(
                "  {/export_file/size}, mode {/export_file/mode}, sha256 {/export_file/sha256}");
        export_file.lines.emplace_back("  {/export_file/matches_payload}");
    } else if (f.after.kind == FileState::Kind::absent) {
        export_file.lines.emplace_back("  no such file");
    } else {
        // Reached when something other than a regular file lies at the path. For a symlink the
        // line reads "a symlink, not the export file".
        export_file.lines.emplace_back("  {/export_file/after}, not the export file");
    }

    // A status of "ok" or none needs no mask in the text.
    const bool failed = !r.status.empty() && r.status != OTP_STATUS_OK;
    // The same condition decides here whether mask and failures belong to the text and, below,
    // whether the status line names them. The two have to agree.
    const Shown mask_shown = failed ? Shown::both : Shown::json_only;
    // A pass that published nothing keeps the empty string in the JSON and reads "none published"
    // in the text. It does not count as failed above, so no mask is shown for it.
    report.add("/status", r.status, r.status.empty() ? "none published" : r.status);
    report.add("/error_mask", r.error_mask, strprintf("0x%02x", r.error_mask), mask_shown);
    report.add("/failures", failures(r), join(failures(r)), mask_shown);
    report.section({"/status", "/error_mask", "/failures"}).lines = {
            "", failed ? "status: {/status}, error mask {/error_mask} ({/failures})"
                       : "status: {/status}"};
    return report;
}

// Both formats are made from the one Report. Any status but OTP_STATUS_OK gives exit_findings, a
// missing one included. An IoError or PluginError from the run passes through uncaught, before
// anything is printed.
int run_command(const RunOptions& options, bool as_json) {
    const RunResult result = run_camera_stack(options);
    const Report report = run_report(result);
    const std::string out = as_json ? json_text(report_json(report)) : report_text(report);
    print(out);
    return result.status == OTP_STATUS_OK ? exit_ok : exit_findings;
}

// The options are bound to fields that are filled in when the command line is parsed, after this
// function has returned. They therefore live in a shared object, and the callback's copy of the
// pointer keeps it alive.
void add_run_command(CLI::App& app) {
    struct Run {
        RunOptions options;
        bool json = false;
    };
    auto run = std::make_shared<Run>();
    // The defaults must be in place before the options are added, because capture_default_str
    // takes the value it finds at that moment for the help text.
    run->options.image = default_image();
    run->options.plugin_dir = default_plugin_dir();
    CLI::App* command = add_command(
            app, "run",
            "Run the plug-in the way the camera stack does, on IMAGE (default: the bundled "
            "flawless module), and print a report. Exit 0 when it publishes \"ok\", 1 when "
            "\"fail\", 2 on bad input, 3 when the plug-in does not load or its descriptor "
            "is wrong.",
            [run] { return run_command(run->options, run->json); });
    RunOptions& options = run->options;
    command->add_option("image", options.image, "OTP image read by the emulated EEPROM")
            ->capture_default_str();
    add_window_options(*command, options.window, "the image");
    // The command line wins over OTPTOOL_PLUGIN_DIR, and the variable wins over the default
    // folder.
    command->add_option("--plugin-dir", options.plugin_dir, "folder the plug-in is loaded from")
            ->envname("OTPTOOL_PLUGIN_DIR")
            ->capture_default_str();
    command->add_option("--data-root", options.data_root,
                        "existing host folder that stands for the device's /data, locked for the "
                        "run (default: a fresh folder for each run, removed after it)");
    // A plain bool flag would set the field to true, so a callback is used to clear it. The
    // callback ignores how often the flag was given. It refers to the shared options, which
    // outlive this function; a local copy would not.
    command->add_flag(
            "--no-camera-folder", [&options](int64_t) { options.camera_folder = false; },
            "leave misc/camera out of the data root, as on a device without it");
    command->add_flag("--short-read", options.short_read,
                      "let the EEPROM deliver fewer bytes than the read plan asks for");
    command->add_flag("--json", run->json, "print the report as JSON");
}

}  // namespace otptool
