// The tool as the engine runs it: a real process over a fake home with three apps, one per
// source: a feed on a loopback HTTPS server, a stand-in store tool and a stand-in Homebrew.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/updates/core/tests/FeedFixtures.h"

namespace tovra::updates {
namespace {

// The same version goes under both version keys, so a test never depends on which of the two the
// tool reads. Whatever is in extra lands inside the dict as it stands, so it must be complete key
// and value pairs, and nothing is escaped: an ampersand or angle bracket in an argument would
// break the XML.
std::string plist(const std::string& id, const std::string& name, const std::string& version,
                  const std::string& extra = "") {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           id + "</string><key>CFBundleName</key><string>" + name +
           "</string><key>CFBundleShortVersionString</key><string>" + version +
           "</string><key>CFBundleVersion</key><string>" + version + "</string>" + extra +
           "</dict></plist>\n";
}

// Replaces the whole file, so tests call it again to put a changed plist, script or plan in place
// of an earlier one. Errors are not reported here; a file that could not be written shows up as a
// failure in whatever reads or runs it later.
void write(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of this statement. The text is therefore on
    // disk before the mode is changed, and a script is no longer open for writing when a test
    // starts it, which Linux would refuse with "text file busy".
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        ::chmod(p.c_str(), 0755);
}

// A file that does not exist reads as an empty string, not as an error. The polling for the store
// tool's pid and the look at /proc both rely on that.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An event counts when its brace is the first character of a line; tables, messages and lines that
// begin with record bytes are passed over. A line that starts with a brace and is not valid JSON
// makes parse throw, which fails the test rather than hiding the broken event.
std::vector<nlohmann::json> events(const std::string& out) {
    std::vector<nlohmann::json> list;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{')
            list.push_back(nlohmann::json::parse(line));
    return list;
}

// Items exist in other sections too, such as the counts of what was checked, so asking for "item"
// keeps just those of the updates section. The events are const here, and nlohmann/json does not
// allow looking up a missing key on a const object: each event must have a type, and each item a
// section.
std::vector<nlohmann::json> ofType(const std::vector<nlohmann::json>& all, const std::string& t) {
    std::vector<nlohmann::json> out;
    for (const auto& e : all)
        if (e["type"] == t && (t != "item" || e["section"] == "updates"))
            out.push_back(e);
    return out;
}

// The NUL-separated records on standard output, each as its list of fields; event lines that
// share standard output with them (no descriptor 3) lie between records and are passed over.
std::vector<std::vector<std::string>> records(const std::string& out) {
    std::vector<std::vector<std::string>> list;
    std::vector<std::string> fields;
    std::string field;
    // How many fields each kind of record has, its letter included. This is what ends a record,
    // since the same NUL separates fields and records: "U", "2", "0" closes at the third field. A
    // letter missing from this table would never close, and everything after it would be swallowed
    // into one unfinished record.
    static const std::map<std::string, std::size_t> sizes = {{"D", 6}, {"A", 6}, {"U", 3}};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        // Looked for only where a record could begin, with no field collected and none under way,
        // so the same six characters inside a field stay part of that field.
        if (fields.empty() && field.empty() && out.compare(i, 6, "{\"v\":1") == 0) {
            // Lands on the line's newline, and the loop's own increment then steps over it. An
            // event line with no newline at the end of the output ends the parsing.
            i = out.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (c != '\0') {
            field.push_back(c);
            continue;
        }
        fields.push_back(field);
        field.clear();
        // An unfinished record at the end of the output is left out of the list, so callers check
        // the list's size or that it is not empty before indexing into it.
        if (sizes.count(fields[0]) && fields.size() == sizes.at(fields[0])) {
            list.push_back(fields);
            fields.clear();
        }
    }
    return list;
}

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // libsodium must be ready before the key pair is made. It returns 0 the first time and 1
        // when it is already initialised, as it is from the second test in the same process on;
        // only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey_, secretKey_);
        // The public half goes into the installed Viewer as the key its updates must be signed
        // with, while the secret half stays in the fixture for sign(). The key therefore has to
        // exist before any plist or feed is written.
        key_ = base64(publicKey_, sizeof publicKey_);
        apps_ = home_.path() / "Applications";
        viewer_ = apps_ / "Viewer.app";
        // The feed address is wrapped in single quotes here but not in the archive's plist. The
        // tests that find Viewer's update from this bundle thus also need the tool to cope with a
        // quoted address.
        write(viewer_ / "Contents/Info.plist",
              plist("com.example.viewer", "Viewer", "1.0",
                    "<key>SUFeedURL</key><string>'" + server_.https("/appcast.xml") +
                        "'</string><key>SUPublicEDKey</key><string>" + key_ + "</string>"));
        // One folder further down than the other apps, so finding Notes also shows that the scan
        // goes into subfolders. The receipt written next is what sets it apart from an app with
        // nothing but a plist, such as Plain.
        notes_ = apps_ / "Utilities" / "Notes.app";
        write(notes_ / "Contents/Info.plist", plist("com.example.notes", "Notes", "3.1"));
        write(notes_ / "Contents/_MASReceipt/receipt", "receipt");
        editor_ = apps_ / "Editor.app";
        write(editor_ / "Contents/Info.plist", plist("com.example.editor", "Editor", "5.0"));
        // Neither a feed nor a cask: never offered.
        write(apps_ / "Plain.app/Contents/Info.plist", plist("com.example.plain", "Plain", "1"));

        // Built before serveFeed() is called, because the feed carries this archive's size and
        // signature. A test that replaces the archive has to serve both the new bytes and a new
        // feed, or the two no longer match.
        newArchive_ = makeBundleArchive(
            "Viewer.app",
            {{"Contents/Info.plist",
              plist("com.example.viewer", "Viewer", "2.0",
                    "<key>SUFeedURL</key><string>" + server_.https("/appcast.xml") +
                        "</string><key>SUPublicEDKey</key><string>" + key_ + "</string>")}});
        server_.serve("/Viewer-2.0.tar.gz", newArchive_);
        serveFeed("2.0");

        store_ = home_.path() / "bin/tovra-store";
        // The path is given with the data volume's prefix although the app was written without it,
        // and the check is expected to report the plain path, so the tool must see both as one
        // app. The second line is not JSON and must be passed over without losing the update on
        // the first.
        write(store_,
              "#!/bin/sh\n[ \"$1\" = outdated ] || exit 9\n"
              "echo '{\"newVersion\":\"3.2\",\"path\":\"/System/Volumes/Data" +
                  notes_.string() +
                  "\",\"bundleID\":\"com.example.notes\",\"adamID\":4242,\"name\":\"Notes\"}'\n"
                  "echo 'not json'\n",
              true);
        brewState_ = home_.path() / "brew-installed";
        write(brewState_, "5.0");
        brew_ = home_.path() / "bin/brew";
        // One line goes to standard output and one to standard error, which lets the apply test
        // check that both streams reach the app as progress.
        writeBrew("echo \"==> Upgrading $3\"; echo 'done' >&2");
    }

