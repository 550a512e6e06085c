/*
 * Checks the dashboard's text output against one hand-made snapshot: sample() supplies the
 * figures, a test alters its own copy where it needs other input, and the render functions turn
 * that into strings. The results are compared as exact text, line counts and widths in display
 * cells. Colour is a program-wide setting, so the fixture turns it off before a test, where escape
 * codes would spoil exact comparisons, and on again afterwards. The colour test does without the
 * fixture and sets both the switch and the depth itself before it looks at a line.
 */
#include "engine/status/Dashboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace tovra::status {
namespace {

using namespace std::chrono;

// Later expectations quote these figures literally, so a changed value here must be followed
// through the tests. Fields left out keep the defaults of MetricsSnapshot.
MetricsSnapshot sample() {
    MetricsSnapshot s;
    s.collected_at = system_clock::now();
    s.health_score = 88;
    s.health_score_msg = "Excellent";
    s.hardware = {"Lenovo ThinkPad X1", "Intel Core i7",       "16.0 GB",
                  "512.0 GB",           "Debian GNU/Linux 12", ""};
    s.uptime = "15d 0h";
    s.uptime_seconds = 15 * 86'400;
    s.cpu.usage = 42;
    // The list is deliberately not in descending order: the highest load, 90, is the ninth entry,
    // so the first core row must read Core9, and the final 5 must not be among the top four.
    s.cpu.per_core = std::vector<double>{10, 20, 30, 40, 50, 60, 70, 80, 90, 5};
    s.cpu.logical_cpu = 10;
    s.memory = {8ull << 30, 16ull << 30, 8ull << 30, 50, 0, 0, 2ull << 30, ""};
    // The last figure of a disk is its free space as reported, and it is smaller than total minus
    // used: 280 against 500 - 200 = 300 GiB for "/". That gap lets a test tell which of the two is
    // displayed.
    s.disks = std::vector<DiskStatus>{DiskStatus{"/", "/dev/nvme0n1p2", 200ull << 30, 500ull << 30,
                                                 40, "ext4", false, "unknown", 0, 280ull << 30},
                                      DiskStatus{"/home", "/dev/sda1", 100ull << 30, 1000ull << 30,
                                                 10, "ext4", false, "unknown", 0, 850ull << 30}};
    s.batteries = std::vector<BatteryStatus>{BatteryStatus{15, "discharging", "0:45", "", 320, 91}};
    s.top_processes =
        std::vector<ProcessInfo>{ProcessInfo{42, 1, "R", "mds", "mds", 150, 2, 1ull << 30}};
    s.process_stale = false;
    // Two active alerts are needed for the bar to spell out the first and count the other as "+1
    // more".
    s.process_alerts = std::vector<ProcessAlert>{
        ProcessAlert{42, "mds", "mds", 150, 100, "5m0s", system_clock::now(), "active"},
        ProcessAlert{43, "x", "x", 120, 100, "5m0s", system_clock::now(), "active"}};
    s.network =
        std::vector<NetworkStatus>{NetworkStatus{"eth0", 1.5, 0.25, "192.168.1.2", true, false}};
    s.network_history.rx_history = std::vector<double>{0, 1, 2, 1.5};
    return s;
}

// A final newline adds no empty entry, and empty text gives an empty vector. Where trailing blank
// lines matter, the tests count newline characters instead.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

class DashboardRender : public ::testing::Test {
  protected:
    void SetUp() override { setDashboardColors(false); }
    void TearDown() override { setDashboardColors(true); }
};

TEST_F(DashboardRender, HeaderAlertBarAndHints) {
    const MetricsSnapshot s = sample();
    // The full line takes 131 cells, so it fits in 140 but not in 120. There the system and uptime
    // group is dropped whole, which leaves 95 cells, instead of being cut in the middle.
    const std::string wide = renderHeader("", 140, s);
    EXPECT_EQ(wide,
              "Status  Health \u25CF 88 All clear  Lenovo ThinkPad X1 \u00B7 Intel Core i7 \u00B7 "
              "RAM 16.0 GB \u00B7 "
              "Disk 512.0 GB \u00B7 Debian GNU/Linux 12 \u00B7 up 15d 0h \u21BB");
    EXPECT_EQ(renderHeader("", 120, s),
              "Status  Health \u25CF 88 All clear  Lenovo ThinkPad X1 \u00B7 Intel Core i7 \u00B7 "
              "RAM 16.0 GB \u00B7 Disk 512.0 GB");
    const std::string narrow = renderHeader("", 80, s);
    EXPECT_EQ(narrow.find("Debian"), std::string::npos);  // the system group only above 80 columns
    EXPECT_LE(displayWidth(narrow), 80);
    // At 80 columns the error text comes as the third line, after two lines of header, so the
    // index below relies on this count.
    EXPECT_EQ(lines(renderHeader("disk gone", 80, s)).size(), 3u);
    EXPECT_EQ(lines(renderHeader("disk gone", 80, s))[2], "ERROR: disk gone");

    EXPECT_EQ(renderProcessAlertBar(s, 120),
              " ALERT mds (42) at 150.0% for 5m0s (threshold 100.0%) \u00B7 +1 more ");
    MetricsSnapshot stale = s;
    stale.process_stale = true;
    stale.process_collected_at = system_clock::now();
    // rfind(text, 0) can match only at position 0, so a result of 0 means "starts with". Here only
    // the start is compared, because the collection time set above differs from run to run; at 11
    // columns the label shrinks to OLD.
    EXPECT_EQ(renderProcessAlertBar(stale, 11).rfind(" OLD", 0), 0u);
    EXPECT_EQ(renderProcessAlertBar(stale, 120).rfind(" LAST ALERT \u00B7 STALE 20", 0), 0u);

    // Hints are dropped whole when they don't fit: both need 20 cells, the quit hint alone needs
    // 10, and at 9 nothing is shown.
    EXPECT_EQ(renderKeyHints(80), "C Cores | Esc/Q Quit");
    EXPECT_EQ(renderKeyHints(15), "Esc/Q Quit");
    EXPECT_EQ(renderKeyHints(9), "");
}

TEST_F(DashboardRender, CardsAndLayouts) {
    const MetricsSnapshot s = sample();
    const auto cards = buildCards(38, 4, true, s);
    // The checks below index the cards up to 5, so a wrong count has to end the test here. The
    // position identifies the card: processor, memory, disks, battery, processes, network.
    ASSERT_EQ(cards.size(), 6u);
    // The four busiest cores, numbered by their place in the list.
    EXPECT_EQ(cards[0].lines[1].rfind("Core9 ", 0), 0u);
    EXPECT_EQ(cards[0].lines.size(), 6u);
    // A volume goes by its mount point, in one column as wide as the widest.
    EXPECT_EQ(cards[2].lines[0].rfind("/     ", 0), 0u) << cards[2].lines[0];
    EXPECT_EQ(cards[2].lines[1].rfind("/home ", 0), 0u) << cards[2].lines[1];
    EXPECT_EQ(cards[3].lines.back(), "Discharging \u00B7 0:45 \u00B7 Healthy \u00B7 320 cycles");
    EXPECT_NE(cards[4].lines[0].find("\u25AE"), std::string::npos);  // the small bar below 46 cells
    EXPECT_EQ(cards[5].lines.back(), "192.168.1.2");

    // A height of 0 means no height limit: the view is neither padded nor replaced by the "too
    // small" message, so the natural number of lines can be compared.
    const auto at80 = lines(dashboardView(s, "", true, true, 2, 80, 0));
    const auto at120 = lines(dashboardView(s, "", true, true, 2, 120, 0));
    for (const auto& l : at80)
        EXPECT_LE(displayWidth(l), 80) << l;
    for (const auto& l : at120)
        EXPECT_LE(displayWidth(l), 120) << l;
    EXPECT_LT(at120.size(), at80.size());  // two columns
    EXPECT_EQ(at80.back(), "C Cores | Esc/Q Quit");

    EXPECT_EQ(dashboardView(s, "", false, false, 2, 80, 24), "Loading...");
    // The message wraps at words: its first line takes 38 of the 40 cells, and " to" would make it
    // 41. Five lines hold four newlines, hence the + 1, which also counts an empty last line.
    const std::string tiny = dashboardView(s, "", true, true, 2, 40, 5);
    EXPECT_EQ(std::count(tiny.begin(), tiny.end(), '\n') + 1, 5);  // padded to the height
    EXPECT_EQ(lines(tiny)[0], "Terminal too small. Enlarge the window");
    EXPECT_EQ(lines(tiny)[1], "to view status.");
    // Up to 80 columns the cards stack in one column as wide as the terminal allows, and a
    // terminal too short for them says so: no line is ever wider than the terminal.
    for (int width : {60, 70, 80}) {
        const auto stacked = lines(dashboardView(s, "", true, true, 2, width, 0));
        int widest = 0;
        for (const auto& l : stacked)
            widest = std::max(widest, displayWidth(l));
        EXPECT_LE(widest, width) << width;
        EXPECT_GE(widest, width - 2) << width;  // the cards take the width, not 38 cells
        const auto shortTerminal = lines(dashboardView(s, "", true, true, 2, width, 24));
        EXPECT_EQ(shortTerminal[0].rfind("Terminal too small.", 0), 0u) << width;
    }
    // Free is what the user can write; root's reserve is not counted in.
    EXPECT_NE(dashboardView(s, "", true, true, 2, 80, 0).find("280G free"), std::string::npos);
    const std::string tall = dashboardView(s, "", true, true, 0, 120, 60);
    EXPECT_EQ(std::count(tall.begin(), tall.end(), '\n') + 1, 60);
}

// A drive the desktop mounted goes by its label, a long name ends in an ellipsis, and every
// volume's bar starts in the same column.
TEST_F(DashboardRender, VolumesGoByTheirMountPointOrLabel) {
    MetricsSnapshot s = sample();
    auto disk = [](const char* mount, bool external) {
        return DiskStatus{mount,  "/dev/sdx", 1ull << 30, 2ull << 30, 50,
                          "ext4", external,   "unknown",  0,          1ull << 30};
    };
    // Both internal volumes show their mount path, while the two external ones show just its last
    // component, PHOTOS and USB.
    s.disks = std::vector<DiskStatus>{disk("/", false), disk("/srv/backup-pool", false),
                                      disk("/media/alice/PHOTOS", true),
                                      disk("/run/media/bob/USB", true)};
    const auto shown = buildCards(46, 4, true, s)[2].lines;
    ASSERT_GE(shown.size(), 4u);
    // The long path keeps eight characters plus the ellipsis, nine cells in all. With one blank
    // after it, the bars start at column 10, as checked after the loop.
    const char* names[] = {"/ ", "/srv/bac\u2026 ", "PHOTOS ", "USB "};
    std::size_t bar = std::string::npos;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].rfind(names[i], 0), 0u) << shown[i];
        // A bar may begin with a filled or an empty cell, so the earlier of the two block
        // characters marks its start; one that is absent gives npos and loses the comparison. The
        // text before it is measured in cells, since the ellipsis takes several bytes but one
        // column.
        const auto at = static_cast<std::size_t>(displayWidth(shown[i].substr(
            0, shown[i].find("\u2588") < shown[i].find("\u2591") ? shown[i].find("\u2588")
                                                                 : shown[i].find("\u2591"))));
        if (bar == std::string::npos)
            bar = at;
        EXPECT_EQ(at, bar) << shown[i];
    }
    EXPECT_EQ(bar, 10u);

    // With one volume of a short name, its bar starts where the values of "Total" and "I/O" do.
    s.disks = std::vector<DiskStatus>{disk("/", false)};
    const auto one = buildCards(46, 4, true, s)[2].lines;
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].rfind("/      \u2588", 0), 0u) << one[0];
    EXPECT_EQ(one[1].rfind("Total  ", 0), 0u) << one[1];
    EXPECT_EQ(one[2].rfind("I/O    ", 0), 0u) << one[2];
}

