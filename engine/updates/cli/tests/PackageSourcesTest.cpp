// The desktop apps of a Debian system and of Flatpak as the tool checks and updates them: a
// fake home over a fake system (dpkg's status, apt's lists, desktop entries), a stand-in
// flatpak, and a stand-in sudo that asks the askpass helper as the real one does.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::updates::package_sources {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        ::chmod(p.c_str(), 0755);
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string stanza(const std::string& name, const std::string& version, bool installed) {
    return "Package: " + name + "\n" + (installed ? "Status: install ok installed\n" : "") +
           "Architecture: amd64\nVersion: " + version + "\nDescription: x\n\n";
}

std::string entry(const std::string& name, const std::string& exec, const std::string& icon,
                  const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
           " %U\nIcon=" + icon + "\n" + extra;
}

std::vector<nlohmann::json> eventsOf(const std::string& out, const std::string& type,
                                     const std::string& section = "") {
    std::vector<nlohmann::json> list;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("{\"v\":1");
        if (at == std::string::npos)
            continue;
        auto j = nlohmann::json::parse(line.substr(at), nullptr, false);
        if (!j.is_discarded() && j["type"] == type &&
            (section.empty() || j.value("section", "") == section))
            list.push_back(j);
    }
    return list;
}

// The words after apt-get of every real upgrade: nothing removed, changed conffiles kept.
constexpr const char* kUpgrade =
    " install --only-upgrade --no-remove -y -q -o Dpkg::Options::=--force-confdef -o "
    "Dpkg::Options::=--force-confold --";

class PackageSourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path r = root();
        write(r / "var/lib/dpkg/arch", "amd64\n");
        write(r / "var/lib/dpkg/status",
              stanza("gimp", "2.10.22-1", true) + stanza("vlc", "3.0.20-1", true) +
                  stanza("editor-cli", "1.0", true) + stanza("hidden-app", "1.0", true) +
                  stanza("current-app", "4.0", true));
        // gimp came in as another package's dependency: its updates count all the same.
        write(r / "var/lib/apt/extended_states", "Package: gimp\nAuto-Installed: 1\n\n");
        const fs::path lists = r / "var/lib/apt/lists";
        write(lists / "deb.debian.org_debian_dists_bookworm_InRelease",
              "Origin: Debian\nLabel: Debian\nSuite: oldstable\nCodename: bookworm\n");
        write(lists / "deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages",
              stanza("gimp", "2.10.34-1", false) + stanza("vlc", "3.0.21-1", false) +
                  stanza("editor-cli", "2.0", false) + stanza("hidden-app", "2.0", false) +
                  stanza("current-app", "4.0", false));
        const fs::path apps = r / "usr/share/applications";
        write(apps / "gimp.desktop", entry("GNU Image Manipulation Program", "gimp-2.10", "gimp"));
        write(apps / "vlc.desktop", entry("VLC media player", vlcProgram().string(), "vlc"));
        write(apps / "hidden-app.desktop", entry("Hidden", "hidden", "x", "NoDisplay=true\n"));
        write(apps / "current-app.desktop", entry("Current", "current", "x"));
        for (const char* p : {"gimp", "vlc", "hidden-app", "current-app"})
            write(r / "var/lib/dpkg/info" / (std::string(p) + ".list"),
                  "/usr/share/applications/" + std::string(p) + ".desktop\n");
        write(r / "usr/share/icons/hicolor/256x256/apps/gimp.png", "png");

        const fs::path flatpak = home() / ".local/share/flatpak";
        for (const char* id : {"org.example.Paint", "org.example.Current"}) {
            fs::create_directories(flatpak / "app" / id / "current/active");
            write(flatpak / "exports/share/applications" / (std::string(id) + ".desktop"),
                  entry(std::string(id).substr(12), id, id));
        }
        write(flatpak / "exports/share/icons/hicolor/scalable/apps/org.example.Paint.svg", "svg");
        write(flatpakState(), "1.0");
        write(bin() / "flatpak",
              "#!/bin/sh\necho \"$* askpass=${SUDO_ASKPASS:-none}\" >> '" + log("flatpak") +
                  "'\nv=$(cat '" + flatpakState().string() +
                  "')\ncase \"$1\" in\n"
                  "list) printf 'Application ID\\tVersion\\norg.example.Paint\\t%s\\n"
                  "org.example.Current\\t2.0\\n' \"$v\";;\n"
                  "remote-ls) [ \"$v\" = 1.0 ] && printf 'org.example.Paint\\t1.2\\tstable\\t"
                  "flathub\\n';;\n"
                  "update) echo \"Updating $6\"; echo 1.2 > '" +
                  flatpakState().string() + "';;\n*) exit 9;;\nesac\nexit 0\n",
              true);
        // sudo -A -p PROMPT -- COMMAND: asks the helper and runs the command; -n (no asking)
        // is refused, as a sudo without cached rights does.
        write(bin() / "sudo",
              "#!/bin/sh\necho \"$*\" >> '" + log("sudo") +
                  "'\n[ \"$1\" = -A ] || exit 1\n"
                  "[ \"$(\"$SUDO_ASKPASS\" \"$3\")\" = secret ] || exit 1\nshift 4\nexec \"$@\"\n",
              true);
        write(bin() / "askpass",
              "#!/bin/sh\necho \"$1\" >> '" + log("askpass") + "'\necho secret\n", true);
        // -s prints the plan in apt-plan (else the upgrade of the package asked for alone); a
        // real run upgrades gimp in dpkg's status, writing a line a second, stopped or not.
        write(bin() / "apt-get",
              "#!/bin/sh\necho \"$*\" >> '" + log("apt-get") +
                  "'\nif [ \"$1\" = -s ]; then\n"
                  "  cat '" +
                  aptPlan().string() +
                  "' 2>/dev/null ||"
                  " echo \"Inst $6 [1] (2 Debian:12/stable [amd64])\"\n  exit 0\nfi\n"
                  "trap 'echo stop asked >> " +
                  log("apt-get") +
                  "' INT\n"
                  "for step in $(seq \"${APT_STEPS:-1}\"); do echo \"Unpacking step $step\";"
                  " [ \"$step\" = 1 ] || sleep 0.2; done\n"
                  "sed -i '/^Package: gimp$/,/^$/s/^Version: .*/Version: 2.10.34-1/' '" +
                  (r / "var/lib/dpkg/status").string() + "'\necho done >> '" + log("apt-get") +
                  "'\n",
              true);
        fs::create_directories(vlcProgram().parent_path());
        fs::copy_file("/bin/sleep", vlcProgram());
    }

    fs::path home() const { return dir_.path() / "home"; }
    fs::path root() const { return dir_.path() / "root"; }
    fs::path bin() const { return dir_.path() / "bin"; }
    fs::path vlcProgram() const { return dir_.path() / "opt/vlc/vlc"; }
    fs::path flatpakState() const { return dir_.path() / "flatpak-installed"; }
    fs::path aptPlan() const { return dir_.path() / "apt-plan"; }
    std::string log(const std::string& name) const {
        return (dir_.path() / (name + ".log")).string();
    }

    // The fake system's environment, with `extra` after it.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env = {
            "HOME=" + home().string(),
            "PATH=/usr/bin:/bin",
            "XDG_DATA_HOME=" + (home() / ".local/share").string(),
            "TOVRA_CONFIG_DIR=" + (home() / "config").string(),
            "TOVRA_CACHE_DIR=" + (home() / "cache").string(),
            "TOVRA_UPDATES_APP_DIRS=" + (home() / "Applications").string(),
            "TOVRA_ENGINE_VERSION=0.1.0",
            "TOVRA_EVENTS_RUN=r_deb",
            "TOVRA_TEST_MODE=1",
            "TOVRA_SYSTEM_ROOT=" + root().string(),
            "TOVRA_SUDO=" + (bin() / "sudo").string(),
            "TOVRA_SYSTEM_PROGRAMS=" + bin().string()};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    base::RunResult run(std::vector<std::string> argv, const std::vector<std::string>& extra = {}) {
        base::RunOptions o;
        o.spawn.argv = std::move(argv);
        o.spawn.environment = environment(extra);
        o.timeLimit = 60s;
        auto r = base::runProcess(o);
        EXPECT_TRUE(r);
        return r ? *r : base::RunResult{};
    }
    base::RunResult tool(const std::vector<std::string>& args,
                         const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {TOVRA_UPDATES_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, extra);
    }

    base::TempDir dir_;
};

