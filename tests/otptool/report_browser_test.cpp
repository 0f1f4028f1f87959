// SPDX-License-Identifier: Apache-2.0
// otptool report in a real browser: Debian's chromium, headless, driven through its DevTools
// protocol on a pipe (--remote-debugging-pipe: NUL-separated JSON on descriptors 3 and 4). The
// page is loaded with scripts disabled; the test reads its DOM, collects every console message,
// exception, request and failed load, and takes a screenshot that must show the charts.
//
// The browser is the one on PATH ("chromium") or OTPTOOL_CHROMIUM. With
// OTPTOOL_REPORT_SCREENSHOT=FILE the test also writes the top of the page as a PNG there (the
// README's picture).
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "markup_check.h"
#include "printf_string.h"
#include "tool_process.h"

extern char** environ;

namespace otptool_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int page_width = 1280;
constexpr int readme_height = 1700;  // the README's picture: the counts, failures and AWB
constexpr auto browser_timeout = std::chrono::seconds(90);

std::string find_chromium() {
    if (const char* set = std::getenv("OTPTOOL_CHROMIUM"); set != nullptr && *set != '\0') {
        return set;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/chromium";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// One headless browser with its own empty profile, spoken to over the DevTools pipe.
class Browser {
  public:
    Browser(const std::string& program, const std::string& profile, const std::string& log) {
        int to[2];
        int from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> args = {program,
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--remote-debugging-pipe",
                                         "--user-data-dir=" + profile};
        // Chromium's sandbox refuses to run as root; anyone else keeps it.
        if (geteuid() == 0) args.emplace_back("--no-sandbox");
        args.emplace_back("about:blank");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_adddup2(&actions, to[0], 3);
        posix_spawn_file_actions_adddup2(&actions, from[1], 4);
        const int spawned =
                posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to[0]);
        close(from[1]);
        write_ = to[1];
        read_ = from[0];
        if (spawned != 0)
            throw std::runtime_error(program + ": cannot start: " + strerror(spawned));
    }
    ~Browser() {
        close(write_);
        close(read_);
        if (pid_ > 0) {
            int status = 0;
            // It ends when its pipe closes; one that hangs is stopped.
            for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Sends a command (to the page's session when one is attached) and returns its result;
    // the events that arrive meanwhile are kept.
    json call(const std::string& method, const json& params = json::object()) {
        json message = {{"id", ++last_id_}, {"method", method}, {"params", params}};
        if (!session_.empty()) message["sessionId"] = session_;
        const std::string text = message.dump() + std::string(1, '\0');
        if (write(write_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("cannot write to the browser");
        }
        for (;;) {
            const json reply = next();
            if (reply.value("id", 0) != last_id_) continue;
            if (reply.contains("error"))
                throw std::runtime_error(method + ": " + reply["error"].dump());
            return reply["result"];
        }
    }
    void attach(const std::string& session) { session_ = session; }
    // Waits for an event of the page, among those from the index `since` on.
    void wait_for(const std::string& method, size_t since) {
        for (size_t i = since; i < events_.size(); ++i) {
            if (events_[i]["method"] == method) return;
        }
        while (next()["method"] != method) {
        }
    }
    const std::vector<json>& events() const { return events_; }

  private:
    json next() {
        const auto deadline = std::chrono::steady_clock::now() + browser_timeout;
        for (;;) {
            const size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                json message = json::parse(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                if (message.contains("method")) events_.push_back(message);
                return message;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
            pollfd fd{read_, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                throw std::runtime_error("the browser does not answer");
            }
            char chunk[65536];
            const ssize_t got = read(read_, chunk, sizeof(chunk));
            if (got <= 0) throw std::runtime_error("the browser closed its pipe");
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int write_ = -1;
    int read_ = -1;
    int last_id_ = 0;
    std::string session_;
    std::string buffer_;
    std::vector<json> events_;
};

std::vector<uint8_t> base64_decode(const std::string& text) {
    static const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) continue;  // '=' and line ends
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture decode_png(const std::vector<uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        throw std::runtime_error(std::string("not a PNG: ") + image.message);
    }
    image.format = PNG_FORMAT_RGB;
    Picture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        throw std::runtime_error(std::string("cannot decode the PNG: ") + image.message);
    }
    return picture;
}

// The top `height` pixels of the page, at one pixel a CSS pixel, as PNG bytes.
std::vector<uint8_t> screenshot(Browser& browser, double height) {
    const json clip = {{"x", 0}, {"y", 0}, {"width", page_width}, {"height", height}, {"scale", 1}};
    return base64_decode(browser.call("Page.captureScreenshot", {{"format", "png"},
                                                                 {"captureBeyondViewport", true},
                                                                 {"clip", clip}})["data"]
                                 .get<std::string>());
}

std::vector<int> query_all(Browser& browser, int root, const std::string& selector) {
    return browser
            .call("DOM.querySelectorAll", {{"nodeId", root}, {"selector", selector}})["nodeIds"]
            .get<std::vector<int>>();
}

size_t count_nodes(Browser& browser, int root, const std::string& selector) {
    return query_all(browser, root, selector).size();
}

// A node's border box as laid out: left, top, right, bottom in CSS pixels.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool meets(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

Box box_of(Browser& browser, int node) {
    const json quad = browser.call("DOM.getBoxModel", {{"nodeId", node}})["model"]["border"];
    Box box{quad[0], quad[1], quad[0], quad[1]};
    for (size_t i = 0; i + 1 < quad.size(); i += 2) {
        box.left = std::min(box.left, quad[i].get<double>());
        box.right = std::max(box.right, quad[i].get<double>());
        box.top = std::min(box.top, quad[i + 1].get<double>());
        box.bottom = std::max(box.bottom, quad[i + 1].get<double>());
    }
    return box;
}

// The page as the browser drew it: its document, the whole of it as a picture, and what went
// wrong on the way (exceptions, console messages, log errors such as a load the page's policy
// blocks, failed loads, and any request but the page's own).
struct LoadedPage {
    int root = 0;
    Picture shot;
    std::vector<std::string> problems;
};

LoadedPage load(Browser& browser, const std::string& path) {
    const size_t seen = browser.events().size();
    const std::string url = "file://" + path;
    browser.call("Page.navigate", {{"url", url}});
    browser.wait_for("Page.loadEventFired", seen);
    LoadedPage page;
    page.root = browser.call("DOM.getDocument", {{"depth", 0}})["root"]["nodeId"];
    const double height = browser.call("Page.getLayoutMetrics")["cssContentSize"]["height"];
    page.shot = decode_png(screenshot(browser, height));
    bool requested = false;
    for (size_t i = seen; i < browser.events().size(); ++i) {
        const json& event = browser.events()[i];
        const std::string method = event["method"];
        const json& params = event["params"];
        if (method == "Runtime.exceptionThrown" || method == "Runtime.consoleAPICalled" ||
            method == "Network.loadingFailed" ||
            (method == "Log.entryAdded" && params["entry"]["level"] == "error")) {
            page.problems.push_back(event.dump());
        }
        if (method == "Network.requestWillBeSent") {
            const std::string requested_url = params["request"]["url"];
            if (requested_url == url) {
                requested = true;
            } else {
                page.problems.push_back("request: " + requested_url);
            }
        }
    }
    if (!requested) page.problems.emplace_back("the page's own request was not seen");
    return page;
}

// The browser with a page attached: scripts off, a desktop window.
void open_page(Browser& browser) {
    const json target = browser.call("Target.createTarget", {{"url", "about:blank"}});
    browser.attach(browser.call("Target.attachToTarget", {{"targetId", target["targetId"]},
                                                          {"flatten", true}})["sessionId"]);
    for (const char* domain : {"Page", "Runtime", "Log", "Network", "DOM"}) {
        browser.call(std::string(domain) + ".enable");
    }
    browser.call("Emulation.setScriptExecutionDisabled", {{"value", true}});
    browser.call(
            "Emulation.setDeviceMetricsOverride",
            {{"width", page_width}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

std::string text_of(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class ReportInBrowser : public testing::Test {
  protected:
    void SetUp() override {
        const std::string chromium = find_chromium();
        ASSERT_FALSE(chromium.empty())
                << "chromium not found on PATH (scripts/install-deps.sh host installs it) and "
                   "OTPTOOL_CHROMIUM not set";
        browser_ = std::make_unique<Browser>(chromium, make_folder(dir_.file("profile")),
                                             dir_.file("chromium.log"));
        open_page(*browser_);
    }
    void TearDown() override {
        if (!browser_) return;
        browser_->attach("");
        browser_->call("Browser.close");
    }

    TempFolder dir_{"otptool-browser"};
    std::unique_ptr<Browser> browser_;
};

// The generated line of two days, with its faults, outliers and duplicates.
TEST_F(ReportInBrowser, TheLinesPageLoadsCleanlyWithItsChartsAndIsNotBlank) {
    const ToolResult made = otptool({"--modules", "1000", "--out", dir_.path()}, [] {
        Stdio stdio;
        stdio.program = OTP_MAKE_LINE;
        return stdio;
    }());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string line = dir_.file("line");
    const std::string page = dir_.file("line.html");
    const ToolResult report = otptool({"report", line, "--group-by", "date", "-o", page});
    ASSERT_EQ(report.exit_code, 2) << "the line holds bad input\n" << report.err;
    const json stats = otptool({"stats", "--json", line, "--group-by", "date"}).json();

    const LoadedPage loaded = load(*browser_, page);
    EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);

    // The DOM: every chart, every mark titled, the tables with their rows.
    const size_t reasons = stats["pareto"].size();
    const size_t outliers = stats["outliers"]["modules"].size();
    const size_t duplicates = stats["duplicates"].size();
    ASSERT_GT(reasons, 3U);
    ASSERT_GT(outliers, 10U);
    ASSERT_GT(duplicates, 1U);
    // The groups' table, then their capability table: a row for each group's limited column.
    size_t capability_rows = 0;
    for (const json& group : stats["groups"]) {
        for (const auto& [name, column] : group["columns"].items()) {
            capability_rows += column.contains("capability") ? 1 : 0;
        }
    }
    const std::pair<std::string, size_t> expected[] = {
            // The Pareto, two AWB histograms, the AF scatter and histogram, the corner ratios, the
            // mean and sd of four lens-shading planes and two gain maps, and the individuals,
            // moving ranges and flagged share along the run of the three limited columns.
            {"svg.chart", 1 + 2 + 2 + 1 + 12 + 9},
            {"svg.chart > title", 1 + 2 + 2 + 1 + 12 + 9},
            {"#awb_dev_rg-i .control", 3},
            // The ±15 % limits lie far beyond a spread of about 1 %: named in the legend, not
            // drawn on a scale that would flatten the points.
            {"#awb_dev_rg-i .limit", 0},
            {"#af_distance-windows .control", 1},  // the chance share
            {"#pareto .cumulative", 1},
            {"#pareto .mark", 2 * reasons},  // a bar and a point of the cumulative line each
            {"#lsc_r-mean .mark", 17 * 13},
            {"#pd_right_gain-sd .mark", 17 * 13},
            {"#af-positions .band", 1},
            {"#awb_dev_rg .limit", 2},
            {"#awb_dev_rg .series", stats["groups"].size()},
            {"#awb_dev_rg .box text", 3},  // Ppk, Cpk and the modules they are over
            {"#lsc-corner-ratio .mark", 4 * stats["groups"].size()},  // a box a plane and group
            {"section", 10},
            {"#verdict tbody tr", stats["verdict"]["actions"].size()},
            {"#groups tbody tr", stats["groups"].size() + capability_rows},
            {"#outliers tbody tr", std::min<size_t>(outliers, 20)},
            {"#duplicates tbody tr", duplicates},
            {"script, img, iframe, link, object, embed", 0},
    };
    for (const auto& [selector, count] : expected) {
        EXPECT_EQ(count_nodes(*browser_, loaded.root, selector), count) << selector;
    }
    const size_t marks = count_nodes(*browser_, loaded.root, "svg.chart .mark");
    EXPECT_GT(marks, 12U * 17 * 13);
    EXPECT_EQ(count_nodes(*browser_, loaded.root, "svg.chart .mark > title"), marks)
            << "every bar, point and cell has its title";

    // Each chart's texts stand inside it and clear of each other: its title (a heat map's unit
    // label sat under the end of a long title), the last x tick ("100000" read "10000"), the
    // labels of lines near each other (UCL, centre and LCL printed over each other), the Pareto's
    // cumulative shares; and those shares clear of its bars.
    for (const int chart : query_all(*browser_, loaded.root, "svg.chart")) {
        const std::string markup =
                browser_->call("DOM.getOuterHTML", {{"nodeId", chart}})["outerHTML"]
                        .get<std::string>()
                        .substr(0, 300);
        const Box frame = box_of(*browser_, chart);
        std::vector<Box> texts;
        for (const int text : query_all(*browser_, chart, "text")) {
            texts.push_back(box_of(*browser_, text));
            const Box& t = texts.back();
            EXPECT_TRUE(t.left >= frame.left - 0.5 && t.right <= frame.right + 0.5 &&
                        t.top >= frame.top - 0.5 && t.bottom <= frame.bottom + 0.5)
                    << "a text beyond its chart: " << markup;
        }
        for (size_t i = 0; i < texts.size(); ++i) {
            for (size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(texts[i].meets(texts[j]))
                        << "texts " << i << " and " << j << " overlap: " << markup;
            }
        }
    }
    const std::vector<int> pareto_texts = query_all(*browser_, loaded.root, "#pareto text.note");
    ASSERT_EQ(pareto_texts.size(), reasons + 2);  // a share a bar, the line's note, its header
    for (const int bar : query_all(*browser_, loaded.root, "#pareto rect.mark")) {
        const Box bar_box = box_of(*browser_, bar);
        for (const int text : pareto_texts) {
            EXPECT_FALSE(bar_box.meets(box_of(*browser_, text))) << "a share over a bar";
        }
    }

    // An individuals chart keeps its points readable: the control limits span a good part of
    // its height, whatever limits a rule of the image sets far outside them.
    for (const std::string column : {"awb_dev_rg", "awb_dev_bg", "af_distance"}) {
        const std::vector<int> lines =
                query_all(*browser_, loaded.root, "#" + column + "-i .control");
        ASSERT_EQ(lines.size(), 3U) << column;
        double top = 1e9;
        double bottom = -1e9;
        for (const int control : lines) {
            const Box box = box_of(*browser_, control);
            top = std::min(top, box.top);
            bottom = std::max(bottom, box.bottom);
        }
        const Box plot = box_of(
                *browser_, query_all(*browser_, loaded.root, "#" + column + "-i .axis rect")[0]);
        EXPECT_GT(bottom - top, 0.4 * (plot.bottom - plot.top)) << column << ": LCL to UCL";
    }

    // The capability box of a histogram says what the statistics say.
    for (const auto& [chart, column] :
         {std::pair<std::string, std::string>{"awb_dev_rg", "awb_dev_rg"},
          {"af-distance", "af_distance"}}) {
        const double ppk = stats["columns"][column]["capability"]["ppk"];
        char ppk_text[32];
        std::snprintf(ppk_text, sizeof ppk_text, "Ppk %.3g: ", ppk);
        const std::vector<int> box = query_all(*browser_, loaded.root, "#" + chart + " .box text");
        ASSERT_FALSE(box.empty()) << column;
        const std::string first =
                browser_->call("DOM.getOuterHTML", {{"nodeId", box[0]}})["outerHTML"];
        EXPECT_NE(first.find(ppk_text), std::string::npos) << first;
    }

    // Not blank: the palette's first colour fills the Pareto's bars; the heat maps bring many
    // more colours.
    const Picture& shot = loaded.shot;
    EXPECT_EQ(shot.width, static_cast<uint32_t>(page_width));
    EXPECT_GT(shot.height, 3000U) << "the whole page";
    std::set<uint32_t> colours;
    size_t white = 0;
    size_t bar_blue = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        const uint32_t colour = (shot.rgb[i] << 16) | (shot.rgb[i + 1] << 8) | shot.rgb[i + 2];
        colours.insert(colour);
        white += colour == 0xffffff ? 1 : 0;
        bar_blue += colour == 0x0072b2 ? 1 : 0;
    }
    const size_t pixels = shot.rgb.size() / 3;
    EXPECT_GT(colours.size(), 100U);
    EXPECT_LT(white, pixels * 95 / 100) << "more than white";
    EXPECT_GT(bar_blue, 1000U) << "the Pareto's bars are drawn";

    // Printable: the browser lays it out on A4 pages.
    const std::vector<uint8_t> pdf =
            base64_decode(browser_->call("Page.printToPDF",
                                         {{"paperWidth", 8.27}, {"paperHeight", 11.69}})["data"]
                                  .get<std::string>());
    EXPECT_EQ(text_of(std::vector<uint8_t>(pdf.begin(),
                                           pdf.begin() + std::min<size_t>(pdf.size(), 5))),
              "%PDF-");
    const std::string pdf_text = text_of(pdf);
    const size_t pages = count(pdf_text, "/Type /Page") - count(pdf_text, "/Type /Pages");
    EXPECT_GT(pages, 3U) << "pages";
    // No half-empty sheets: the page as laid out for print, at the sheet's printable width,
    // fills the sheets it takes to four fifths at least (with each section kept whole, one jumped
    // to a new sheet and left the rest of the last empty: 78 % on this line).
    constexpr double css_inch = 96;
    constexpr double margin = 0.4;  // printToPDF's default, each side
    browser_->call("Emulation.setEmulatedMedia", {{"media", "print"}});
    browser_->call("Emulation.setDeviceMetricsOverride",
                   {{"width", static_cast<int>((8.27 - 2 * margin) * css_inch)},
                    {"height", 900},
                    {"deviceScaleFactor", 1},
                    {"mobile", false}});
    const double printed = browser_->call("Page.getLayoutMetrics")["cssContentSize"]["height"];
    const double sheet = (11.69 - 2 * margin) * css_inch;
    EXPECT_GT(printed / (static_cast<double>(pages) * sheet), 0.8)
            << pages << " sheets for " << printed << " pixels of " << sheet << " a sheet";
    browser_->call("Emulation.setEmulatedMedia", {{"media", ""}});
    browser_->call(
            "Emulation.setDeviceMetricsOverride",
            {{"width", page_width}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}});

    if (const char* keep = std::getenv("OTPTOOL_REPORT_SCREENSHOT");
        keep != nullptr && *keep != '\0') {
        write_file(keep, screenshot(*browser_, readme_height));
    }
}

// The yield by hour as a p-chart in clock time: each hour's count and share in its title, its
// limits from its own count, so that a 3-module hour with a failure is within them and a large
// hour that fails a sixth of its modules is not. The limits are the binomial's, p ± 3 sqrt(p (1 -
// p) / n) with p the line's share.
TEST_F(ReportInBrowser, YieldByHourInClockTimeWithEachHoursLimits) {
    const std::string line = make_folder(dir_.file("line"));
    struct Hour {
        int64_t start;
        size_t ok, failing;
    };
    // 2026-12-23 from 06:00 UTC: four hours at about the line's share, one that fails almost a
    // quarter, and three modules at 12:00.
    constexpr int64_t six = 1798005600;
    const Hour hours[] = {{six, 200, 10},         {six + 3600, 200, 10},  {six + 7200, 200, 10},
                          {six + 10800, 200, 10}, {six + 14400, 200, 60}, {six + 21600, 2, 1}};
    size_t files = 0;
    size_t passing = 0;
    for (const Hour& hour : hours) {
        for (size_t i = 0; i < hour.ok + hour.failing; ++i) {
            const std::string name = otp::strprintf("%s/module_%05zu.bin", line.c_str(), files++);
            fs::copy_file(sample_image(i < hour.ok ? "flawless" : "corrupt_awb"), name);
            const timespec times[2] = {{hour.start + static_cast<time_t>(i), 0},
                                       {hour.start + static_cast<time_t>(i), 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        }
        passing += hour.ok;
    }
    const std::string page = dir_.file("line.html");
    ASSERT_EQ(otptool({"report", line, "--order", "mtime", "-o", page}).exit_code, 1);
    const LoadedPage loaded = load(*browser_, page);
    EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);

    const double p = static_cast<double>(passing) / static_cast<double>(files);
    const std::vector<int> points = query_all(*browser_, loaded.root, "#yield-by-hour circle.mark");
    ASSERT_EQ(points.size(), std::size(hours));
    for (size_t h = 0; h < std::size(hours); ++h) {
        const Hour& hour = hours[h];
        const size_t n = hour.ok + hour.failing;
        const double share = static_cast<double>(hour.ok) / static_cast<double>(n);
        const double sigma = std::sqrt(p * (1 - p) / static_cast<double>(n));
        const bool beyond = share < p - 3 * sigma || share > p + 3 * sigma;
        const std::string markup =
                browser_->call("DOM.getOuterHTML", {{"nodeId", points[h]}})["outerHTML"];
        EXPECT_NE(markup.find(otp::strprintf("%zu of %zu modules pass", hour.ok, n)),
                  std::string::npos)
                << markup;
        EXPECT_NE(markup.find(beyond ? "#d55e00" : "#0072b2"), std::string::npos) << markup;
    }
    EXPECT_EQ(count_nodes(*browser_, loaded.root, "#yield-by-hour rect.mark"), std::size(hours))
            << "a count bar an hour";
    // Clock time on the axis: "12-23 06:00" and on.
    const std::string chart = browser_->call(
            "DOM.getOuterHTML",
            {{"nodeId", query_all(*browser_, loaded.root, "#yield-by-hour")[0]}})["outerHTML"];
    EXPECT_NE(chart.find(">12-23 06:00<"), std::string::npos) << chart.substr(0, 2000);
    EXPECT_NE(chart.find("1 hour beyond its limits"), std::string::npos);
    std::vector<Box> texts;
    for (const int text : query_all(*browser_, loaded.root, "#yield-by-hour text")) {
        texts.push_back(box_of(*browser_, text));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = i + 1; j < texts.size(); ++j) {
            EXPECT_FALSE(texts[i].meets(texts[j])) << "texts " << i << " and " << j << " overlap";
        }
    }
}

// File names that HTML would take for markup stay text in the browser, and break nothing.
TEST_F(ReportInBrowser, FileNamesStayText) {
    const std::string line = make_folder(dir_.file("line"));
    const std::pair<const char*, const char*> files[] = {
            {"flawless", "module 1.bin"},
            {"flawless", "copy of <module 1> & \"its\" twin's.bin"},
            {"corrupt_awb", "awb <b>bold<script> <!--.bin"},
    };
    for (const auto& [sample, name] : files) fs::copy_file(sample_image(sample), line + "/" + name);
    const std::string page = dir_.file("line.html");
    ASSERT_EQ(otptool({"report", line, "-o", page}).exit_code, 1);

    const LoadedPage loaded = load(*browser_, page);
    EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    EXPECT_EQ(count_nodes(*browser_, loaded.root, "svg.chart"), 27U);
    EXPECT_EQ(count_nodes(*browser_, loaded.root, "b, script"), 0U) << "no markup from a name";
    const std::string html =
            browser_->call("DOM.getOuterHTML", {{"nodeId", loaded.root}})["outerHTML"];
    EXPECT_NE(html.find("copy of &lt;module 1&gt; &amp; \"its\" twin's.bin"), std::string::npos)
            << "the file name, whole, in the duplicates table";
    EXPECT_NE(html.find("awb &lt;b&gt;bold&lt;script&gt; &lt;!--.bin"), std::string::npos);
    EXPECT_NE(text_of(read_file(page))
                      .find("copy of &lt;module 1&gt; &amp; &quot;its&quot; twin&#39;s.bin"),
              std::string::npos);
}

}  // namespace
}  // namespace otptool_test