    // The stand-in Homebrew: one cask, Editor 5.0, which `upgrade` says what `says` prints and
    // brings to 5.2.
    void writeBrew(const std::string& says) {
        // The info answer names 5.2 as the latest version at all times, so Editor has an update
        // while the state file says 5.0 and none once it says 5.2. The sed rewrites each 5.0 in
        // the plist, which covers both version keys, because the tool can also see the version in
        // the bundle itself.
        write(brew_,
              "#!/bin/sh\nstate='" + brewState_.string() + "'\nplist='" +
                  (editor_ / "Contents/Info.plist").string() +
                  "'\ncase \"$1\" in\n"
                  "info) printf '{\"casks\":[{\"token\":\"editor\",\"installed\":\"%s\","
                  "\"version\":\"5.2\",\"auto_updates\":false,\"artifacts\":[{\"app\":"
                  "[\"Editor.app\"]}]}]}' \"$(cat \"$state\")\";;\n"
                  "upgrade) " +
                  says +
                  "; echo 5.2 > \"$state\"; sed -i 's/5\\.0/5.2/g' \"$plist\";;\n"
                  "*) exit 9;;\nesac\n",
              true);
    }

    // The archive's address stays the same whatever version is announced. A feed can therefore
    // claim a version the archive does not hold, which the tests of changed feeds and swapped
    // archives make use of. The signature and size are those of newArchive_ at the time of the
    // call.
    void serveFeed(const std::string& version, const std::string& minimumSystem = "") {
        server_.serve("/appcast.xml",
                      appcast({{version, version, server_.https("/Viewer-2.0.tar.gz"),
                                sign(newArchive_), newArchive_.size(),
                                "<description>&lt;p&gt;Faster&lt;/p&gt;</description>" +
                                    (minimumSystem.empty()
                                         ? ""
                                         : "<sparkle:minimumSystemVersion>" + minimumSystem +
                                               "</sparkle:minimumSystemVersion>")}}));
    }

    // A detached signature over the raw archive bytes, in base64. Its length is fixed, so the
    // length output is not asked for.
    std::string sign(const std::string& bytes) {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size(), secretKey_);
        return base64(sig, sizeof sig);
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra) const {
        std::vector<std::string> env = {
            "HOME=" + home_.path().string(),
            "PATH=/usr/bin:/bin",
            "XDG_DATA_HOME=" + (home_.path() / ".local/share").string(),
            "TOVRA_CONFIG_DIR=" + (home_.path() / "config").string(),
            "TOVRA_CACHE_DIR=" + (home_.path() / "cache").string(),
            "TOVRA_UPDATES_APP_DIRS=" + apps_.string() + ":" + (home_.path() / "missing").string(),
            "TOVRA_ENGINE_VERSION=0.1.0",
            "TOVRA_STORE_BIN=" + store_.string(),
            "TOVRA_BREW=" + brew_.string(),
            "TOVRA_UPDATES_CA_FILE=" + server_.caFile().string(),
            "TOVRA_EVENTS_RUN=r_5eed",
            // An empty system: no package of this machine's joins the fixture's apps.
            "TOVRA_TEST_MODE=1",
            "TOVRA_SYSTEM_ROOT=" + (home_.path() / "no-system").string(),
            // A user's run, whoever runs the suite.
            "TOVRA_TEST_AS=user",
        };
        // An extra entry replaces the default of the same name instead of following it, since with
        // two entries of one name it is up to the reader which one counts. The key keeps its
        // equals sign, so a name that merely begins the same is not removed. Each extra must
        // contain an equals sign: without one the key would be empty and match the whole
        // environment.
        for (const std::string& e : extra) {
            const std::string key = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
            env.push_back(e);
        }
        return env;
    }

    // Runs the tool to its end with the two output streams kept apart. If it cannot be run, the
    // test is marked as failed but goes on with an empty result, so callers still check the status
    // and sizes before they use the output.
    base::RunResult run(const std::vector<std::string>& args,
                        const std::vector<std::string>& extra = {}) {
        base::RunOptions r;
        r.spawn.argv = {TOVRA_UPDATES_BIN};
        r.spawn.argv.insert(r.spawn.argv.end(), args.begin(), args.end());
        r.spawn.environment = environment(extra);
        r.timeLimit = kFeedLimit;
        auto result = base::runProcess(r);
        EXPECT_TRUE(result);
        return result ? *result : base::RunResult{};
    }

    // The fixture does not create the plans folder, so a run with --plan-out has to make it.
    fs::path plan() const { return home_.path() / "plans/updates.json"; }

    base::TempDir home_;
    FeedServer server_;
    unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
    std::string key_, newArchive_;
    fs::path apps_, viewer_, notes_, editor_, store_, brew_, brewState_;
};