TEST_F(PackageSourcesTest, CheckListsUpgradableDesktopAppsWithVersionsAndSource) {
    auto r = tool({"--json"});
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.contains("updates")) << r.out << r.err;
    auto updates = doc["updates"];
    // Not offered: a package without a desktop entry, an entry kept out of menus, packages and
    // Flatpak apps that are current.
    ASSERT_EQ(updates.size(), 3u) << r.out;
    const fs::path entries = root() / "usr/share/applications";
    EXPECT_EQ(updates[0]["name"], "GNU Image Manipulation Program");
    EXPECT_EQ(updates[0]["id"], "gimp");
    EXPECT_EQ(updates[0]["path"], (entries / "gimp.desktop").string());
    EXPECT_EQ(updates[0]["source"], "deb");
    EXPECT_EQ(updates[0]["current"], "2.10.22-1");
    EXPECT_EQ(updates[0]["available"], "2.10.34-1");
    EXPECT_EQ(updates[0]["needsAdmin"], true);
    EXPECT_EQ(updates[1]["name"], "Paint");
    EXPECT_EQ(updates[1]["id"], "org.example.Paint");
    EXPECT_EQ(updates[1]["source"], "flatpak");
    EXPECT_EQ(updates[1]["current"], "1.0");
    EXPECT_EQ(updates[1]["available"], "1.2");
    EXPECT_EQ(updates[1]["needsAdmin"], false);
    EXPECT_EQ(updates[2]["name"], "VLC media player");
    EXPECT_EQ(updates[2]["source"], "deb");
    EXPECT_EQ(updates[2]["available"], "3.0.21-1");

    // What was checked: three apps from Debian packages, two Flatpak apps, and the packages
    // no app comes from (the tool without an entry, the entry kept out of menus) counted apart.
    EXPECT_EQ(
        doc["checked"],
        (nlohmann::json{{"sparkle", 0}, {"appstore", 0}, {"brew", 0}, {"deb", 3}, {"flatpak", 2}}));
    EXPECT_EQ(doc["systemPackageUpdates"], 2);
    const std::string flatpakTable = tool({"--source", "flatpak"}).out;
    EXPECT_EQ(flatpakTable.rfind("Updates available (1)\n\n  Paint  1.0 → 1.2  Flatpak\n\n"
                                 "1 app can be updated.\nChecked 2 apps at ",
                                 0),
              0u)
        << flatpakTable;
    EXPECT_TRUE(flatpakTable.ends_with(": 2 from Flatpak.\n")) << flatpakTable;
    const std::string debTable = tool({"--source", "deb"}).out;
    EXPECT_TRUE(
        debTable.ends_with(": 3 from Debian packages.\n2 system packages have updates "
                           "that no app comes from: Tovra leaves them to your system's "
                           "updater (sudo apt upgrade).\n"))
        << debTable;
    auto deb = nlohmann::json::parse(tool({"--json", "--source", "deb"}).out)["updates"];
    ASSERT_EQ(deb.size(), 2u);
    EXPECT_EQ(deb[0]["id"], "gimp");
    EXPECT_EQ(deb[1]["id"], "vlc");
    // Checking never ran anything as root.
    EXPECT_FALSE(fs::exists(log("sudo")));

    // The events carry the icon each entry names, from the theme it was installed with.
    auto events = tool({"--events"});
    const auto items = eventsOf(events.out, "item", "updates");
    ASSERT_EQ(items.size(), 3u) << events.out;
    std::map<std::string, int> checked;
    for (const auto& i : eventsOf(events.out, "item", "updates_checked"))
        checked[i["source"]] = i["count"];
    EXPECT_EQ(checked,
              (std::map<std::string, int>{
                  {"sparkle", 0}, {"appstore", 0}, {"brew", 0}, {"deb", 3}, {"flatpak", 2}}));
    const auto elsewhere = eventsOf(events.out, "item", "updates_elsewhere");
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(elsewhere[0]["count"], 2);
    EXPECT_EQ(items[0]["source"], "deb");
    EXPECT_EQ(items[0]["icon"],
              (root() / "usr/share/icons/hicolor/256x256/apps/gimp.png").string());
    EXPECT_EQ(items[1]["source"], "flatpak");
    EXPECT_EQ(items[1]["icon"], (home() / ".local/share/flatpak/exports/share/icons/hicolor/"
                                          "scalable/apps/org.example.Paint.svg")
                                    .string());
    EXPECT_EQ(items[2]["icon"], nullptr);
    std::set<std::string> stages;
    for (const auto& p : eventsOf(events.out, "progress"))
        stages.insert(p["stage"]);
    EXPECT_EQ(stages, (std::set<std::string>{"scan", "deb", "flatpak"}));
}

