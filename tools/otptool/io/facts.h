// SPDX-License-Identifier: Apache-2.0
// A report built once and written twice: its facts, each with its place in the JSON, its value
// there and its text, and the text's sections, whose lines name the facts they show. A fact added
// to a report appears in both renderings; the text lists one that no line names under its section.
#pragma once

#include <string>
#include <vector>

#include "io/json_file.h"

namespace otptool {

// Where a fact is shown: in both renderings, or only in the one where the other shows a summary
// of it elsewhere or leaves a detail out.
enum class Shown { both, json_only, text_only };

struct Fact {
    std::string key;   // its JSON pointer, "/descriptor/power_up/count" (report_key builds one)
    Json value;        // as JSON writes it
    std::string text;  // as text writes it, with its unit
    Shown shown = Shown::both;
};

// A heading and its lines; "{KEY}" in a line stands for the text of the fact of that key. The facts
// under the section's keys shown in text that no line of the report names follow its lines, one a
// line, as "  NAME TEXT".
struct TextSection {
    std::vector<std::string> keys;  // the JSON members it shows ("/descriptor")
    std::vector<std::string> lines;
};

struct Report {
    std::vector<Fact> facts;            // in the JSON's order
    std::vector<TextSection> sections;  // in the text's order

    void add(std::string key, Json value, std::string text, Shown shown = Shown::both);
    TextSection& section(std::vector<std::string> keys);
};

// A JSON pointer of its members ("/", "~" in a name escaped): report_key({"log", "3", "text"}).
std::string report_key(const std::vector<std::string>& members);

// Every fact shown in JSON, at its key. A line that names no fact of the report, or a fact shown
// in text that no line names and no section holds, is a mistake of the report's builder: both
// renderings refuse it (std::logic_error), so any run of the report finds it.
Json report_json(const Report& report);
std::string report_text(const Report& report);

}  // namespace otptool
