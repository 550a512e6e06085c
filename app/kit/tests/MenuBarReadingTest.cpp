// The reading beside the agent's icon: which field each choice reads, how it is rounded and
// written, and when there is no reading at all.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit {
namespace {

using Snap = StatusSnapshot;

// Each builder fills one part of a default snapshot and leaves the rest unset, so withCpu(40) also
// serves below as a snapshot that has no health score and no memory figure.
Snap withCpu(double usage) {
    Snap s;
    s.cpu = Snap::CPU{};
    s.cpu->usage = usage;
    return s;
}

Snap withMemory(double usedPercent) {
    Snap s;
    s.memory = Snap::Memory{};
    s.memory->usedPercent = usedPercent;
    return s;
}

Snap withDisks(std::vector<Snap::Disk> disks) {
    Snap s;
    s.disks = std::move(disks);
    return s;
}

// An argument passed as nullopt leaves its field unset, which is how a disk with no used figure is
// made. External is unset by default, not false, and a root disk built that way still gives a
// reading. The available figure is not set here; a test that needs it writes it in afterwards.
Snap::Disk disk(std::optional<std::string> mount, std::optional<std::uint64_t> used,
                std::optional<std::uint64_t> total, std::optional<bool> external = {}) {
    Snap::Disk d;
    d.mount = std::move(mount);
    d.used = used;
    d.total = total;
    d.external = external;
    return d;
}

// Sets only the hottest sensor in the detail part, since that is where the temperature choice
// takes its number from.
Snap withHottest(double celsius) {
    Snap s;
    s.sensorsDetail = SensorsSnapshot{};
    s.sensorsDetail->hottest = SensorsSnapshot::Hottest{"TC0P", celsius};
    return s;
}

TEST(MenuBarReading, EachChoiceReadsItsFieldAndRoundsHalvesAway) {
    // The dash is wanted when a value is present but can't be shown as a number: negative CPU
    // usage, infinity or NaN. A missing value gives nullopt instead, so the two outcomes must stay
    // distinct.
    const QString dash = QStringLiteral("\u2014");
    const double inf = std::numeric_limits<double>::infinity();
    Snap score;
    score.healthScore = 87;
    // A score of 0 is a real reading and must come out as "0", so presence has to be tested on the
    // optional and not on the number.
    Snap zero;
    zero.healthScore = 0;
    Snap cpuWithoutUsage;
    cpuWithoutUsage.cpu = Snap::CPU{};
    // A CPU temperature of 95 with no sensor detail must give no reading: the thermal part doesn't
    // stand in for the hottest sensor.
    Snap hotButNoDetail;
    hotButNoDetail.thermal = Snap::Thermal{};
    hotButNoDetail.thermal->cpuTemp = 95;
    Snap detailWithoutHottest;
    detailWithoutHottest.sensorsDetail = SensorsSnapshot{};
    struct Case {
        MenuBarText choice;
        Snap snapshot;
        std::optional<QString> want;
    };
    // The 62.5 row wanting 63% tells halves away from zero apart from halves to even, which would
    // give 62; -0.5 becoming -1 checks the negative side. CPU usage isn't capped at 100. With no
    // available figure, free disk space is total minus used, so 40 of 100 gives 60, while 101 of
    // 100 gives no reading, not a wrapped unsigned result. A free count beyond the signed 64-bit
    // range is held at its maximum.
    const Case cases[] = {
        {MenuBarText::none, withCpu(40), std::nullopt},
        {MenuBarText::health, score, QString("87")},
        {MenuBarText::health, zero, QString("0")},
        {MenuBarText::health, withCpu(40), std::nullopt},
        {MenuBarText::cpu, withCpu(0.4), QString("0%")},
        {MenuBarText::cpu, withCpu(41.5), QString("42%")},
        {MenuBarText::cpu, withCpu(99.5), QString("100%")},
        {MenuBarText::cpu, withCpu(130.2), QString("130%")},
        {MenuBarText::cpu, withCpu(-1), dash},
        {MenuBarText::cpu, withCpu(inf), dash},
        {MenuBarText::cpu, withCpu(std::nan("")), dash},
        {MenuBarText::cpu, cpuWithoutUsage, std::nullopt},
        {MenuBarText::memory, withMemory(62.5), QString("63%")},
        {MenuBarText::memory, withCpu(40), std::nullopt},
        {MenuBarText::disk, withDisks({disk("/", 40, 100)}), ui::SizeText::format(60)},
        {MenuBarText::disk, withDisks({disk("/", 100, 100)}), ui::SizeText::format(0)},
        {MenuBarText::disk, withDisks({disk("/", 101, 100)}), std::nullopt},
        {MenuBarText::disk, withDisks({disk("/", std::nullopt, 100)}), std::nullopt},
        // The root volume wins over a volume listed before it.
        {MenuBarText::disk, withDisks({disk("/home", 1, 10), disk("/", 4, 10)}),
         ui::SizeText::format(6)},
        {MenuBarText::disk, withDisks({disk("/media/usb", 1, 10, true)}), std::nullopt},
        {MenuBarText::disk, withDisks({disk("/", 0, std::numeric_limits<std::uint64_t>::max())}),
         ui::SizeText::format(std::numeric_limits<std::int64_t>::max())},
        {MenuBarText::temperature, withHottest(71.5),
         L::format(QStringLiteral("sensors.celsius %lld"), 72LL)},
        {MenuBarText::temperature, withHottest(-0.5),
         L::format(QStringLiteral("sensors.celsius %lld"), -1LL)},
        {MenuBarText::temperature, withHottest(std::nan("")), dash},
        {MenuBarText::temperature, hotButNoDetail, std::nullopt},
        {MenuBarText::temperature, detailWithoutHottest, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarReading::text(c.choice, c.snapshot), c.want)
            << rawValue(c.choice).toStdString() << " want "
            << c.want.value_or("(none)").toStdString();
    }
    // Without a snapshot, and with no free space reader passed, every choice gives no reading,
    // disk included.
    for (MenuBarText choice : allMenuBarTexts)
        EXPECT_EQ(MenuBarReading::text(choice, std::nullopt), std::nullopt);
}

// The free space is the figure every screen shows (what the user can fill on the home folder's
// volume); the status tool's boot disk stands in only where that cannot be read, and then too
// it is the space the user can fill, not total minus used (which counts root's reserve).
TEST(MenuBarReading, FreeSpaceIsTheOneFigureEveryScreenShows) {
    using FS = MenuBarReading::FreeSpace;
    // Total minus used is 60 but available is 45, so the assertions can tell the two figures
    // apart.
    Snap reserved = withDisks({disk("/", 40, 100)});
    (*reserved.disks)[0].available = 45;  // 15 blocks kept for root
    // The three numbers all differ from each other and from the snapshot's, so a swapped field or
    // the wrong source shows up. The last one, 7, is what the disk text must display.
    const MenuBarReading::FreeSpaceReader home = [] { return std::optional<FS>(FS{200, 9, 7}); };
    const MenuBarReading::FreeSpaceReader unreadable = [] { return std::optional<FS>(); };
    EXPECT_EQ(MenuBarReading::freeSpace(reserved, home), (FS{200, 9, 7}));
    EXPECT_EQ(MenuBarReading::freeSpace(reserved, unreadable), (FS{100, 60, 45}));
    // A null reader must behave like one that returns nothing: both fall back to the root disk.
    EXPECT_EQ(MenuBarReading::freeSpace(reserved, nullptr), (FS{100, 60, 45}));
    EXPECT_EQ(MenuBarReading::text(MenuBarText::disk, reserved, home), ui::SizeText::format(7));
    EXPECT_EQ(MenuBarReading::text(MenuBarText::disk, reserved), ui::SizeText::format(45));
    EXPECT_EQ(MenuBarReading::text(MenuBarText::disk, withDisks({}), home), ui::SizeText::format(7))
        << "the home volume's figure needs no disk in the snapshot";
}

TEST(MenuBarReading, StoredNamesMatchExactly) {
    // Each choice must survive the trip to its raw name and back, or a stored choice would be lost
    // on reading.
    for (MenuBarText choice : allMenuBarTexts)
        EXPECT_EQ(menuBarTextFromRaw(rawValue(choice)), choice);
    // Matching neither trims nor ignores case, and an empty name gives no choice at all, not
    // MenuBarText::none.
    for (const char* raw : {"CPU", " cpu", "cpu ", "Temperature", ""})
        EXPECT_EQ(menuBarTextFromRaw(QString::fromLatin1(raw)), std::nullopt) << raw;
    EXPECT_EQ(MenuBarReading::title(MenuBarText::disk), L::text("menu.text.disk"));
    // The title key is built from the raw name, so a new or renamed choice needs a matching
    // menu.text entry for this to pass.
    for (MenuBarText choice : allMenuBarTexts)
        EXPECT_TRUE(L::has("menu.text." + rawValue(choice))) << rawValue(choice).toStdString();
}

}  // namespace
}  // namespace tovra::kit
