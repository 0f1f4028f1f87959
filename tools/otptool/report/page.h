// SPDX-License-Identifier: Apache-2.0
// The report's page: one self-contained HTML file (inline SVG and CSS, no script, nothing
// fetched: its content security policy forbids every load), readable with scripts off, printable.
#pragma once

#include <string>
#include <vector>

namespace otptool {

// A number at the top of the page ("fail", "12"); an alarm is drawn in the limit colour.
struct Tile {
    std::string label;
    std::string value;
    bool alarm = false;
};

// An id, a heading, a line of text under it, and its figures: charts and tables as made by charts.h
// (markup, already escaped), side by side where the page is wide enough.
struct Section {
    std::string id;  // letters, digits and '-', unique on the page
    std::string heading;
    std::string intro;
    std::vector<std::string> figures;
};

struct Page {
    std::string title;
    std::string subtitle;
    std::vector<Tile> tiles;
    std::vector<Section> sections;
};

// The whole page; text of titles, tiles and sections is escaped here.
std::string page_html(const Page& page);

}  // namespace otptool
