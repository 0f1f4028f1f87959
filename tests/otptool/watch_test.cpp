// SPDX-License-Identifier: Apache-2.0
// otptool watch over folders a line's stations write into while it runs: a 1 sd R/G step
// alarmed within the modules its charts promise, a kill and restart that count every dump once,
// cron's --once that goes on where it stopped, what a dump must be before it is taken, bad input
// taken as a row without a hang, and the usage a watch refuses. The charts' statistics are
// watch_charts_test.cpp's and watch_charts_oracle.py's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tool_process.h"

// POSIX leaves this declaration to the program; posix_spawn below hands it on, so a child runs in
// the test's own environment.
extern char** environ;

namespace otptool_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A program run in the background, its standard output to a file.
class Background {
  public:
    // args is taken by value because argv points into its strings, which must stay alive and
    // writable until posix_spawn returns. The program's name goes in first: inserting it after the
    // pointers were taken could move the strings away from under them.
    Background(const std::string& program, std::vector<std::string> args, std::string out)
        : out_(std::move(out)) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error is not redirected, so what a child complains of shows up in the test's
        // own output.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int spawned =
                posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number and does not set errno. A throw here skips the
        // destructor, which is right as there is no child to reap.
        if (spawned != 0) throw std::runtime_error(program + ": " + std::strerror(spawned));
    }
    // A test left early by a failed ASSERT still ends its child here, and waits for it so that no
    // zombie stays. The check of pid_ matters: after wait() it is -1, and kill(-1, SIGKILL) would
    // go to every process the user may signal.
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // For use before wait() only, since wait() sets pid_ to -1, which kill takes as a broadcast.
    void signal(int number) const { kill(pid_, number); }
    // Reaps the child, so it is called once per process. The result follows the shell's
    // convention: the exit code, or 128 plus the signal's number, so a SIGKILL gives 128 + 9 =
    // 137. A wait interrupted by a signal is tried again.
    int wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A line cut off in mid-write would make the parser throw, so the tests call this after
    // wait(), when the file is complete.
    std::vector<json> events() const {
        std::vector<json> events;
        std::ifstream in(out_);
        for (std::string line; std::getline(in, line);) events.push_back(json::parse(line));
        return events;
    }

  private:
    pid_t pid_ = -1;
    std::string out_;
};

