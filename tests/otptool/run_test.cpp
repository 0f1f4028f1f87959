// otptool run on its own terms: the camera stack's road for the default image, the text report,
// the read plan against a short image, and a plug-in that cannot be loaded.
#include <gtest/gtest.h>

#include "tool_process.h"

namespace otptool_test {
namespace {

TEST(Run, DefaultImageFollowsTheCameraStacksRoad) {
    TempFolder dir;
    const ToolResult result = otptool({"run", "--json", "--data-root", dir.file("data")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::json run = result.json();
    EXPECT_EQ(run["image"]["file"], sample_image("flawless"));
    for (const auto& check : run["descriptor"]["checks"]) EXPECT_TRUE(check["ok"]) << check;
    EXPECT_EQ(
        run["eeprom"]["reads"],
        nlohmann::json::parse(
            R"([{"slave_address": 160, "address": 0, "requested": 4954, "delivered": 4954}])"));
    EXPECT_EQ(run["eeprom"]["otp_num_bytes"], 4954);

    // The calls in the camera stack's order, each line marked with the call it came from.
    std::vector<std::string> phases;
    for (const auto& line : run["log"]) {
        const std::string phase = line["phase"];
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
        EXPECT_EQ(line["tag"], phase.find("slot 2") == 0 || phase.find("slot 3") == 0 ||
                                       phase.find("slot 4") == 0
                                   ? "eeprom_util"
                                   : "mm-camera")
            << line;
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"open_lib", "slot 1", "slot 0", "slot 2", "slot 3",
                                                "slot 4"}));
    const std::string first = run["log"][0]["text"];
    EXPECT_EQ(first.rfind("<SENSOR><ERROR> vorna_s5k2l9_kelmor_eeprom_open_lib: ", 0), 0u) << first;
    const std::string ending = ": orna_s5k2l9_kelmor_eeprom_open_lib\n";
    EXPECT_EQ(first.substr(first.size() - ending.size()), ending) << first;

    // What the flawless module converts to.
    EXPECT_EQ(
        run["autofocus"],
        nlohmann::json::parse(R"({"macro_dac": 618, "infinity_dac": 212, "starting_dac": 212})"));
    EXPECT_EQ(run["lens_shading"]["table_size"], 221);
    EXPECT_EQ(run["lens_shading"]["tables_identical"], true);
    EXPECT_EQ(run["lens_shading"]["planes"]["r_gain"]["centre"], 1024.0);
    EXPECT_EQ(run["lens_shading"]["planes"]["r_gain"]["max"], 2970.0);
    EXPECT_EQ(run["pdaf"]["map_width"], 17);
    EXPECT_EQ(run["pdaf"]["q_format"], 10);
    EXPECT_NEAR(run["white_balance"]["r_over_g"][15].get<double>(), (565 - 0.5) / 1023, 1e-6);
    EXPECT_EQ(run["properties"]["persist.camera.otp.main.status"], "ok");
}

TEST(Run, TextReportShowsEachPart) {
    TempFolder dir;
    const ToolResult result =
        otptool({"run", sample_image("corrupt_awb"), "--data-root", dir.file("data")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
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
    const std::string data = dir.file("data");
    const ToolResult refused = otptool({"run", sample_image("truncated_2048"), "--data-root", data});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_FALSE(exists(data)) << "nothing is written before the read";

    const ToolResult result = otptool(
        {"run", sample_image("truncated_2048"), "--short-read", "--json", "--data-root", data});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    const nlohmann::json run = result.json();
    EXPECT_EQ(run["eeprom"]["reads"][0]["delivered"], 2048);
    EXPECT_EQ(run["eeprom"]["otp_num_bytes"], 2048);
    EXPECT_EQ(run["error_mask"], 0xa0);
}

TEST(Run, ExportFileLeftFromAnEarlierRunIsNotTakenForThisOne) {
    TempFolder dir;
    const std::string data = dir.file("data");
    ASSERT_EQ(otptool({"run", "--data-root", data}).exit_code, 0);
    const nlohmann::json run =
        otptool({"run", sample_image("empty_dualcam"), "--json", "--data-root", data}).json();
    EXPECT_EQ(run["export_file"]["written_by_pass"], false);
    EXPECT_EQ(run["export_file"]["exists"], true);
    EXPECT_EQ(run["export_file"]["calls"]["open"], 0);
}

TEST(Run, PluginThatCannotBeLoadedExitsThree) {
    TempFolder dir;
    const ToolResult result =
        otptool({"run", "--plugin-dir", dir.path(), "--data-root", dir.file("data")});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("otptool: cannot load the plug-in"), std::string::npos) << result.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace otptool_test
