/*
 * Checks the tool's text interfaces word for word: what parse accepts and refuses, the help, event
 * lines, the table and the JSON document, along with the small readers and rules behind the scan.
 * Tests that need an update build it with candidate() and change single fields. Whole strings are
 * compared in many places, so a changed key order or spacing fails here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/updates/cli/Output.h"
#include "engine/updates/cli/Plans.h"
#include "engine/updates/cli/Scan.h"
#include "engine/updates/cli/Tool.h"

namespace tovra::updates {
namespace {

Candidate candidate(std::string name) {
    Candidate c;
    // The id must be built before the next line moves the argument away; the path therefore reads
    // c.name.
    c.id = "com.example." + name;
    c.name = std::move(name);
    c.path = "/opt/" + c.name + ".app";
    c.source = "sparkle";
    c.current = "1.0";
    c.available = "2.0";
    return c;
}

TEST(ParseTest, UsageErrorsAndValues) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;  // empty: parses
    };
    // An option that parses is no cover for a bad one: --frob is refused both before and after
    // --help. The case with -x shows that a value may start with a dash.
    for (const Case& c : std::vector<Case>{
             {{"--help", "--frob"}, "Unknown option: --frob"},
             {{"--frob", "--help"}, "Unknown option: --frob"},
             {{"stray"}, "Unknown option: stray"},
             {{"--skip-running"}, "--skip-running goes with --yes"},
             {{"--yes", "--apply-plan", "p"}, "--yes and --apply-plan do not go together"},
             {{"--yes", "--skip-running"}, ""},
             {{"--plan-out"}, "--plan-out needs a value"},
             {{"--source", "Brew"},
              "--source takes sparkle, appstore, brew, deb or flatpak, not Brew"},
             {{"--apply-plan", "-x"}, ""},
             {{"-n", "--dry-run", "--debug", "--events", "--json"}, ""},
         }) {
        // Returning is right only for an empty refusal and throwing only for the exact message, so
        // a missed refusal fails as much as a wrong one.
        try {
            parse(c.args);
            EXPECT_EQ(c.refusal, "") << c.args[0];
        } catch (const Refused& r) {
            EXPECT_EQ(r.message, c.refusal);
        }
    }
    EXPECT_EQ(parse({"--source", "brew", "--source", "brew"}).sources,
              std::set<std::string>{"brew"});
    EXPECT_EQ(parse({}).sources,
              (std::set<std::string>{"sparkle", "appstore", "brew", "deb", "flatpak"}));
    // The first value splits into " Viewer ", an empty piece that is dropped, and a tabbed id; the
    // second --only adds to the list instead of replacing it.
    EXPECT_EQ(parse({"--only", " Viewer ,,\tcom.X.App", "--only", "b"}).only,
              (std::vector<std::string>{"viewer", "com.x.app", "b"}));
    EXPECT_EQ(parse({"--apply-plan", "-x"}).applyPlan, "-x");
    // The help names the sources this system has, and says which it has not.
    const std::string linux = helpText({"sparkle", "deb", "flatpak"});
    std::string flat;  // the words, each line folded back into the text
    // Each run of blanks and line breaks becomes one space, so the phrases below match wherever
    // the help folds its lines.
    for (char c : linux)
        if (!(std::isspace(static_cast<unsigned char>(c)) && !flat.empty() && flat.back() == ' '))
            flat += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    for (const char* said :
         {"update them from their own source: the app's own updater, APT (Debian packages) or "
          "Flatpak. Read only unless --yes is given. ",
          " --source NAME Only this source (repeat for more): sparkle, deb or flatpak --only",
          " Not on this system: the App Store and Homebrew (appstore, brew). Examples:"})
        EXPECT_NE(flat.find(said), std::string::npos) << said << "\n" << linux;
    std::istringstream lines(linux);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    const std::string all = helpText({"sparkle", "appstore", "brew", "deb", "flatpak"});
    EXPECT_EQ(all.find("Not on this system"), std::string::npos);
    EXPECT_NE(all.find("--skip-running        With --yes: leave apps that are open\n"),
              std::string::npos);
}

TEST(OutputTest, EventLinesKeepOrderAndOmitOnlyTheirKeys) {
    Out::setUp(false, "r_ab");
    Candidate c = candidate("Viewer");
    // Time 0 gives the fixed timestamp of 1970. Unset fields such as minimumOS and icon are still
    // written, as null.
    EXPECT_EQ(Out::eventLine("item", item(c), 0),
              "{\"v\":1,\"type\":\"item\",\"ts\":\"1970-01-01T00:00:00Z\",\"run\":\"r_ab\","
              "\"section\":\"updates\",\"id\":\"com.example.Viewer\",\"label\":\"Viewer\","
              "\"path\":\"/opt/Viewer.app\",\"bytes\":null,\"sizeKnown\":false,\"count\":1,"
              "\"selectedByDefault\":true,\"selectable\":true,\"provisional\":false,"
              "\"risk\":\"safe\",\"source\":\"sparkle\",\"current\":\"1.0\",\"available\":"
              "\"2.0\",\"minimumOS\":null,\"releaseNotes\":null,\"running\":false,"
              "\"needsAdmin\":false,\"icon\":null}\n");
    // Both values are null, yet `total` stays as null and `current` loses its key.
    EXPECT_EQ(Out::eventLine("progress",
                             {{"section", "updates"},
                              {"done", 0},
                              {"total", nullptr},
                              {"current", nullptr},
                              {"stage", "scan"}},
                             0),
              "{\"v\":1,\"type\":\"progress\",\"ts\":\"1970-01-01T00:00:00Z\",\"run\":\"r_ab\","
              "\"section\":\"updates\",\"done\":0,\"total\":null,\"stage\":\"scan\"}\n");
    EXPECT_EQ(Out::json("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
}

TEST(OutputTest, RunIdFromTheEnvironmentOnlyInItsForm) {
    // The refused values have nothing after r_, a letter that is no hex digit, or another prefix;
    // newRun then returns an id of its own, still starting with r_.
    for (auto [value, used] : std::vector<std::pair<const char*, bool>>{
             {"r_", false}, {"r_abg", false}, {"r_ABC123", true}, {"x_12", false}}) {
        ::setenv("TOVRA_EVENTS_RUN", value, 1);
        const std::string run = newRun();
        EXPECT_EQ(run == value, used) << value;
        EXPECT_EQ(run.rfind("r_", 0), 0u);
    }
    ::unsetenv("TOVRA_EVENTS_RUN");
}

TEST(OutputTest, TableWidthsAndCounts) {
    EXPECT_EQ(tableText({}), "No app update found.\n");
    Candidate a = candidate("Abcde");
    a.running = true;
    EXPECT_EQ(tableText({a}),
              "Updates available (1)\n\n  Abcde  1.0 → 2.0  app's updater  (open)\n"
              "\n1 app can be updated.\n");
    // The name column ends at 32 characters: 32 stay whole, while 33 are cut to 31 and an
    // ellipsis, which makes 32 again.
    Candidate exact = candidate(std::string(32, 'x'));
    Candidate longer = candidate(std::string(33, 'y'));
    longer.source = "brew";
    longer.selectable = false;
    longer.note = "needs macOS 15.2";
    const std::string t = tableText({exact, longer});
    EXPECT_NE(t.find("  " + std::string(32, 'x') + "  1.0"), std::string::npos);
    EXPECT_NE(t.find("  " + std::string(31, 'y') + "…  1.0 → 2.0  Homebrew  (needs macOS 15.2)\n"),
              std::string::npos);
    // Two rows but a count of one: the line counts only what can be chosen, with the singular for
    // 1 and the plural for 0 below.
    EXPECT_NE(t.find("\n1 app can be updated.\n"), std::string::npos);
    Candidate none = candidate("N");
    none.selectable = false;
    EXPECT_NE(tableText({none}).find("0 apps can be updated."), std::string::npos);
}

// What was checked follows the table: no claim about apps nobody looked at, and the system's
// own packages counted apart.
TEST(OutputTest, CheckedLinesSayWhatWasLookedAt) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 47100 seconds after the epoch, which is 13:05 in UTC; the time zone is set above so that the
    // clock text is the same on each machine.
    const std::int64_t at = 13 * 3600 + 5 * 60;
    ScanReport r;
    // 1 + 2 gives the 3 apps of the sentence, and the sources with a count of 0 are not named.
    r.checked = {{"sparkle", 1}, {"appstore", 0}, {"deb", 2}, {"flatpak", 0}};
    EXPECT_EQ(checkedText(r, at),
              "Checked 3 apps at 13:05: 1 with its own update feed, 2 from "
              "Debian packages.\n");
    r.systemUpdates = 1;
    EXPECT_TRUE(checkedText(r, at).ends_with(
        "\n1 system package has an update that no app comes from: Tovra leaves it to your "
        "system's updater (sudo apt upgrade).\n"));
    r.systemUpdates = 145;
    EXPECT_TRUE(
        checkedText(r, at).ends_with("\n145 system packages have updates that no app "
                                     "comes from: Tovra leaves them to your system's "
                                     "updater (sudo apt upgrade).\n"));
    r.checked = {{"sparkle", 0}};
    r.systemUpdates = 0;
    EXPECT_EQ(checkedText(r, at), "Checked at 13:05: no app here has a source to check.\n");
    // ordered_json keeps the keys in the order read, so the dump checks that order too. A zero
    // count stays in the document though the text leaves it out.
    const auto doc = nlohmann::ordered_json::parse(jsonDocument({}, r, at));
    EXPECT_EQ(doc.dump(),
              "{\"updates\":[],\"checked\":{\"sparkle\":0},\"checkedAt\":"
              "\"1970-01-01T13:05:00Z\",\"systemPackageUpdates\":0}");
}

TEST(OutputTest, JsonDocumentWritesEveryKeyInOrder) {
    EXPECT_EQ(jsonDocument({}), "{\"updates\":[]}\n");
    EXPECT_EQ(jsonDocument({candidate("V")}),
              "{\"updates\":[{\"id\":\"com.example.V\",\"name\":\"V\",\"path\":\"/opt/V.app\","
              "\"source\":\"sparkle\",\"current\":\"1.0\",\"available\":\"2.0\",\"minimumOS\":"
              "null,\"running\":false,\"needsAdmin\":false,\"selectable\":true,\"note\":null,"
              "\"releaseNotes\":null}]}\n");
}

TEST(CandidateTest, JsonFormRoundTripsAndChecksTypes) {
    Candidate c = candidate("V");
    // Nine keys are fewer than a Candidate has fields: unset optional ones are not written.
    EXPECT_EQ(toJson(c).size(), 9u);
    c.adamId = 42;
    c.token = "v";
    EXPECT_EQ(candidateFromJson(toJson(c)).value(), c);
    nlohmann::json j = toJson(c);
    // A null note and an unknown key are accepted; a missing selectable or a running that is no
    // bool refuses the whole candidate.
    j["note"] = nullptr;
    j["extra"] = 1;
    EXPECT_TRUE(candidateFromJson(j));
    j.erase("selectable");
    EXPECT_FALSE(candidateFromJson(j));
    // Built anew, since with selectable still gone the next refusal would prove nothing about the
    // type.
    j = toJson(c);
    j["running"] = "yes";
    EXPECT_FALSE(candidateFromJson(j));
}

TEST(ScanTest, NamesSortAsAFileBrowserDoes) {
    // Digits compare as numbers, 2 before 10, and letters without case; by bytes both pairs would
    // come out the other way round.
    EXPECT_TRUE(Scan::nameBefore("App 2", "App 10"));
    EXPECT_FALSE(Scan::nameBefore("App 10", "App 2"));
    EXPECT_TRUE(Scan::nameBefore("apple", "Banana"));
    EXPECT_EQ(Scan::feedDeadlineSeconds(5), 30);
    EXPECT_EQ(Scan::feedDeadlineSeconds(10), 40);
}

TEST(ScanTest, CasksReadTheirAppsByLastComponent) {
    // A path is cut to its last part, an object gives its target, and the number is passed over.
    // The second cask has no version, so one is left.
    const auto casks = Scan::parseBrewCasks(R"({"casks":[
        {"token":"ed","installed":"1.0","version":"1.1","auto_updates":true,
         "artifacts":[{"app":["Sub/Editor.app",{"target":"/x/Other.app"},3]}]},
        {"token":"no-version","installed":"1.0"}]})");
    ASSERT_EQ(casks.size(), 1u);
    EXPECT_TRUE(casks[0].autoUpdates);
    EXPECT_EQ(casks[0].apps, (std::vector<std::string>{"Editor.app", "Other.app"}));
    // Valid JSON of another shape gives no casks instead of an exception.
    EXPECT_TRUE(Scan::parseBrewCasks("[]").empty());
}

}  // namespace
}  // namespace tovra::updates
