/*
 * Checks the services that tie the app to the desktop: battery facts, the disk access permission
 * and its guide, the menu agent with its autostart entry, and the command line link. Most tests
 * replace the system with something they control, such as a temporary folder laid out like the
 * real one, a table of window positions, or callbacks passed as options. The agent tests work with
 * real processes and the real entry path, so they compare with what ran before and clean up after
 * themselves. Guides, agents and links answer later, so their tests wait with a limit instead of
 * expecting a result at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>

#include "app/kit/platform/CommandLineLink.h"
#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/platform/LaunchAtLogin.h"
#include "app/kit/platform/MenuBarHelper.h"
#include "app/kit/platform/PermissionGuideWindow.h"
#include "app/kit/platform/PlatformFacts.h"
#include "app/kit/tests/support/Eventually.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "platform/ProcFs.h"

namespace tovra::kit {
namespace {

using namespace std::chrono_literals;

// Makes the parent folders as well, so callers can name any depth. A failed ASSERT leaves just
// this helper: the test is marked as failed, but its body goes on.
void writeSysFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A battery counts when it is the machine's own and in its slot; it counts as controlled when its
// driver lets the charge be limited, as the battery tool does it.
TEST(PlatformFacts, BatteryPresentAndControlledOnlyForASystemBatteryInItsSlot) {
    // One folder under class/power_supply. A null pointer leaves the file out altogether, which is
    // a different case from a file with other text.
    struct Supply {
        const char* name;
        const char* type;
        const char* scope;              // nullptr: no file
        const char* present;            // nullptr: no file
        const char* control = nullptr;  // "file=text" of a charge control, if any
    };
    struct Case {
        const char* name;
        std::vector<Supply> supplies;
        bool battery;
        bool control;
    };
    // Missing scope and present files do not speak against a battery, but a scope of Device or a
    // present of 0 does, and then its charge control is ignored too. An end threshold counts as
    // control by being there; charge_behaviour counts only when it offers inhibit-charge, so
    // "[auto] force-discharge" is not enough.
    const Case cases[] = {
        {"desktop with mains only", {{"AC", "Mains", nullptr, nullptr}}, false, false},
        {"laptop without charge control",
         {{"AC", "Mains", nullptr, nullptr}, {"BAT0", "Battery", "System", "1"}},
         true,
         false},
        {"laptop with an end threshold",
         {{"BAT0", "Battery", "System", "1", "charge_control_end_threshold=100"}},
         true,
         true},
        {"laptop whose driver can hold the charge",
         {{"BAT0", "Battery", nullptr, nullptr,
           "charge_behaviour=[auto] inhibit-charge force-discharge"}},
         true,
         true},
        {"a driver that can only run on battery",
         {{"BAT0", "Battery", nullptr, nullptr, "charge_behaviour=[auto] force-discharge"}},
         true,
         false},
        {"battery without scope or present files",
         {{"BAT0", "Battery", nullptr, nullptr}},
         true,
         false},
        {"empty battery slot",
         {{"BAT1", "Battery", nullptr, "0", "charge_control_end_threshold=80"}},
         false,
         false},
        {"a mouse's battery",
         {{"hidpp_battery_0", "Battery", "Device", "1", "charge_control_end_threshold=80"}},
         false,
         false},
        {"nothing at all", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sys;
        // Made even for a case without supplies, so that "nothing at all" reads an empty folder
        // and not a missing one.
        QDir().mkpath(sys.filePath("class/power_supply"));
        for (const Supply& s : c.supplies) {
            const QString dir = sys.filePath(QStringLiteral("class/power_supply/") + s.name);
            // The values end in a newline, as the kernel writes them in sysfs, so the reader has
            // to cope with it.
            writeSysFile(dir + "/type", QByteArray(s.type) + "\n");
            if (s.scope) {
                writeSysFile(dir + "/scope", QByteArray(s.scope) + "\n");
            }
            if (s.present) {
                writeSysFile(dir + "/present", QByteArray(s.present) + "\n");
            }
            if (s.control) {
                // "charge_control_end_threshold=100" becomes a file of that name holding 100. The
                // text itself must not contain another equals sign, since only the first two parts
                // are used.
                const QList<QByteArray> file = QByteArray(s.control).split('=');
                writeSysFile(dir + "/" + file[0], file[1] + "\n");
            }
        }
        const PlatformFacts facts = PlatformFacts::read(sys.path());
        EXPECT_EQ(facts.hasBattery, c.battery);
        EXPECT_EQ(facts.hasBatteryControl(), c.control);
        EXPECT_FALSE(facts.appleSilicon);
        // The temporary tree says nothing about the processor, yet there must still be a text for
        // it.
        EXPECT_FALSE(facts.processor.isEmpty());
    }
}

// The probe goes by the Safari and Mail folders first: being able to list one grants, and a
// refusal with no other folder to list denies. The database is tried only when neither folder
// exists, which is why the second case is denied although its database could be opened.
TEST(FullDiskAccess, ProbeOfAHomeLaidOutAsOnAMac) {
    struct Case {
        const char* name;
        bool safari;          // Library/Safari exists
        bool safariReadable;  // …and may be listed
        bool mail;
        bool database;
        bool granted;
    };
    const Case cases[] = {
        {"listable Safari folder", true, true, false, false, true},
        {"refused Safari, no Mail: the database is not tried", true, false, false, true, false},
        {"refused Safari, listable Mail", true, false, true, false, true},
        {"neither folder, database opens", false, false, false, true, true},
        {"neither folder, no database", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.safari && !c.safariReadable && geteuid() == 0) {
            continue;  // root lists every folder: a refusal cannot be made here
        }
        QTemporaryDir home;
        const QString safari = home.filePath("Library/Safari");
        if (c.safari) {
            QDir().mkpath(safari);
            if (!c.safariReadable) {
                // Write permission alone takes away reading and entering, so listing the folder
                // fails for its owner.
                QFile::setPermissions(safari, QFileDevice::WriteOwner);
            }
        }
        if (c.mail) {
            QDir().mkpath(home.filePath("Library/Containers/com.apple.mail"));
        }
        if (c.database) {
            writeSysFile(home.filePath("Library/Application Support/com.apple.TCC/TCC.db"), "db");
        }
        EXPECT_EQ(FullDiskAccess::probe(home.path()), c.granted);
        // Gives the rights back so that the temporary folder can be cleared. Where no Safari
        // folder was made the call simply fails, and its result is not used.
        QFile::setPermissions(
            safari, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// The number in granted-after is how many probes are refused before the first grant: with 2 the
// answers are false, false, true, true, and with 0 the first one is already true. Negative
// numbers, other words and the empty text are no simulation at all.
TEST(FullDiskAccess, SimulationsOfThePermission) {
    using Kind = FullDiskAccess::Simulation::Kind;
    struct Case {
        const char* text;
        std::optional<FullDiskAccess::Simulation> parsed;
        std::vector<bool> probes;
    };
    const Case cases[] = {
        {"granted", FullDiskAccess::Simulation{Kind::granted, 0}, {true, true}},
        {"denied", FullDiskAccess::Simulation{Kind::denied, 0}, {false, false, false}},
        {"granted-after:2",
         FullDiskAccess::Simulation{Kind::grantedAfter, 2},
         {false, false, true, true}},
        {"granted-after:0", FullDiskAccess::Simulation{Kind::grantedAfter, 0}, {true}},
        {"granted-after:-1", std::nullopt, {}},
        {"granted-after:x", std::nullopt, {}},
        {"yes", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = FullDiskAccess::parseSimulation(c.text);
        EXPECT_EQ(parsed, c.parsed);
        if (!parsed) {
            continue;
        }
        // The probe counts its own calls, so each case needs a fresh one, and the order of the
        // answers is part of the check.
        const auto probe = FullDiskAccess::simulatedProbe(*parsed);
        std::vector<bool> answers;
        for (size_t i = 0; i < c.probes.size(); ++i) {
            answers.push_back(probe());
        }
        EXPECT_EQ(answers, c.probes);
    }
}

TEST(PermissionGuideWindow, PlacementBesideTheSettingsWindow) {
    const QRect screen(0, 0, 1440, 900);
    const QSize panel(300, 400);
    struct Case {
        const char* name;
        std::optional<QRect> settings;
        QPoint at;
    };
    // The gap is 16. A window at x 100 and 700 wide ends at 800, so the panel goes to 816. One at
    // 700 would need 1400 + 16 + 300 = 1716, more than 1440, so the panel goes left to 700 - 16 -
    // 300 = 384. With no room on either side it lies over the window, 140 in from the right edge
    // and 60 down: 1400 - 140 - 300 = 960 and 100 + 60 = 160.
    const Case cases[] = {
        {"no settings window: near the top-right corner", std::nullopt, {1440 - 300 - 16, 60}},
        {"room on the right, tops aligned", QRect(100, 100, 700, 500), {816, 100}},
        {"no room right: left of it", QRect(700, 100, 700, 500), {384, 100}},
        {"no room either side: over its top-right corner",
         QRect(100, 100, 1300, 500),
         {1400 - 140 - 300, 160}},
        {"never closer than 16 to the left edge", QRect(0, 100, 1400, 500), {960, 160}},
        {"kept 16 above the bottom", QRect(100, 700, 700, 150), {816, 900 - 16 - 400}},
        {"never above the top", QRect(100, -300, 700, 500), {816, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PermissionGuideWindow::placement(screen, c.settings, panel), c.at) << c.name;
    }
    // The fallback over the window would give 1430 - 140 - 1300 = -10 here, so the limit at the
    // left edge takes effect and x becomes 16.
    const QPoint narrowLeft =
        PermissionGuideWindow::placement(screen, QRect(10, 100, 1420, 500), QSize(1300, 400));
    EXPECT_EQ(narrowLeft.x(), 16);
}

// The panel exists only between show and hide. Each round therefore builds it anew after the
// appearance was set, and the pictures are taken from a panel made in that appearance.
TEST(PermissionGuideWindow, PanelShowsAndGoesAndIsPictured) {
    int backs = 0;
    PermissionGuideWindow guide([&] { ++backs; });
    EXPECT_FALSE(guide.follow());  // no panel yet
    for (bool dark : {false, true}) {
        ui::AppAppearance::shared().setAppearanceSetting(dark ? ui::AppearanceSetting::dark
                                                              : ui::AppearanceSetting::light);
        guide.show();
        ASSERT_NE(guide.panel(), nullptr);
        ui::AppEnvironment::setStaticRendering(guide.panel(), true);
        QTest::qWait(100);
        for (qreal ratio : {1.0, 2.0}) {
            // Gives names such as guide-panel-dark-2x, so that the four pictures do not overwrite
            // one another.
            const QString name =
                QStringLiteral("guide-panel-%1-%2x").arg(dark ? "dark" : "light").arg(int(ratio));
            const QString path = ui::WidgetSnapshot::save(guide.panel(), name, ratio);
            ASSERT_FALSE(path.isEmpty());
            ui::testing::expectGoodLooks(QImage(path), guide.panel(), ratio, name);
        }
        // Answers for the system whether the settings are running, so that follow does not depend
        // on what is open on the machine.
        guide.setSettingsRunning([] { return true; });
        EXPECT_TRUE(guide.follow());
        guide.hide();
        EXPECT_EQ(guide.panel(), nullptr);
    }
    // The appearance is shared by the whole process; it goes back to the system's setting for the
    // tests that run after this one.
    ui::AppAppearance::shared().setAppearanceSetting(ui::AppearanceSetting::system);
    guide.show();
    auto* back = guide.panel()->findChild<QAbstractButton*>();
    ASSERT_NE(back, nullptr);
    // The panel's button must reach the callback given to the constructor, exactly once for one
    // click.
    back->click();
    EXPECT_EQ(backs, 1);
}

TEST(FullDiskAccessGuide, PollsUntilGrantedOrItsLimit) {
    // The probe holds its own share of the flag and the counter, so they stay valid for as long as
    // the guide keeps it, and being atomic they may be touched from another thread.
    auto granted = std::make_shared<std::atomic<bool>>(false);
    auto probes = std::make_shared<std::atomic<int>>(0);
    int panes = 0;
    int activations = 0;
    FullDiskAccessGuide::Options options;
    options.probe = [granted, probes] {
        ++*probes;
        return granted->load();
    };
    // About eight polls fit within the limit, short enough for the test and still more than a
    // single try.
    options.pollInterval = 10ms;
    options.pollLimit = 80ms;
    options.showPanel = false;
    options.openPane = [&] { ++panes; };
    options.activate = [&] { ++activations; };
    FullDiskAccessGuide guide(options);
    EXPECT_FALSE(guide.granted());

    guide.open();
    EXPECT_TRUE(guide.isOpen());
    EXPECT_EQ(panes, 1);
    ASSERT_TRUE(
        testing::eventually([&] { return !guide.isOpen(); }, 120000));  // the limit closes it
    // Running out of time closes the guide but does not bring the app forward; that is kept for a
    // grant.
    EXPECT_EQ(activations, 0);
    const int polled = *probes;
    // Five poll intervals pass without a further probe, so the polling has really ended and is not
    // merely hidden behind isOpen.
    QTest::qWait(50);
    EXPECT_EQ(*probes, polled);

    guide.open();
    guide.open();  // again: the pane again, one fresh poll
    // One pane from the first round and two from the pair of calls above. Opening again repeats
    // the pane even while the guide is open.
    EXPECT_EQ(panes, 3);
    *granted = true;
    ASSERT_TRUE(testing::eventually([&] { return !guide.isOpen(); }));
    EXPECT_TRUE(guide.granted());
    // One activation although open was called twice: the second call replaced the first poll
    // instead of adding one beside it.
    EXPECT_EQ(activations, 1);

    guide.open();  // already granted: nothing opens
    EXPECT_EQ(panes, 3);
    EXPECT_FALSE(guide.isOpen());
}

// The permission stays refused throughout the first part, so the guide can close there only
// because the settings are no longer running.
TEST(FullDiskAccessGuide, ClosesWhenTheSettingsGoAway) {
    auto granted = std::make_shared<std::atomic<bool>>(false);
    FullDiskAccessGuide::Options options;
    options.probe = [granted] { return granted->load(); };
    options.pollInterval = 10ms;
    options.openPane = [] {};
    options.activate = [] {};
    FullDiskAccessGuide guide(options);
    guide.open();
    // Unlike the test above, the panel is left on, because following the settings window is the
    // work of the panel's window.
    ASSERT_NE(guide.window(), nullptr);
    ASSERT_NE(guide.window()->panel(), nullptr);
    guide.window()->setSettingsRunning([] { return false; });
    ASSERT_TRUE(testing::eventually([&] { return !guide.isOpen(); }));
    EXPECT_EQ(guide.window()->panel(), nullptr);
    // Found granted on activation while open: closes and activates.
    int activations = 0;
    // A copy of the options with the same probe, so it still reads the shared flag; what changes
    // is the activation, now counted, and the panel, now off.
    FullDiskAccessGuide::Options again = options;
    again.activate = [&] { ++activations; };
    again.showPanel = false;
    FullDiskAccessGuide other(again);
    other.open();
    *granted = true;
    // The result is checked straight after the call, without waiting: recheck probes and closes by
    // itself and does not leave it to the next poll.
    other.recheck();
    EXPECT_FALSE(other.isOpen());
    EXPECT_EQ(activations, 1);
}

// Follows one switch on and off through its visible effects: the autostart entry, the agent
// process, and the state the toggle reports. It uses the user's real entry path, so the entry is
// removed first and again at the end.
TEST(MenuBarHelper, EntryIsWrittenAndRemovedAndTheAgentBesideTheProgramFollowsIt) {
    const QString entry = MenuBarHelper::entryPath();
    EXPECT_TRUE(entry.endsWith("/autostart/app.corvane.tovra.menu.desktop"));
    QFile::remove(entry);
    EXPECT_FALSE(MenuBarHelper::isEnabled());
    const MenuBarToggle toggle = MenuBarHelper::toggle();
    toggle.set(true);
    EXPECT_TRUE(toggle.isOn());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QString program = MenuBarHelper::agentProgram();
    // Exec takes the program through execValue, the form a desktop entry's command needs, while
    // TryExec holds the plain path.
    EXPECT_TRUE(text.contains("\nExec=" + LaunchAtLogin::execValue(program) + "\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nTryExec=" + program + "\n"));
    // Agents of other checkouts on a shared machine may run already: only those this test's
    // entry adds count.
    const auto pids = [&] {
        // Collected as a set of process ids, so that two moments can be compared by subtraction.
        QSet<qint64> found;
        for (const auto& agent : MenuBarHelper::runningAgents(program))
            found.insert(agent.pid);
        return found;
    };
    // Taken after switching on, which works because the agent starts with a delay: what is listed
    // now was running already.
    const QSet<qint64> before = pids();
    QSet<qint64> started;
    if (MenuBarHelper::bundledPath().isEmpty()) {
        // A build without the agent: the delayed start finds nothing to start.
        QTest::qWait(1100);
        EXPECT_TRUE(pids().subtract(before).isEmpty());
    } else {
        // The build puts the agent beside the test program: it starts a moment later, once.
        ASSERT_TRUE(testing::eventually([&] {
            // Assigned on each try, so that when the wait succeeds it holds exactly the one new
            // agent, which the checks and the clean-up below rely on.
            started = pids().subtract(before);
            return started.size() == 1;
        }));
    }
    // Whatever the checks below find, no agent of this test outlives it.
    const auto alive = [](qint64 pid) {
        // A process that has ended stays in the process list until its parent collects it. The
        // states Z and X therefore count as ended, or the wait below might never succeed.
        const auto stat = platform::readProcStat(static_cast<pid_t>(pid));
        return stat && stat->state != 'Z' && stat->state != 'X';
    };
    // A destructor does the clean-up because a failed ASSERT returns from the test early. It
    // refers to started, which has to be declared before it so that it is still there when the
    // destructor runs.
    struct Reap {
        const QSet<qint64>& pids;
        ~Reap() {
            for (qint64 pid : pids)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    } reap{started};
    toggle.set(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(toggle.isOn());
    // The agent itself ends, not only its trace in the list.
    EXPECT_TRUE(testing::eventually([&] {
        return std::none_of(started.begin(), started.end(), [&](qint64 pid) { return alive(pid); });
    })) << "switching it off ends the agent";
    EXPECT_TRUE(MenuBarHelper::runningAgents(program).isEmpty());

    // A desktop that switched the entry off keeps it off.
    QDir().mkpath(QFileInfo(entry).path());
    // Switching off removed the file, so this writes a new one. The entry now exists but is marked
    // Hidden, so isEnabled has to read the content and cannot go by the file alone.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Desktop Entry]\nType=Application\nHidden=true\n");
    file.close();
    EXPECT_FALSE(MenuBarHelper::isEnabled());
    QFile::remove(entry);
}

// Uses copies of sleep as agents: they run for 30 seconds, do nothing, and can be told apart by
// the path of their program file.
TEST(MenuBarHelper, AgentsAreFoundByTheirProgramFileAndAReplacedFileIsStale) {
    QTemporaryDir dir;
    // Agents are matched by file name too: a name of this run's own, so that the same test
    // running beside it (another checkout on a shared machine) is not taken for its agent.
    const QString program =
        dir.filePath(QStringLiteral("tovra-menu-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    QProcess agent;
    agent.start(program, {"30"});
    ASSERT_TRUE(agent.waitForStarted());
    // The process may have started before its program can be read from the process list, so the
    // first listing is waited for.
    ASSERT_TRUE(
        testing::eventually([&] { return MenuBarHelper::runningAgents(program).size() == 1; }));
    const auto found = MenuBarHelper::runningAgents(program).first();
    EXPECT_EQ(found.pid, agent.processId());
    EXPECT_TRUE(found.started.isValid());
    EXPECT_TRUE(MenuBarHelper::staleAgents(program).isEmpty());
    // An update replaces the file under the running agent.
    ASSERT_TRUE(QFile::remove(program));
    // The path is the same but the file is a new one. The running process still holds the old
    // file, which Linux marks by adding " (deleted)" to the path of its program; that is how a
    // stale agent is told from a current one.
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    const auto stale = MenuBarHelper::staleAgents(program);
    ASSERT_EQ(stale.size(), 1);
    EXPECT_TRUE(stale.first().program.endsWith(" (deleted)"));
    // Other programs of this user are never taken for the agent.
    EXPECT_TRUE(MenuBarHelper::runningAgents(dir.filePath("tovra-other")).isEmpty());
    // Ended here so that the count of one agent in the second half cannot be this one.
    agent.kill();
    agent.waitForFinished();

    // The agent of another session (its own bus) is not this session's: switching the agent
    // off here must not end it.
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sessions are told apart by the bus address in the environment of the process. Nothing needs
    // to exist at this address; it just has to differ from the one of this session.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/other-session-bus");
    other.setProcessEnvironment(env);
    other.start(program, {"30"});
    ASSERT_TRUE(other.waitForStarted());
    QProcess same;
    same.start(program, {"30"});
    ASSERT_TRUE(same.waitForStarted());
    ASSERT_TRUE(
        testing::eventually([&] { return MenuBarHelper::runningAgents(program).size() == 1; }));
    // Two processes run the same program file, so the count alone would not show which was taken;
    // the id does.
    EXPECT_EQ(MenuBarHelper::runningAgents(program).first().pid, same.processId());
    other.kill();
    same.kill();
    other.waitForFinished();
    same.waitForFinished();
}

// The engine's link commands over a set of folders holding our link; installs may be refused.
class FakeLinks final : public SettingsSource {
  public:
    QStringList ours;
    bool refuseInstall = false;
    QStringList calls;

    // The settings calls around the links just fill the interface: reading is refused and the
    // others report success with nothing in them.
    SettingsResult<EngineSettings> read() override { return base::unexpected(refusal()); }
    SettingsResult<void> write(SettingsList, const QStringList&) override { return {}; }
    SettingsResult<void> reset(SettingsList) override { return {}; }
    // Answers for the folders it is asked about, in their order. The state comes from ours, so an
    // install or a removal shows in the next status.
    SettingsResult<CLIStatus> cliStatus(const QStringList& dirs) override {
        calls << "status";
        CLIStatus status;
        for (const QString& dir : dirs) {
            status.links.push_back({dir.toStdString(), ours.contains(dir)
                                                           ? CLIStatus::Link::State::ours
                                                           : CLIStatus::Link::State::absent});
        }
        return status;
    }
    SettingsResult<void> cliInstall(const QString& dir) override {
        calls << "install " + dir;
        // The call has been noted by now, but ours stays as it was, so a later status finds no
        // link.
        if (refuseInstall) {
            return base::unexpected(refusal());
        }
        ours << dir;
        return {};
    }
    SettingsResult<void> cliRemove(const QString& dir) override {
        calls << "remove " + dir;
        ours.removeAll(dir);
        return {};
    }
    SettingsResult<QStringList> uninstallTovra(const QString&, const UninstallChoice&,
                                               bool) override {
        return QStringList();
    }
    SettingsResult<QString> completion(bool, const QStringList&) override { return QString(); }

  private:
    static SettingsError refusal() { return EngineError{EngineError::Refused{"no"}}; }
};

// The toggle reports what the folders hold afterwards, not what was requested; the last step makes
// the two differ.
TEST(CommandLineLink, AnswersTheReachedStateWhateverWasAsked) {
    auto links = std::make_shared<FakeLinks>();
    // Not the folder that installs go to. Switching off must therefore remove the link where it
    // was found, while switching on puts it in the folder under .local/bin.
    links->ours = {"/usr/local/bin"};
    const CommandLineToggle toggle = CommandLineLink::toggle(links);
    std::optional<bool> answer;
    // Lets events run until an answer arrives, for at most 500 x 10 ms = 5 seconds. It clears the
    // answer before returning, so that the next wait cannot pick up an old one; after a timeout it
    // returns nullopt, which equals neither true nor false and fails the check.
    auto wait = [&]() -> std::optional<bool> {
        for (int i = 0; i < 500 && !answer; ++i) {
            QTest::qWait(10);
        }
        const std::optional<bool> value = answer;
        answer.reset();
        return value;
    };
    toggle.isInstalled([&](bool installed) { answer = installed; });
    EXPECT_EQ(wait(), true);
    toggle.set(false, [&](bool installed) { answer = installed; });
    EXPECT_EQ(wait(), false);
    EXPECT_TRUE(links->calls.contains("remove /usr/local/bin"));
    toggle.set(true, [&](bool installed) { answer = installed; });
    EXPECT_EQ(wait(), true);
    EXPECT_TRUE(links->calls.contains("install " + CommandLineLink::installFolder()));
    EXPECT_TRUE(CommandLineLink::installFolder().endsWith("/.local/bin"));
    // The link from the step before has to go first, or the status after the refused install would
    // still find it and report true.
    links->ours.clear();
    links->refuseInstall = true;
    toggle.set(true, [&](bool installed) { answer = installed; });
    EXPECT_EQ(wait(), false);  // asked for on, reached off
}

}  // namespace
}  // namespace tovra::kit
