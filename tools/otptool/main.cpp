// otptool: the camera stack's road through the plug-in on the host, and the OTP image tools
// around it. Each subcommand lives in its own file; this one only reads the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "image/build.h"
#include "image/diff.h"
#include "image/image_report.h"
#include "io/errors.h"
#include "plot/plot.h"
#include "run/run_report.h"

namespace {

constexpr char build_help[] =
    R"(The JSON names blocks and, in them, fields of the image map. A block named in the JSON is
sealed (flag 1, checksum of its bytes) unless it gives its own "checksum" number, "state":
"empty" or "corrupt", or a flag other than 1. Blocks and fields not named keep the bytes of
--from IMAGE, or zeros. "size" below 4954 cuts the image to a truncated dump. The output of
"inspect --json" is valid input and gives back the same bytes.)";

int fail(const char* message) {
    std::fprintf(stderr, "otptool: %s\n", message);
    return otptool::exit_input;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "otptool: run the S5K2L9 OTP plug-in in an emulated camera stack, and inspect, "
        "build, diff and plot OTP images"};
    app.require_subcommand(1);

    otptool::RunOptions run;
    run.image = OTPTOOL_DEFAULT_IMAGE;
    run.plugin_dir = OTPTOOL_PLUGIN_DIR;
    run.data_root = OTPTOOL_DATA_ROOT;
    bool run_json = false;
    CLI::App* run_app = app.add_subcommand(
        "run",
        "Run the plug-in the way the camera stack does, on IMAGE (default: the bundled "
        "flawless module), and print a report. Exit 0 when it publishes \"ok\", 1 when "
        "\"fail\", 2 on bad input, 3 when the plug-in does not load or its descriptor "
        "is wrong.");
    run_app->add_option("image", run.image, "OTP image read by the emulated EEPROM")
        ->capture_default_str();
    run_app->add_option("--plugin-dir", run.plugin_dir, "folder the plug-in is loaded from")
        ->envname("OTPTOOL_PLUGIN_DIR")
        ->capture_default_str();
    run_app
        ->add_option("--data-root", run.data_root, "host folder that stands for the device's /data")
        ->capture_default_str();
    run_app->add_flag("--short-read", run.short_read,
                      "let the EEPROM deliver fewer bytes than the read plan asks for");
    run_app->add_flag("--json", run_json, "print the report as JSON");

    std::string inspect_path;
    bool inspect_as_json = false;
    CLI::App* inspect_app = app.add_subcommand(
        "inspect",
        "Decode IMAGE without the plug-in: every block's verdict and field. Exit 0 "
        "when every block is valid and in range, 1 when not, 2 on bad input.");
    inspect_app->add_option("image", inspect_path, "OTP image or truncated dump")->required();
    inspect_app->add_flag("--json", inspect_as_json, "print JSON that build reads back");

    otptool::BuildCommand build;
    CLI::App* build_app = app.add_subcommand(
        "build",
        "Build an OTP image from JSON; the output of inspect --json builds back the "
        "same bytes.");
    build_app->footer(build_help);
    build_app->add_option("fields", build.json_path, "JSON file")->required();
    build_app->add_option("-o,--output", build.output, "image file to write")->required();
    build_app->add_option("--from", build.from, "image to start from");
    build_app->add_flag("--seal", build.seal_all,
                        "reseal every present block, whatever checksum the JSON gives");

    std::string diff_a, diff_b;
    CLI::App* diff_app = app.add_subcommand(
        "diff",
        "Compare two images block by block and field by field. Exit 0 when they are "
        "the same, 1 when not, 2 on bad input.");
    diff_app->add_option("a", diff_a, "first image")->required();
    diff_app->add_option("b", diff_b, "second image")->required();

    std::string plot_path, plot_output;
    CLI::App* plot_app = app.add_subcommand(
        "plot", "Draw the lens-shading planes and the PDAF gain maps of IMAGE as heat maps.");
    plot_app->add_option("image", plot_path, "OTP image or truncated dump")->required();
    plot_app->add_option("-o,--output", plot_output, "PNG file to write")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        return fail(error.what());
    }

    try {
        if (*run_app) return otptool::run_command(run, run_json);
        if (*inspect_app) return otptool::inspect_command(inspect_path, inspect_as_json);
        if (*build_app) return otptool::build_command(build);
        if (*diff_app) return otptool::diff_command(diff_a, diff_b);
        if (*plot_app) return otptool::plot_command(plot_path, plot_output);
    } catch (const otptool::InputError& error) {
        return fail(error.what());
    } catch (const otptool::PluginError& error) {
        std::fprintf(stderr, "otptool: %s\n", error.what());
        return otptool::exit_plugin;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return otptool::exit_input;
}