TEST_F(ToolTest, CheckFindsOneUpdatePerSourceInEveryOutput) {
    // What a killed update run left beside the apps goes at the next check.
    const fs::path stale = apps_ / ".tovra-update-Kill01";
    write(stale / "unpacked/Viewer.app/Contents/Info.plist", "partial");
    // Only the modification time is set back, by an hour, and the access time is left as it is.
    // This comes after the write because creating something inside the folder sets its time to
    // now, which would make it look like the work of an update still under way.
    const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    // The leftover folder must go even on a dry run, and the plan and its preview are written all
    // the same.
    auto r = run({"--events", "--dry-run", "--plan-out", plan().string()});
    EXPECT_FALSE(fs::exists(stale));
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto all = events(r.out);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()["type"], "section");
    const auto items = ofType(all, "item");
    ASSERT_EQ(items.size(), 3u) << r.out;
    // The items are expected in order of name, whichever source answered first: Editor, Notes,
    // Viewer.
    EXPECT_EQ(items[0]["label"], "Editor");
    EXPECT_EQ(items[0]["source"], "brew");
    EXPECT_EQ(items[0]["available"], "5.2");
    EXPECT_EQ(items[1]["label"], "Notes");
    EXPECT_EQ(items[1]["source"], "appstore");
    EXPECT_EQ(items[1]["path"], notes_.string());
    EXPECT_EQ(items[1]["needsAdmin"], true);
    // Root installs it itself, with nobody to ask.
    const auto asRoot = run({"--events", "--dry-run"}, {"TOVRA_TEST_AS=root"});
    const auto rootItems = ofType(events(asRoot.out), "item");
    EXPECT_EQ(rootItems.size(), 3u) << asRoot.out;
    for (const auto& i : rootItems)
        EXPECT_EQ(i["needsAdmin"], false) << i.dump();
    EXPECT_EQ(items[2]["label"], "Viewer");
    EXPECT_EQ(items[2]["source"], "sparkle");
    // The feed holds this text with its angle brackets escaped, so the check has to decode it once
    // and pass the markup on.
    EXPECT_EQ(items[2]["releaseNotes"], "<p>Faster</p>");
    for (const auto& i : items)
        EXPECT_EQ(i["run"], "r_5eed");
    std::set<std::string> stages;
    for (const auto& p : ofType(all, "progress"))
        stages.insert(p["stage"]);
    // Compared as a set because a stage may report more than once. Homebrew's check adds no stage
    // of its own, although its item is in the list.
    EXPECT_EQ(stages, (std::set<std::string>{"scan", "appstore", "sparkle"}));
    const auto summary = ofType(all, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["items"], 3);
    EXPECT_EQ(summary[0]["planFile"], plan().string());
    EXPECT_EQ(all.back()["type"], "summary");

    const auto written = nlohmann::json::parse(read(plan()));
    EXPECT_EQ(written["run"], "r_5eed");
    EXPECT_EQ(written["engineVersion"], "0.1.0");
    EXPECT_EQ(written["selected"].size(), 3u);
    // The plan is written as compact JSON. The comparison holds because none of the fixture's
    // values contains a space, so a name or path with one would fail it.
    EXPECT_EQ(read(plan()).find(' '), std::string::npos);
    // The preview's name carries the run id from the environment, and the same id in the plan is
    // how an apply finds it again. The file and its folder must be open to their owner alone.
    const fs::path preview = home_.path() / "cache/previews/updates-r_5eed.json";
    struct stat st {};
    ASSERT_EQ(::stat(preview.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(preview.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto table = run({"--source", "brew"});
    // The table ends its first part with the time of the check, which differs from run to run, so
    // the text before it and the text after it are compared separately.
    EXPECT_EQ(table.out.rfind("Updates available (1)\n\n  Editor  5.0 → 5.2  Homebrew\n\n"
                              "1 app can be updated.\nChecked 1 app at ",
                              0),
              0u)
        << table.out;
    EXPECT_TRUE(table.out.ends_with(": 1 from Homebrew.\n")) << table.out;
    // The filter ignores case and surrounding spaces, and the empty entry after the comma matches
    // nothing instead of everything.
    auto json = run({"--json", "--only", " VIEWER ,"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["updates"].size(), 1u);
    // The section, the scan's progress, the item, what was checked, the end and the summary.
    EXPECT_EQ(events(run({"--events", "--json", "--source", "brew"}).out).size(), 6u);
}

// Notes cut at 4,000 characters, not bytes: a cut never splits a character, so the check's
// preview is written and its plan taken.
TEST_F(ToolTest, ReleaseNotesAreCutAtCharacters) {
    // The character takes three bytes in UTF-8, so 4,001 of them are 12,003 bytes, and the first
    // 12,000 bytes are exactly 4,000 characters.
    std::string kanji;
    for (int i = 0; i < 4001; ++i)
        kanji += "\u65e5";
    struct Case {
        std::string notes, shown;
    };
    // In the first case 3,999 single bytes are followed by two characters of two bytes each. The
    // first of those is character 4,000 and stays, though a cut at 4,000 bytes would go through
    // its middle. The second case is exactly at the limit and comes back whole; the third is one
    // character over and loses just that one.
    const Case cases[] = {
        {std::string(3999, 'a') + "\u00e9\u00fc", std::string(3999, 'a') + "\u00e9"},
        {kanji.substr(0, 3 * 4000), kanji.substr(0, 3 * 4000)},
        {kanji, kanji.substr(0, 3 * 4000)},
    };
    for (const Case& c : cases) {
        server_.serve("/appcast.xml", appcast({{"2.0", "2.0", server_.https("/Viewer-2.0.tar.gz"),
                                                sign(newArchive_), newArchive_.size(),
                                                "<description>" + c.notes + "</description>"}}));
        auto r =
            run({"--events", "--dry-run", "--source", "sparkle", "--plan-out", plan().string()});
        ASSERT_EQ(r.status.code, 0) << r.err;
        const auto items = ofType(events(r.out), "item");
        ASSERT_EQ(items.size(), 1u) << r.out;
        EXPECT_EQ(items[0]["releaseNotes"], c.shown);
        // With nothing selected the apply still has to read the plan and its preview but installs
        // nothing. Status 0 and an empty error stream then mean that both files were accepted, and
        // Viewer is still at 1.0 for the next case.
        nlohmann::json j = nlohmann::json::parse(read(plan()));
        j["selected"] = nlohmann::json::array();
        write(plan(), j.dump());
        auto applied = run({"--apply-plan", plan().string()});
        EXPECT_EQ(applied.status.code, 0) << applied.err;
        EXPECT_EQ(applied.err, "");
    }
}

TEST_F(ToolTest, AFeedsMinimumSystemDecidesWhetherItCanBeChosen) {
    struct Case {
        std::string minimum, system;
        bool selectable;
        std::string shown;
    };
    // Versions are compared part by part, with a missing part counting as zero: 14.6 is enough for
    // a system at 14.6.0, while 15.2 is too new for 14.6. An app that cannot be chosen is still
    // listed, so the user sees why.
    for (const Case& c : std::vector<Case>{{"15.2", "14.6", false, "15.2"},
                                           {"14.6.1", "14.6", false, "14.6"},
                                           {"14.6", "14.6.0", true, "14.6"},
                                           {"15.2", "", true, "15.2"}}) {
        serveFeed("2.0", c.minimum);
        auto r = run({"--json", "--source", "sparkle"}, {"TOVRA_UPDATES_OS_VERSION=" + c.system});
        const auto updates = nlohmann::json::parse(r.out)["updates"];
        ASSERT_EQ(updates.size(), 1u) << r.out;
        EXPECT_EQ(updates[0]["selectable"], c.selectable) << c.minimum << " on " << c.system;
        EXPECT_EQ(updates[0]["minimumOS"], c.shown);
        if (!c.selectable)
            EXPECT_EQ(updates[0]["note"], "needs system " + c.shown);
        else
            EXPECT_TRUE(updates[0]["note"].is_null());
    }
}

TEST_F(ToolTest, IgnoreListHidesAnAppOrOneVersion) {
    auto r = run({"ignore", "com.example.editor@5.2"});
    EXPECT_EQ(r.out, "Ignored com.example.editor@5.2.\n");
    // Ignoring the same thing twice must leave one line; the listing below shows it once.
    run({"ignore", "com.example.editor@5.2"});
    run({"--ignore", "com.example.notes"});
    // This id begins with the whole of another ignored id. It must survive when the shorter one is
    // offered again, so entries are matched as whole ids and not by how they begin.
    run({"ignore", "com.example.notesextra"});
    // Neither the start of an id nor another version of it hides the viewer's 2.0.
    run({"ignore", "com.example.view"});
    run({"ignore", "com.example.viewer@1.9"});
    EXPECT_EQ(run({"--list-ignored"}).out,
              "com.example.editor@5.2\ncom.example.notes\ncom.example.notesextra\n"
              "com.example.view\ncom.example.viewer@1.9\n");
    // Editor is hidden because 5.2 is the very version on offer, and Notes because it is ignored
    // at any version. Viewer stays, as its entry names 1.9 and the offer is 2.0.
    const auto shown = nlohmann::json::parse(run({"--json"}).out)["updates"];
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["id"], "com.example.viewer");
    run({"unignore", "com.example.view"});
    // Offering an id again without a version also drops its entries for single versions, here the
    // one for 1.9. The file compared below confirms it, and shows that the remaining lines keep
    // the order they were added in.
    run({"unignore", "com.example.viewer"});
    EXPECT_EQ(run({"unignore", "com.example.notes"}).out, "com.example.notes is offered again.\n");
    EXPECT_EQ(read(home_.path() / "config/updates-ignore.list"),
              "# Tovra: updates to leave alone, one per line (id, or id@version)\n"
              "com.example.editor@5.2\ncom.example.notesextra\n");
    run({"unignore", "com.example.editor"});
    run({"unignore", "com.example.notesextra"});
    EXPECT_EQ(run({"--list-ignored"}).out, "No ignored updates.\n");
}

TEST_F(ToolTest, ApplyUpdatesFeedAndHomebrewAndHandsTheStoreOn) {
    ASSERT_EQ(run({"--events", "--plan-out", plan().string()}).status.code, 0);
    auto r = run({"--events", "--apply-plan", plan().string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto all = events(r.out);
    const auto updated = ofType(all, "updated");
    // Notes is missing from the updated apps because the tool does not install store apps itself.
    // It writes an "A" record for whoever runs it to act on, and counts the app neither as updated
    // nor as left alone.
    ASSERT_EQ(updated.size(), 2u) << r.out << r.err;
    EXPECT_EQ(updated[0]["id"], "com.example.editor");
    EXPECT_EQ(updated[1]["id"], "com.example.viewer");
    EXPECT_EQ(updated[1]["to"], "2.0");
    EXPECT_TRUE(ofType(all, "skipped").empty());
    std::vector<std::string> brewLines;
    for (const auto& p : ofType(all, "progress"))
        if (p["stage"] == "brew")
            brewLines.push_back(p["current"]);
    EXPECT_EQ(brewLines, (std::vector<std::string>{"==> Upgrading editor", "done"}));
    // Text ahead of the first record would otherwise be taken for part of its letter. This goes to
    // the first NUL, back to the newline before it, and starts just after that; with no newline
    // the sum wraps round to 0, the start of the output.
    const auto recs = records(r.out.substr(
        r.out.find('\0') == std::string::npos ? 0 : r.out.rfind('\n', r.out.find('\0')) + 1));
    ASSERT_EQ(recs.size(), 4u);
    // The fields after the letter are id, path, old version, new version and source. An "A" record
    // has the store's number first, then id, path and the two versions. "U" closes the run with
    // how many apps were updated and how many were left alone.
    EXPECT_EQ(recs[0], (std::vector<std::string>{"D", "com.example.editor", editor_.string(), "5.0",
                                                 "5.2", "brew"}));
    EXPECT_EQ(recs[1], (std::vector<std::string>{"A", "4242", "com.example.notes", notes_.string(),
                                                 "3.1", "3.2"}));
    EXPECT_EQ(recs[2][0], "D");
    EXPECT_EQ(recs[3], (std::vector<std::string>{"U", "2", "0"}));
    EXPECT_NE(read(viewer_ / "Contents/Info.plist").find(">2.0<"), std::string::npos);

    // The same plan again: nothing is installed twice, each app changed since the check.
    r = run({"--apply-plan", plan().string()});
    EXPECT_NE(r.err.find("Left alone: Viewer (changed since the check)"), std::string::npos);
    ASSERT_FALSE(records(r.out).empty());
    // Editor and Viewer are the two left alone. Notes is still at 3.1 on disk, so it is handed on
    // again and not counted.
    EXPECT_EQ(records(r.out).back(), (std::vector<std::string>{"U", "0", "2"}));
}

// A package manager that floods its output (4 MB of lines) reaches the app as a few progress
// events a second, the last line it printed among them.
TEST_F(ToolTest, AFloodOfOutputIsAFewProgressEventsASecond) {
    // Each repeated line is 16 bytes with its newline, so 4,000,000 bytes are exactly 250,000
    // whole lines and the last line starts on a line of its own. Another text or size could cut
    // the flood in the middle of a line and glue the two together.
    writeBrew("yes '==> Downloading' | head -c 4000000; echo 'last line'");
    ASSERT_EQ(run({"--events", "--source", "brew", "--plan-out", plan().string()}).status.code, 0);
    const auto start = std::chrono::steady_clock::now();
    auto r = run({"--events", "--apply-plan", plan().string()});
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status.code, 0) << r.err;
    std::vector<std::string> lines;
    for (const auto& p : ofType(events(r.out), "progress"))
        if (p["stage"] == "brew")
            lines.push_back(p["current"]);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "last line");
    // The allowance grows with the time the run took, so a slow machine does not fail the test: a
    // run of 1.5 seconds may send up to 8 events. The check on the last line matters as much,
    // since a limiter that simply dropped whatever came too soon would lose it.
    EXPECT_LE(static_cast<double>(lines.size()), 4 * seconds + 2) << seconds << " s";
    EXPECT_EQ(ofType(events(r.out), "updated").size(), 1u) << r.out;
}

TEST_F(ToolTest, ApplyLeavesAloneWhatChangedSinceTheCheck) {
    ASSERT_EQ(run({"--plan-out", plan().string()}).status.code, 0);
    // The feed moved on, the editor's signer changed, and a running copy of the notes app.
    serveFeed("2.1");
    // The version stays at 5.0, so the key is the only difference from what the check saw. The
    // refusal must therefore come from the signer and not from a changed version.
    write(editor_ / "Contents/Info.plist", plist("com.example.editor", "Editor", "5.0",
                                                 "<key>SUPublicEDKey</key><string>other</string>"));
    fs::create_directories(notes_ / "Contents/MacOS");
    // Copied into the bundle so that the running process has a program file inside the app, which
    // is what makes Notes count as open. Starting the system's own sleep would not tie the process
    // to the app.
    fs::copy_file("/bin/sleep", notes_ / "Contents/MacOS/notes");
    base::SpawnOptions s;
    s.argv = {(notes_ / "Contents/MacOS/notes").string(), "60"};
    auto running = base::Child::spawn(s);
    ASSERT_TRUE(running);
    // A check of a run of its own (the plan's preview stays as it was) says so for that app
    // alone.
    const auto shown =
        nlohmann::json::parse(run({"--json"}, {"TOVRA_EVENTS_RUN=r_c0ffee"}).out)["updates"];
    ASSERT_EQ(shown.size(), 3u) << shown.dump();
    for (const auto& u : shown)
        EXPECT_EQ(u["running"], u["name"] == "Notes") << u.dump();
    auto r = run({"--events", "--apply-plan", plan().string()});
    // Ended before anything is asserted, because a failing ASSERT returns from the test at once
    // and would skip this.
    running->signal(SIGKILL);
    (void)running->wait();
    ASSERT_EQ(r.status.code, 0) << r.err;
    using Why = std::pair<std::string, std::string>;
    // Keyed by path, so each app's reason is checked without relying on the order in which the run
    // reports them. A skip without a detail reads as an empty one.
    std::map<std::string, Why> skipped;
    for (const auto& e : ofType(events(r.out), "skipped"))
        skipped[e["path"]] = {e["reason"], e.value("detail", "")};
    EXPECT_EQ(skipped[viewer_.string()], Why("not_offered", "changed since the check"));
    EXPECT_EQ(skipped[editor_.string()], Why("team_id", "signed by someone else since the check"));
    EXPECT_EQ(skipped[notes_.string()], Why("running", "quit it first"));
    ASSERT_FALSE(records(r.out).empty());
    // All three count as left alone. The running store app is among them, because it was never
    // handed on.
    EXPECT_EQ(records(r.out).back(), (std::vector<std::string>{"U", "0", "3"}));
    EXPECT_NE(read(viewer_ / "Contents/Info.plist").find(">1.0<"), std::string::npos);
    // Still the old version, so the changed signer was noticed before Homebrew was asked to
    // upgrade anything.
    EXPECT_EQ(read(brewState_), "5.0");
}

TEST_F(ToolTest, PlansAreRefusedWhenStaleForeignOrWithoutTheirPreview) {
    ASSERT_EQ(run({"--plan-out", plan().string()}).status.code, 0);
    const nlohmann::json good = nlohmann::json::parse(read(plan()));
    struct Case {
        std::function<void(nlohmann::json&)> change;
        std::vector<std::string> env;
        std::string message;
    };
    // A date that cannot be read is treated like one that is too old, so a damaged plan is never
    // taken for a fresh one. A largest age of -1 makes even a plan written a moment ago too old.
    // The last id differs from the real one by a single letter, since only an exact match finds
    // the preview.
    const std::vector<Case> cases = {
        {[](nlohmann::json& j) { j["createdAt"] = "2020-01-01T00:00:00Z"; },
         {},
         "plan is older than allowed, check again"},
        {[](nlohmann::json& j) { j["createdAt"] = "yesterday"; },
         {},
         "plan is older than allowed, check again"},
        {[](nlohmann::json&) {},
         {"TOVRA_PLAN_MAX_AGE_SEC=-1"},
         "plan is older than allowed, check again"},
        {[](nlohmann::json&) {},
         {"TOVRA_ENGINE_VERSION=0.2.0"},
         "plan is from another engine version"},
        {[](nlohmann::json& j) { j["v"] = 2; }, {}, "plan is for another command"},
        {[](nlohmann::json& j) { j.erase("run"); }, {}, "not an updates plan"},
        {[](nlohmann::json& j) { j["run"] = "r_0bad"; },
         {},
         "no preview for this run, check again"},
        {[](nlohmann::json& j) { j["run"] = "r_5eez"; },
         {},
         "no preview for this run, check again"},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy of the accepted plan, so one case's damage cannot be the
        // reason for the next refusal.
        nlohmann::json j = good;
        c.change(j);
        const fs::path file = home_.path() / "plans/changed.json";
        write(file, j.dump(2));
        auto r = run({"--events", "--apply-plan", file.string()}, c.env);
        EXPECT_EQ(r.status.code, 2) << c.message;
        EXPECT_EQ(r.err, "Plan refused: " + c.message + "\n");
        // A refusal is told twice, on the error stream for a person and as a fatal event for the
        // app, and the two differ only in the capital letter. The event belongs to no section.
        const auto errors = ofType(events(r.out), "error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["message"], "plan refused: " + c.message);
        EXPECT_EQ(errors[0]["fatal"], true);
        EXPECT_TRUE(errors[0]["section"].is_null());
    }
    auto missing = run({"--apply-plan", (home_.path() / "none.json").string()});
    EXPECT_EQ(missing.status.code, 2);
    EXPECT_EQ(missing.err, "Plan refused: plan file not found\n");
    // Dated ahead of the clock: 299 seconds pass, 300 do not. The seconds the run takes to read
    // the plan count against the date, so the refused one is a few seconds past the bound.
    for (const auto& [ahead, refused] :
         std::vector<std::pair<int, bool>>{{299, false}, {305, true}}) {
        nlohmann::json j = good;
        const std::time_t t = std::time(nullptr) + ahead;
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
        j["createdAt"] = text;
        // Nothing is selected, so the plan that passes installs nothing and leaves the apps as
        // they are for the rest of the test.
        j["selected"] = nlohmann::json::array();
        const fs::path file = home_.path() / "plans/ahead.json";
        write(file, j.dump());
        auto r = run({"--apply-plan", file.string()});
        EXPECT_EQ(r.status.code, refused ? 2 : 0) << ahead << ": " << r.err;
        EXPECT_EQ(r.err, refused ? "Plan refused: plan is older than allowed, check again\n" : "")
            << ahead;
    }
    // A plan another user could have written chooses nothing: one anybody may rewrite, and
    // (where this test can make one) one that another user owns.
    const fs::path foreign = home_.path() / "plans/foreign.json";
    write(foreign, good.dump());
    ::chmod(foreign.c_str(), 0666);
    auto writable = run({"--apply-plan", foreign.string()});
    EXPECT_EQ(writable.status.code, 2);
    EXPECT_EQ(writable.err, "Plan refused: plan file is not yours: " + foreign.string() + "\n");
    // Only root may give a file to another user, so an ordinary run skips this part. The mode goes
    // back to 0600 first, so the owner is the only thing left to refuse.
    if (::geteuid() == 0) {
        ::chmod(foreign.c_str(), 0600);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        auto owned = run({"--apply-plan", foreign.string()});
        EXPECT_EQ(owned.status.code, 2);
        EXPECT_EQ(owned.err, "Plan refused: plan file is not yours: " + foreign.string() + "\n");
    }
    // A plan rewritten with other keys, indentation and entries without a path is accepted.
    nlohmann::json edited = good;
    // The nested braces make a list holding one object that has an id and no path. Plain was never
    // offered, so the run leaves it alone as not in the preview, names it by its id for want of a
    // path, and still ends with 0.
    edited["selected"] = {{{"id", "com.example.plain"}}};
    edited["note"] = "kept";
    write(plan(), edited.dump(4));
    auto r = run({"--apply-plan", plan().string()});
    EXPECT_EQ(r.status.code, 0);
    EXPECT_EQ(r.err, "Left alone: com.example.plain (not_in_preview)\n");
}

// Only what can be installed here is offered for installing: a feed offering the installed
// version offers nothing, and an unsigned archive is shown with its reason but cannot be
// chosen.
TEST_F(ToolTest, TheCheckOffersOnlyNewerVersionsItCanVerify) {
    serveFeed("1.0");
    auto r = run({"--json", "--source", "sparkle"});
    EXPECT_EQ(nlohmann::json::parse(r.out)["updates"].size(), 0u) << r.out;
    // The empty field is the signature; version, address and size are as usual. The update is
    // listed so the user can see it exists, with the reason it cannot be chosen.
    server_.serve(
        "/appcast.xml",
        appcast({{"2.0", "2.0", server_.https("/Viewer-2.0.tar.gz"), "", newArchive_.size()}}));
    r = run({"--json", "--source", "sparkle"});
    const auto updates = nlohmann::json::parse(r.out)["updates"];
    ASSERT_EQ(updates.size(), 1u) << r.out;
    EXPECT_EQ(updates[0]["selectable"], false);
    EXPECT_EQ(updates[0]["note"], "cannot be verified: the update is not signed");
}

// Root writes everywhere, so the check runs as an unprivileged user there: an app in a folder
// that user cannot write is shown as needing an administrator, with the reason, and cannot be
// chosen (the update would be unpacked and moved in as this user).
TEST_F(ToolTest, FeedAppsInFoldersTheUserCannotWriteNeedAnAdministrator) {
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The unprivileged user has to reach the apps and the server's certificate, so others may
        // enter and read these two folders while only their owner may write. Without this the run
        // would fail for lack of access before it got to the question being tested.
        for (const fs::path& p : {home_.path(), server_.caFile().parent_path()})
            fs::permissions(p, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        fs::permissions(server_.caFile(), fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
    } else {
        // An ordinary user owns the folder, so it is enough to take away the right to write in it.
        fs::permissions(apps_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    base::RunOptions o;
    // Put together here instead of through run(), because as root the command has to begin with
    // the program that drops the rights.
    o.spawn.argv = prefix;
    o.spawn.argv.insert(o.spawn.argv.end(), {TOVRA_UPDATES_BIN, "--json", "--source", "sparkle"});
    o.spawn.environment = environment({});
    o.timeLimit = kFeedLimit;
    auto r = base::runProcess(o);
    // Given back before the first assertion, so that a failing test does not leave behind a folder
    // its owner cannot clear.
    fs::permissions(apps_, fs::perms::owner_all);
    ASSERT_TRUE(r);
    const auto updates = nlohmann::json::parse(r->out, nullptr, false)["updates"];
    ASSERT_EQ(updates.size(), 1u) << r->out << r->err;
    EXPECT_EQ(updates[0]["needsAdmin"], true);
    EXPECT_EQ(updates[0]["selectable"], false);
    EXPECT_EQ(updates[0]["note"], "needs an administrator: you cannot write to " + apps_.string());
}

// An update run takes each app once, and installs only what the user was shown: an archive
// the feed's host swapped after the check for an older one signed by the vendor (a downgrade
// offered as 2.0) is refused.
TEST_F(ToolTest, ApplyTakesEachAppOnceAndOnlyTheVersionTheCheckShowed) {
    ASSERT_EQ(run({"--plan-out", plan().string(), "--source", "sparkle"}).status.code, 0);
    nlohmann::json twice = nlohmann::json::parse(read(plan()));
    // The same row twice must give one update. The second is dropped silently: the closing record
    // says 1 updated and 0 left alone.
    twice["selected"].push_back(twice["selected"][0]);
    write(plan(), twice.dump());
    auto r = run({"--events", "--apply-plan", plan().string()});
    EXPECT_EQ(ofType(events(r.out), "updated").size(), 1u) << r.out;
    ASSERT_FALSE(records(r.out).empty());
    EXPECT_EQ(records(r.out).back(), (std::vector<std::string>{"U", "1", "0"}));

    // The first half has brought Viewer to 2.0, so it is put back to 1.0 and checked again.
    // Otherwise there would be nothing to offer, and the old plan would be refused because the app
    // had changed.
    write(viewer_ / "Contents/Info.plist",
          plist("com.example.viewer", "Viewer", "1.0",
                "<key>SUFeedURL</key><string>" + server_.https("/appcast.xml") +
                    "</string><key>SUPublicEDKey</key><string>" + key_ + "</string>"));
    ASSERT_EQ(run({"--plan-out", plan().string(), "--source", "sparkle"}).status.code, 0);
    // The archive is swapped after the plan is written, and serveFeed() signs it with the right
    // key while still calling it 2.0. Signature, size and announced version all agree, so only the
    // version inside the unpacked app, 1.5, can give it away.
    newArchive_ = makeBundleArchive(
        "Viewer.app", {{"Contents/Info.plist", plist("com.example.viewer", "Viewer", "1.5")}});
    server_.serve("/Viewer-2.0.tar.gz", newArchive_);
    serveFeed("2.0");
    r = run({"--events", "--apply-plan", plan().string()});
    const auto skipped = ofType(events(r.out), "skipped");
    ASSERT_EQ(skipped.size(), 1u) << r.out;
    EXPECT_EQ(skipped[0]["reason"], "version_mismatch");
    EXPECT_EQ(skipped[0]["detail"], "the archive holds version 1.5, not 2.0");
    EXPECT_NE(read(viewer_ / "Contents/Info.plist").find(">1.0<"), std::string::npos);
    EXPECT_TRUE(ofType(events(r.out), "updated").empty());
}

// --yes updates what the check found; with --skip-running the open apps are left out of the
// run altogether rather than reported as left alone.
TEST_F(ToolTest, YesUpdatesWhatTheCheckFoundAndSkipRunningLeavesOpenApps) {
    fs::create_directories(viewer_ / "Contents/MacOS");
    fs::copy_file("/bin/sleep", viewer_ / "Contents/MacOS/viewer");
    base::SpawnOptions s;
    s.argv = {(viewer_ / "Contents/MacOS/viewer").string(), "60"};
    auto open = base::Child::spawn(s);
    ASSERT_TRUE(open);
    // Until the new process has replaced its image, its link still names the test's own program,
    // and the check would not see Viewer as open. The wait gives up after 6,000 steps of 10 ms,
    // about a minute.
    for (int i = 0; i < 6000 && fs::read_symlink("/proc/" + std::to_string(open->pid()) + "/exe") !=
                                    viewer_ / "Contents/MacOS/viewer";
         ++i)
        ::usleep(10000);
    auto r = run({"--yes", "--skip-running"});
    open->signal(SIGKILL);
    (void)open->wait();
    ASSERT_EQ(r.status.code, 0) << r.err;
    // With --yes the table goes to the error stream, which leaves standard output to the records.
    // It still lists all three apps; leaving out the open one comes after the check.
    EXPECT_EQ(r.err.rfind("Updates available (3)\n", 0), 0u) << r.err;
    auto recs = records(r.out);
    ASSERT_EQ(recs.size(), 3u) << r.out;
    EXPECT_EQ(recs[0][1], "com.example.editor");
    EXPECT_EQ(recs[1][0], "A");
    // Viewer is in neither number: 1 updated is Editor, and 0 left alone shows that the open app
    // was dropped from the run and not refused.
    EXPECT_EQ(recs[2], (std::vector<std::string>{"U", "1", "0"}));
    EXPECT_NE(read(viewer_ / "Contents/Info.plist").find(">1.0<"), std::string::npos);

    r = run({"--yes"});
    ASSERT_FALSE(records(r.out).empty()) << r.err;
    // Editor is already at 5.2 and Notes is only handed on again, so the single update is Viewer,
    // now that it is closed.
    EXPECT_EQ(records(r.out).back(), (std::vector<std::string>{"U", "1", "0"}));
    EXPECT_NE(read(viewer_ / "Contents/Info.plist").find(">2.0<"), std::string::npos);
}

// A store tool or a Homebrew that never answers, or says more than any answer can be, does not
// hold the check: each is ended at its limit or at the cap, and what it said is dropped.
TEST_F(ToolTest, ProgramsThatHangOrFloodAreCutOff) {
    struct Case {
        const char* what;
        std::string store, brew;
        std::size_t updates = 0;
    };
    const std::string line = "echo '{\"newVersion\":\"3.2\",\"path\":\"" + notes_.string() +
                             "\",\"bundleID\":\"com.example.notes\",\"adamID\":4242}'\n";
    // A program that ends but leaves a process in a session of its own holding its output (out
    // of its group's reach): what it said before it ended counts.
    const fs::path held = home_.path() / "holders";
    // The sleep inherits the script's standard output and keeps it open, so a reader waiting for
    // the end of the output would wait ten minutes. In a script the background command does not
    // lead a process group, so setsid turns into the sleep without forking and the pid noted is
    // the sleep's own.
    const std::string holder = "setsid sleep 600 & echo $! >> '" + held.string() + "'\n";
    for (const Case& c :
         {Case{"hangs", "#!/bin/sh\n" + line + "exec sleep 60\n", "#!/bin/sh\nexec sleep 60\n"},
          Case{"floods", "#!/bin/sh\n" + line + "yes '{}' | head -c 2000000\n",
               "#!/bin/sh\nexec sleep 60\n"},
          Case{"leaves its output held", "#!/bin/sh\n" + line + holder,
               "#!/bin/sh\n" + holder + "exit 0\n", 1}}) {
        SCOPED_TRACE(c.what);
        write(store_, c.store, true);
        write(brew_, c.brew, true);
        const auto start = std::chrono::steady_clock::now();
        auto r = run({"--json", "--source", "appstore", "--source", "brew"},
                     {"TOVRA_TIMEOUT_PKG_LIST_SEC=3"});
        // Generous on purpose: two programs at 3 seconds each make about 6, while waiting for even
        // one of the sleeps would take 60.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        ASSERT_EQ(r.status.code, 0) << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out)["updates"].size(), c.updates) << r.out;
    }
    std::ifstream pids(held);
    int holders = 0;
    // The sleeps are out of the tool's reach, so the test has to end them itself. Exactly two are
    // expected, one from the store tool and one from Homebrew, which also shows that each was run
    // once in that case.
    for (pid_t pid; pids >> pid; ++holders)
        ::kill(pid, SIGKILL);
    EXPECT_EQ(holders, 2);
}

// A stop while an update downloads (the app's stop, through the engine) leaves nothing beside
// the app, which keeps its version; the run says which app it stopped at and ends with its
// summary, marked as stopped. The download is answered only once the run has ended: the stop,
// not the download's end, is what ends it.
TEST_F(ToolTest, AStopDuringTheDownloadLeavesNothingAndTheRunSaysSo) {
    ASSERT_EQ(run({"--plan-out", plan().string()}).status.code, 0);
    // Started as a child and not through run(), because the test has to signal the process and
    // read its output while it is still running.
    base::SpawnOptions s;
    s.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "updates",
              "--events",  "--apply-plan",      plan().string()};
    // The run has an id of its own, different from the check's. The preview is still found,
    // because it is looked up by the id stored in the plan.
    s.environment = environment({"TOVRA_EVENTS_RUN=r_e1"});
    auto engine = base::Child::spawn(s);
    ASSERT_TRUE(engine);
    const pid_t pid = engine->pid();
    server_.hold("/Viewer-2.0.tar.gz");
    // The signal is sent when the server receives the request, so the stop falls in the download
    // without any guess at timing. The hook needs the child's pid, which is why it is set after
    // the spawn.
    server_.onRequest("/Viewer-2.0.tar.gz", [pid] { ::kill(pid, SIGINT); });
    std::string out;
    char buf[4096];
    // Reading goes on until the pipe closes, which happens once no process holds its writing end
    // any more. It also keeps the pipe from filling up and blocking the engine.
    for (ssize_t n; (n = ::read(engine->stdoutFd(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    auto status = engine->wait();
    server_.release("/Viewer-2.0.tar.gz");
    ASSERT_TRUE(status);
    // The usual status of a program ended by an interrupt, 128 plus signal 2.
    EXPECT_EQ(status->code, 130);
    const auto all = events(out);
    const auto skipped = ofType(all, "skipped");
    ASSERT_EQ(skipped.size(), 1u) << out;
    EXPECT_EQ(skipped[0]["path"], viewer_.string());
    EXPECT_EQ(skipped[0]["reason"], "stopped");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back()["type"], "summary");
    EXPECT_EQ(all.back()["cancelled"], true);
    EXPECT_EQ(all.back()["items"], 1) << out;  // the editor, updated before the stop
    EXPECT_NE(read(viewer_ / "Contents/Info.plist").find(">1.0<"), std::string::npos);
    // The whole folder is listed and not just Viewer, so an unpacking folder left beside the apps
    // would show up. The order of a directory listing is unspecified, hence the sort.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(apps_))
        beside.push_back(e.path().filename());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside,
              (std::vector<std::string>{"Editor.app", "Plain.app", "Utilities", "Viewer.app"}));
}

// The engine's command: it relays the tool's events and performs the store hand-overs.
TEST_F(ToolTest, EngineRunsTheToolAndUpdatesStoreAppsThroughTheStoreTool) {
    const fs::path marker = home_.path() / "store-updated";
    // Each update request appends the number it was given, so the marker shows both which app was
    // asked for and how often. At the end it must hold 4242 exactly once.
    write(store_,
          "#!/bin/sh\ncase \"$1\" in\n"
          "outdated) echo '{\"newVersion\":\"3.2\",\"path\":\"" +
              notes_.string() +
              "\",\"bundleID\":\"com.example.notes\",\"adamID\":4242}';;\n"
              "update) echo \"$2\" >> '" +
              marker.string() + "';;\n*) exit 9;;\nesac\n",
          true);
    // The counterpart of run() for the engine's script. All its calls share one run id, so the
    // apply works on the plan and preview that the first call left.
    const auto engine = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {TOVRA_ENGINE_SCRIPT};
        all.insert(all.end(), args.begin(), args.end());
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash"};
        o.spawn.argv.insert(o.spawn.argv.end(), all.begin(), all.end());
        o.spawn.environment = environment({"TOVRA_TEST_MODE=1", "TOVRA_EVENTS_RUN=r_e1"});
        o.timeLimit = kFeedLimit;
        auto r = base::runProcess(o);
        EXPECT_TRUE(r);
        return r ? *r : base::RunResult{};
    };
    auto check = engine({"updates", "--events", "--dry-run", "--plan-out", plan().string()});
    ASSERT_EQ(check.status.code, 0) << check.err;
    EXPECT_EQ(ofType(events(check.out), "item").size(), 3u);
    // The tool and the engine both know about the run's end, yet the app must get a single summary
    // and not one from each.
    EXPECT_EQ(ofType(events(check.out), "summary").size(), 1u);

    // This comes after the plan was made. The apply below still updates Editor, so the ignore list
    // affects what a check offers and not what an existing plan has chosen.
    auto ignore = engine({"updates", "--events", "ignore", "com.example.editor"});
    EXPECT_EQ(ignore.status.code, 0);
    EXPECT_EQ(ignore.out, "");
    // The newlines on both sides make this match a whole line; an entry with a version or a longer
    // id would not do.
    EXPECT_NE(read(home_.path() / "config/updates-ignore.list").find("\ncom.example.editor\n"),
              std::string::npos);

    auto apply = engine({"updates", "--events", "--apply-plan", plan().string()});
    ASSERT_EQ(apply.status.code, 0) << apply.err;
    const auto all = events(apply.out);
    std::set<std::string> ids;
    for (const auto& u : ofType(all, "updated"))
        ids.insert(u["id"]);
    EXPECT_EQ(ids, (std::set<std::string>{"com.example.editor", "com.example.notes",
                                          "com.example.viewer"}));
    EXPECT_EQ(apply.out.find('\0'), std::string::npos);  // records stay between tool and engine
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back()["type"], "summary");
    // Three here, where the tool alone would count two: the engine adds the store app once the
    // store tool has updated it.
    EXPECT_EQ(all.back()["items"], 3);
    EXPECT_EQ(all.back()["failed"], 0);
    EXPECT_EQ(read(marker), "4242\n");

    // A refused plan passes its status through.
    auto stale = engine({"updates", "--events", "--apply-plan", plan().string()});
    EXPECT_EQ(stale.status.code, 0);
    auto missing = engine({"updates", "--events", "--apply-plan", "/nonexistent/plan.json"});
    EXPECT_EQ(missing.status.code, 2);
}

// A stop of a check ends it at once with 130, and the program it waited for with it; through
// the engine the run still ends with its summary, marked as stopped.
TEST_F(ToolTest, AStoppedCheckEndsWith130AndItsSummary) {
    const fs::path started = home_.path() / "store-pid";
    // Asleep far longer than the test waits for it to end.
    write(store_, "#!/bin/sh\necho $$ > '" + started.string() + "'\nexec sleep 300\n", true);
    for (const bool viaEngine : {false, true}) {
        SCOPED_TRACE(viaEngine ? "through the engine" : "the tool");
        // The pid left by the first round would otherwise be read at once in the second, and the
        // test would watch a process that has already ended.
        fs::remove(started);
        base::SpawnOptions s;
        s.argv = viaEngine ? std::vector<std::string>{"/bin/bash", TOVRA_ENGINE_SCRIPT, "updates",
                                                      "--events",  "--source",          "appstore"}
                           : std::vector<std::string>{TOVRA_UPDATES_BIN, "--events", "--source",
                                                      "appstore"};
        s.environment = environment({});
        auto child = base::Child::spawn(s);
        ASSERT_TRUE(child);
        // The store stage has begun, and the store tool with it: the check waits for it.
        std::string seen;
        char buf[4096];
        // The output is read piece by piece and searched as a whole, since one read may end in the
        // middle of an event. A closed pipe fails the test here instead of looping for ever.
        while (seen.find("\"appstore\"") == std::string::npos) {
            const ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
            ASSERT_GT(n, 0);
            seen.append(buf, static_cast<std::size_t>(n));
        }
        // The event can arrive before the store tool has noted its pid, so the file is polled for
        // up to a minute. The script's exec keeps its process id, so the number noted is that of
        // the sleep itself.
        for (int i = 0; i < 6000 && read(started).empty(); ++i)
            ::usleep(10000);
        ASSERT_FALSE(read(started).empty());
        const pid_t store = std::stoi(read(started));
        ::kill(child->pid(), SIGINT);
        for (ssize_t n; (n = ::read(child->stdoutFd(), buf, sizeof buf)) > 0;)
            seen.append(buf, static_cast<std::size_t>(n));
        auto status = child->wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 130);
        // Ended: gone, or a zombie for whoever adopted it to reap.
        const auto ended = [store] {
            // The state letter stands two places after the bracket that closes the program's name:
            // in "123 (sleep) S" the bracket is at 10 and the S at 12. The last bracket is
            // searched for because a name may contain one. Once the process is gone the file reads
            // as empty, which counts as ended.
            const std::string stat = read("/proc/" + std::to_string(store) + "/stat");
            const auto close = stat.rfind(')');
            return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
        };
        // The store tool may need a moment to disappear after the tool has returned. The wait is
        // at most 30 seconds, well short of the 300 it would sleep, so an ending seen here is due
        // to the stop.
        for (int i = 0; i < 3000 && !ended(); ++i)
            ::usleep(10000);
        EXPECT_TRUE(ended()) << "the store tool outlived the stop";
        // A failed expectation lets the test go on, so the process is ended here and does not
        // sleep on after the suite.
        if (!ended())
            ::kill(store, SIGKILL);
        if (viaEngine) {
            const auto all = events(seen);
            ASSERT_FALSE(all.empty());
            ASSERT_EQ(all.back()["type"], "summary") << seen;
            EXPECT_EQ(all.back()["cancelled"], true);
        }
    }
}

}  // namespace
}  // namespace tovra::updates
