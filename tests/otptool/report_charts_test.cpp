// SPDX-License-Identifier: Apache-2.0
// The line report's drawing, as functions: the axis ticks, the escaping of outside text, the
// palette, and the charts and page over edge cases (no data, one module, values that are not
// numbers), which must still give well-formed SVG with no NaN or infinity in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "markup_check.h"
#include "report/charts.h"
#include "report/page.h"
#include "report/svg.h"

namespace otptool {
namespace {

// One call of nice_scale and the scale it must give. The order is positional in the table below:
// range and wanted tick count first, then the ends and step expected.
struct TickCase {
    double low, high;
    int target;
    double want_low, want_high, want_step;
};

// Ends move outward to whole steps and the step is a round number near range / target. For {0, 7,
// 5} that is 7 / 5 = 1.4, so a step of 2 and a top of 8. The step may also land just under the
// quotient: 30.6 / 6 = 5.1 gives 5.
TEST(NiceScale, RoundTicksThatCoverTheRange) {
    const TickCase cases[] = {
            {0, 1, 5, 0, 1, 0.2},
            {0, 100, 5, 0, 100, 20},
            {0, 7, 5, 0, 8, 2},
            {-15.3, 15.3, 6, -20, 20, 5},
            {-0.153, 0.153, 6, -0.2, 0.2, 0.05},
            {0.3, 0.3000001, 5, 0.3, 0.3000001, 2e-8},
            {1023, 5115, 5, 1000, 6000, 1000},
            {-32768, 32767, 5, -40000, 40000, 20000},
            {5, 1, 5, 1, 5, 1},        // given the wrong way round
            {3, 3, 5, 2.7, 3.3, 0.1},  // one value: a little around it
            {0, 0, 5, -1, 1, 0.5},
            {NAN, 1, 5, 0, 1, 0.2},  // not a range: [0, 1]
            {0, INFINITY, 5, 0, 1, 0.2},
            {2e-7, 9e-7, 5, 2e-7, 1e-6, 2e-7},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.low << ", " << c.high << "]");
        const AxisScale scale = nice_scale(c.low, c.high, c.target);
        // The tolerance is a fraction of the step, since the cases run from steps of 2e-8 to
        // 20000. A fixed tolerance would either pass any answer for the small ones or reject
        // rounding noise in the large ones.
        EXPECT_NEAR(scale.low, c.want_low, c.want_step * 1e-6);
        EXPECT_NEAR(scale.high, c.want_high, c.want_step * 1e-6);
        EXPECT_NEAR(scale.step, c.want_step, c.want_step * 1e-9);
        // Fatal, because front() and back() below are undefined on an empty vector.
        ASSERT_GE(scale.ticks.size(), 2U);
        // The target is a wish, not a limit: -20 to 20 by 5 makes 9 ticks for a target of 6,
        // within the 13 allowed here.
        EXPECT_LE(scale.ticks.size(), static_cast<size_t>(2 * c.target + 1));
        // Exact equality on purpose: the axis must end on its outer ticks, not a rounding error
        // beside them.
        EXPECT_EQ(scale.ticks.front(), scale.low);
        EXPECT_EQ(scale.ticks.back(), scale.high);
        // The step is 1, 2 or 5 times a power of ten, and every tick a whole number of steps.
        const double mantissa = scale.step / std::pow(10.0, std::floor(std::log10(scale.step)));
        // Dividing by the power of ten below the step leaves its leading digit: 0.05 has a log10
        // of about -1.3, floored to -2, and 0.05 / 0.01 = 5.
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                    std::fabs(mantissa - 5) < 1e-9)
                << scale.step;
        for (const double tick : scale.ticks) {
            EXPECT_NEAR(tick / scale.step, std::round(tick / scale.step), 1e-6);
        }
    }
}

// Decimals come from the step, not from the value: with a step of 0.05 a tick of -1e-17, left over
// from summing, prints as "0.00" and must not become "-0.00". The narrow range near 0.3 has a step
// of 2e-8 and so needs eight decimals.
TEST(NiceScale, LabelsHaveTheStepsDecimalsAndNoNegativeZero) {
    const struct {
        double low, high, value;
        const char* label;
    } cases[] = {
            {0, 1, 0.6000000000000001, "0.6"}, {-0.15, 0.15, 0.05, "0.05"},
            {-0.15, 0.15, -1e-17, "0.00"},     {-15, 15, -5, "-5"},
            {0, 5000, 3000, "3000"},           {0.3, 0.3000001, 0.30000004, "0.30000004"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nice_scale(c.low, c.high, 6).label(c.value), c.label) << c.value;
    }
}