// A card keeps every item of its lines and the frame cuts each line to the card's width;
// widths are display cells, so wide (CJK) characters count two.
TEST_F(DashboardRender, NarrowCardsCutLinesToTheirWidth) {
    // Each change is applied to a fresh sample, and card is the index into the result of
    // buildCards. The line is looked for whole in the card and then in its cut form in the
    // rendered frame.
    struct Case {
        const char* what;
        std::function<void(MetricsSnapshot&)> change;
        std::size_t card;
        std::string line;  // the card's whole line, before the frame cuts it
    };
    // The load line has 41 cells and so loses its last three in a 38-cell card. The battery's
    // health word comes from its figures, as the sample's 91 capacity and 320 cycles read Healthy
    // while 55 and 1234 read Service Soon.
    const std::vector<Case> cases = {
        {"many cores under a heavy load",
         [](MetricsSnapshot& s) {
             s.cpu.logical_cpu = 128;
             s.cpu.load1 = 123.45;
             s.cpu.load5 = 122.91;
             s.cpu.load15 = 99.5;
         },
         0, "Load   123.45 / 122.91 / 99.50, 128 cores"},
        {"a battery with every item",
         [](MetricsSnapshot& s) {
             s.batteries = std::vector<BatteryStatus>{
                 BatteryStatus{55, "discharging", "12:45", "", 1234, 55}};
             s.thermal.battery_temp = 35.2;
         },
         3, "Discharging \u00B7 12:45 \u00B7 Service Soon \u00B7 1234 cycles \u00B7 35.2\u00B0C"},
        {"a proxy and a long address",
         [](MetricsSnapshot& s) {
             s.proxy = {true, "socks5", "", false};
             s.network->front().ip = "2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff";
         },
         5, "Proxy socks5 \u00B7 2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff"},
    };
    for (const auto& c : cases) {
        MetricsSnapshot s = sample();
        c.change(s);
        const auto cards = buildCards(38, 4, true, s);
        EXPECT_THAT(cards[c.card].lines, ::testing::Contains(c.line)) << c.what;
        for (const auto& l : lines(renderCard(cards[c.card], 38)))
            EXPECT_LE(displayWidth(l), 38) << c.what << ": " << l;
        EXPECT_NE(renderCard(cards[c.card], 38).find(cutToWidth(c.line, 38)), std::string::npos)
            << c.what;
    }

    // Five CJK characters are ten cells: a process row and the diagnosis stay within width.
    EXPECT_EQ(displayWidth("\u6587\u4EF6\u7BA1\u7406\u5668"), 10);
    // The cut never splits a character: two take four cells, and a third would need six, so one of
    // the five cells stays unused.
    EXPECT_EQ(cutToWidth("\u6587\u4EF6\u7BA1\u7406\u5668", 5), "\u6587\u4EF6");
    MetricsSnapshot s = sample();
    s.top_processes->front().name =
        "\u6587\u4EF6\u7BA1\u7406\u5668\u6587\u4EF6\u7BA1\u7406"
        "\u5668\u6587\u4EF6";
    for (int width : {38, 46, 58}) {
        const auto cards = buildCards(width, 2, true, s);
        for (const auto& l : cards[4].lines)
            EXPECT_LE(displayWidth(l), width) << width << ": " << l;
    }
    // The processor and its top process both have to be busy for the header to name that process
    // as the cause. Eight wide characters and the ellipsis take 17 cells; a ninth would make 19
    // and pass the limit of 18.
    s.cpu.usage = 95;
    s.top_processes->front().cpu = 95;
    const std::string header = renderHeader("", 200, s);
    // The name is cut at 18 display columns: eight wide characters and the ellipsis.
    EXPECT_NE(header.find("\u6587\u4EF6\u7BA1\u7406\u5668\u6587\u4EF6\u7BA1\u2026 high CPU"),
              std::string::npos)
        << header;
}

