// SPDX-License-Identifier: Apache-2.0
#include "watch/watch_command.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "io/command.h"
#include "io/errors.h"
#include "io/names.h"
#include "io/output.h"
#include "io/text.h"
#include "line/line_inputs.h"
#include "otp_image_map.h"
#include "watch/line_reference.h"
#include "watch/watch_state.h"

namespace otptool {

namespace {

// Set by the handler and read by the main loop. It is not reset, so one signal is enough to end
// the watch.
volatile std::sig_atomic_t stop_requested = 0;

// The modules journalled together: a kill takes at most so many again.
constexpr size_t batch_size = 1000;

// Only stores the flag: printing, allocating or saving the state here would not be
// async-signal-safe. The C linkage is what sigaction expects of a handler.
extern "C" void request_stop(int /*signal*/) {
    stop_requested = 1;
}

// SIGINT and SIGTERM end the watch after the batch in hand, its state saved.
void stop_on_signals() {
    // The empty braces zero the whole struct, sa_flags included, and that is what leaves
    // SA_RESTART off.
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait for the next dump ends at once.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The text repeats values held elsewhere: the 20th module is ChartDesign::identity_min_modules,
// and the exit codes are those watch_command returns. A change there needs one here.
constexpr char watch_help[] =
        R"(A dump is a file of the folders (and the folders in them) whose name matches --name and
does not begin with a dot, taken once it has the image's full size and has not changed for
--settle seconds, or has not changed for --give-up seconds whatever its size. Each is checked as
table checks it.
Alarms, each printed once as it is raised and once as it clears ("alarm: ...", "cleared: ...", or
JSON Lines with --json), with the module, its file, the statistic and its limit:
  ewma, cusum   each charted column (those with limits, and --chart), standardised by the
                centre and sigma of --limits-from: the column's mean has moved;
  yield         the failed modules of a window of modules beyond their binomial limit;
  stuck station a station's modules in a row that all carry the same charted values;
  mixed part    a module whose identity column (without a spread over the reference: module
                id, versions, golden values) differs from its usual value.
--limits-from takes the reference limits of a known-good period (otptool stats --save-limits);
each chart's centre is the period's mean and its sigma the short-term one. An identity column's
usual value is the period's, or where the limits leave the column out, the line's own (the one
most modules have), judged from its 20th module. --state
keeps the charts and the dumps taken, so that a restart, or the next --once run from cron, takes
each dump once. Exit 0; with --once, 1 when an alarm stands at the end; 2 on bad usage, a
reference or state that cannot be used, or a folder that is not one.)";

// Takes a fraction: 0.0123 gives "1.23 %". The result is passed on as a %s argument, not as a
// format, so its percent sign stays literal.
std::string percent(double share) {
    return strprintf("%.3g %%", 100 * share);
}

// The caller builds both forms and one is printed. The text must bring its own newline, and may
// hold several lines, as that of print_start does.
void print_event(const Json& json, const std::string& text, bool as_json) {
    print(as_json ? json_line(json) : text);
}

// Called once the state is open, so that the module count is the one resumed from. The JSON and
// the text are built side by side from the same values; a new parameter belongs in both.
void print_start(const LineCharts& charts, const DumpFolders& folders, const WatchOptions& options) {
    const ChartDesign& design = charts.design();
    const WatchReference& reference = charts.reference();
    Json followed = Json::array();
    std::vector<std::string> followed_text;
    for (const auto& [folder, how] : folders.how_followed()) {
        followed.push_back({{"folder", folder}, {"followed", how}});
        followed_text.push_back(strprintf("%s (%s)", folder.c_str(), how.c_str()));
    }
    Json charted = Json::array();
    std::vector<std::string> charted_text;
    for (const ChartedColumn& column : reference.charted) {
        charted.push_back({{"column", column.column->name},
                           {"centre", column.centre},
                           {"sigma", column.sigma}});
        charted_text.push_back(strprintf("%s (centre %.6g, sigma %.6g)",
                                         column.column->name.c_str(), column.centre, column.sigma));
    }
    Json parts = Json::array();
    std::vector<std::string> parts_text;
    for (const IdentityColumn& part : reference.parts) {
        // A part whose usual value the line has yet to show is null in the JSON and a bare name in
        // the text; with a usual value of 24 the text has the name followed by 24.
        parts.push_back({{"column", part.column->name},
                         {"usual", part.usual ? Json(*part.usual) : Json(nullptr)}});
        parts_text.push_back(part.column->name +
                             (part.usual ? strprintf(" %.10g", *part.usual) : std::string()));
    }
    // A chance per module; the text prints its inverse, so 0.000004 reads as one per 250000
    // modules.
    const double rate = charts.false_alarm_rate();
    const Json json = {
            {"event", "start"},
            {"folders", followed},
            {"name", options.follow.name},
            {"settle", options.follow.settle},
            {"charted", charted},
            {"ewma", {{"lambda", design.ewma_lambda}, {"l", design.ewma_l}}},
            {"cusum", {{"k", design.cusum_k}, {"h", design.cusum_h}}},
            {"yield",
             {{"window", design.yield_window},
              {"limit", charts.yield_limit()},
              {"usual_failed_share", charts.usual_failed_share()}}},
            {"stuck_run", design.stuck_run},
            {"parts", parts},
            {"false_alarms_per_module", rate},
            {"median_modules_to_alarm",
             {{"1 sd", {{"cusum", design.cusum_median_1sd}, {"ewma", design.ewma_median_1sd}}},
              {"0.5 sd",
               {{"cusum", design.cusum_median_half_sd}, {"ewma", design.ewma_median_half_sd}}}}},
            {"modules", charts.modules()}};
    // The --name pattern and the joined lists are concatenated outside the format strings, since a
    // percent sign in one of them would otherwise be read as a conversion.
    const std::string text =
            "watch: following " + join(followed_text) + "; a dump: " + options.follow.name +
            strprintf(", %u bytes and %g s unchanged\n", static_cast<unsigned>(OTP_IMAGE_SIZE),
                      options.follow.settle) +
            "watch: charts of " + join(charted_text) +
            strprintf(
                    ": EWMA lambda %g L %g, CUSUM k %g h %g sd; yield: alarm at %zu failed of "
                    "%zu (usual %s); stuck station at %zu modules alike; mixed part, off the "
                    "usual value: ",
                    design.ewma_lambda, design.ewma_l, design.cusum_k, design.cusum_h,
                    charts.yield_limit(), design.yield_window,
                    percent(charts.usual_failed_share()).c_str(), design.stuck_run) +
            (parts_text.empty() ? "none" : join(parts_text)) + "\n" +
            strprintf(
                    "watch: false alarms on a stable line: about one per %.0f modules over all "
                    "charts; a 1 sd step is alarmed a median %zu modules after it (CUSUM; EWMA "
                    "%zu), a 0.5 sd step %zu (CUSUM; EWMA %zu)\n",
                    1 / rate, design.cusum_median_1sd, design.ewma_median_1sd,
                    design.cusum_median_half_sd, design.ewma_median_half_sd) +
            (charts.modules() > 0 ? strprintf("watch: resuming after module %llu\n",
                                              static_cast<unsigned long long>(charts.modules()))
                                  : "");
    print_event(json, text, options.json);
}

// The module of a dump, read as the line commands read a file: bad input is a record too. Its
// worst mesh cells are judged against the reference's cells.
ModuleRecord read_dump(const std::string& path, const ReferenceLimits& limits) {
    ModuleRecord record;
    LineVisitor visit;
    // The record is copied out, so that it outlives the visit and can be returned.
    visit.module = [&record](const ModuleRecord& read, const ImageCheck*) { record = read; };
    visit.same_file = [](size_t, const std::string&) {};
    LineReadOptions read_options;
    // Only a pointer is kept, so limits has to live until read_line returns.
    read_options.limits = &limits;
    read_line({path}, read_options, visit);
    return record;
}

}  // namespace

// Columns, limits and state are all checked before the start event, so bad usage ends the command
// before any dump is taken. After that each dump goes through take: read, sampled, charted, its
// events printed, then noted as taken.
int watch_command(const WatchOptions& options) {
    const std::vector<const Column*> charted = charted_columns(options.chart_columns);
    const ReferenceLimits limits = load_reference_limits(options.limits_from);
    LineCharts charts(watch_reference(limits, printable_name(options.limits_from), charted));
    // Without a state each run would start with empty charts and take the same dumps again, and a
    // CUSUM or yield window could not build up from one run to the next.
    if (options.follow.once && options.state.empty()) {
        throw IoError("--once takes up the state of the last run: give --state FILE");
    }
    // Empty without --state, hence the test before each use. It is declared after charts and so
    // destroyed before them.
    std::optional<WatchState> state;
    if (!options.state.empty()) state.emplace(options.state, charts);
    std::unordered_set<uint64_t> taken_here;  // without a state
    // Captures state and taken_here by reference; both are declared before folders and so outlive
    // it. The id must come from dump_id here as it does in take, or a dump already taken would not
    // be recognised.
    const auto taken = [&](const std::string& path) {
        const uint64_t id = dump_id(path);
        return state ? state->taken(id) : taken_here.count(id) != 0;
    };
    DumpFolders folders(options.follow, taken);
    // Until here a signal has its default action and ends the process at once, which loses nothing
    // as no dump has been taken. From here on it only sets the flag.
    stop_on_signals();
    print_start(charts, folders, options);
    // Read after the state is opened and before the first dump, so that the end event can tell new
    // modules from resumed ones: 12000 here and 12350 at the end make 350 new.
    const uint64_t first = charts.modules();
    const auto take = [&](const Dump& dump) {
        const ModuleRecord record = read_dump(dump.path, limits);
        // The station is the folder that directly holds the dump: line/st3/a.bin belongs to
        // line/st3, and a folder inside st3 is a station of its own.
        const std::string station =
                printable_name(std::filesystem::path(dump.path).parent_path().string());
        const ModuleSample sample = module_sample(charts.reference(), record, station);
        // Has to come before the bad input report, which prints charts.modules() as this module's
        // number: after 41 modules, add makes it 42. A dump that cannot be read goes through the
        // charts as well and takes a place in the order.
        const std::vector<ChartEvent> events = charts.add(sample, record.file);
        if (record.status == ModuleStatus::bad_input) {
            print_event({{"event", "bad input"},
                         {"module", charts.modules()},
                         {"file", record.file},
                         {"error", record.error}},
                        strprintf("bad input: module %llu (%s): %s\n",
                                  static_cast<unsigned long long>(charts.modules()),
                                  record.file.c_str(), record.error.c_str()),
                        options.json);
        }
        for (const ChartEvent& event : events) {
            print_event(event_json(event), event_text(event), options.json);
        }
        // The state is handed the sample, which is what the charts work from, rather than the full
        // record. The entry belongs to the batch that commit() closes below.
        if (state) {
            state->add(dump_id(dump.path), sample);
        } else {
            // Held in memory only, so a restart without --state takes the dumps in the folders
            // again.
            taken_here.insert(dump_id(dump.path));
        }
    };
    for (;;) {
        const std::vector<Dump> dumps = folders.next(1.0, stop_requested);
        for (const std::string& warning : folders.take_warnings()) {
            print_event({{"event", "warning"}, {"message", warning}}, "warning: " + warning + "\n",
                        options.json);
        }
        // A stop leaves the rest of a large batch for the next run.
        for (size_t first_dump = 0; first_dump < dumps.size() && stop_requested == 0;
             first_dump += batch_size) {
            // The last batch may be short: 2300 dumps go as 1000, 1000 and 300. The stop flag is
            // looked at between batches, not inside one, so a batch once begun is taken whole and
            // committed.
            const size_t end = std::min(dumps.size(), first_dump + batch_size);
            for (size_t i = first_dump; i < end; ++i) take(dumps[i]);
            // An alarm reaches its reader before the journal says its module was taken: a kill
            // in between prints it again after the restart rather than never.
            const std::string unwritten = flush_standard_output();
            // An empty string means that the output was written. Throwing before commit() leaves
            // the batch out of the journal, so events lost to a full disk are printed again by the
            // next run.
            if (!unwritten.empty()) throw IoError(unwritten);
            if (state) state->commit();
        }
        // With --once there is a single round; a dump still settling is left for the next run.
        if (options.follow.once || stop_requested != 0) break;
    }
    // Reached when the loop ends normally. An exception skips it, and what a restart has then is
    // the batches already committed.
    if (state) state->save();
    const uint64_t taken_now = charts.modules() - first;
    print_event({{"event", "end"},
                 {"modules", charts.modules()},
                 {"new", taken_now},
                 {"standing", charts.raised()}},
                strprintf("watch: %llu modules, %llu new; %zu alarms standing\n",
                          static_cast<unsigned long long>(charts.modules()),
                          static_cast<unsigned long long>(taken_now), charts.raised()),
                options.json);
    // Counts the alarms standing at the end, not those raised in this run: one raised and cleared
    // within the run gives exit_ok, while one carried over from an earlier run and still standing
    // gives exit_findings. A watch ended by a signal without --once returns exit_ok whatever
    // stands.
    return options.follow.once && charts.raised() > 0 ? exit_findings : exit_ok;
}

// The options write straight into the WatchOptions that watch_command is given.
// capture_default_str shows the values found there at this point, so a default is changed in
// WatchOptions and the help follows.
void add_watch_command(CLI::App& parent) {
    const auto [app, options] = add_command(
            parent, "watch",
            "Follow the folders a line writes its OTP dumps into, check each module as table "
            "does, and alarm on the line's charts (EWMA, CUSUM, yield, stuck station, mixed "
            "part) as the dumps arrive.",
            &watch_command);
    app->footer(std::string(watch_help) + "\n" + printable_name_help);
    app->add_option("folders", options->follow.folders, "the folders the stations write into")
            ->required();
    app->add_option("--limits-from", options->limits_from,
                    "the reference limits of a known-good period (stats --save-limits)")
            ->required();
    app->add_option("--state", options->state,
                    "keep the charts and the dumps taken in FILE (and FILE.journal)");
    app->add_flag("--once", options->follow.once,
                  "take the dumps complete now and exit (for cron; needs --state)");
    app->add_flag("--json", options->json, "print the events as JSON Lines");
    // Without allow_extra_args(false) a list option would go on to swallow the bare arguments
    // after it. As it is, "--chart a,b dir" charts a and b and leaves dir as a folder.
    app->add_option("--chart", options->chart_columns,
                    "more columns to chart, besides those with limits")
            ->delimiter(',')
            ->allow_extra_args(false)
            ->option_text("COLUMN[,COLUMN...]");
    app->add_option("--name", options->follow.name, "the dumps' names, a shell pattern")
            ->capture_default_str();
    // Zero is allowed and asks for no quiet time; a value outside the range is refused when the
    // command line is parsed.
    app->add_option("--settle", options->follow.settle,
                    "seconds a dump of full size is unchanged before it is taken")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 3600.0));
    app->add_option("--give-up", options->follow.give_up,
                    "seconds a dump of another size is unchanged before it is taken as it is")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 86400.0));
    // The lower bound is above zero so that polling cannot become a loop without a pause.
    app->add_option("--poll", options->follow.poll, "seconds between two looks at a polled folder")
            ->capture_default_str()
            ->check(CLI::Range(0.01, 3600.0));
    app->add_flag("--polling", options->follow.force_poll, "poll every folder, inotify or not");
}

}  // namespace otptool
