/*
 * Checks how installed desktop apps are matched with the newer versions that apt's lists and
 * flatpak offer, without touching the machine's own package state. The Debian tests write a small
 * dpkg and apt tree below a temporary root and hand that root to the readers, so a pin or a
 * release field changed in a file shows up in the result. The flatpak test runs a shell script
 * that answers from files beside it and logs its arguments. The tests of version order, command
 * building and simulation parsing work on values alone and start no program.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/updates/core/DesktopAppUpdates.h"

namespace tovra::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Debian versions are compared as epoch, then upstream part, then revision, and within a part runs
// of digits count as numbers while other characters have an order of their own.
TEST(DebianVersionTest, DpkgOrder) {
    struct Case {
        const char *a, *b;
        int want;
    };
    // Digits are numbers, so 1.10 is above 1.9 and 001 equals 1. A tilde sorts before even the end
    // of the string, which puts 1.0~rc1 below 1.0 and 1.0~~ below 1.0~, while a letter or a plus
    // after the same prefix sorts above it. With +b13 against +b8 it is again 13 against 8 that
    // decides, where a text comparison would put 8 first.
    const Case cases[] = {
        {"1.0", "1.0", 0},
        {"1.0", "1.0-0", 0},  // no revision is revision 0
        {"1.0~rc1", "1.0", -1},
        {"1.0", "1.0+b1", -1},
        {"1:0.9", "2.0", 1},  // the epoch first
        {"1.10", "1.9", 1},
        {"1.0a", "1.0", 1},
        {"1.0-2", "1.0-10", -1},
        {"2.38.1-5+deb12u4", "2.38.1-5+deb12u3", 1},
        {"20250419~deb12u2", "20230311+deb12u1", 1},
        {"1.0~~", "1.0~", -1},
        {"001", "1", 0},
        {"5.2.15-2+b13", "5.2.15-2+b8", 1},
    };
    for (const auto& c : cases) {
        // The result is compared for equality, so it has to be exactly -1, 0 or 1 and not just a
        // number of the right sign.
        EXPECT_EQ(compareDebianVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
        // Swapping the sides must negate the result. This catches a comparison that copes with the
        // left string ending first but not with the right one.
        EXPECT_EQ(compareDebianVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

// A machine's dpkg and apt files in miniature: stable with its security updates, a backports
// release apt only installs from when asked, and a third-party repository pinned down.
class DebianFixture : public ::testing::Test {
  protected:
    // The paths below the root are those of a real Debian system, since the readers take a root
    // and look for the usual places under it.
    void SetUp() override {
        const fs::path r = root_.path();
        fs::create_directories(r / "var/lib/dpkg");
        fs::create_directories(r / "var/lib/apt/lists");
        fs::create_directories(r / "etc/apt/preferences.d");
        base::writeFile(r / "var/lib/dpkg/arch", "amd64\n");
        // The installed side. Newer versions of vlc, firefox-esr, fonts-x and libfoo are in the
        // lists below, gimp and inkscape are level with the main release, and removed-app carries
        // the state dpkg keeps when a package is gone but its configuration files stay.
        base::writeFile(
            r / "var/lib/dpkg/status",
            stanza("gimp", "2.10.34-1", "amd64") + stanza("vlc", "3.0.20-0+deb12u1", "amd64") +
                stanza("inkscape", "1.2.2-2", "amd64") + stanza("firefox-esr", "115.0-1", "amd64") +
                stanza("fonts-x", "1.0", "all") + stanza("libfoo", "1.0", "amd64") +
                stanza("removed-app", "1.0", "amd64", "deinstall ok config-files") +
                stanza("thirdparty", "1.0", "amd64"));
        const fs::path lists = r / "var/lib/apt/lists";
        // apt names a list file after its URL, with slashes turned into underscores, so the text
        // before the first underscore is the host. That host is what the pin on repo.example.com
        // refers to and what an update reports as its origin.
        release(lists / "deb.debian.org_debian_dists_bookworm_InRelease", "Debian", "oldstable",
                "bookworm", "");
        base::writeFile(
            lists / "deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages",
            stanza("gimp", "2.10.34-1", "amd64", "") + stanza("inkscape", "1.2.2-2", "amd64", "") +
                stanza("vlc", "3.0.20-0+deb12u1", "amd64", "") +
                stanza("fonts-x", "1.1", "all", "") + stanza("libfoo", "2.0", "amd64", ""));
        release(lists / "security.debian.org_debian-security_dists_bookworm-security_InRelease",
                "Debian", "oldstable-security", "bookworm-security", "");
        // This list is compressed, as apt may keep them, so the reader has to handle a .gz beside
        // the plain lists. Its gimp is newer than the installed one but built for i386, while the
        // arch file says amd64.
        writeGzip(lists /
                      "security.debian.org_debian-security_dists_bookworm-security_main_"
                      "binary-amd64_Packages.gz",
                  stanza("vlc", "3.0.21-0+deb12u1", "amd64", "") +
                      stanza("firefox-esr", "128.5.0esr-1~deb12u1", "amd64", "") +
                      stanza("gimp", "2.10.34-1+deb12u2", "i386", ""));  // not our arch
        // In apt, NotAutomatic gives a release priority 1. An installed version counts 100, so
        // inkscape 1.3 from here loses to the installed 1.2.2 until a pin raises it.
        release(lists / "deb.debian.org_debian_dists_bookworm-backports_InRelease", "Debian",
                "stable-backports", "bookworm-backports", "NotAutomatic: yes\n");
        base::writeFile(
            lists / "deb.debian.org_debian_dists_bookworm-backports_main_binary-amd64_Packages",
            stanza("inkscape", "1.3-1~bpo12+1", "amd64", ""));
        release(lists / "repo.example.com_apt_dists_stable_InRelease", "Example", "stable",
                "stable", "");
        base::writeFile(lists / "repo.example.com_apt_dists_stable_main_binary-amd64_Packages",
                        stanza("thirdparty", "9.0", "amd64", ""));
        // Priority 50 is below the 100 of the installed version, so thirdparty stays at 1.0
        // although the repository has 9.0.
        base::writeFile(r / "etc/apt/preferences.d/example",
                        "Package: thirdparty\nPin: origin repo.example.com\nPin-Priority: 50\n");
    }

    // One paragraph of a dpkg status file or, with an empty status, of a Packages list, which has
    // no Status field. The description runs over indented lines, with " ." for an empty one, so a
    // reader must not take them for fields. The blank line at the end closes the paragraph, which
    // is why stanzas can simply be joined.
    static std::string stanza(const std::string& name, const std::string& version,
                              const std::string& arch,
                              const std::string& status = "install ok installed") {
        std::string s = "Package: " + name + "\n";
        if (!status.empty())
            s += "Status: " + status + "\n";
        return s + "Architecture: " + arch + "\nVersion: " + version +
               "\nDescription: x\n a longer text\n .\n more\n\n";
    }
    // The fields sit inside a clear-signed message, so the reader has to get past the Hash header
    // and its blank line first. `extra` goes in among the fields and must end with a newline, or
    // the SHA256 line would run on from it.
    static void release(const fs::path& file, const std::string& origin, const std::string& suite,
                        const std::string& codename, const std::string& extra) {
        base::writeFile(file, "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nOrigin: " +
                                  origin + "\nLabel: " + origin + "\nSuite: " + suite +
                                  "\nCodename: " + codename + "\n" + extra +
                                  "SHA256:\n abc 12 main/binary-amd64/Packages\n"
                                  "-----BEGIN PGP SIGNATURE-----\nxyz\n");
    }
    // Writes the text to a scratch file, lets gzip print the compressed bytes and stores that
    // output. The scratch file lies in the lists folder itself and is removed, so the readers find
    // just the .gz there.
    static void writeGzip(const fs::path& file, const std::string& text) {
        base::writeFile(file.parent_path() / "plain", text);
        base::RunOptions run;
        run.spawn.argv = {"gzip", "-c", (file.parent_path() / "plain").string()};
        run.timeLimit = 60s;
        auto r = base::runProcess(run);
        // This returns from the helper alone and SetUp goes on, but gtest records a fatal failure
        // and then skips the test body.
        ASSERT_TRUE(r && r->status.success());
        base::writeFile(file, r->out);
        fs::remove(file.parent_path() / "plain");
    }

    // A catalogue entry as the update readers take it. The id is set to the package name, and the
    // installation ("user" or "system") is given for flatpak apps and left empty for the others.
    static engine::InstalledApp app(const std::string& path, const std::string& name,
                                    const std::string& source, const std::string& package,
                                    const std::string& installation = "") {
        engine::InstalledApp a;
        a.path = path;
        a.name = name;
        a.source = source;
        a.package = package;
        a.id = package;
        a.installation = installation;
        return a;
    }

    base::TempDir root_;
};

TEST_F(DebianFixture, FindsUpgradableDesktopApps) {
    // fonts-x and libfoo are left out on purpose: they have updates but no desktop entry. The last
    // entry has no package at all, so there is nothing to look up for it.
    const std::vector<engine::InstalledApp> catalogue = {
        app("/usr/share/applications/gimp.desktop", "GIMP", "deb", "gimp"),
        app("/usr/share/applications/vlc.desktop", "VLC", "deb", "vlc"),
        app("/usr/share/applications/org.inkscape.Inkscape.desktop", "Inkscape", "deb", "inkscape"),
        app("/usr/share/applications/firefox-esr.desktop", "Firefox ESR", "deb", "firefox-esr"),
        app("/usr/share/applications/third.desktop", "Third", "deb", "thirdparty"),
        app("/home/u/.local/share/applications/mine.desktop", "Mine", "app", ""),
    };
    // The order of the result is not that of the catalogue: firefox comes before vlc although it
    // is listed after it, and the indexes below depend on that.
    const auto found = debianAppUpdates(catalogue, root_.path());
    // vlc and firefox from the security release; gimp's newer build is for another
    // architecture, inkscape's only in backports (not automatic), thirdparty pinned below.
    ASSERT_EQ(found.size(), 2u);
    // The empty field is the installation, which a deb does not have; the last one is the host the
    // candidate comes from.
    EXPECT_EQ(found[0], (DesktopAppUpdate{"/usr/share/applications/firefox-esr.desktop",
                                          "Firefox ESR", "deb", "firefox-esr", "", "115.0-1",
                                          "128.5.0esr-1~deb12u1", "security.debian.org"}));
    EXPECT_EQ(found[1].package, "vlc");
    EXPECT_EQ(found[1].newVersion, "3.0.21-0+deb12u1");

    // Libraries are no desktop apps, but the same reading finds them when asked for all.
    std::vector<std::string> all;
    // Without a list of names nothing is filtered. fonts-x is of architecture "all", which fits an
    // amd64 machine, so it counts here as well.
    for (const auto& u : upgradablePackages(root_.path()))
        all.push_back(u.name + " " + u.candidateVersion);
    EXPECT_EQ(all, (std::vector<std::string>{"firefox-esr 128.5.0esr-1~deb12u1", "fonts-x 1.1",
                                             "libfoo 2.0", "vlc 3.0.21-0+deb12u1"}));
}

TEST_F(DebianFixture, PinsAndReleaseDefaultsDecide) {
    // Asked for by a pin, backports wins; a pin above 100 keeps nothing else from it.
    base::writeFile(root_.path() / "etc/apt/preferences.d/backports.pref",
                    "Package: *\nPin: release a=stable-backports\nPin-Priority: 500\n");
    // Replaces the file SetUp wrote, turning the pin of 50 into 600, so the same repository now
    // supplies the candidate.
    base::writeFile(root_.path() / "etc/apt/preferences.d/example",
                    "Package: thirdparty\nPin: origin repo.example.com\nPin-Priority: 600\n");
    // apt reads preference files that have no extension or end in .pref. Were this one read, its
    // -1 would rule out the versions the test expects.
    base::writeFile(root_.path() / "etc/apt/preferences.d/ignored.disabled",
                    "Package: *\nPin: release *\nPin-Priority: -1\n");
    std::vector<std::string> got;
    // With the pin, backports and main both stand at 500, so the higher version wins and inkscape
    // goes to 1.3. thirdparty shows the 600 of its own pin, and vlc the 500 a release has by
    // default.
    for (const auto& u : upgradablePackages(root_.path(), {"inkscape", "thirdparty", "vlc"}))
        got.push_back(u.name + " " + u.candidateVersion + " " + std::to_string(u.priority));
    EXPECT_EQ(got, (std::vector<std::string>{"inkscape 1.3-1~bpo12+1 500", "thirdparty 9.0 600",
                                             "vlc 3.0.21-0+deb12u1 500"}));
}

TEST(DebianCommandTest, CommandsTakeOnlyPackageNamesAndNeverRemove) {
    // --only-upgrade keeps apt from installing a package that is not there, and --no-remove makes
    // it stop rather than remove one. The two dpkg options settle questions about changed
    // configuration files without a prompt, keeping the old file where there is no default. The --
    // ends the options before the names.
    EXPECT_EQ(
        debianUpgradeCommand("/usr/bin/apt-get", {"vlc", "gimp"}),
        (std::vector<std::string>{"/usr/bin/apt-get", "install", "--only-upgrade", "--no-remove",
                                  "-y", "-q", "-o", "Dpkg::Options::=--force-confdef", "-o",
                                  "Dpkg::Options::=--force-confold", "--", "vlc", "gimp"}));
    EXPECT_EQ(debianSimulationCommand("/usr/bin/apt-get", {"vlc"}),
              (std::vector<std::string>{"/usr/bin/apt-get", "-s", "-q", "install", "--only-upgrade",
                                        "--", "vlc"}));
    // Both builders have the same signature, so one loop holds them to the same rules. An empty
    // vector is the refusal: for a name that starts with a dash, for a program without an absolute
    // path, and for an empty list of packages.
    for (const auto& make : {debianUpgradeCommand, debianSimulationCommand}) {
        EXPECT_TRUE(make("/usr/bin/apt-get", {"-o=APT::x"}).empty());
        EXPECT_TRUE(make("apt-get", {"vlc"}).empty());
        EXPECT_TRUE(make("/usr/bin/apt-get", {}).empty());
    }
}

// apt-get -s as this machine's apt writes it (the notes before the plan are no changes).
TEST(DebianCommandTest, SimulationListsEveryPackageTheUpgradeTouches) {
    using K = AptChange::Kind;
    // An Inst line has the name, the installed version in brackets if there is one, then the new
    // version and its origin in parentheses. A Conf line repeats a package already listed by Inst
    // and must add no second change.
    const auto changes = parseAptSimulation(
        "NOTE: This is only a simulation!\n"
        "Reading package lists...\n"
        "The following packages will be upgraded:\n"
        "  appstream libappstream4\n"
        "Inst libappstream4 [0.16.1-2] (0.16.1-2+b1 Debian:12.15/oldstable [amd64])\n"
        "Inst appstream [0.16.1-2] (0.16.1-2+b1 Debian:12.15/oldstable [amd64]) []\n"
        "Inst libnew (1.0 Debian:12.15/oldstable [amd64])\n"
        "Inst libc6:i386 [2.36-9] (2.36-9+deb12u4 Debian-Security:12/oldstable-security "
        "[i386])\n"
        "Inst pinned [2.0] (1.0 Example:1/stable [amd64])\n"
        "Remv oldtool [1.4]\n"
        "Purg leftover:amd64 [0.1]\n"
        "Conf appstream (0.16.1-2+b1 Debian:12.15/oldstable [amd64])\n");
    // The kind follows from the versions: none installed is an install, 0.16.1-2 to 0.16.1-2+b1 an
    // upgrade, 2.0 to 1.0 a downgrade. Remv and Purg both become a removal with no new version.
    // The architecture is taken from the name, so libc6:i386 gives i386, while the [amd64] after
    // libnew leaves it empty.
    const std::vector<AptChange> want = {
        {K::upgrade, "libappstream4", "", "0.16.1-2", "0.16.1-2+b1"},
        {K::upgrade, "appstream", "", "0.16.1-2", "0.16.1-2+b1"},
        {K::install, "libnew", "", "", "1.0"},
        {K::upgrade, "libc6", "i386", "2.36-9", "2.36-9+deb12u4"},
        {K::downgrade, "pinned", "", "2.0", "1.0"},
        {K::remove, "oldtool", "", "1.4", ""},
        {K::remove, "leftover", "amd64", "0.1", ""},
    };
    EXPECT_EQ(changes, want);
    EXPECT_TRUE(parseAptSimulation("").empty());
    // A line cut off before its name yields no change, rather than one with an empty name.
    EXPECT_TRUE(parseAptSimulation("Inst \nInst").empty());
}

// flatpak is not installed here: the stand-in prints the tab-separated columns flatpak
// documents for --columns when its output is no terminal (no title line), and a title line
// as on a terminal for the list, which the reader must skip.
class FlatpakStandIn {
  public:
    // Writes the answers first and then the script that prints them, one file for each pair of
    // question and installation.
    FlatpakStandIn() {
        const fs::path d = dir_.path();
        base::writeFile(d / "list-user",
                        "Application ID\tVersion\n"
                        "org.gimp.GIMP\t2.10.36\n"
                        "org.videolan.VLC\t3.0.20\n");
        // gimp has a newer version here and VLC no row. The second row is a runtime with an empty
        // version column, which must keep its place when the line is split and must not turn into
        // an app update.
        base::writeFile(d / "updates-user",
                        "org.gimp.GIMP\t2.10.38\tstable\tflathub\n"
                        "org.gnome.Platform\t\t45\tflathub\n");
        base::writeFile(d / "list-system", "org.kde.krita\t5.2.0\n");
        base::writeFile(d / "updates-system", "");
        // The script logs its arguments, then compares them as one string with the four commands
        // it knows. Anything else ends with status 1, so a changed or reordered option in the
        // reader makes the test fail. The folder is written into the script, which therefore works
        // from any current directory.
        base::writeFile(
            d / "flatpak",
            "#!/bin/sh\n"
            "d='" +
                d.string() +
                "'\n"
                "echo \"$*\" >> \"$d/calls\"\n"
                "case \"$*\" in\n"
                "  'list --user --app --columns=application,version') cat \"$d/list-user\";;\n"
                "  'list --system --app --columns=application,version') cat \"$d/list-system\";;\n"
                "  'remote-ls --user --updates --app --columns=application,version,branch,origin') "
                "cat \"$d/updates-user\";;\n"
                "  'remote-ls --system --updates --app "
                "--columns=application,version,branch,origin') cat \"$d/updates-system\";;\n"
                "  *) exit 1;;\n"
                "esac\n");
        ::chmod((d / "flatpak").c_str(), 0755);
    }
    std::string path() const { return (dir_.path() / "flatpak").string(); }
    // One line for each run, with the arguments joined by spaces, so a test can search for part of
    // a command.
    std::string calls() const { return base::readFile(dir_.path() / "calls"); }

  private:
    base::TempDir dir_;
};

// Built on the Debian fixture for its app() helper; the apt files play no part here.
TEST_F(DebianFixture, FlatpakAppsWithUpdates) {
    FlatpakStandIn flatpak;
    const std::vector<engine::InstalledApp> catalogue = {
        app("/home/u/.local/share/flatpak/exports/share/applications/org.gimp.GIMP.desktop", "GIMP",
            "flatpak", "org.gimp.GIMP", "user"),
        app("/home/u/.local/share/flatpak/exports/share/applications/org.videolan.VLC.desktop",
            "VLC", "flatpak", "org.videolan.VLC", "user"),
        app("/var/lib/flatpak/exports/share/applications/org.kde.krita.desktop", "Krita", "flatpak",
            "org.kde.krita", "system"),
    };
    // The installed version comes from the list command and the new one from remote-ls, joined by
    // application ID and installation: 2.10.36 and 2.10.38 for gimp.
    const auto found = flatpakAppUpdates(catalogue, flatpak.path(), 60s);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (DesktopAppUpdate{catalogue[0].path, "GIMP", "flatpak", "org.gimp.GIMP",
                                          "user", "2.10.36", "2.10.38", "flathub"}));
    // krita has no update, so the result alone would look the same if the system installation had
    // not been asked.
    EXPECT_NE(flatpak.calls().find("remote-ls --system"), std::string::npos);

    // The same answer through the checker contract, one app at a time.
    auto index = std::make_shared<DesktopUpdateIndex>();
    // The key is the path of the desktop file, which is also how the checker finds the update for
    // its app.
    for (const auto& u : found)
        (*index)[u.appPath] = u;
    for (const auto& a : catalogue) {
        // Stays empty unless the completion runs, and that is the contract tested here: an app
        // without an update reports nothing, yet its operation still finishes.
        std::optional<CheckResult> got;
        auto op = std::make_shared<PackageUpdateCheckerOperation>(
            bundleFor(a), index, [&](CheckResult r) { got = std::move(r); });
        op->start();
        ASSERT_TRUE(op->waitUntilFinished(60s));
        EXPECT_EQ(got.has_value(), a.package == "org.gimp.GIMP");
        if (got)
            EXPECT_EQ(std::get<App::Update>(*got).remoteVersion.versionNumber, "2.10.38");
    }
    // The source is told from the path alone: below flatpak's exports folder it is flatpak, in the
    // system's applications folder debian.
    EXPECT_EQ(UpdateCheckCoordinator::source(catalogue[0].path), App::Source::flatpak);
    EXPECT_EQ(UpdateCheckCoordinator::source("/usr/share/applications/vlc.desktop"),
              App::Source::debian);

    // On a terminal flatpak prints a title line first; it is no app.
    const auto rows = parseFlatpakColumns("Application ID\tVersion\norg.gimp.GIMP\t2.10.36\n", 2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].columns, (std::vector<std::string>{"org.gimp.GIMP", "2.10.36"}));

    EXPECT_EQ(flatpakUpdateCommand("/usr/bin/flatpak", "user", {"org.gimp.GIMP"}),
              (std::vector<std::string>{"/usr/bin/flatpak", "update", "--user", "--noninteractive",
                                        "-y", "--", "org.gimp.GIMP"}));
    // As with apt, the empty vector refuses an ID that would be read as an option, and here also
    // an installation by the name of "all".
    EXPECT_TRUE(flatpakUpdateCommand("/usr/bin/flatpak", "user", {"--reinstall"}).empty());
    EXPECT_TRUE(flatpakUpdateCommand("/usr/bin/flatpak", "all", {"org.gimp.GIMP"}).empty());
}

}  // namespace
}  // namespace tovra::updates
