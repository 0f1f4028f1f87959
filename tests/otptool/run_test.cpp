// SPDX-License-Identifier: Apache-2.0
// otptool run on its own terms: the camera stack's road for the default image, the text report,
// the read plan against a short image, and a plug-in that cannot be loaded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "tool_process.h"

namespace otptool_test {
namespace {

// No image is named on the command line, so the run has to pick the flawless sample itself. The
// data root sits inside the test's own temporary folder, which keeps the exported file out of
// other tests' way.
TEST(Run, DefaultImageFollowsTheCameraStacksRoad) {
    TempFolder dir;
    const ToolResult result =
            otptool({"run", "--json", "--data-root", make_folder(dir.file("data"))});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::json run = result.json();
    EXPECT_EQ(run["image"]["file"], sample_image("flawless"));
    for (const auto& check : run["descriptor"]["checks"]) EXPECT_TRUE(check["ok"]) << check;
    // The whole array is compared, not its first element, so a second read, a split read or an
    // additional key in the entry fails here. The image is expected to arrive in one read of 4954
    // bytes from address 0.
    EXPECT_EQ(
            run["eeprom"]["reads"],
            nlohmann::json::parse(
                    R"([{"slave_address": 160, "address": 0, "requested": 4954, "delivered": 4954}])"));
    EXPECT_EQ(run["eeprom"]["otp_num_bytes"], 4954);

    // The calls in the camera stack's order, each line marked with the call it came from.
    std::vector<std::string> phases;
    // Runs of lines with the same phase collapse into one entry: lines from open_lib, slot 1, slot
    // 1, slot 0 give open_lib, slot 1, slot 0. Only neighbours are merged, so a phase that came
    // back later would appear a second time and fail the comparison below.
    for (const auto& line : run["log"]) {
        const std::string phase = line["phase"];
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
        // The tag has to agree with the phase: lines from slots 2, 3 and 4 carry eeprom_util,
        // while those from open_lib, slot 1 and slot 0 carry mm-camera. A find result of 0 means
        // the phase starts with that text.
        EXPECT_EQ(line["tag"], phase.find("slot 2") == 0 || phase.find("slot 3") == 0 ||
                                               phase.find("slot 4") == 0
                                       ? "eeprom_util"
                                       : "mm-camera")
                << line;
    }
    // Slot 1 comes before slot 0 because this is the order of the calls, not of the slot numbers.
    EXPECT_EQ(phases, (std::vector<std::string>{"open_lib", "slot 1", "slot 0", "slot 2", "slot 3",
                                                "slot 4"}));
    // The log's very first line is pinned at both ends, leaving its middle free. Searching
    // backwards from position 0 can match only at the start, so it works as a prefix test. The
    // ending includes the line break, which shows that the report keeps the text as it was logged.
    const std::string first = run["log"][0]["text"];
    EXPECT_EQ(first.rfind("<SENSOR><ERROR> vorna_s5k2l9_kelmor_eeprom_open_lib: ", 0), 0u) << first;
    const std::string ending = ": orna_s5k2l9_kelmor_eeprom_open_lib\n";
    EXPECT_EQ(first.substr(first.size() - ending.size()), ending) << first;

    // What the flawless module converts to.
    EXPECT_EQ(run["autofocus"],
              nlohmann::json::parse(
                      R"({"macro_dac": 618, "infinity_dac": 212, "starting_dac": 212})"));
    EXPECT_EQ(run["lens_shading"]["table_size"], 221);
    EXPECT_EQ(run["lens_shading"]["tables_identical"], true);
    EXPECT_EQ(run["lens_shading"]["planes"]["r_gain"]["centre"], 1024.0);
    EXPECT_EQ(run["lens_shading"]["planes"]["r_gain"]["max"], 2970.0);
    EXPECT_EQ(run["pdaf"]["map_width"], 17);
    EXPECT_EQ(run["pdaf"]["q_format"], 10);
    // With a raw 565 the expected ratio is 564.5 / 1023, about 0.551808. One count is worth about
    // 0.000978 and the half count about 0.000489, so the tolerance of 1e-6 still tells apart a
    // neighbouring raw value or a missing half.
    EXPECT_NEAR(run["white_balance"]["r_over_g"][15].get<double>(), (565 - 0.5) / 1023, 1e-6);
    EXPECT_EQ(run["properties"]["persist.camera.otp.main.status"], "ok");
}

// A module with one bad block still gets a full report: white balance is not applied, yet
// autofocus and lens shading are converted and the export is written. The failure shows in the
// exit code 1, in the status property and in the closing error mask.
TEST(Run, TextReportShowsEachPart) {
    TempFolder dir;
    const ToolResult result = otptool(
            {"run", sample_image("corrupt_awb"), "--data-root", make_folder(dir.file("data"))});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // Headings are searched with their line breaks, so a heading's word inside another line does
    // not count as the section. Each search starts from the top of the output, so this loop proves
    // presence and not order.
    for (const char* part :
         {"\ndescriptor\n", "\nEEPROM\n", "\nlog (mm-camera)\n",
          "s5k2l9_failed: awb data invalid data",
          "\ncalibration items\n  is_wbc 0  is_afc 1  is_lsc 1", "\nwhite balance\n",
          "\nautofocus\n  macro_dac 618", "\nlens shading\n", "\nPDAF\n",
          "eeprom_whitebalance_calibration: nothing to apply (is_wbc 0)",
          "persist.camera.otp.main.status = fail\n  persist.camera.otp.main.status.value = 2\n",
          "written by this pass", "mode 0644", "holds the image's dual-camera payload",
          "\nstatus: fail, error mask 0x02 (awb)\n"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
    }
}

TEST(Run, ShortImageNeedsShortReadAndIsThenDeliveredAsItIs) {
    TempFolder dir;
    const std::string data = make_folder(dir.file("data"));
    // Without --short-read the 2048-byte image is refused with exit code 2, which differs from the
    // 1 of a run that finished with a bad module. The same data folder serves both runs, so its
    // emptiness has to be checked before the second one.
    const ToolResult refused = otptool({"run", sample_image("truncated_2048"), "--data-root", data});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(std::filesystem::is_empty(data)) << "nothing is written before the read";

    const ToolResult result = otptool(
            {"run", sample_image("truncated_2048"), "--short-read", "--json", "--data-root", data});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    const nlohmann::json run = result.json();
    EXPECT_EQ(run["eeprom"]["reads"][0]["delivered"], 2048);
    EXPECT_EQ(run["eeprom"]["otp_num_bytes"], 2048);
    // 0xa0 is 0x80 and 0x20 together, so exactly two error bits are set. The equality also fails
    // if a further block starts to be reported as bad.
    EXPECT_EQ(run["error_mask"], 0xa0);
}

TEST(Run, ExportFileLeftFromAnEarlierRunIsNotTakenForThisOne) {
    TempFolder dir;
    const std::string data = make_folder(dir.file("data"));
    // This run exists only to leave an export file in the data folder. It must succeed, or the
    // second run would have nothing old to mistake for its own.
    ASSERT_EQ(otptool({"run", "--data-root", data}).exit_code, 0);
    const nlohmann::json run =
            otptool({"run", sample_image("empty_dualcam"), "--json", "--data-root", data}).json();
    EXPECT_EQ(run["export_file"]["written_by_pass"], false);
    EXPECT_EQ(run["export_file"]["exists"], true);
    // Zero calls to open separates this case from a refused open: the pass did not try to write at
    // all, and the file that exists is the earlier run's.
    EXPECT_EQ(run["export_file"]["calls"]["open"], 0);
}

TEST(Run, PluginThatCannotBeLoadedExitsThree) {
    TempFolder dir;
    // The empty temporary folder is both the plug-in folder and the data root. Finding it still
    // empty at the end shows that the failed load also left no data behind.
    const ToolResult result =
            otptool({"run", "--plugin-dir", dir.path(), "--data-root", dir.path()});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("otptool: cannot load the plug-in"), std::string::npos) << result.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

// What the export file's report says when the plug-in's open is refused: never "written".
TEST(Run, ARefusedOpenIsReportedAsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool plant_symlink;
        // The system's own wording for the error, ELOOP for the symlink and ENOENT for the missing
        // folder. It is compared as part of the complete outcome text, so the report must pass it
        // on unaltered.
        const char* why;
        const char* left;  // what the text report says is at the export path after the pass
    };
    const Case cases[] = {
            {"symlink at the export path",
             {},
             true,
             "Too many levels of symbolic links",
             "after it: a symlink, unchanged\n  a symlink, not the export file\n"},
            {"no camera folder",
             {"--no-camera-folder"},
             false,
             "No such file or directory",
             "after it: no file, unchanged\n  no such file\n"},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        const std::string data = make_folder(dir.file("data"));
        if (c.plant_symlink) {
            // The parent folder has to exist before the link can be made in it. The link's target
            // is a real file with known content, so an open that followed the link would succeed
            // and the checks below would notice.
            make_folder(data + "/misc/camera");
            write_text(dir.file("target"), "kept");
            ASSERT_EQ(symlink(dir.file("target").c_str(),
                              (data + "/misc/camera/arcsoft_otp.bin").c_str()),
                      0);
        }
        // The order matters: --json must stay second, because it is later erased by position to
        // get the text report from otherwise equal arguments.
        std::vector<std::string> args = {"run", "--json", "--data-root", data};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = otptool(args);
        // A refused export does not make the module bad, so the exit code stays 0 and the refusal
        // is visible only in the report.
        EXPECT_EQ(result.exit_code, 0) << c.name << ": " << result.err;
        const nlohmann::json file = result.json()["export_file"];
        EXPECT_EQ(file["written_by_pass"], false) << c.name;
        EXPECT_EQ(file["open_refused"], true) << c.name;
        EXPECT_EQ(file["bytes_written"], 0) << c.name;
        EXPECT_EQ(file["outcome"], std::string("not written: the open was refused (") + c.why + ")")
                << c.name;
        EXPECT_EQ(file["change"], "unchanged") << c.name;
        EXPECT_EQ(file["exists"], false) << c.name << ": a symlink is not the export file";
        if (c.plant_symlink) {
            // The target still holds its four bytes, so nothing was written through the link.
            EXPECT_EQ(read_file(dir.file("target")), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
        }

        args.erase(args.begin() + 1);  // the text report
        // This second pass uses the same data folder, so it meets the same link or the same
        // missing folder as the first and must be refused in the same way.
        const ToolResult text = otptool(args);
        EXPECT_EQ(text.out.find("written by this pass"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("not written: the open was refused"), std::string::npos);
        EXPECT_NE(text.out.find(c.left), std::string::npos) << text.out;
    }
}

TEST(Run, WrittenMeansBytesReachedTheFile) {
    TempFolder dir;
    const std::string data = make_folder(dir.file("data"));
    const nlohmann::json first =
            otptool({"run", "--json", "--data-root", data}).json()["export_file"];
    EXPECT_EQ(first["written_by_pass"], true);
    EXPECT_EQ(first["bytes_written"], 2048);
    EXPECT_EQ(first["before"], "no file");
    EXPECT_EQ(first["change"], "created");
    // The same payload again: written, and the file is as it was.
    const nlohmann::json again =
            otptool({"run", "--json", "--data-root", data}).json()["export_file"];
    // Writing and changing are reported separately: the second pass delivers all 2048 bytes again,
    // but as they equal what was there, the change is "unchanged". Deriving one field from the
    // other would fail either here or in the first run.
    EXPECT_EQ(again["written_by_pass"], true);
    EXPECT_EQ(again["bytes_written"], 2048);
    EXPECT_EQ(again["change"], "unchanged");
}

// Two runs of one image give the same report, byte for byte: no addresses, no random folders.
TEST(Run, ReportsAreRepeatable) {
    // No data root is given, so each run relies on the tool's default, and whatever place that is
    // must not show in the output. The list covers both formats and a corrupted module, whose
    // report has to repeat as well.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run"}, std::vector<std::string>{"run", "--json"},
          std::vector<std::string>{"run", sample_image("corrupt_lsc")}}) {
        const ToolResult one = otptool(args);
        const ToolResult two = otptool(args);
        EXPECT_EQ(one.err, "");
        EXPECT_EQ(one.out, two.out);
        // A function is identified by its symbol and library, names that stay the same from one
        // process to the next, unlike a load address.
        EXPECT_NE(one.out.find("eeprom_autofocus_calibration in libmmcamera_eeprom_util.so"),
                  std::string::npos)
                << one.out;
    }
}

// Many runs at once, on two modules with different payloads: each checks its own export.
TEST(Run, ParallelRunsNeverMixTheirExports) {
    TempFolder dir;
    // The payload is given as 4096 hex digits, two for each of the 2048 bytes, so every byte
    // becomes 0xaa. The raw strings on both sides supply the quotes around it and the four closing
    // braces.
    write_text(dir.file("other.json"), R"({"blocks": {"dualcam": {"fields": {"dualcam_payload": ")" +
                                               std::string(2 * 2048, 'a') + R"("}}}})");
    ASSERT_EQ(otptool({"build", dir.file("other.json"), "--from", sample_image("flawless"), "-o",
                       dir.file("other.bin")})
                      .exit_code,
              0);
    const std::string images[2] = {sample_image("flawless"), dir.file("other.bin")};
    std::string payloads[2];
    for (int i = 0; i < 2; ++i) {
        payloads[i] = otptool({"inspect", "--json", images[i]})
                              .json()["blocks"]["dualcam"]["inspect"]["payload_sha256"];
    }
    // If both modules had the same payload, a run that picked up another's export would go
    // unnoticed, so the test stops here.
    ASSERT_NE(payloads[0], payloads[1]);
    const std::string shared = make_folder(dir.file("shared"));
    // The first round leaves each run to its default data folder; the second sends all 24 to one
    // folder, where both modules' exports compete for the same path.
    for (const bool share : {false, true}) {
        constexpr int runs = 24;
        // The vector has its full size before a thread starts. Each thread assigns only its own
        // element and nothing resizes the vector, so no lock is needed.
        std::vector<ToolResult> results(runs);
        std::vector<std::thread> threads;
        for (int i = 0; i < runs; ++i) {
            // The index is captured by value because the loop goes on changing it while threads
            // run. The rest is captured by reference and outlives the threads, as they are joined
            // within the same round.
            threads.emplace_back([&, i] {
                std::vector<std::string> args = {"run", "--json", images[i % 2]};
                if (share) args.insert(args.end(), {"--data-root", shared});
                results[i] = otptool(args);
            });
        }
        // All threads are joined before the first ASSERT. A fatal assertion returns from the test,
        // and destroying a thread that is still joinable would terminate the process.
        for (std::thread& thread : threads) thread.join();
        for (int i = 0; i < runs; ++i) {
            ASSERT_EQ(results[i].exit_code, 0) << results[i].err;
            const nlohmann::json file = results[i].json()["export_file"];
            // Even indexes ran the flawless module and odd ones the other, so run 5 must report
            // the hash of payloads[1]. The expected value comes from inspecting the image, not
            // from another run.
            EXPECT_EQ(file["sha256"], payloads[i % 2]) << (share ? "shared" : "fresh") << " " << i;
            EXPECT_EQ(file["matches_payload"], true);
        }
    }
}