// Through the engine: apt-get as root by the stand-in sudo, which asks the engine's askpass
// helper; flatpak as the user, without the helper; a running app is left alone.
TEST_F(PackageSourcesTest, EngineAppliesDebianUpdatesThroughSudoAskpassAndFlatpakItself) {
    const fs::path plan = dir_.path() / "plan.json";
    const std::vector<std::string> engineRun = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "updates",
                                                "--events"};
    const std::vector<std::string> askpass = {"SUDO_ASKPASS=" + (bin() / "askpass").string()};
    std::vector<std::string> checkRun = engineRun;
    checkRun.insert(checkRun.end(), {"--plan-out", plan.string()});
    ASSERT_EQ(run(checkRun, askpass).status.code, 0);

    const pid_t vlc = ::fork();
    ASSERT_GE(vlc, 0);
    if (vlc == 0) {
        ::execl(vlcProgram().c_str(), "vlc", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Running once its program image is the copy, not this test's.
    const std::string exe = "/proc/" + std::to_string(vlc) + "/exe";
    for (int i = 0; i < 6000 && fs::read_symlink(exe) != vlcProgram(); ++i)
        ::usleep(10000);
    std::vector<std::string> applyRun = engineRun;
    applyRun.insert(applyRun.end(), {"--apply-plan", plan.string()});
    auto r = run(applyRun, askpass);
    ::kill(vlc, SIGKILL);
    ::waitpid(vlc, nullptr, 0);
    ASSERT_EQ(r.status.code, 0) << r.err;

    std::map<std::string, nlohmann::json> updated;
    for (const auto& u : eventsOf(r.out, "updated"))
        updated[u["id"]] = u;
    ASSERT_EQ(updated.size(), 2u) << r.out << r.err;
    EXPECT_EQ(updated["gimp"]["from"], "2.10.22-1");
    EXPECT_EQ(updated["gimp"]["to"], "2.10.34-1");
    EXPECT_EQ(updated["gimp"]["source"], "deb");
    EXPECT_EQ(updated["org.example.Paint"]["to"], "1.2");
    EXPECT_EQ(updated["org.example.Paint"]["source"], "flatpak");
    const auto skipped = eventsOf(r.out, "skipped");
    ASSERT_EQ(skipped.size(), 1u) << r.out;
    EXPECT_EQ(skipped[0]["path"], (root() / "usr/share/applications/vlc.desktop").string());
    EXPECT_EQ(skipped[0]["reason"], "running");
    const auto summary = eventsOf(r.out, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["items"], 2);
    EXPECT_EQ(summary[0]["failed"], 1);

    EXPECT_EQ(read(log("sudo")),
              "-A -p Tovra needs your password to update GNU Image Manipulation Program. -- " +
                  (bin() / "apt-get").string() + kUpgrade + " gimp\n");
    EXPECT_EQ(read(log("askpass")),
              "Tovra needs your password to update GNU Image Manipulation Program.\n");
    // The plan apt would follow was asked for first, as the user.
    EXPECT_EQ(read(log("apt-get")), std::string("-s -q install --only-upgrade -- gimp\n") +
                                        (kUpgrade + 1) + " gimp\ndone\n");
    EXPECT_NE(read(root() / "var/lib/dpkg/status").find("Version: 2.10.34-1"), std::string::npos);
    EXPECT_EQ(read(flatpakState()), "1.2\n");
    const std::string flatpakCalls = read(log("flatpak"));
    EXPECT_NE(flatpakCalls.find("update --user --noninteractive -y -- org.example.Paint "),
              std::string::npos)
        << flatpakCalls;
    EXPECT_EQ(flatpakCalls.find("askpass=/"), std::string::npos) << flatpakCalls;
}

// Without the helper the sudo is asked for cached rights only: refused, nothing changes and
// the run says so. An apt-get that leaves the version as it was is no update either, and a
// package upgraded by hand since the check is left alone.
TEST_F(PackageSourcesTest, DebianUpdatesThatDoNotHappenAreReportedAndChangeNothing) {
    const fs::path plan = dir_.path() / "plan.json";
    const fs::path status = root() / "var/lib/dpkg/status";
    ASSERT_EQ(tool({"--source", "deb", "--plan-out", plan.string()}).status.code, 0);
    std::string text = read(status);
    text.replace(text.find("Version: 3.0.20-1"), 17, "Version: 3.0.21-1");
    write(status, text);

    auto r = tool({"--events", "--apply-plan", plan.string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    EXPECT_TRUE(eventsOf(r.out, "updated").empty()) << r.out;
    auto skipped = eventsOf(r.out, "skipped");
    ASSERT_EQ(skipped.size(), 2u) << r.out;
    EXPECT_EQ(skipped[0]["reason"], "failed");
    EXPECT_EQ(skipped[0]["detail"].get<std::string>().rfind("apt-get could not update it", 0), 0u);
    EXPECT_EQ(skipped[1]["path"], (root() / "usr/share/applications/vlc.desktop").string());
    EXPECT_EQ(skipped[1]["detail"], "changed since the check");
    EXPECT_EQ(read(log("sudo")), "-n -- " + (bin() / "apt-get").string() + kUpgrade + " gimp\n");
    EXPECT_EQ(read(log("apt-get")), "-s -q install --only-upgrade -- gimp\n");
    EXPECT_EQ(read(status), text);

    // Plans the upgrade, then does nothing.
    write(bin() / "apt-get",
          "#!/bin/sh\n[ \"$1\" = -s ] && echo 'Inst gimp [1] (2 Debian:12/stable [amd64])'\n"
          "exit 0\n",
          true);
    r = tool({"--events", "--apply-plan", plan.string()},
             {"SUDO_ASKPASS=" + (bin() / "askpass").string()});
    skipped = eventsOf(r.out, "skipped");
    ASSERT_EQ(skipped.size(), 2u) << r.out;
    EXPECT_EQ(skipped[0]["detail"], "still 2.10.22-1 after the update");
    EXPECT_TRUE(eventsOf(r.out, "updated").empty());
}

// An upgrade that takes another package along (a library it needs, one it breaks) is not run:
// the row says what else would change, and nothing reaches sudo. A plan that does not upgrade
// the package at all is no update either.
TEST_F(PackageSourcesTest, AptPlansThatTouchOtherPackagesRunNothing) {
    const fs::path plan = dir_.path() / "plan.json";
    ASSERT_EQ(tool({"--source", "deb", "--only", "gimp", "--plan-out", plan.string()}).status.code,
              0);
    const std::string status = read(root() / "var/lib/dpkg/status");
    struct Case {
        std::string aptPlan, reason, detail;
    };
    for (const Case& c : std::vector<Case>{
             {"Inst libgimp2.0 [2.10.22-1] (2.10.34-1 Debian:12/stable [amd64])\n"
              "Inst gimp [2.10.22-1] (2.10.34-1 Debian:12/stable [amd64])\n"
              "Remv gimp-data [2.10.22-1]\nInst libnew (1 Debian:12/stable [amd64])\n",
              "other_packages",
              "would also change libgimp2.0 (upgrade), gimp-data (removed), libnew (new)"},
             {"Reading package lists...\n", "failed", "apt-get would not upgrade it"},
         }) {
        write(aptPlan(), c.aptPlan);
        auto r = tool({"--events", "--apply-plan", plan.string()},
                      {"SUDO_ASKPASS=" + (bin() / "askpass").string()});
        ASSERT_EQ(r.status.code, 0) << r.err;
        const auto skipped = eventsOf(r.out, "skipped");
        ASSERT_EQ(skipped.size(), 1u) << r.out;
        EXPECT_EQ(skipped[0]["reason"], c.reason);
        EXPECT_EQ(skipped[0]["detail"], c.detail);
        EXPECT_FALSE(fs::exists(log("sudo")));
        EXPECT_EQ(read(root() / "var/lib/dpkg/status"), status);
    }
}

// The plan and the preview are the user's: what apt upgrades as root is an installed app's own
// package as dpkg and the desktop entries say now. Naming another package, or another app's
// package for this entry, runs nothing as root.
TEST_F(PackageSourcesTest, ChangedPreviewsUpgradeNothingAsRoot) {
    const fs::path plan = dir_.path() / "plan.json";
    const std::string vlc = (root() / "usr/share/applications/vlc.desktop").string();
    const std::string status = read(root() / "var/lib/dpkg/status");
    struct Case {
        const char* what;
        std::string id, path;  // what the gimp row says after the change; "" keeps the path
    };
    for (const Case& c : std::vector<Case>{{"a package no app of the system has", "strace", ""},
                                           {"another app's package", "vlc", ""},
                                           {"another app's entry", "gimp", vlc}}) {
        SCOPED_TRACE(c.what);
        fs::remove(log("sudo"));
        ASSERT_EQ(
            tool({"--source", "deb", "--only", "gimp", "--plan-out", plan.string()}).status.code,
            0);
        auto planJson = nlohmann::json::parse(read(plan));
        const fs::path preview =
            home() / "cache/previews" / ("updates-" + planJson["run"].get<std::string>() + ".json");
        auto rows = nlohmann::json::parse(read(preview));
        for (auto* list : {&rows, &planJson["selected"]})
            for (auto& row : *list)
                if (row["id"] == "gimp") {
                    row["id"] = c.id;
                    if (!c.path.empty())
                        row["path"] = c.path;
                }
        write(preview, rows.dump());
        write(plan, planJson.dump());
        auto r = tool({"--events", "--apply-plan", plan.string()},
                      {"SUDO_ASKPASS=" + (bin() / "askpass").string()});
        ASSERT_EQ(r.status.code, 0) << r.err;
        const auto skipped = eventsOf(r.out, "skipped");
        ASSERT_EQ(skipped.size(), 1u) << r.out;
        EXPECT_EQ(skipped[0]["reason"], "not_offered") << r.out;
        EXPECT_FALSE(fs::exists(log("sudo"))) << read(log("sudo"));
        EXPECT_EQ(read(root() / "var/lib/dpkg/status"), status);
    }
}

// A stop while apt works asks it to end and waits for it, however long it takes (longer than
// the 10 seconds other programs get before they are killed): dpkg is never cut off half-way,
// the run says what became of the app, and ends stopped with its summary.
TEST_F(PackageSourcesTest, AStopWaitsForAptToEnd) {
    const fs::path plan = dir_.path() / "plan.json";
    const std::vector<std::string> env = {"SUDO_ASKPASS=" + (bin() / "askpass").string(),
                                          "APT_STEPS=60"};
    ASSERT_EQ(tool({"--source", "deb", "--only", "gimp", "--plan-out", plan.string()}).status.code,
              0);
    base::SpawnOptions s;
    s.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "updates",
              "--events",  "--apply-plan",      plan.string()};
    s.environment = environment(env);
    auto engine = base::Child::spawn(s);
    ASSERT_TRUE(engine);
    // Stopped as the app stops a run, once apt has begun its work.
    std::string out;
    char buf[4096];
    while (out.find("Unpacking step 1") == std::string::npos) {
        const ssize_t n = ::read(engine->stdoutFd(), buf, sizeof buf);
        ASSERT_GT(n, 0) << out;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::kill(engine->pid(), SIGINT);
    for (ssize_t n; (n = ::read(engine->stdoutFd(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    auto status = engine->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 130);
    EXPECT_NE(read(log("apt-get")).find("stop asked"), std::string::npos);
    EXPECT_TRUE(read(log("apt-get")).ends_with("done\n")) << read(log("apt-get"));
    const auto updated = eventsOf(out, "updated");
    ASSERT_EQ(updated.size(), 1u) << out;
    EXPECT_EQ(updated[0]["to"], "2.10.34-1");
    const auto summary = eventsOf(out, "summary");
    ASSERT_EQ(summary.size(), 1u) << out;
    EXPECT_EQ(summary[0]["cancelled"], true);
    EXPECT_EQ(summary[0]["items"], 1);
}

}  // namespace
}  // namespace tovra::updates::package_sources
