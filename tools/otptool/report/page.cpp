// SPDX-License-Identifier: Apache-2.0
#include "report/page.h"

#include <cstring>
#include <utility>

#include "plot/palette.h"
#include "report/svg.h"

namespace otptool {

namespace {

// System fonts only; the figures wrap on a narrow window and keep whole on a printed page. The
// palette's colours stand for their names: @ink, @paper, @muted, @alarm.
constexpr char style_template[] = R"(
body { font: 14px/1.4 system-ui, sans-serif; color: @ink; background: @paper; margin: 24px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 4px; border-bottom: 1px solid #ccc; }
.subtitle, .intro { color: #555; margin: 0 0 10px; }
.tiles { display: flex; flex-wrap: wrap; gap: 12px; margin: 16px 0; }
.tile { border: 1px solid #ccc; border-radius: 4px; padding: 8px 14px; min-width: 90px; }
.tile .value { font-size: 22px; font-weight: 600; }
.tile.alarm .value { color: @alarm; }
.figures { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
svg.chart { font-size: 12px; background: @paper; }
svg.chart .chart-title { font-size: 13px; font-weight: 600; }
svg.chart .note { fill: @muted; font-style: italic; }
svg.chart text { fill: @ink; }
svg.chart .mark:hover { stroke: @ink; stroke-width: 1.5; }
table { border-collapse: collapse; font-size: 13px; }
th, td { border: 1px solid #ddd; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #f2f2f2; }
td { font-variant-numeric: tabular-nums; overflow-wrap: anywhere; white-space: pre-line; }
@media print {
  body { margin: 0; }
  /* A chart or a row is never cut; a section flows on to the next sheet, so that a long one
     does not leave the rest of a sheet empty, and its heading stays with what follows it. */
  svg.chart, tr, .tile { break-inside: avoid; }
  h2, .intro { break-after: avoid; }
}
)";

std::string style() {
    std::string out = style_template;
    const std::pair<const char*, Rgb> colours[] = {
            {"@ink", ink}, {"@paper", paper}, {"@muted", muted}, {"@alarm", limit_colour}};
    for (const auto& [name, colour] : colours) {
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at)) {
            out.replace(at, std::strlen(name), css_colour(colour));
        }
    }
    return out;
}

}  // namespace

std::string page_html(const Page& page) {
    std::string out =
            "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
            // Nothing may be loaded: a reference to outside would show as a blocked load.
            R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src )"
            R"('unsafe-inline'">)"
            "\n"
            "<meta name='viewport' content='width=device-width, initial-scale=1'>\n<title>" +
            xml_escape(page.title) + "</title>\n<style>" + style() +
            "</style>\n</head>\n<body>\n<h1>" + xml_escape(page.title) +
            "</h1>\n<p class='subtitle'>" + xml_escape(page.subtitle) + "</p>\n<div class='tiles'>";
    for (const Tile& tile : page.tiles) {
        out += std::string("<div class='tile") + (tile.alarm ? " alarm" : "") +
               "'><div class='label'>" + xml_escape(tile.label) + "</div><div class='value'>" +
               xml_escape(tile.value) + "</div></div>";
    }
    out += "</div>\n";
    for (const Section& section : page.sections) {
        out += "<section id='" + xml_escape(section.id) + "'>\n<h2>" + xml_escape(section.heading) +
               "</h2>\n";
        if (!section.intro.empty()) {
            out += "<p class='intro'>" + xml_escape(section.intro) + "</p>\n";
        }
        out += "<div class='figures'>\n";
        for (const std::string& figure : section.figures) out += figure + "\n";
        out += "</div>\n</section>\n";
    }
    return out + "</body>\n</html>\n";
}

}  // namespace otptool
