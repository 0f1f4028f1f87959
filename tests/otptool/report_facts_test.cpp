// SPDX-License-Identifier: Apache-2.0
// A report built once and written twice (io/facts.h): each fact at its JSON pointer and in its
// text line, a fact no line names listed under its section, the one-sided facts, and the
// builder's mistakes that both renderings refuse.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "io/facts.h"

namespace otptool {
namespace {

// A small report shaped as run's: a header, a section with a list, a section with a nested fact.
Report sample_report() {
    Report report;
    report.add("/image/file", "a\\b.bin", "a\\b.bin");
    report.add("/image/size", 4954, "4954 bytes");
    report.section({"/image"}).lines = {"run: {/image/file} ({/image/size})"};
    report.add("/reads/0/address", 0, "0");
    report.add("/reads/0/delivered", 4954, "4954");
    report.add("/reads/1/address", 16, "0x10");
    report.add("/reads/1/delivered", 2, "2");
    report.add("/tag", "mm-camera", "mm-camera", Shown::json_only);
    report.add("/lens/tables_identical", true, "identical");
    TextSection& reads = report.section({"/reads", "/lens"});
    reads.lines = {"", "EEPROM"};
    reads.lines.emplace_back("  from {/reads/0/address}: {/reads/0/delivered} delivered");
    reads.lines.emplace_back("  from {/reads/1/address}: {/reads/1/delivered} delivered");
    reads.lines.emplace_back("  the tables {/lens/tables_identical}, {/lens/tables_identical}");
    return report;
}

TEST(ReportFacts, EachFactAtItsPointerAndInItsLine) {
    const Report report = sample_report();
    EXPECT_EQ(report_text(report),
              "run: a\\b.bin (4954 bytes)\n"
              "\n"
              "EEPROM\n"
              "  from 0: 4954 delivered\n"
              "  from 0x10: 2 delivered\n"
              "  the tables identical, identical\n");
    EXPECT_EQ(report_json(report).dump(),
              R"({"image":{"file":"a\\b.bin","size":4954},)"
              R"("reads":[{"address":0,"delivered":4954},{"address":16,"delivered":2}],)"
              R"("tag":"mm-camera","lens":{"tables_identical":true}})");
}

// What a scratch fact added to a model does: JSON has it at its key, the text lists it under the
// section that holds its key, after the section's lines and before the next section.
TEST(ReportFacts, AFactNoLineNamesIsListedUnderItsSection) {
    Report report = sample_report();
    report.add("/lens/table_size", 221, "221");
    report.section({"/status"}).lines = {"", "status: {/status}"};
    report.add("/status", "ok", "ok");
    const std::string text = report_text(report);
    EXPECT_NE(text.find("  the tables identical, identical\n  table_size 221\n\nstatus: ok\n"),
              std::string::npos)
            << text;
    EXPECT_EQ(report_json(report)["lens"].dump(), R"({"tables_identical":true,"table_size":221})");
}

TEST(ReportFacts, OneSidedFactsStayOnTheirSide) {
    Report report = sample_report();
    report.add("/lens/note", "", "the four tables of one module", Shown::text_only);
    const std::string text = report_text(report);
    EXPECT_EQ(text.find("mm-camera"), std::string::npos) << text;
    EXPECT_NE(text.find("  note the four tables of one module\n"), std::string::npos) << text;
    const Json json = report_json(report);
    EXPECT_EQ(json["tag"], "mm-camera");
    EXPECT_FALSE(json["lens"].contains("note"));
}

TEST(ReportFacts, EmptyListsAndNamesWithPointerCharactersKeepTheirJson) {
    EXPECT_EQ(report_key({"properties", "persist.camera/otp~1"}),
              "/properties/persist.camera~1otp~01");
    Report report;
    report.add(report_key({"properties", "persist.camera/otp~1"}), "ok", "ok");
    report.add("/reads", Json::array(), "none");
    report.section({"/properties", "/reads"});
    EXPECT_EQ(report_json(report).dump(),
              R"({"properties":{"persist.camera/otp~1":"ok"},"reads":[]})");
    EXPECT_EQ(report_text(report), "  persist.camera/otp~1 ok\n  reads none\n");
}

// The builder's mistakes: each is refused by both renderings, so that any run of the report
// finds it, whichever output the run asked for.
TEST(ReportFacts, BothRenderingsRefuseTheBuildersMistakes) {
    const struct {
        const char* name;
        std::function<void(Report&)> mistake;
    } cases[] = {
            {"a line naming no fact",
             [](Report& r) { r.sections[1].lines.emplace_back("  {/reads/2/address}"); }},
            {"a line naming a fact shown in JSON only",
             [](Report& r) { r.sections[1].lines.emplace_back("  tag {/tag}"); }},
            {"a fact shown in text with no place there",
             [](Report& r) { r.add("/status", "ok", "ok"); }},
            {"two facts at one key", [](Report& r) { r.add("/image/size", 4954, "4954 bytes"); }},
    };
    for (const auto& c : cases) {
        Report report = sample_report();
        c.mistake(report);
        EXPECT_THROW(report_text(report), std::logic_error) << c.name;
        EXPECT_THROW(report_json(report), std::logic_error) << c.name;
    }
}

}  // namespace
}  // namespace otptool