// The writer reads its options as name and value pairs and applies them in order, so more must
// hold whole pairs, and one that repeats a name overrides the earlier value.
std::vector<std::string> writer_args(const std::string& folder, long modules,
                                     std::vector<std::string> more) {
    std::vector<std::string> args = {"--out", folder, "--modules", std::to_string(modules)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void write_line(const std::string& folder, long modules, std::vector<std::string> more) {
    // Blocks until the whole line is written. As no --rate is set here, the writer does not pace
    // itself unless more asks for it. A failed ASSERT returns from this helper only; the calling
    // test goes on.
    Background writer(OTP_WATCH_LINE, writer_args(folder, modules, std::move(more)), "/dev/null");
    ASSERT_EQ(writer.wait(), 0);
}

// The reference limits of a known-good period of 3,000 modules, computed here from table's rows:
// each numeric column with a spread over the passing modules, its mean as the centre and the mean
// moving range over 1.128 as sigma (only these two, and the counts, are the watch's).
const std::string& reference() {
    // Both statics are made at the first call and shared by the tests after it, so the 3,000
    // modules are written once per process. The folder is declared first because the path's
    // initializer writes into it, and being static it outlives each test that reads the file.
    static TempFolder folder("watch-reference");
    static const std::string path = [] {
        // Seed 77 is none of the seeds the tests' own lines use, so the limits do not come from
        // the modules they judge. One step per dump avoids the writer's pause between pieces.
        write_line(folder.file("line"), 3000, {"--seed", "77", "--steps", "1"});
        const ToolResult table = otptool({"table", "--format", "jsonl", folder.file("line")});
        // At the default failed share of 0.01 about 30 of these modules are corrupt, so an exit
        // code of 1 is accepted too.
        EXPECT_LE(table.exit_code, 1) << table.err;
        std::map<std::string, std::vector<double>> values;
        size_t files = 0, passing = 0;
        std::istringstream rows(table.out);
        for (std::string line; std::getline(rows, line); ++files) {
            const json row = json::parse(line);
            if (row["status"] != "ok") continue;
            ++passing;
            for (const auto& [key, value] : row.items()) {
                // Values are kept in the order of the rows, which the moving range below depends
                // on: it compares each value with the one before it.
                if (value.is_number()) values[key].push_back(value.get<double>());
            }
        }
        json columns = json::object();
        for (const auto& [key, column] : values) {
            double sum = 0, moving = 0;
            for (size_t i = 0; i < column.size(); ++i) {
                sum += column[i];
                // Neighbours' differences measure the short-term noise, so a slow move of the mean
                // would hardly widen sigma. Values 565, 569 and 563 give ranges 4 and 6, a mean of
                // 5 and a sigma of 5 / 1.128 = 4.43.
                if (i > 0) moving += std::fabs(column[i] - column[i - 1]);
            }
            const double n = static_cast<double>(column.size());
            const double centre = sum / n, sigma = moving / (n - 1) / 1.128;
            // A column that never changes, such as the module id at 42, gets no entry. The test of
            // the start event relies on this when it expects no usual value for module_id.
            if (sigma == 0) continue;
            columns[key] = {{"n", column.size()},
                            {"centre", centre},
                            {"sigma", sigma},
                            {"lcl", centre - 3 * sigma},
                            {"ucl", centre + 3 * sigma},
                            {"sd", sigma},
                            {"median", centre},
                            {"robust_sd", sigma},
                            {"limits", nullptr},
                            {"ppk", nullptr},
                            {"cpk", nullptr}};
        }
        const json limits = {{"format", "otptool reference limits"},
                             {"version", 1},
                             {"files", files},
                             {"modules", passing},
                             {"columns", columns},
                             {"meshes", json::object()}};
        write_text(folder.file("reference.json"), limits.dump(1));
        return folder.file("reference.json");
    }();
    return path;
}

// The caller's further options and the folders go last. The first call in a process also makes the
// reference, which takes a while, so a test that times something should not count it.
std::vector<std::string> watch_args(const std::string& state, std::vector<std::string> more) {
    std::vector<std::string> args = {"watch",     "--json",  "--limits-from",
                                     reference(), "--state", state};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Counts newlines, so an entry still being written does not count yet. A journal that does not
// exist reads as empty and gives 0, which lets a caller poll before the watch has made it.
size_t journal_lines(const std::string& state) {
    std::ifstream in(state + ".journal");
    return static_cast<size_t>(
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Waits until the journal holds count modules, for up to 30 seconds.
bool wait_for_journal(const std::string& state, size_t count) {
    // At least count is enough: the watch may have gone past it between two looks, and the restart
    // test asks for 200 of 1,200 modules while more are coming in.
    for (int i = 0; i < 600; ++i) {
        if (journal_lines(state) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The line's module a dump holds, from its name (module_<100000 + m>.bin).
long module_of(const std::string& file) {
    // The last match is taken, so a folder with the same word in its path does no harm. The 7
    // skips "module_", and stol stops at the dot: module_100226.bin gives 100226, less 100000 is
    // module 226.
    const size_t at = file.rfind("module_");
    return std::stol(file.substr(at + 7)) - 100000;
}

std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<json> events_of(const std::string& out) {
    std::vector<json> events;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) events.push_back(json::parse(line));
    return events;
}

json last_event(const std::vector<json>& events, const std::string& kind) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if ((*it)["event"] == kind) return *it;
    }
    // With no such event the result is null. Looking up a key in it gives null again, so a
    // comparison with a number fails as an ordinary expectation, while get<long>() on it throws.
    return json();
}

// The dumps the state holds as taken, sorted: 16 hex digits each.
std::vector<std::string> taken_dumps(const std::string& state) {
    const std::vector<uint8_t> bytes = read_file(state);
    const std::string taken = json::parse(bytes.begin(), bytes.end())["taken"];
    std::vector<std::string> dumps;
    for (size_t at = 0; at < taken.size(); at += 16) dumps.push_back(taken.substr(at, 16));
    // Sorting makes two states comparable whatever order their runs took the dumps in. Duplicates
    // are kept, so a dump taken twice would still show as a difference.
    std::sort(dumps.begin(), dumps.end());
    return dumps;
}

// Detection is a matter of chance even with fixed seeds for the modules, since the limits are
// estimates too; one run in five may therefore miss the 50 modules. The check against false alarms
// has no such allowance: an alarm before the step fails the test in any run.
TEST(WatchFollowing, AOneSdStepOnRgIsAlarmedWithin50ModulesInFourOfFiveRuns) {
    constexpr long modules = 400, step_at = 200;
    int caught = 0;
    for (int seed = 1; seed <= 5; ++seed) {
        TempFolder dir("watch-step");
        const std::string state = dir.file("state");
        // Four runs with inotify, one polled as a network share is.
        std::vector<std::string> follow = {"--settle", "0.1", dir.file("line")};
        // The options are put in front, which leaves the folder as the last argument.
        if (seed == 5) follow.insert(follow.begin(), {"--polling", "--poll", "0.05"});
        // The folder has to exist before the watch starts, as a watch refuses one that does not;
        // the writer would make it too late.
        fs::create_directories(dir.file("line"));
        // Started before the writer, so that dumps arrive while it follows. The writer's 2 ms
        // pause within each dump, not the rate of 2,000, sets the pace: 400 modules take at least
        // 0.8 seconds.
        Background watch(OTPTOOL, watch_args(state, follow), dir.file("events"));
        // Three stations, each dump in two writes; the third station renames its dumps.
        write_line(dir.file("line"), modules,
                   {"--seed", std::to_string(seed), "--rate", "2000", "--steps", "2",
                    "--renaming-station", "2", "--step-at", std::to_string(step_at)});
        // SIGTERM is held back until the journal has all 400 modules; sent sooner, it could end
        // the watch with dumps still settling, and the count in its end event would fall short.
        ASSERT_TRUE(wait_for_journal(state, modules)) << journal_lines(state);
        watch.signal(SIGTERM);
        ASSERT_EQ(watch.wait(), 0);
        const std::vector<json> events = watch.events();
        EXPECT_EQ(last_event(events, "end")["modules"], modules);
        long alarmed = -1;
        for (const json& event : events) {
            if (event["event"] != "alarm") continue;
            const long module = module_of(event["file"]);
            // This covers alarms of any column and side: nothing but the R/G step is planted, so
            // an earlier alarm is a false one.
            EXPECT_GE(module, step_at) << "seed " << seed << ": " << event.dump();
            // Only the high side counts, as the step raises R/G. The test of alarmed keeps the
            // first such alarm and ignores those that follow.
            if (event["column"] == "awb_dev_rg" && event["side"] == "high" && alarmed < 0) {
                alarmed = module;
            }
        }
        std::printf("seed %d: the first R/G alarm %ld modules after the step\n", seed,
                    alarmed - step_at);
        // A first alarm at module 226 is 26 after the step and counts; one at 251 does not.
        // Without an alarm, alarmed is still -1, which fails the first condition, and the line
        // printed above shows -201.
        caught += alarmed >= step_at && alarmed - step_at <= 50 ? 1 : 0;
    }
    EXPECT_GE(caught, 4);
}

TEST(WatchFollowing, KilledAndRestartedItCountsEveryDumpOnce) {
    constexpr long modules = 1200;
    TempFolder dir("watch-kill");
    const std::string line = dir.file("line");
    const std::string state = dir.file("state");
    fs::create_directories(line);
    // The writer runs on through the kill and the restart, so some dumps can land while no watch
    // is running, and the second watch has to find them in the folder. Its pauses alone make 1,200
    // modules last at least 2.4 seconds.
    Background writer(OTP_WATCH_LINE,
                      writer_args(line, modules, {"--seed", "3", "--rate", "1500", "--steps", "2"}),
                      "/dev/null");
    {
        Background first(OTPTOOL, watch_args(state, {"--settle", "0.1", line}), dir.file("first"));
        // Waiting for 200 journal entries gives the kill something to lose, and sets the lower
        // bound that the second run's first event is held to.
        ASSERT_TRUE(wait_for_journal(state, 200));
        first.signal(SIGKILL);  // mid-batch, the journal unsaved
        // This result shows that the signal ended the watch, not an exit of its own.
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
    }
    Background second(OTPTOOL, watch_args(state, {"--settle", "0.1", line}), dir.file("second"));
    ASSERT_EQ(writer.wait(), 0);
    // Longer than the settle time of 0.1 seconds, so the second watch can take most of the last
    // dumps; the test does not need it to take them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    second.signal(SIGTERM);
    ASSERT_EQ(second.wait(), 0);
    // It went on from the journal of the run killed.
    EXPECT_GE(second.events().front()["modules"].get<long>(), 200);
    // What the second run had not settled yet, a last run from cron takes; nothing is left after.
    const ToolResult rest = otptool(watch_args(state, {"--once", "--settle", "0", line}));
    ASSERT_LE(rest.exit_code, 1) << rest.err;
    // Run again over an unchanged folder, it must find nothing new. The total then tells both
    // errors apart: a dump counted twice makes it more than 1,200, a lost one less.
    const ToolResult again = otptool(watch_args(state, {"--once", "--settle", "0", line}));
    EXPECT_EQ(last_event(events_of(again.out), "end")["new"], 0);
    EXPECT_EQ(last_event(events_of(again.out), "end")["modules"], modules);
    // The same dumps as one uninterrupted run takes.
    const std::string fresh = dir.file("fresh");
    const ToolResult whole = otptool(watch_args(fresh, {"--once", "--settle", "0", line}));
    ASSERT_LE(whole.exit_code, 1) << whole.err;
    // Equal totals could hide one dump lost and another taken twice, so the dumps themselves are
    // compared with those of a state that was never interrupted.
    EXPECT_EQ(taken_dumps(state), taken_dumps(fresh));
}

TEST(WatchOnce, EachCronRunTakesTheDumpsWrittenSinceTheLast) {
    TempFolder dir("watch-once");
    const std::string line = dir.file("line");
    const std::string state = dir.file("state");
    write_line(line, 300, {"--seed", "4", "--steps", "1"});
    // Gives the modules counted over all runs on this state, then those new in this run. With
    // --settle 0 a dump written just now need not age first.
    const auto once = [&] {
        const ToolResult result = otptool(watch_args(state, {"--once", "--settle", "0", line}));
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const json end = last_event(events_of(result.out), "end");
        return std::pair{end["modules"].get<long>(), end["new"].get<long>()};
    };
    EXPECT_EQ(once(), (std::pair{300L, 300L}));
    // The same seed with --from 300 continues the same line with modules 300 to 499, since each
    // module depends on the seed and its own number alone. The earlier files are left as they are.
    write_line(line, 200, {"--seed", "4", "--steps", "1", "--from", "300"});
    EXPECT_EQ(once(), (std::pair{500L, 200L}));
    // A run with nothing new must keep the total as it was.
    EXPECT_EQ(once(), (std::pair{500L, 0L}));
}

// What a name in a followed folder is: a dump to take now, one to wait for, or none at all.
TEST(WatchOnce, ADumpIsTakenOnceCompleteAndBadInputIsARow) {
    TempFolder dir("watch-complete");
    const std::string line = make_folder(dir.file("line"));
    // The files below are cut or padded from this one image, so whole_old.bin and whole_fresh.bin
    // hold the same bytes. Both are expected to be taken in the end: equal contents under another
    // name are another dump.
    const std::vector<uint8_t> image = otp::Image::flawless().bytes();
    // Writes a file and then sets its times back by age seconds, which stands in for waiting. The
    // order matters, as writing the bytes would set the modification time to now again.
    const auto file = [&](const std::string& name, size_t size, int age) {
        std::vector<uint8_t> bytes = image;
        bytes.resize(size, 0xff);
        write_file(line + "/" + name, bytes);
        const timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, (line + "/" + name).c_str(), times, 0), 0);
    };
    struct Case {
        const char* name;
        size_t size;
        int age;  // seconds since it was last written
        bool taken;
        bool bad_input;
    };
    // --settle 5, --give-up 60.
    const Case cases[] = {
            {"whole_old.bin", image.size(), 10, true, false},
            {"whole_fresh.bin", image.size(), 0, false, false},  // may still be written
            {"short_waited.bin", 2000, 10, false, false},        // the rest may still come
            {"short_given_up.bin", 2000, 120, true, false},      // a failed module
            {"empty_given_up.bin", 0, 120, true, true},
            {"whole_eeprom.bin", 8192, 120, true, true},              // longer than an image
            {".whole_old.bin.part", image.size(), 10, false, false},  // a temporary name
            {"notes.txt", image.size(), 10, false, false},            // not a dump's name
    };
    size_t taken = 0;
    for (const Case& c : cases) {
        file(c.name, c.size, c.age);
        // Four of the cases are to be taken at once; with the two names added below, the first run
        // must report 6 new.
        taken += c.taken ? 1 : 0;
    }
    // Neither is waited on, nor waits: each is bad input at once.
    ASSERT_EQ(mkfifo((line + "/station.bin").c_str(), 0644), 0);
    // A plain open of the FIFO above would block for want of a writer, and this link leads to
    // nothing, so following either the usual way would hang or fail the run. Both must end as rows
    // instead.
    ASSERT_EQ(symlink("/nonexistent/module.bin", (line + "/dangling.bin").c_str()), 0);
    taken += 2;

    const std::string state = dir.file("state");
    const ToolResult result =
            otptool(watch_args(state, {"--once", "--settle", "5", "--give-up", "60", line}));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<json> events = events_of(result.out);
    EXPECT_EQ(last_event(events, "end")["new"], taken);
    std::vector<std::string> bad;
    for (const json& event : events) {
        // short_given_up.bin is taken but not listed here: cut short, it is a failed module, while
        // an empty or overlong file is bad input.
        if (event["event"] == "bad input") bad.push_back(fs::path(event["file"]).filename());
    }
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(bad, (std::vector<std::string>{"dangling.bin", "empty_given_up.bin", "station.bin",
                                             "whole_eeprom.bin"}));
    // Those it waited for are taken once they are complete, and only they.
    file("whole_fresh.bin", image.size(), 10);
    // Still 2,000 bytes, but now 120 seconds old and so past --give-up 60: it is taken because the
    // wait is over, not because the rest came.
    file("short_waited.bin", 2000, 120);
    const ToolResult later =
            otptool(watch_args(state, {"--once", "--settle", "5", "--give-up", "60", line}));
    // Exactly the two waited for are new; the six of the first run must not be counted again.
    EXPECT_EQ(last_event(events_of(later.out), "end")["new"], 2);
}

TEST(WatchOnce, StartsWithItsParametersAndTheirFalseAlarmRate) {
    TempFolder dir("watch-start");
    // The folder stays empty, since the start event and the text at the start depend on the limits
    // and the options, not on dumps.
    const std::string line = make_folder(dir.file("line"));
    const ToolResult json_start = otptool(watch_args(dir.file("state"), {"--once", line}));
    ASSERT_EQ(json_start.exit_code, 0) << json_start.err;
    const json start = events_of(json_start.out).front();
    EXPECT_EQ(start["event"], "start");
    // The default charts: the columns with limits.
    std::vector<std::string> charted;
    for (const json& column : start["charted"]) charted.push_back(column["column"]);
    EXPECT_EQ(charted, (std::vector<std::string>{"awb_dev_rg", "awb_dev_bg", "af_distance"}));
    // At most one false alarm in 100,000 modules.
    EXPECT_LE(start["false_alarms_per_module"].get<double>(), 1e-5);
    // An identity column the limits leave out has the line's usual value; one they hold at sd 0
    // has theirs.
    const auto usual_module_id = [](const json& first) {
        for (const json& part : first["parts"]) {
            if (part["column"] == "module_id") return part["usual"];
        }
        // A text instead of null, so that a missing module_id cannot pass for one without a usual
        // value.
        return json("not an identity column");
    };
    EXPECT_EQ(usual_module_id(start), json(nullptr));
    json limits = json::parse(read_text(reference()));
    // Copying another column's entry gives module_id all the keys an entry has; the lines below
    // then turn it into a constant 42 without spread.
    limits["columns"]["module_id"] = limits["columns"]["awb_dev_rg"];
    limits["columns"]["module_id"]["centre"] = 42;
    limits["columns"]["module_id"]["sigma"] = 0;
    limits["columns"]["module_id"]["sd"] = 0;
    write_text(dir.file("held.json"), limits.dump());
    // This run has a state file of its own because a state is tied to the reference it was made
    // with, and these limits differ.
    const ToolResult held = otptool({"watch", "--json", "--once", "--state", dir.file("held-state"),
                                     "--limits-from", dir.file("held.json"), line});
    ASSERT_EQ(held.exit_code, 0) << held.err;
    EXPECT_EQ(usual_module_id(events_of(held.out).front()), json(42.0));
    std::vector<std::string> text_args = watch_args(dir.file("text-state"), {"--once", line});
    // The same arguments without --json select the text output; what is checked in it is the
    // wording an operator reads.
    text_args.erase(std::find(text_args.begin(), text_args.end(), "--json"));
    const ToolResult text = otptool(text_args);
    EXPECT_NE(text.out.find("watch: false alarms on a stable line: about one per "), std::string::npos)
            << text.out;
    EXPECT_NE(text.out.find("a 1 sd step is alarmed a median 26 modules after it"), std::string::npos)
            << text.out;
}

TEST(WatchRefuses, WhatItCannotWatchWith) {
    TempFolder dir("watch-refuses");
    const std::string line = make_folder(dir.file("line"));
    // Limits without awb_dev_rg, and limits of another period.
    json limits = json::parse(read_text(reference()));
    limits["columns"].erase("awb_dev_rg");
    write_text(dir.file("no-rg.json"), limits.dump());
    limits = json::parse(read_text(reference()));
    // A single centre moved is enough to make this another reference: the columns are the same, so
    // the file is valid by itself and is refused only together with the state made below.
    limits["columns"]["awb_dev_rg"]["centre"] = 0.02;
    write_text(dir.file("other.json"), limits.dump());
    // A state made with the first reference.
    ASSERT_EQ(otptool(watch_args(dir.file("state"), {"--once", line})).exit_code, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
            {"no folder",
             {"watch", "--limits-from", reference(), dir.file("unmounted")},
             "not a folder to follow"},
            {"once without a state",
             {"watch", "--once", "--limits-from", reference(), line},
             "--once takes up the state of the last run: give --state FILE"},
            {"a charted column without a reference",
             {"watch", "--limits-from", dir.file("no-rg.json"), line},
             "reference limits: no column awb_dev_rg to chart against"},
            {"an unknown column to chart",
             {"watch", "--limits-from", reference(), "--chart", "awb_rgb", line},
             "--chart: no column \"awb_rgb\""},
            {"a text column to chart",
             {"watch", "--limits-from", reference(), "--chart", "status", line},
             "--chart: status is text, not a number"},
            {"a state of another reference",
             {"watch", "--once", "--state", dir.file("state"), "--limits-from",
              dir.file("other.json"), line},
             "made with another reference or other charts"},
    };
    for (const Case& c : cases) {
        // Each case is wrong in one way. The exit code of 2 sets a refusal apart from a finished
        // run, and the message shows that it was refused for the reason meant.
        const ToolResult result = otptool(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    }
    // A state another watch holds.
    Background running(OTPTOOL, watch_args(dir.file("state"), {line}), dir.file("events"));
    // Waits up to 2 seconds for the events file. That file is opened during the spawn, before the
    // program itself runs, so its presence does not show that the state is held yet; the further
    // 300 ms leave time for that.
    for (int i = 0; i < 100 && !fs::exists(dir.file("events")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The watch above has no --once and so keeps running while this one tries the same state. It
    // is killed at the end of the test, before dir goes, as locals are destroyed in reverse order.
    const ToolResult second = otptool(watch_args(dir.file("state"), {"--once", line}));
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_NE(second.err.find("the state of another otptool watch, running now"), std::string::npos)
            << second.err;
}

}  // namespace
}  // namespace otptool_test
