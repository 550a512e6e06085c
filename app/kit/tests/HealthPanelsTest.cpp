// What the health screen's panels and cards decide from one reading: the verdict panel's ring,
// headline and fix buttons, the process rankings, which cards appear and what each says, and
// the sensors panel's names and numbers.

#include <gtest/gtest.h>

#include <QAccessible>

#include <QCoreApplication>
#include <QEvent>

#include "app/kit/features/health/HealthCards.h"
#include "app/kit/features/health/ProcessPanels.h"
#include "app/kit/features/health/SensorsPanel.h"
#include "app/kit/features/health/VerdictPanel.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tests/support/PaintChecks.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {
namespace {

using Proc = StatusSnapshot::Process;
namespace PP = ui::AppPalette;

// The list is moved in and the other fields keep their defaults, so a ranking built from this
// reading meets no alerts unless the test adds them.
StatusSnapshot withProcesses(std::vector<Proc> list) {
    StatusSnapshot s;
    s.topProcesses = std::move(list);
    return s;
}

// The same reading is filled step by step, so a later expectation also rests on the fields set
// above it: the uptime text still carries the 412 processes.
TEST(VerdictPanelModel, RingHeadlineAndFacts) {
    StatusSnapshot s;
    auto m = VerdictPanel::model(s, {});
    // A score that was not sent counts as 0, which gives the danger ring and "Poor". The headline
    // is still good because it follows the list of problems and not the score.
    EXPECT_EQ(m.score, 0);
    EXPECT_EQ(m.ringColor, PP::accentDanger);
    EXPECT_EQ(m.caption, "Poor");
    EXPECT_EQ(m.headline, "Everything looks good");
    // With no problem found the panel still holds one row, of the fine level, so the list is not
    // empty. The view test further down relies on this when its alert goes away.
    ASSERT_EQ(m.rows.size(), 1u);
    EXPECT_EQ(m.rows[0].title, "Nothing needs your attention.");
    EXPECT_EQ(m.rows[0].level, ui::MeterLevel::fine);
    EXPECT_FALSE(m.facts);

    // Both sides of each step: 80 is the lowest score with the confirm colour, 60 to 79 give the
    // warning colour, and 59 falls to danger.
    const std::pair<long long, ui::ColorPair> rings[] = {{80, PP::accentConfirm},
                                                         {79, PP::accentWarning},
                                                         {60, PP::accentWarning},
                                                         {59, PP::accentDanger}};
    for (const auto& [score, color] : rings) {
        s.healthScore = score;
        EXPECT_EQ(VerdictPanel::model(s, {}).ringColor, color) << score;
    }

    // Without an uptime the text is the count alone, with no separator in front of it.
    s.procs = 412;
    EXPECT_EQ(VerdictPanel::facts(s), "412 processes");
    s.uptime = "3d 4h";
    EXPECT_EQ(VerdictPanel::facts(s), "Up 3d 4h \u00b7 412 processes");
    // One problem has a sentence of its own; from two on the number is put into the text.
    EXPECT_EQ(VerdictPanel::headline(1), "One thing needs attention");
    EXPECT_EQ(VerdictPanel::headline(2), "2 things need attention");
}

TEST(VerdictPanelModel, RowsTakeTheirLevelAndTheirFix) {
    // One reading raises a runaway process, a full disk and a low battery together. The indexes
    // below depend on the order in which the model lists them.
    StatusSnapshot s;
    s.processAlerts = {{.pid = 7, .name = "spin", .cpu = 180.0}};
    // No percentage is given, so the critical level has to come from the byte counts: 95 of 100.
    s.disks = {{.mount = "/", .used = 95, .total = 100}};
    s.batteries = {{.percent = 9.0, .status = "discharging"}};
    // The callbacks capture these by reference, so they are declared before the actions and the
    // model and outlive both.
    int cleans = 0, monitors = 0;
    std::vector<QUrl> opened;
    const VerdictPanel::Actions actions{[&] { ++cleans; }, [&] { ++monitors; },
                                        [&](const QUrl& u) { opened.push_back(u); }};
    auto m = VerdictPanel::model(s, actions);
    ASSERT_EQ(m.rows.size(), 3u);
    EXPECT_EQ(m.headline, "3 things need attention");
    EXPECT_EQ(m.rows[0].level, ui::MeterLevel::critical);  // runaway
    EXPECT_EQ(m.rows[1].level, ui::MeterLevel::critical);  // disk
    EXPECT_EQ(m.rows[2].level, ui::MeterLevel::high);      // battery
    EXPECT_FALSE(m.rows[2].action) << "a low battery has no fix";
    m.rows[0].action();
    EXPECT_EQ(monitors, 1);
    ASSERT_TRUE(m.rows[1].action);
    EXPECT_EQ(m.rows[1].actionTitle, "Clean Up");
    m.rows[1].action();
    EXPECT_EQ(cleans, 1);
    EXPECT_TRUE(opened.empty()) << "the clean link runs the screen's own clean";

    // Leaving out the clean action takes away the button alone: the disk's row is still second in
    // the list.
    const auto noClean = VerdictPanel::model(s, {{}, actions.openActivityMonitor, {}});
    EXPECT_FALSE(noClean.rows[1].action) << "no clean action: no button";
}

// The facts line changes with nearly every reading: a new count of the same height redraws it
// without asking the panel for a layout; a text that wraps onto another line does ask.
TEST(VerdictPanelView, NewFactsOfTheSameHeightAskForNoLayout) {
    StatusSnapshot s;
    s.uptime = "3d 4h";
    s.procs = 412;
    VerdictPanel panel(s, {});
    // A fixed size, so that whether the facts line wraps depends on its text and not on the
    // window.
    panel.resize(900, 240);
    panel.show();
    QCoreApplication::processEvents();
    auto* facts = panel.findChild<VerdictFactsLine*>();
    ASSERT_TRUE(facts);
    ui::testing::EventCounter count(QEvent::LayoutRequest);
    // The filter starts at the parent because a widget whose size hint changes has the layout
    // request posted to its parent. The ancestors are watched too, since a layout can pass the
    // request further up.
    for (QWidget* w = facts->parentWidget(); w; w = w->parentWidget())
        w->installEventFilter(&count);
    // Showing posts layouts of its own for a few rounds; counted from when none come any more.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Showing the panel has already brought some requests, so the checks compare with this number
    // and not with zero.
    const int settled = count.count;
    // One count goes up, one goes down and one has a digit more, so a line that grows wider
    // without growing taller is covered as well.
    for (unsigned long long procs : {413ULL, 409ULL, 1200ULL}) {
        s.procs = procs;
        panel.setSnapshot(s);
        // Layout requests are posted events. Without a turn of the loop after each reading, a
        // request would still be waiting and the count would look unchanged.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(facts->text(), "Up 3d 4h · 1200 processes");
    EXPECT_EQ(count.count, settled);
    // A screen reader meets it as the text it shows.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(facts);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role(), QAccessible::StaticText);
    EXPECT_EQ(read->text(QAccessible::Name), facts->text());

    // Measured before the text changes and at the line's own width, so the later comparison shows
    // the effect of wrapping.
    const int oneLine = facts->heightForWidth(facts->width());
    // Three words of 40 letters and two spaces make 122 characters, before the process count is
    // added. The spaces give the line places to break.
    s.uptime = QString(40, u'x').toStdString() + " " + QString(40, u'y').toStdString() + " " +
               QString(40, u'z').toStdString();
    panel.setSnapshot(s);
    QCoreApplication::processEvents();
    EXPECT_GT(count.count, settled);
    EXPECT_GT(facts->heightForWidth(facts->width()), oneLine);
}

// A verdict whose figure moved (a runaway at 180 %, then 190 %) keeps its row and its button;
// one that changes its level is made anew.
TEST(VerdictPanelView, AVerdictWhoseFigureMovedKeepsItsRow) {
    StatusSnapshot s;
    s.processAlerts = {{.pid = 7, .name = "spin", .cpu = 180.0}};
    VerdictPanel panel(s, {});
    panel.resize(900, 240);
    panel.show();
    // The pointer is kept as the row's identity; the end of the test compares the rows it finds
    // with it.
    auto* row = panel.findChild<ui::AlertRow*>();
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->showsAction());
    ui::testing::EventCounter count(QEvent::LayoutRequest);
    // Here the chain starts at the row itself, because a label inside it that grew would ask the
    // row for a layout first.
    for (QWidget* w = row; w; w = w->parentWidget())
        w->installEventFilter(&count);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const int settled = count.count;
    // New wording of the same verdict, every reading: redrawn, with no new layout.
    for (double cpu : {185.0, 1190.5, 190.0}) {
        s.processAlerts = {{.pid = 7, .name = "spin", .cpu = cpu}};
        panel.setSnapshot(s);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(count.count, settled);
    auto rows = panel.findChildren<ui::AlertRow*>();
    ASSERT_EQ(rows.size(), 1);
    // A rebuilt row would carry the same words, so only the pointer tells a kept row from a new
    // one.
    EXPECT_EQ(rows[0], row);
    EXPECT_TRUE(row->accessibleName().contains("190%")) << row->accessibleName().toStdString();
    EXPECT_TRUE(row->showsAction());
    // With the alert gone no problem is left, and the panel falls back to its single fine row. The
    // number of rows stays 1 while the level changes.
    s.processAlerts.reset();
    panel.setSnapshot(s);
    QCoreApplication::processEvents();
    rows = panel.findChildren<ui::AlertRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_NE(rows[0], row) << "the fine row is a row of another level";
}

TEST(ProcessPanelRows, RankByProcessorAndByMemory) {
    // Each process covers a case: 1 and 3 tie at 12 %, 2 has no name and no figures, and 4 has no
    // memory size.
    auto s = withProcesses({{.pid = 1, .name = "a", .cpu = 12.0, .memoryBytes = 1024},
                            {.pid = 2, .name = std::nullopt},
                            {.pid = 3, .name = "c", .cpu = 12.0, .memoryBytes = 4096},
                            {.pid = 4, .name = "d", .cpu = 95.0}});
    // These alerts carry no names, so they can be matched to the processes by pid alone.
    s.processAlerts = {{.pid = 3, .status = "active"}, {.pid = 4, .status = "cleared"}};
    const auto cpu = ProcessPanels::byCPU(s);
    ASSERT_EQ(cpu.size(), 4u);
    EXPECT_EQ(cpu[0].title, "d");
    EXPECT_EQ(cpu[0].level, ui::MeterLevel::high) << "an alert that is not active marks nothing";
    EXPECT_TRUE(cpu[0].chips.empty());
    // Processes 1 and 3 both stand at 12.0, and the tie is settled by their order in the reading:
    // "a" comes before "c".
    EXPECT_EQ(cpu[1].title, "a");
    EXPECT_EQ(cpu[1].detail, "1 KB");
    EXPECT_EQ(cpu[2].title, "c");
    EXPECT_EQ(cpu[2].level, ui::MeterLevel::critical);
    ASSERT_EQ(cpu[2].chips.size(), 1u);
    EXPECT_EQ(cpu[2].chips[0].text, "High CPU");
    // A missing name and a missing figure both show a dash. The process is ranked last instead of
    // being dropped, so the list keeps its four rows.
    EXPECT_EQ(cpu[3].title, "\u2014");
    EXPECT_EQ(cpu[3].value, "\u2014");
    EXPECT_EQ(cpu[3].fraction, 0);
    EXPECT_FALSE(cpu[3].detail);
    // 12 / 100 = 0.12. Scaled to the top process it would be 12 / 95, about 0.126, so a quiet
    // machine does not show full bars.
    EXPECT_DOUBLE_EQ(cpu[1].fraction, 0.12) << "scaled to 100 below it";

    // The top process uses 250 %, which becomes the full width: 50 / 250 = 0.2.
    EXPECT_DOUBLE_EQ(
        ProcessPanels::byCPU(withProcesses({{.cpu = 250.0}, {.cpu = 50.0}}))[1].fraction, 0.2)
        << "scaled to the top process above 100";

    // The same rows with the roles exchanged: the memory size is now the value and the processor
    // share the detail.
    const auto mem = ProcessPanels::byMemory(s);
    EXPECT_EQ(mem[0].title, "c");
    EXPECT_EQ(mem[0].value, "4 KB");
    EXPECT_EQ(mem[0].detail, "12%");
    // These bars are scaled to the largest process: 1024 / 4096 = 0.25.
    EXPECT_DOUBLE_EQ(mem[1].fraction, 0.25);
    // Processes 2 and 4 have no size and tie, so 2, the one without a name, stays ahead of 4.
    EXPECT_EQ(mem[2].title, "\u2014") << "equal sizes keep the reading's order";
    // A missing size is printed as a size of 0, while a missing processor figure above is printed
    // as a dash.
    EXPECT_EQ(mem[3].value, ui::SizeText::format(0));

    // The largest size is 0 here, so a plain division would give 0 / 0. That is not a number, and
    // it would fail this comparison.
    for (const auto& r : ProcessPanels::byMemory(withProcesses({{.name = "x"}, {.name = "y"}})))
        EXPECT_EQ(r.fraction, 0) << "no sizes: empty bars";
}

TEST(ProcessPanelRows, ZombieNotice) {
    StatusSnapshot s;
    // The second parent is wholly empty and the third has no name, to show what the notice does
    // with such entries.
    s.zombieParents = {{.pid = 10, .name = "init", .count = 2}, {}, {.pid = 30, .count = 1}};
    s.zombieCount = 0;
    // The total count decides whether there is a notice: at 0 there is none, even with three
    // parents listed.
    EXPECT_FALSE(ProcessPanels::zombieNotice(s));
    s.zombieCount = 3;
    // Two parents are named and the third is left out. The empty one is not skipped: it takes the
    // second place, with a question mark for its name and zeros for its numbers.
    EXPECT_EQ(ProcessPanels::zombieNotice(s),
              "3 zombie processes \u00b7 init (10) \u00d72 \u00b7 ? (0) \u00d70");
}

TEST(HealthCardRules, WhichCardsAppear) {
    // Reduces the cards to their kinds in the order they come, so the comparisons below check the
    // order as well as the presence.
    const auto kinds = [](const StatusSnapshot& s) {
        std::vector<HealthCard::Kind> out;
        for (const auto& c : HealthCards::cards(s, {}, {}, false))
            out.push_back(c.kind);
        return out;
    };
    using K = HealthCard::Kind;
    StatusSnapshot s;
    EXPECT_TRUE(kinds(s).empty());
    // An empty processor record is enough for its card; the record's presence counts, not its
    // figures.
    s.cpu = StatusSnapshot::CPU{};
    EXPECT_EQ(kinds(s), std::vector<K>{K::cpu});
    s.memory = StatusSnapshot::Memory{.used = 5, .total = 0};
    s.disks = {{.mount = "/", .used = 5}};
    EXPECT_EQ(kinds(s), std::vector<K>{K::cpu}) << "a total of 0 or none hides the card";
    s.memory->total = 10;
    s.disks = {{.mount = "/", .used = 5, .total = 10}};
    s.network = std::vector<StatusSnapshot::Network>{{}};
    // The reading holds no battery and no thermal record, so the power card in the list below
    // comes from this connected device.
    s.bluetooth = {{.name = "Keys", .connected = true}};
    // A sensor entry reading 0 does not bring up the thermal card, which stays missing from the
    // list below.
    s.sensors = {{.label = "Fan", .value = 0.0}};
    EXPECT_EQ(kinds(s), (std::vector<K>{K::cpu, K::memory, K::disk, K::network, K::power}));
    // A fan speed alone is enough for the thermal card, and it comes last.
    s.thermal = StatusSnapshot::Thermal{.fanSpeed = 1200};
    EXPECT_EQ(kinds(s).back(), K::thermal);
}

TEST(HealthCardRules, ProcessorMemoryAndDisk) {
    StatusSnapshot s;
    // Eight performance and two efficiency cores add up to the ten values in the per-core list, so
    // the values can be split. The five-minute load is left out on purpose.
    s.cpu = StatusSnapshot::CPU{.usage = 90.0,
                                .perCore = std::vector<double>(10, 5.0),
                                .load1 = 1.5,
                                .load15 = 2.25,
                                .pCoreCount = 8,
                                .eCoreCount = 2};
    // The first entry has no name and is passed over, so the line shows the second one's 40 %.
    s.gpu = {{.usage = 10.0}, {.name = "GPU", .usage = 40.0, .coreCount = 10}};
    auto cpu = HealthCards::cpuCard(s, {1, 2});
    // 90 itself already counts as danger; the second round, at 89.99, does not.
    EXPECT_TRUE(cpu.danger);
    EXPECT_EQ(cpu.headerText, "Load 1.50");
    // The tooltip joins the loads that are there, so the missing five-minute value leaves no gap
    // or zero.
    EXPECT_EQ(cpu.headerTooltip, "1.50  2.25");
    EXPECT_TRUE(cpu.coresSplit);
    ASSERT_EQ(cpu.coreGroups.size(), 2u);
    EXPECT_EQ(cpu.coreGroups[0].size(), 8u);
    EXPECT_EQ(cpu.lines, (std::vector<HealthCard::Line>{{"GPU", "40% \u00b7 10 GPU cores"}}));
    s.cpu->usage = 89.99;
    s.cpu->eCoreCount = 4;  // 12 counts for 10 values
    s.cpu->load1.reset();
    // "A" is the first with a name and is the one taken. Its negative usage gives no line, and the
    // card does not move on to "B".
    s.gpu = {{.name = "A", .usage = -1.0}, {.name = "B", .usage = 40.0}};
    cpu = HealthCards::cpuCard(s, {});
    EXPECT_FALSE(cpu.danger);
    EXPECT_FALSE(cpu.headerText);
    // Counts that do not add up cannot say which value belongs to which group. The cores then stay
    // in one group, labelled by the number of values.
    EXPECT_FALSE(cpu.coresSplit);
    EXPECT_EQ(cpu.coresLabel, "10 cores");
    EXPECT_TRUE(cpu.lines.empty()) << "only the first named graphics processor counts";

    // The words are matched exactly: "Warn" with a capital gives no chip, just as "normal" does.
    const std::pair<const char*, std::optional<HealthCard::Chip>> pressures[] = {
        {"warn", HealthCard::Chip{"Pressure", ui::StatusChip::Kind::neutral}},
        {"critical", HealthCard::Chip{"Critical pressure", ui::StatusChip::Kind::danger}},
        {"normal", std::nullopt},
        {"Warn", std::nullopt}};
    for (const auto& [word, chip] : pressures)
        EXPECT_EQ(HealthCards::memoryCard({.total = 1, .pressure = word}, {}).chip, chip) << word;
    // 8 << 30 is 8,589,934,592 bytes, which prints as 8.59 GB, and 16 << 30 prints as 17.18 GB.
    // The swap total is left out and shows as a size of 0.
    const auto mem = HealthCards::memoryCard(
        {.used = 8ull << 30, .total = 16ull << 30, .usedPercent = 50.0, .swapUsed = 1ull << 30},
        {});
    // Decimal units, as every size of the app and free -b count.
    EXPECT_EQ(mem.value, "8.59 GB");
    EXPECT_EQ(mem.valueNote, "of 17.18 GB");
    EXPECT_EQ(mem.lines,
              (std::vector<HealthCard::Line>{{"Swap", "1.07 GB / " + ui::SizeText::format(0)}}));

    StatusSnapshot d;
    // One byte below 1 << 30, the size from which the card offers to empty the Trash. The next
    // round uses exactly that size and gets the offer.
    d.trashSize = (1ull << 30) - 1;
    const StatusSnapshot::Disk over{
        .used = 200, .total = 100, .usedPercent = 92.0, .smartStatus = "Verified"};
    auto disk = HealthCards::diskCard(d, over, true);
    // 100 minus 200 has to stop at zero here, neither going negative nor wrapping round to a huge
    // size.
    EXPECT_EQ(disk.value, ui::SizeText::format(0)) << "used above total: nothing free";
    EXPECT_TRUE(disk.danger);
    EXPECT_EQ(disk.meterLevel, ui::MeterLevel::critical);
    ASSERT_TRUE(disk.chip);
    EXPECT_EQ(disk.chip->text, "S.M.A.R.T. Verified");
    EXPECT_FALSE(disk.trashOffersClean);
    EXPECT_EQ(disk.lines.size(), 1u) << "no throughput without a disk record";
    d.trashSize = 1ull << 30;
    d.trashApprox = true;
    d.diskIO = StatusSnapshot::DiskIO{.readRate = 2.0};
    disk = HealthCards::diskCard(d, {.total = 100, .smartStatus = "verified"}, true);
    // The lower-case "verified" gives no chip, while "Verified" with a capital did above: the
    // comparison minds the case.
    EXPECT_FALSE(disk.chip);
    EXPECT_TRUE(disk.trashOffersClean);
    EXPECT_TRUE(disk.trash->startsWith(u'~'));
    // The write rate was not set and is printed as 0 KB/s, so the line keeps both directions.
    EXPECT_EQ(disk.lines.back().second, "R 2.0 MB/s  W 0 KB/s");
    // The Trash is still large enough here; the last argument alone withdraws the offer.
    EXPECT_FALSE(HealthCards::diskCard(d, {.total = 100}, false).trashOffersClean);
    // Free is what the user can write, root's reserve left out.
    const StatusSnapshot::Disk reserved{.used = 78'000'000'000,
                                        .total = 270'000'000'000,
                                        .usedPercent = 77.0,
                                        .available = 24'000'000'000};
    EXPECT_EQ(HealthCards::diskCard(d, reserved, true).value, ui::SizeText::format(24'000'000'000));
    // An empty Trash has no text at all, rather than a size of 0.
    d.trashSize = 0;
    EXPECT_FALSE(HealthCards::diskCard(d, {.total = 100}, true).trash);
}

TEST(HealthCardRules, NetworkPowerAndThermal) {
    StatusSnapshot s;
    // The loopback entry comes first but has no rate and no address; the card must pass over it
    // and take "eth0".
    s.network = {{.name = "lo"}, {.name = "eth0", .rxRate = 1.0, .ip = "10.0.0.2"}};
    s.networkHistory =
        StatusSnapshot::NetworkHistory{std::vector<double>{3.2, 1}, std::vector<double>{0.4}};
    s.proxy = StatusSnapshot::Proxy{.enabled = true, .type = "TUN"};
    auto net = HealthCards::networkCard(s);
    // One scale serves both directions: 3.2 is the largest value of the two series, 3.2 and 1
    // against 0.4.
    EXPECT_EQ(net.historyMax, 3.2);
    EXPECT_EQ(net.rates->first, "1.0 MB/s");
    EXPECT_EQ(net.lines, (std::vector<HealthCard::Line>{{"eth0", "10.0.0.2"}, {"Tunnel", ""}}));
    s.networkHistory.reset();
    s.proxy = StatusSnapshot::Proxy{.enabled = true, .type = "HTTP", .host = "proxy:3128"};
    net = HealthCards::networkCard(s);
    // Without a history the scale falls back to 0.01, so it stays above zero.
    EXPECT_EQ(net.historyMax, 0.01);
    EXPECT_EQ(net.lines.back(), (HealthCard::Line{"Proxy", "HTTP proxy:3128"}));

    StatusSnapshot p;
    // With no battery the card becomes a power card, and the system's draw is its main figure.
    p.thermal = StatusSnapshot::Thermal{.systemPower = 12.34, .adapterPower = 30.0};
    auto power = HealthCards::powerCard(p);
    EXPECT_EQ(power.title, "Power");
    EXPECT_EQ(power.value, "12.3 W");
    EXPECT_EQ(power.lines,
              (std::vector<HealthCard::Line>{{"System power", "12.3 W"}, {"Adapter", "30 W"}}));
    // The adapter's 30 W stay in the reading, so the battery card below has to leave them out by
    // itself.
    p.thermal->systemPower.reset();
    p.batteries = {{.percent = 19.9, .status = "Charging", .health = "Normal", .cycleCount = 80}};
    // Six equal devices are more than the card has room for. Their level names two sides, but only
    // the left one has a number, so "80%" is what remains.
    p.bluetooth = std::vector<StatusSnapshot::Bluetooth>(
        6, {.name = "Mouse", .connected = true, .battery = "Left: 80%; Right:"});
    power = HealthCards::powerCard(p);
    EXPECT_EQ(power.title, "Battery");
    EXPECT_EQ(power.symbol, "battery.25");
    // 19.9 is just under the limit of 20, and a battery that is charging still counts as being in
    // danger.
    EXPECT_TRUE(power.danger);
    EXPECT_EQ(power.valueNote, "Charging");
    EXPECT_EQ(power.lines,
              (std::vector<HealthCard::Line>{
                  {"Condition", "Normal"}, {"Cycles", "80"}, {"Mouse", "80%"}, {"Mouse", "80%"}}))
        << "four lines, no adapter line with a battery";
    // The steps are not at the midpoints between quarters: 87.9 still shows 75 although 87.5 is
    // the midpoint, and 12.9 still shows 0.
    const std::pair<double, const char*> symbols[] = {
        {87.9, "battery.75"}, {88, "battery.100"}, {12.9, "battery.0"}, {20, "battery.25"}};
    for (const auto& [percent, symbol] : symbols) {
        p.batteries = {{.percent = percent}};
        EXPECT_EQ(HealthCards::powerCard(p).symbol, symbol) << percent;
    }
    // 20 itself is out of danger, though its meter is still at the high level; at 10 the meter
    // turns critical.
    p.batteries = {{.percent = 20.0}};
    EXPECT_FALSE(HealthCards::powerCard(p).danger);
    EXPECT_EQ(HealthCards::powerCard(p).meterLevel, ui::MeterLevel::high);
    p.batteries = {{.percent = 10.0}};
    EXPECT_EQ(HealthCards::powerCard(p).meterLevel, ui::MeterLevel::critical);

    // Parts are separated by a semicolon or a comma, and only percentages are kept. Names are
    // dropped, and so is a part without a number: "a: 9%, b:" gives "9%".
    const std::pair<std::optional<std::string>, QString> levels[] = {
        {std::nullopt, ""},
        {"", ""},
        {"full", ""},
        {"85%", "85%"},
        {"L: 80%; R: 70%", "80% \u00b7 70%"},
        {"a: 9%, b:", "9%"},
        {"case: charging", ""}};
    for (const auto& [text, level] : levels)
        EXPECT_EQ(HealthCards::batteryLevel(text), level) << text.value_or("(none)");

    StatusSnapshot t;
    t.thermal = StatusSnapshot::Thermal{.fanSpeed = 1200, .fanCount = 2};
    t.sensors = {{.label = "Board", .value = 41.6}};
    auto thermal = HealthCards::thermalCard(t);
    EXPECT_FALSE(thermal.value) << "fans only: no figure and no bar";
    EXPECT_FALSE(thermal.meter);
    // The number of fans goes into the label, and 41.6 is rounded to 42. It has no unit, as the
    // sensor entry gives none.
    EXPECT_EQ(thermal.lines,
              (std::vector<HealthCard::Line>{{"2 fans", "1200 rpm"}, {"Board", "42"}}));
    // The board sensor is still in the reading, so its absence below comes from the card's lines
    // being taken by the other figures.
    t.thermal = StatusSnapshot::Thermal{
        .cpuTemp = 105.0, .gpuTemp = 50.0, .batteryTemp = 30.0, .fanSpeed = 900, .fanCount = 1};
    thermal = HealthCards::thermalCard(t);
    EXPECT_EQ(thermal.value, "105°C");
    EXPECT_TRUE(thermal.danger);
    EXPECT_EQ(thermal.meterLevel, ui::MeterLevel::critical);
    // 105 degrees fills the bar; the check allows a value above 1, so it does not require the card
    // to cut it off.
    EXPECT_GE(*thermal.meter, 1);
    ASSERT_EQ(thermal.lines.size(), 4u);
    EXPECT_EQ(thermal.lines[3], (HealthCard::Line{"Fan", "900 rpm"})) << "no sensor line";
}

TEST(SensorsPanelText, EngineLabelsAndNumbers) {
    // Leading zeros, "#" and "Proximity" go, and "CPU" goes in front of a core's name. The
    // matching minds the case, so "gpu 1" stays as it is. A number too long for the usual integer
    // types also leaves its label untouched.
    const std::pair<QString, QString> labels[] = {
        {"CPU performance core 12", "Performance core 12"},
        {"CPU efficiency core 3", "Efficiency core 3"},
        {"CPU super core 1", "Super core 1"},
        {"Memory Proximity 3", "Memory 3"},
        {"Memory 3", "Memory 3"},
        {"GPU 01", "GPU 1"},
        {"Fan #2", "Fan 2"},
        {"Battery 2", "Battery 2"},
        {"Battery", "Battery"},
        {"Left fan", "Left fan"},
        {"GPU Power", "GPU power"},
        {"gpu 1", "gpu 1"},
        {"GPU 99999999999999999999", "GPU 99999999999999999999"},
        {"Ambient", "Ambient"}};
    for (const auto& [raw, text] : labels)
        EXPECT_EQ(SensorsPanel::label(raw), text) << raw.toStdString();
    EXPECT_EQ(SensorsPanel::groupName("soc"), "SoC");
    // A group without a name of its own is shown by its key, so a new kind of sensor still gets a
    // heading.
    EXPECT_EQ(SensorsPanel::groupName("airflow"), "airflow");
    // Halves are rounded away from zero: 45.5 becomes 46 and -0.5 becomes -1.
    EXPECT_EQ(SensorsPanel::celsius(45.5), "46 °C");
    EXPECT_EQ(SensorsPanel::celsius(-0.5), "-1 °C");
    // 0.6 would round to 1 rpm, but a fan this slow is shown as off.
    EXPECT_EQ(SensorsPanel::fanSpeed(0.6), "Off");
    EXPECT_EQ(SensorsPanel::fanSpeed(1234.5), "1235 rpm");
    // 9.96 is not a whole number, so it keeps its decimal even when it rounds to 10.0; an exact 10
    // is printed without one.
    EXPECT_EQ(SensorsPanel::watts(9.96), "10.0 W");
    EXPECT_EQ(SensorsPanel::watts(10), "10 W");
}

}  // namespace
}  // namespace tovra::kit