// Markup characters become entities without a look at what follows, so "&amp;" is escaped again.
// Each byte that is not part of valid UTF-8 becomes its own U+FFFD, three for an encoded
// surrogate, as does a control character; tab and newline pass through.
TEST(XmlEscape, OutsideTextCannotBreakThePage) {
    // The length 14 keeps the text after the embedded NUL, which a plain literal would lose. The
    // expected string beside it is split before "bell" because a hex escape would swallow the
    // letters b and e as further digits.
    const struct {
        std::string raw, escaped;
    } cases[] = {
            {"line/a.bin", "line/a.bin"},
            {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
            {"a&b", "a&amp;b"},
            {"&amp;", "&amp;amp;"},
            {"say \"hi\" it's", "say &quot;hi&quot; it&#39;s"},
            {"]]><!--", "]]&gt;&lt;!--"},
            {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
             "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
            {"tab\tnew\nline", "tab\tnew\nline"},
            {std::string("nul\0bell\a del\x7f", 14),
             "nul\xef\xbf\xbd"
             "bell\xef\xbf\xbd del\xef\xbf\xbd"},
            {"latin1 \xe9t\xe9", "latin1 \xef\xbf\xbdt\xef\xbf\xbd"},
            {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
            {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
            {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
            {"past U+10FFFF \xf4\x90\x80\x80",
             "past U+10FFFF \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_escape(c.raw), c.escaped) << c.raw;
}

// CIE L*a*b* of an sRGB colour, and colours as readers with each kind of dichromacy see them
// (Machado, Oliveira and Fernandes 2009, full severity, in linear RGB).
using Lab = std::array<double, 3>;
// Undoes the sRGB transfer curve, giving light intensity from 0 to 1. Codes 0 to 10 take the
// straight part near black (10 / 255 = 0.039), the rest the power curve.
double linear(uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Takes linear RGB, not sRGB codes. X and Z are divided by those of the D65 white, so white comes
// out near L = 100 with a and b near 0.
Lab lab_of(const std::array<double, 3>& rgb) {
    const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
    const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
    // The cube root is too steep near zero, so dark values follow a straight line instead; both
    // branches give about 0.2069 at the threshold, leaving no jump.
    const auto f = [](double t) {
        return t > 0.008856 ? std::cbrt(t) : t / (3 * 0.0428) + 4.0 / 29;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
using Vision = std::array<std::array<double, 3>, 3>;
// Each row of the matrix gives one output channel, and the product is taken on linear values.
Lab seen(Rgb colour, const Vision& vision) {
    const std::array<double, 3> in = {linear(colour.r), linear(colour.g), linear(colour.b)};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        // The matrices can leave the displayable range: pure blue under protanopia gives a red of
        // -0.204868, which becomes 0. Without the clamp, distances would be measured between
        // colours no screen shows.
        out[i] = std::clamp(vision[i][0] * in[0] + vision[i][1] * in[1] + vision[i][2] * in[2], 0.0,
                            1.0);
    }
    return lab_of(out);
}

// Normal vision goes through the same path with an identity matrix and must reach 25; the three
// dichromacies lose one dimension of colour, so 15 is asked of them.
TEST(Palette, SeriesStayApartForEveryKindOfColourVision) {
    const struct {
        const char* name;
        Vision vision;
        double least;  // CIE76 distance
    } visions[] = {
            {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 25},
            {"protanopia",
             {{{0.152286, 1.052583, -0.204868},
               {0.114503, 0.786281, 0.099216},
               {-0.003882, -0.048116, 1.051998}}},
             15},
            {"deuteranopia",
             {{{0.367322, 0.860646, -0.227968},
               {0.280085, 0.672501, 0.047413},
               {-0.011820, 0.042940, 0.968881}}},
             15},
            {"tritanopia",
             {{{1.255528, -0.076749, -0.178779},
               {-0.078411, 0.930809, 0.147602},
               {0.004733, 0.691367, 0.303900}}},
             15},
    };
    for (const auto& v : visions) {
        for (int i = 0; i < series_count; ++i) {
            // Starting at i + 1 takes each pair once and never compares a colour with itself,
            // whose distance is 0.
            for (int j = i + 1; j < series_count; ++j) {
                const Lab a = seen(series_palette[i], v.vision);
                const Lab b = seen(series_palette[j], v.vision);
                // CIE76 is the plain Euclidean distance in Lab.
                const double distance = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
                EXPECT_GE(distance, v.least) << v.name << ": colours " << i << " and " << j;
            }
        }
    }
    // Series colours repeat after the palette ends, so the distances above hold only among the
    // first series_count series.
    EXPECT_EQ(css_colour(series_colour(series_count)), css_colour(series_colour(0)));
    EXPECT_EQ(css_colour(limit_colour), "#d55e00");
}

// The tags of an SVG fragment nest and close; its text holds no NaN or infinity.
void expect_well_formed(const std::string& svg) {
    // Names of the tags still open, innermost last. The scan expects fragments with no comment or
    // doctype, which it would take for an opening tag. A failed ASSERT leaves this helper only,
    // and the calling test goes on.
    std::vector<std::string> open;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        const size_t end = svg.find('>', at);
        ASSERT_NE(end, std::string::npos) << "a tag left open at " << at;
        const std::string tag = svg.substr(at + 1, end - at - 1);
        // Catches a tag missing its '>': in "<g <rect>" the search runs on to the next tag's end
        // and the text between holds a second '<'.
        ASSERT_EQ(tag.find('<'), std::string::npos) << tag;
        // The comparison with '/' counts as 0 or 1, skipping the slash of a closing tag. For "/g"
        // no delimiter is found, and substr cuts the oversized length at the end, leaving "g".
        const std::string name =
                tag.substr(tag[0] == '/', tag.find_first_of(" />", 1) - (tag[0] == '/'));
        if (tag[0] == '/') {
            ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
            ASSERT_EQ(open.back(), name) << "</" << name << "> closes <" << open.back() << ">";
            open.pop_back();
        } else if (tag.back() != '/') {
            // A self-closing tag, ending in '/', never gets here and so needs no partner.
            open.push_back(name);
        }
    }
    EXPECT_TRUE(open.empty()) << "left open: <" << (open.empty() ? "" : open.back()) << ">";
    // The axis label "infinity" passes, because a letter follows its "inf"; a bare "inf" or "nan"
    // does not.
    EXPECT_EQ(otptool_test::not_a_number_in(svg), "") << svg.substr(0, 400);
    // Large numbers must be written out in full. Any text ending in e before a plus sign would
    // trip this too, so labels used in these tests must avoid it.
    EXPECT_EQ(svg.find("e+"), std::string::npos) << svg.substr(0, 400);
}

using otptool_test::count;

// Four inputs that upset scaling: no values, only non-finite values, a single value, and equal
// values with no spread.
TEST(Charts, NoDataNoModuleAndNotANumberStillDraw) {
    const std::vector<double> none;
    const std::vector<double> nothing_finite = {NAN, INFINITY, -INFINITY};
    for (const std::vector<double>& values :
         {none, nothing_finite, std::vector<double>{0.5}, std::vector<double>{2, 2, 2}}) {
        SCOPED_TRACE(values.size());
        const std::string histogram = histogram_svg({{"h", "awb_dev_rg"},
                                                     "deviation (%)",
                                                     {{"all", values}},
                                                     {{-15, "-15 %"}, {15, "+15 %"}}});
        expect_well_formed(histogram);
        // For the non-finite set the point itself lies at NaN on both axes.
        const std::string scatter =
                scatter_svg({{"s", "AF"},
                             "infinity",
                             "macro",
                             {"all"},
                             values.empty() ? std::vector<Point>{}
                                            : std::vector<Point>{{values[0], values[0], 0, "a"}},
                             Band{0, 5115, "passes"}});
        expect_well_formed(scatter);
        // 17 by 13 cells, all alike: every cell lacks a value for the first two inputs, and the
        // colour range has zero width for the others.
        HeatMap map{{"m", "lsc_r mean"},
                    "",
                    17,
                    13,
                    std::vector<double>(221, values.empty() ? NAN : values[0])};
        expect_well_formed(heat_map_svg(map));
        BoxSummary box{"r", values.size(), values.empty() ? 0 : values[0], 0, 0, 0, 0};
        expect_well_formed(box_chart_svg({{"b", "corner"}, "ratio", {box, {"gr"}}}));
    }
    // An all-fail line: bars of its reasons; no line at all: the note.
    expect_well_formed(
            bar_chart_svg({{"p", "failures"}, "modules", {{"awb invalid", 3, "3 modules"}}}));
    const std::string empty = bar_chart_svg({{"p", "failures", "no failures"}, "modules", {}});
    expect_well_formed(empty);
    EXPECT_NE(empty.find("no failures"), std::string::npos);
    // A label starting with a minus sign would follow its tag's '>' directly.
    EXPECT_EQ(empty.find(">-"), std::string::npos) << "no negative count on the axis";
}

TEST(Charts, EveryMarkNamesItsCountOrFiles) {
    const std::string bars = bar_chart_svg({{"p", "failures"},
                                            "modules",
                                            {{"awb invalid", 3, "3 modules: a.bin, b.bin, c.bin"},
                                             {"bad input", 1, "1 module: <odd>.bin"}}});
    EXPECT_EQ(count(bars, "class='mark'"), 2U);
    EXPECT_NE(bars.find("<title>3 modules: a.bin, b.bin, c.bin</title>"), std::string::npos);
    EXPECT_NE(bars.find("<title>1 module: &lt;odd&gt;.bin</title>"), std::string::npos);

    // Two groups over the same bins: a bar for each group's non-empty bin, counted in its title.
    const std::string histogram =
            histogram_svg({{"h", "awb_dev_rg"},
                           "deviation (%)",
                           {{"day 1", {0.1, 0.1, 0.1, 2.0}}, {"day 2", {1.5, 1.5}}},
                           {{-15, "-15 %"}, {15, "+15 %"}}});
    expect_well_formed(histogram);
    // Day 1 fills two bins, three values of 0.1 and one of 2.0; day 2 fills one. Empty bins get no
    // bar.
    EXPECT_EQ(count(histogram, "<rect class='mark'"), 3U);
    EXPECT_NE(histogram.find("<title>day 1: 3 modules from 0 to 0.25</title>"), std::string::npos)
            << histogram;
    // 1.5 lies on an edge and counts in the bin that starts there.
    EXPECT_NE(histogram.find("<title>day 2: 2 modules from 1.5 to 1.75</title>"), std::string::npos);
    EXPECT_EQ(count(histogram, "class='limit'"), 2U) << "the axis reaches out to the limits";

    // A limit far beyond the data is named, not drawn, when the axis keeps to the data.
    const std::string distance = histogram_svg({{"d", "af_distance"},
                                                "macro - infinity (DAC)",
                                                {{"all", {300, 320}}},
                                                {{0, "0"}, {5115, "5115"}},
                                                false});
    // The data span 300 to 320, so neither limit falls on an axis that keeps to them.
    EXPECT_EQ(count(distance, "class='limit'"), 0U);
    EXPECT_NE(distance.find("5115 (beyond the axis)"), std::string::npos);

    // Points at one place are one mark that counts them and names the first files.
    std::vector<Point> points;
    for (int i = 0; i < 7; ++i) points.push_back({100, 400, 0, "m" + std::to_string(i) + ".bin"});
    points.push_back({120, 90, 1, "it's & <odd>.bin"});
    const std::string scatter = scatter_svg({{"af", "AF"},
                                             "infinity",
                                             "macro",
                                             {"day 1", "day 2"},
                                             points,
                                             Band{0, 5115, "passes the range test"}});
    expect_well_formed(scatter);
    EXPECT_EQ(count(scatter, "<circle class='mark'"), 2U);
    // Five names are listed and the rest counted: 5 + 2 = 7.
    EXPECT_NE(scatter.find("7 modules: m0.bin, m1.bin, m2.bin, m3.bin, m4.bin and 2 more"),
              std::string::npos);
    EXPECT_NE(scatter.find("it&#39;s &amp; &lt;odd&gt;.bin"), std::string::npos);
    EXPECT_EQ(count(scatter, "class='band'"), 1U);

    // A heat map: a titled cell for each value, grey for a cell without one.
    std::vector<double> values(221);
    // Values run row by row, so index 12 * 17 + 16 = 220 is the last cell and index 5 is row 0,
    // column 5.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    values[5] = NAN;
    const std::string map = heat_map_svg({{"m", "lsc_r mean"}, "code", 17, 13, values});
    expect_well_formed(map);
    // The cell without a value is still a mark, with a title of its own.
    EXPECT_EQ(count(map, "<rect class='mark'"), 221U);
    EXPECT_NE(map.find("<title>row 0, column 5: no value</title>"), std::string::npos);
    EXPECT_NE(map.find("<title>row 12, column 16: 220 code</title>"), std::string::npos);
}

// Past their thresholds the scatter and the run chart draw cells and columns of points, still
// titled, and a histogram of codes keeps its bins' edges between codes wherever the limits are.
TEST(Charts, LargeLinesAndCodedValuesDrawAsTheyShould) {
    // The fixed seed repeats a run, but the standard leaves normal_distribution's algorithm open,
    // so the checks below must hold for any similar sample, not exact numbers.
    std::mt19937 engine(5);
    std::normal_distribution<double> infinity(300, 40);
    std::normal_distribution<double> distance(600, 30);
    std::vector<Point> points;
    // One point more than density_points, the smallest count past the threshold.
    for (size_t i = 0; i <= density_points; ++i) {
        const double x = std::round(infinity(engine));
        points.push_back({x, x + std::round(distance(engine)), i % 2, "m.bin"});
    }
    const std::string scatter = scatter_svg(
            {{"af", "AF"}, "infinity", "macro", {"day 1", "day 2"}, points, std::nullopt});
    expect_well_formed(scatter);
    EXPECT_NE(scatter.find("class='density'"), std::string::npos);
    EXPECT_EQ(count(scatter, "<circle"), 0U);
    // The two phrases cannot match the same title, as the s of the plural stands between, so their
    // sum is the number of titled cells.
    EXPECT_EQ(count(scatter, "class='mark'"),
              count(scatter, "modules near") + count(scatter, "module near"));
    EXPECT_NE(scatter.find("modules a cell"), std::string::npos);
    EXPECT_EQ(scatter.find("day 1"), std::string::npos) << "no series colour the cells do not use";

    RunChart run;
    run.head = {"r", "awb_rg"};
    run.y_label = "raw";
    std::normal_distribution<double> rg(540, 4);
    for (size_t i = 0; i <= run_chart_points; ++i) run.values.push_back(std::round(rg(engine)));
    const std::string chart = run_chart_svg(run);
    expect_well_formed(chart);
    EXPECT_EQ(chart.find("<polyline"), std::string::npos);
    EXPECT_NE(chart.find("<path class='series' d='M"), std::string::npos)
            << "a stroke a pixel's column, lowest point to highest";

    // Integer codes 520..560 with limits that are not codes: every edge is a code and a half.
    Histogram histogram{
            {"h", "awb_rg"}, "raw", {{"all", run.values}}, {{500.2, "low"}, {580.7, "high"}}};
    // A bin one code wide, centred on its code; edges taken from a limit such as 500.2 would end
    // in other fractions.
    histogram.step = 1;
    const std::string bins = histogram_svg(histogram);
    expect_well_formed(bins);
    const std::regex edges("from (-?[0-9.]+) to (-?[0-9.]+)<");
    size_t bars = 0;
    for (auto it = std::sregex_iterator(bins.begin(), bins.end(), edges);
         it != std::sregex_iterator(); ++it, ++bars) {
        for (const size_t group : {1, 2}) {
            // One half is exact in binary, and floor makes the check hold below zero too: -0.5 -
            // (-1) = 0.5.
            const double edge = std::stod((*it)[group].str());
            EXPECT_DOUBLE_EQ(edge - std::floor(edge), 0.5) << (*it)[0];
        }
    }
    // Without this, titles the pattern fails to match would let the loop pass unchecked.
    EXPECT_GT(bars, 3U);
}

// The title and table cells are escaped, while a section's body is markup already, here built by
// html_table.
TEST(Page, SelfContainedAndEscaped) {
    Page page;
    page.title = "line <1> & \"2\"";
    page.subtitle = "3 files";
    page.tiles = {{"fail", "1", true}};
    page.sections = {{"outliers",
                      "Outliers",
                      "by robust z",
                      {html_table({"file", "value"}, {{"<img src=x onerror=alert(1)>.bin", "1"}})}}};
    const std::string html = page_html(page);
    EXPECT_NE(html.find("<title>line &lt;1&gt; &amp; &quot;2&quot;</title>"), std::string::npos);
    EXPECT_NE(html.find("<td>&lt;img src=x onerror=alert(1)&gt;.bin</td>"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("<section id='outliers'>\n<h2>Outliers</h2>"), std::string::npos);
    // The content security policy makes the browser refuse any load not expressly allowed.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    // Only quoted src forms are searched, since the escaped file name rightly keeps "src=x" as
    // text. "//" also catches addresses without a scheme.
    for (const char* outside :
         {"http:", "https:", "src=\"", "src='", "href", "<script", "@import", "url(\"", "//"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
}

}  // namespace
}  // namespace otptool
