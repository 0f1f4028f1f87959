// SPDX-License-Identifier: Apache-2.0
#include "run/run_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/command.h"
#include "io/errors.h"
#include "io/json_file.h"
#include "io/names.h"
#include "io/output.h"
#include "io/text.h"
#include "model/image_check.h"
#include "otp_status.h"
#include "run/locations.h"

namespace otptool {

namespace {

// Strips trailing newlines, however many, so that each log entry can be followed by exactly one;
// newlines inside the text stay.
std::string without_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// One row of the text report's lens-shading table, and one entry under "planes" in the JSON.
struct PlaneSummary {
    std::string name;
    MeshStats stats;
};

// The planes of the first lens-shading table, summarised the way inspect summarises the image's.
std::vector<PlaneSummary> lsc_summary(const eeprom_ctrl& ctrl) {
    // mesh_stats gets a bare pointer without a length, so the equality of the two sizes is pinned
    // at compile time.
    static_assert(EEPROM_LSC_MESH_ENTRIES == OTP_MESH_POINTS, "a lens-shading table is a mesh");
    const mesh_table& table = ctrl.lsc_tables[0];
    // Indexed by plane.id below, so the order of these pointers must follow the plane ids. A
    // swapped pair would still compile and report one plane's gains under another's name.
    const float* const gains[OTP_LSC_PLANE_COUNT] = {table.r_gain, table.gr_gain, table.gb_gain,
                                                     table.b_gain};
    std::vector<PlaneSummary> summary;
    // The rows come out in the order of otp_lsc_planes, whatever the order of the pointers above.
    for (const otp_lsc_plane& plane : otp_lsc_planes) {
        summary.push_back({std::string(plane.name) + "_gain", mesh_stats(gains[plane.id])});
    }
    return summary;
}

// Comparing each later table with the first is enough: if all of them equal table 0, they equal
// one another.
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

// Exact comparison, with no tolerance, since the question is whether one printed value can stand
// for the whole array. A NaN in the first place compares unequal to itself and gives false; a
// count of zero gives true without reading values.
bool all_equal(const float* values, int count) {
    return std::all_of(values, values + count, [&](float v) { return v == values[0]; });
}

// Writes a leading 0 and at least three octal digits: permissions rw-r--r-- come out as 0644, and
// a mode of zero as 0000.
std::string mode_text(mode_t mode) {
    return strprintf("0%03o", static_cast<unsigned>(mode));
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a Kind is added. The final return covers other.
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

// Equality has to be tested first: a file absent both before and after would otherwise be reported
// as created.
const char* change_name(const ExportFile& f) {
    if (f.before == f.after) return "unchanged";
    if (f.before.kind == FileState::Kind::absent) return "created";
    if (f.after.kind == FileState::Kind::absent) return "removed";
    return "changed";
}

// What the pass did to the file: bytes written, an open refused, or nothing.
std::string export_outcome(const ExportFile& f) {
    // The order of the tests sets the precedence. A pass that had one open refused but still wrote
    // the file counts as written, and a refusal is named ahead of the plain count of opens.
    if (f.written_by_pass) {
        return "written by this pass: " + bytes_text(f.bytes_written);
    }
    if (f.open_refused) return "not written: the open was refused (" + f.open_error + ")";
    if (f.opens > 0) return "not written: opened, but no byte reached it";
    return "not written: the pass did not open it";
}

// Shared by both reports, so the text and the JSON name the failures of a mask alike.
std::vector<std::string> failures(const RunResult& result) {
    return failure_names(result.error_mask);
}

}  // namespace

// Builds the whole report as one string from a finished run and changes nothing in it. r.ctrl is
// dereferenced at once, so the result must carry a control block.
std::string run_report_text(const RunResult& r) {
    const eeprom_ctrl& ctrl = *r.ctrl;
    const eeprom_lib_descriptor& d = r.descriptor;
    std::string t;
    t += strprintf("otptool run: %s (%s)\n", r.image_path.c_str(), bytes_text(r.image_size).c_str());
    t += strprintf("plug-in     %s\n", r.plugin_path.c_str());
    t += strprintf("data root   %s\n\n", r.data_root.c_str());

    t += "descriptor\n";
    for (const DescriptorCheck& check : r.checks) {
        t += strprintf("  %-60s ok  %s\n", check.what.c_str(), check.detail.c_str());
    }
    // Just the first step of each power sequence is spelled out. The count printed beside it shows
    // whether there are more, and the read map below is handled the same way.
    const power_step& up = d.power_up[0];
    const power_step& down = d.power_down[0];
    t += strprintf("  power up    %u step: type %u, value %u, config %u, delay %u\n",
                   d.power_up_count, up.step_type, up.step_value, up.step_config, up.step_delay);
    t += strprintf("  power down  %u step: type %u, value %u, config %u, delay %u\n",
                   d.power_down_count, down.step_type, down.step_value, down.step_config,
                   down.step_delay);
    t += strprintf("  i2c mode    %u\n", d.i2c_mode);
    const read_map& map = d.read_maps[0];
    const read_step& step = map.steps[0];
    t += strprintf(
            "  read map 0  slave 0x%02x, %u step: address %u (type %u), %u bytes (type %u), "
            "operation %u, delay %u\n\n",
            map.slave_address, map.step_count, step.address, step.address_type, step.data,
            step.data_type, step.operation, step.step_delay);

    t += "EEPROM\n";
    // One line for each recorded read. A short read shows as fewer bytes delivered than requested,
    // for example 20 requested and 10 delivered.
    for (const EepromRead& read : r.reads) {
        t += strprintf("  read slave 0x%02x, %u bytes from address %u: %u delivered\n",
                       read.slave_address, read.requested, read.address, read.delivered);
    }
    t += strprintf("  control block: otp_num_bytes %d\n\n", r.otp_num_bytes);

    t += strprintf("log (%s)\n", OTP_LOG_TAG);
    // The log is walked twice: this pass prints the entries with OTP_LOG_TAG, and the utility
    // library section further down prints the rest. The two tests must stay complementary, or
    // lines would be lost or shown twice.
    for (const LogEntry& entry : r.log) {
        if (entry.tag != OTP_LOG_TAG) continue;
        t += strprintf("  [%s] %s\n", entry.phase.c_str(), without_newlines(entry.text).c_str());
    }

    const eeprom_calibration_items& items = ctrl.calibration_items;
    t += strprintf(
            "\ncalibration items\n  is_wbc %d  is_afc %d  is_lsc %d  is_dpc %d  "
            "is_insensor %d  is_ois %d\n",
            items.is_wbc, items.is_afc, items.is_lsc, items.is_dpc, items.is_insensor, items.is_ois);

    // One ratio of each array is printed, and the suffix says whether it speaks for the other
    // entries. The 16 in the text is a literal and has to follow EEPROM_WB_RATIO_ENTRIES.
    t += strprintf("\nwhite balance\n  r_over_g %f%s  b_over_g %f%s  gr_over_gb %f\n",
                   static_cast<double>(ctrl.r_over_g[0]),
                   all_equal(ctrl.r_over_g, EEPROM_WB_RATIO_ENTRIES) ? " (all 16)" : " (differ)",
                   static_cast<double>(ctrl.b_over_g[0]),
                   all_equal(ctrl.b_over_g, EEPROM_WB_RATIO_ENTRIES) ? " (all 16)" : " (differ)",
                   static_cast<double>(ctrl.gr_over_gb));
    t += strprintf("\nautofocus\n  macro_dac %d  infinity_dac %d  starting_dac %d\n",
                   ctrl.macro_dac, ctrl.infinity_dac, ctrl.starting_dac);

    // The size and the plane rows below are taken from table 0, so they describe the other tables
    // too when this line says identical.
    t += strprintf("\nlens shading\n  table_size %u, the four tables %s\n",
                   ctrl.lsc_tables[0].table_size,
                   lsc_tables_identical(ctrl) ? "identical" : "differ");
    // The heading is spaced by hand to the field widths of the row format below: 8 for the plane
    // and the centre, then 9, 9, 11 and 12 for the corners, and 8 each for min and max. Change
    // both together.
    t += "  plane      centre  top-left top-right bottom-left bottom-right      min      max\n";
    for (const PlaneSummary& plane : lsc_summary(ctrl)) {
        const MeshStats& s = plane.stats;
        t += strprintf("  %-8s %8.1f %9.1f %9.1f %11.1f %12.1f %8.1f %8.1f\n", plane.name.c_str(),
                       s.centre, s.corners[0], s.corners[1], s.corners[2], s.corners[3], s.min,
                       s.max);
    }

    const pdaf_gain_map& gain = ctrl.pdaf_gain;
    const pdaf_dcc_data& dcc = ctrl.pdaf_dcc;
    t += strprintf(
            "\nPDAF\n  version %u  offset %u,%u  ratio %u,%u  map %u x %u\n"
            "  dcc q_format %u  %u x %u\n",
            gain.version, gain.offset_x, gain.offset_y, gain.ratio_x, gain.ratio_y, gain.map_width,
            gain.map_height, dcc.q_format, dcc.width, dcc.height);

    t += "\nutility library (slots 2-4)\n";
    // Second pass over the log, for the entries the first one skipped. Any tag other than
    // OTP_LOG_TAG lands here, in the order logged.
    for (const LogEntry& entry : r.log) {
        if (entry.tag == OTP_LOG_TAG) continue;
        t += strprintf("  [%s] %s\n", entry.phase.c_str(), without_newlines(entry.text).c_str());
    }

    t += "\nproperties written\n";
    if (r.properties.empty()) t += "  none\n";
    // One line per call, so a property set twice appears twice. A negative result from
    // property_set is what marks a write as refused.
    for (const PropertyWrite& write : r.properties) {
        t += strprintf("  %s = %s%s\n", write.name.c_str(), write.value.c_str(),
                       write.result < 0 ? "  (refused)" : "");
    }

    const ExportFile& f = r.export_file;
    t += strprintf("\nexport file\n  %s -> %s\n", f.device_path.c_str(), f.host_path.c_str());
    t += strprintf("  %s (open %d, write %d, fchmod %d, close %d)\n", export_outcome(f).c_str(),
                   f.opens, f.writes, f.fchmods, f.closes);
    // The state before the pass is printed along with the state after it, because a file found
    // afterwards may have been there already; change_name tells the two cases apart.
    t += strprintf("  before the pass: %s; after it: %s, %s\n", kind_name(f.before.kind),
                   kind_name(f.after.kind), change_name(f));
    // Size, mode, hash and payload match are printed just when f.exists is set. Otherwise the path
    // is either empty or holds something else, such as a symlink, and the last branch names what
    // it is.
    if (f.exists) {
        t += strprintf("  %s, mode %s, sha256 %s\n", bytes_text(f.size).c_str(),
                       mode_text(f.mode).c_str(), f.sha256.c_str());
        t += f.matches_payload ? "  holds the image's dual-camera payload\n"
                               : "  does not hold the image's dual-camera payload\n";
    } else if (f.after.kind == FileState::Kind::absent) {
        t += "  no such file\n";
    } else {
        t += strprintf("  %s, not the export file\n", kind_name(f.after.kind));
    }

    // An empty status means that the pass published nothing, which is kept apart from a failure.
    // Any status other than OTP_STATUS_OK is printed as it stands, with the error mask in hex and
    // the names decoded from it.
    if (r.status.empty()) {
        t += "\nstatus: none published\n";
    } else if (r.status == OTP_STATUS_OK) {
        t += "\nstatus: ok\n";
    } else {
        t += strprintf("\nstatus: %s, error mask 0x%02x (%s)\n", r.status.c_str(), r.error_mask,
                       join(failures(r)).c_str());
    }
    return t;
}

Json run_report_json(const RunResult& r) {
    const eeprom_ctrl& ctrl = *r.ctrl;
    const eeprom_lib_descriptor& d = r.descriptor;
    Json out;
    out["image"] = {{"file", printable_name(r.image_path)}, {"size", r.image_size}};
    out["plugin"] = printable_name(r.plugin_path);
    out["data_root"] = printable_name(r.data_root);

    // Made an array explicitly, so that an empty list is written as [] and not as null; the other
    // lists below start the same way.
    Json checks = Json::array();
    for (const DescriptorCheck& check : r.checks) {
        checks.push_back({{"check", check.what}, {"ok", check.ok}, {"detail", check.detail}});
    }
    // Gives both power sequences the same keys.
    const auto power = [](const power_step& s) {
        return Json{{"type", s.step_type},
                    {"value", s.step_value},
                    {"config", s.step_config},
                    {"delay", s.step_delay}};
    };
    // As in the text, step 0 of map 0 stands for the read plan; read_map_count and step_count are
    // written beside it so that a reader can tell when there is more.
    const read_step& step = d.read_maps[0].steps[0];
    out["descriptor"] = {
            {"checks", checks},
            {"power_up", {{"count", d.power_up_count}, {"first", power(d.power_up[0])}}},
            {"power_down", {{"count", d.power_down_count}, {"first", power(d.power_down[0])}}},
            {"i2c_mode", d.i2c_mode},
            {"read_map_count", d.read_map_count},
            {"read_map",
             {{"slave_address", d.read_maps[0].slave_address},
              {"step_count", d.read_maps[0].step_count},
              {"step",
               {{"address", step.address},
                {"address_type", step.address_type},
                {"data", step.data},
                {"data_type", step.data_type},
                {"operation", step.operation},
                {"delay", step.step_delay}}}}},
    };

    Json reads = Json::array();
    for (const EepromRead& read : r.reads) {
        reads.push_back({{"slave_address", read.slave_address},
                         {"address", read.address},
                         {"requested", read.requested},
                         {"delivered", read.delivered}});
    }
    out["eeprom"] = {{"reads", reads}, {"otp_num_bytes", r.otp_num_bytes}};

    // Here the log is one list in the order logged, not split by tag, and the text keeps its
    // trailing newlines. The tag and priority let a reader do the filtering.
    Json log = Json::array();
    for (const LogEntry& entry : r.log) {
        log.push_back({{"phase", entry.phase},
                       {"priority", entry.priority},
                       {"tag", entry.tag},
                       {"text", entry.text}});
    }
    out["log"] = log;

    const eeprom_calibration_items& items = ctrl.calibration_items;
    out["calibration_items"] = {{"is_wbc", items.is_wbc},           {"is_afc", items.is_afc},
                                {"is_lsc", items.is_lsc},           {"is_dpc", items.is_dpc},
                                {"is_insensor", items.is_insensor}, {"is_ois", items.is_ois}};
    // Writes out each entry, where the text report gives the first one and a note on whether the
    // rest agree.
    const auto ratios = [](const float* values) {
        Json list = Json::array();
        for (int i = 0; i < EEPROM_WB_RATIO_ENTRIES; ++i) list.push_back(json_float(values[i]));
        return list;
    };
    out["white_balance"] = {{"r_over_g", ratios(ctrl.r_over_g)},
                            {"b_over_g", ratios(ctrl.b_over_g)},
                            {"gr_over_gb", json_float(ctrl.gr_over_gb)}};
    out["autofocus"] = {{"macro_dac", ctrl.macro_dac},
                        {"infinity_dac", ctrl.infinity_dac},
                        {"starting_dac", ctrl.starting_dac}};
    Json planes;
    for (const PlaneSummary& plane : lsc_summary(ctrl)) {
        const MeshStats& s = plane.stats;
        Json corners;
        // corner_names and MeshStats::corners share an index, in the order of the text table's
        // headings: 0 is top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
        for (int i = 0; i < 4; ++i) corners[corner_names[i]] = s.corners[i];
        planes[plane.name] = {
                {"centre", s.centre}, {"corners", corners}, {"min", s.min}, {"max", s.max}};
    }
    out["lens_shading"] = {{"table_size", ctrl.lsc_tables[0].table_size},
                           {"tables_identical", lsc_tables_identical(ctrl)},
                           {"planes", planes}};
    const pdaf_gain_map& gain = ctrl.pdaf_gain;
    const pdaf_dcc_data& dcc = ctrl.pdaf_dcc;
    out["pdaf"] = {{"version", gain.version},       {"offset_x", gain.offset_x},
                   {"offset_y", gain.offset_y},     {"ratio_x", gain.ratio_x},
                   {"ratio_y", gain.ratio_y},       {"map_width", gain.map_width},
                   {"map_height", gain.map_height}, {"q_format", dcc.q_format},
                   {"dcc_width", dcc.width},        {"dcc_height", dcc.height}};

    Json properties = Json::array();
    // A list and not an object, because the order of the calls matters and the same name may be
    // written more than once.
    for (const PropertyWrite& write : r.properties) {
        properties.push_back(
                {{"name", write.name}, {"value", write.value}, {"result", write.result}});
    }
    out["properties_written"] = properties;
    Json store;
    // Keyed by name, so each property has a single value here, unlike the list of calls above.
    for (const auto& [name, value] : r.store) store[name] = value;
    out["properties"] = store;

    const ExportFile& f = r.export_file;
    // These keys are present whatever became of the file, so the outcome of the pass can be read
    // even when no file is left.
    out["export_file"] = {
            {"device_path", f.device_path},
            {"host_path", printable_name(f.host_path)},
            {"written_by_pass", f.written_by_pass},
            {"outcome", export_outcome(f)},
            {"bytes_written", f.bytes_written},
            {"open_refused", f.open_refused},
            {"before", kind_name(f.before.kind)},
            {"after", kind_name(f.after.kind)},
            {"change", change_name(f)},
            {"calls",
             {{"open", f.opens}, {"write", f.writes}, {"fchmod", f.fchmods}, {"close", f.closes}}},
            {"exists", f.exists}};
    // The four keys below are left out when there is no export file, so a reader has to test
    // "exists" before asking for them.
    if (f.exists) {
        out["export_file"]["size"] = f.size;
        out["export_file"]["mode"] = mode_text(f.mode);
        out["export_file"]["sha256"] = f.sha256;
        out["export_file"]["matches_payload"] = f.matches_payload;
    }
    // Written raw: a pass that published nothing gives an empty string here, where the text report
    // says none published.
    out["status"] = r.status;
    out["error_mask"] = r.error_mask;
    out["failures"] = failures(r);
    return out;
}

// The report is complete before anything is printed, so an exception from the run or from building
// the report leaves no partial output. It passes through to the caller, as nothing is caught here.
// A run that published no status ends with exit_findings, like a failed one.
int run_command(const RunOptions& options, bool as_json) {
    const RunResult result = run_camera_stack(options);
    const std::string out = as_json ? json_text(run_report_json(result)) : run_report_text(result);
    print(out);
    return result.status == OTP_STATUS_OK ? exit_ok : exit_findings;
}

// Registers the subcommand and binds its options. Nothing runs here: the callback does the work,
// after the command line has been parsed into the shared Run.
void add_run_command(CLI::App& app) {
    struct Run {
        RunOptions options;
        bool json = false;
    };
    // Held by shared_ptr because the parser writes into these fields, and the callback reads them,
    // after this function has returned. The callback's copy of the pointer keeps them alive.
    auto run = std::make_shared<Run>();
    // Both defaults must be in place before the options are added, because capture_default_str
    // takes the value the variable holds at that moment for the help text.
    run->options.image = default_image();
    run->options.plugin_dir = default_plugin_dir();
    CLI::App* command = add_command(
            app, "run",
            "Run the plug-in the way the camera stack does, on IMAGE (default: the bundled "
            "flawless module), and print a report. Exit 0 when it publishes \"ok\", 1 when "
            "\"fail\", 2 on bad input, 3 when the plug-in does not load or its descriptor "
            "is wrong.",
            [run] { return run_command(run->options, run->json); });
    // Refers into the shared Run, not to a local copy, so the bindings below stay valid for as
    // long as the callback holds it.
    RunOptions& options = run->options;
    command->add_option("image", options.image, "OTP image read by the emulated EEPROM")
            ->capture_default_str();
    add_window_options(*command, options.window, "the image");
    // The command line wins over OTPTOOL_PLUGIN_DIR, which in turn wins over the folder found
    // beside the executable.
    command->add_option("--plugin-dir", options.plugin_dir, "folder the plug-in is loaded from")
            ->envname("OTPTOOL_PLUGIN_DIR")
            ->capture_default_str();
    command->add_option("--data-root", options.data_root,
                        "existing host folder that stands for the device's /data, locked for the "
                        "run (default: a fresh folder for each run, removed after it)");
    // An inverted flag, hence the lambda: giving it clears camera_folder, and leaving it out keeps
    // the default from RunOptions. The capture refers to the shared options themselves, so it
    // outlives this function.
    command->add_flag(
            "--no-camera-folder", [&options](int64_t) { options.camera_folder = false; },
            "leave misc/camera out of the data root, as on a device without it");
    command->add_flag("--short-read", options.short_read,
                      "let the EEPROM deliver fewer bytes than the read plan asks for");
    // Bound to Run and not to RunOptions, as it selects the form of the report and has no part in
    // the run itself.
    command->add_flag("--json", run->json, "print the report as JSON");
}

}  // namespace otptool