// The build tree's binaries search no folder but their own RUNPATH's, as readelf shows it: no
// empty entry, which the loader takes for the current folder. A library planted there, under the
// name of one otptool needs from the system (not an ELF file: loaded, it would stop the start),
// is not loaded by otptool nor by the plug-in its run loads.
TEST(Run, ALibraryPlantedInTheWorkingFolderIsNotLoaded) {
    for (const char* file :
         {"tools/otptool/otptool", "src/libmmcamera_vorna_s5k2l9_kelmor_eeprom.so",
          "host/libcutils.so", "host/libmmcamera_eeprom_util.so"}) {
        Stdio stdio;
        stdio.program = "/usr/bin/readelf";
        // The helper starts whatever program the Stdio names, here readelf, and captures its
        // output as it does for otptool.
        const ToolResult elf = otptool({"-d", std::string(PROJECT_BINARY_DIR) + "/" + file}, stdio);
        ASSERT_EQ(elf.exit_code, 0) << elf.err;
        EXPECT_EQ(elf.out.find("(RPATH)"), std::string::npos) << file;
        const size_t at = elf.out.find("Library runpath: [");
        if (at == std::string::npos) continue;  // none at all
        // The marker text is 18 characters long, so the path list begins at at + 18 and ends
        // before the closing bracket.
        const std::string runpath = elf.out.substr(at + 18, elf.out.find(']', at) - at - 18);
        // Entries are separated by colons, so an empty one shows as an empty list, a leading colon
        // (":/a"), a trailing colon ("/a:") or a double colon ("/a::/b").
        EXPECT_FALSE(runpath.empty() || runpath.front() == ':' || runpath.back() == ':' ||
                     runpath.find("::") != std::string::npos)
                << file << ": an empty entry in " << runpath;
    }
    TempFolder planted;
    for (const char* library :
         {"libpng16.so.16", "libcrypto.so.3", "liblog.so.0", "libcutils.so", "libstdc++.so.6"}) {
        write_text(planted.file(library), "not a library\n");
    }
    Stdio stdio;
    stdio.cwd = planted.path();
    // The child inherits this variable and its loader then traces each file it tries to stderr. It
    // is unset straight after the run, so that later runs in this process keep their stderr free
    // of the trace.
    setenv("LD_DEBUG", "libs", 1);
    const ToolResult result = otptool({"run", "--json"}, stdio);
    unsetenv("LD_DEBUG");
    ASSERT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
    EXPECT_EQ(result.json()["status"], "ok");
    // Exit code 0 alone would not show where the loader looked. The trace must name neither the
    // planted folder by its full path nor, in the next check, a bare library name, which is how a
    // search of the current folder would look.
    EXPECT_EQ(result.err.find("trying file=" + planted.path()), std::string::npos);
    EXPECT_EQ(result.err.find("trying file=lib"), std::string::npos) << "a relative search";
}