// Colours as the terminal can show them, and a mostly free memory drawn as good news.
TEST(DashboardColors, DepthFromTheEnvironmentAndTheFreeBar) {
    // COLORTERM is judged first, and an empty value counts the same as an unset one. Only then
    // does TERM decide, by whether it names 256 colours.
    const std::tuple<const char*, const char*, ColorDepth> cases[] = {
        {"truecolor", "xterm-256color", ColorDepth::truecolor},
        {"24bit", "xterm", ColorDepth::truecolor},
        {nullptr, "xterm-256color", ColorDepth::palette256},
        {"", "tmux-256color", ColorDepth::palette256},
        {nullptr, "xterm", ColorDepth::basic16},
        {nullptr, "linux", ColorDepth::basic16},
        {nullptr, nullptr, ColorDepth::basic16},
    };
    for (const auto& [colorterm, term, depth] : cases)
        EXPECT_EQ(colorDepthFromEnvironment(colorterm, term), depth)
            << (colorterm ? colorterm : "-") << " " << (term ? term : "-");

    MetricsSnapshot s = sample();
    s.memory.available = s.memory.total / 20 * 19;  // 95 % free
    // The cards are built anew on each call, because the escape codes are written into the lines
    // at the depth set at that moment. The line is returned as a copy, so it outlives the local
    // cards.
    auto freeLine = [&] {
        const auto cards = buildCards(38, 2, true, s);
        for (const auto& l : cards[1].lines)
            if (l.find("Free") != std::string::npos)
                return l;
        return std::string();
    };
    setDashboardColors(true);
    setDashboardColorDepth(ColorDepth::truecolor);
    // In terminal codes "38;2;" introduces a red, green and blue colour, "38;5;" a palette index,
    // and 92 is one of the sixteen basic colours. The lower depths are also checked for not
    // containing the form of a higher one.
    EXPECT_NE(freeLine().find("38;2;165;214;167m"), std::string::npos) << freeLine();  // ok
    setDashboardColorDepth(ColorDepth::palette256);
    EXPECT_NE(freeLine().find("\x1b[38;5;"), std::string::npos) << freeLine();
    EXPECT_EQ(freeLine().find(";2;"), std::string::npos) << freeLine();
    setDashboardColorDepth(ColorDepth::basic16);
    EXPECT_NE(freeLine().find("\x1b[92m"), std::string::npos) << freeLine();  // bright green
    EXPECT_EQ(freeLine().find(";5;"), std::string::npos) << freeLine();
    // The depth outlives this test, so it is put back to truecolor for whatever runs next in the
    // same process.
    setDashboardColorDepth(ColorDepth::truecolor);
}

}  // namespace
}  // namespace tovra::status