// A copy of the build tree's otptool, plug-in, stand-ins and samples, in the same layout, runs on
// its own files: the libraries find each other relative to themselves, and every library the
// loader starts (LD_DEBUG=libs) is the copy's.
TEST(Run, AMovedBuildTreeRunsOnItsOwnFiles) {
    TempFolder moved;
    for (const char* file :
         {"tools/otptool/otptool", "src/libmmcamera_vorna_s5k2l9_kelmor_eeprom.so",
          "host/libcutils.so", "host/libmmcamera_eeprom_util.so", "samples/flawless.bin"}) {
        const std::string copy = moved.file(file);
        // copy_file does not create missing folders, so each file's parent is made first. Keeping
        // the relative layout is the point, since the copy must find its parts by their position.
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
        std::filesystem::copy_file(std::string(PROJECT_BINARY_DIR) + "/" + file, copy);
    }
    Stdio stdio;
    stdio.program = moved.file("tools/otptool/otptool");
    setenv("LD_DEBUG", "libs", 1);
    const ToolResult result = otptool({"run", "--json"}, stdio);
    unsetenv("LD_DEBUG");
    ASSERT_EQ(result.exit_code, 0) << result.err.substr(result.err.size() - 2000);
    const nlohmann::json run = result.json();
    EXPECT_EQ(run["plugin"], moved.file("src/libmmcamera_vorna_s5k2l9_kelmor_eeprom.so"));
    EXPECT_EQ(run["image"]["file"], moved.file("samples/flawless.bin"));
    EXPECT_EQ(run["status"], "ok");
    size_t started = 0;
    for (size_t at = result.err.find("calling init: "); at != std::string::npos;
         at = result.err.find("calling init: ", at + 1)) {
        const std::string library = result.err.substr(at, result.err.find('\n', at) - at);
        // The build tree still exists, so a path left pointing there would work unnoticed. The
        // trace is what reveals it: no started library may come from the original tree, while
        // system libraries pass and are simply not counted.
        EXPECT_EQ(library.find(PROJECT_BINARY_DIR), std::string::npos) << library;
        started += library.find(moved.path()) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(started, 3u) << "the plug-in and its two stand-ins, from the copy";
}

// An installed copy finds its plug-in and samples beside itself, from any folder.
TEST(Run, AnInstalledCopyRunsFromAnotherFolder) {
    TempFolder prefix;
    // The paths are put in single quotes so that the shell takes a path with spaces as one
    // argument.
    const std::string install = std::string("'") + CMAKE_COMMAND + "' --install '" +
                                PROJECT_BINARY_DIR + "' --prefix '" + prefix.path() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    TempFolder elsewhere;
    Stdio stdio;
    stdio.program = prefix.file("bin/otptool");
    // The working folder is neither the prefix nor the build tree, so the plug-in and sample can't
    // be found through a path relative to it.
    stdio.cwd = elsewhere.path();
    const ToolResult result = otptool({"run", "--json"}, stdio);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::json run = result.json();
    EXPECT_EQ(run["plugin"], prefix.file("lib/otptool/libmmcamera_vorna_s5k2l9_kelmor_eeprom.so"));
    EXPECT_EQ(run["image"]["file"], prefix.file("share/otptool/samples/flawless.bin"));
    EXPECT_EQ(run["status"], "ok");
    EXPECT_EQ(run["export_file"]["written_by_pass"], true);
    EXPECT_EQ(elsewhere.names(), std::vector<std::string>{}) << "nothing left in the folder";
    // Every sample the build makes is installed, the flawless module's JSON too.
    const auto samples_in = [](const std::string& folder) {
        // A set makes the comparison independent of the order in which the directory iterator
        // returns entries, which is unspecified.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".bin" || extension == ".json") {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    };
    const std::set<std::string> installed = samples_in(prefix.file("share/otptool/samples"));
    // Equality works both ways: it fails for a sample left out of the install and for a stale one
    // that only the install has.
    EXPECT_EQ(installed, samples_in(PROJECT_BINARY_DIR "/samples"));
    // The equality above would also hold if both folders lacked this file, so its presence is
    // checked by name.
    EXPECT_EQ(installed.count("flawless.json"), 1u);
}

}  // namespace
}  // namespace otptool_test
