/*
 * Runs the store checker against a shell script that answers in place of the store's command-line
 * tool, and checks the reading of catalog entries, of the list of outdated apps and the choice
 * between store and feed. A test that looks an app up first builds a StoreTool, which points
 * TOVRA_STORE_BIN at its script, then calls check(), which runs one operation on a queue and hands
 * back what its callback received. That variable and the feed environment are shared by the whole
 * process, so the tests reset them when done.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/tests/TempDir.h"
#include "engine/updates/core/FeedEnvironment.h"
#include "engine/updates/core/StoreChecker.h"
#include "engine/updates/core/UpdatesError.h"

namespace tovra::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in store tool: answers `lookup --bundle <id>` with a fixture line and its status.
class StoreTool {
  public:
    // The line goes to a file that the script prints with cat, so the quotes and backslashes of
    // the JSON never pass through the shell. Any call other than the expected one exits with 64
    // and prints nothing.
    StoreTool(const std::string& line, int status = 0) {
        base::writeFile(dir_.path() / "line", line);
        base::writeFile(dir_.path() / "tovra-store",
                        "#!/bin/sh\n"
                        "[ \"$1 $2\" = 'lookup --bundle' ] || exit 64\n"
                        "echo \"$3\" > '" +
                            (dir_.path() / "asked").string() +
                            "'\n"
                            "cat '" +
                            (dir_.path() / "line").string() + "'\nexit " + std::to_string(status) +
                            "\n");
        ::chmod((dir_.path() / "tovra-store").c_str(), 0755);
        ::setenv("TOVRA_STORE_BIN", (dir_.path() / "tovra-store").c_str(), 1);
    }
    // The variable holds one path at a time, so two tools must not be alive together: the end of
    // one would unset the path of the other.
    ~StoreTool() { ::unsetenv("TOVRA_STORE_BIN"); }
    // The id ends in a line feed, added by the script's echo. There is something to read only
    // after a lookup has run.
    std::string asked() const { return base::readFile(dir_.path() / "asked"); }

  private:
    base::TempDir dir_;
};

// These are raw strings: the \n in the notes is a backslash and a letter here, and becomes a line
// feed only when the JSON is parsed.
const char* kLine =
    R"({"adamID":409183694,"appStorePageURL":"https://apps.apple.com/app/https-notes/id409183694",)"
    R"("bundleID":"com.example.notes","currentVersionReleaseDate":"2025-03-04T10:20:30Z",)"
    R"("minimumOSVersion":"12.4","releaseNotes":"Fixes.\nMore fixes.","version":"2.1"})";

// An empty result means the callback never ran. It writes to a local by reference, so the wait has
// to come before the return.
std::optional<CheckResult> check(std::shared_ptr<const App::Bundle> app) {
    std::optional<CheckResult> got;
    auto op = std::make_shared<MacAppStoreUpdateCheckerOperation>(
        app, nullptr, [&](CheckResult r) { got = std::move(r); });
    OperationQueue queue(1);
    queue.addOperation(op);
    EXPECT_TRUE(op->waitUntilFinished(60s));
    return got;
}

// The path serves as both location and identifier.
std::shared_ptr<App::Bundle> app(const fs::path& path, std::string id = "com.example.notes") {
    auto a = std::make_shared<App::Bundle>();
    a->fileURL = a->identifier = path;
    a->bundleIdentifier = std::move(id);
    a->name = "Notes";
    return a;
}

TEST(StoreCheckerTest, CatalogEntryBecomesAnUpdate) {
    StoreTool tool(std::string(kLine) + "\n");
    base::TempDir dir;
    auto got = check(app(dir.path() / "Notes.app"));
    ASSERT_TRUE(got);
    const auto& u = std::get<App::Update>(*got);
    EXPECT_EQ(tool.asked(), "com.example.notes\n");
    EXPECT_EQ(u.remoteVersion.versionNumber, "2.1");
    EXPECT_FALSE(u.remoteVersion.buildNumber);
    EXPECT_EQ(u.minimumOSVersion, (OperatingSystemVersion{12, 4, 0}));
    EXPECT_EQ(u.source, App::Source::appStore);
    // The parsed line feed between the two notes comes out as an HTML break.
    EXPECT_EQ(std::get<App::Update::ReleaseNotes::Html>(u.releaseNotes->value).string,
              "Fixes.<br>More fixes.");
    ASSERT_TRUE(u.date);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*u.date), 1741083630);
    EXPECT_EQ(std::get<App::Update::Action::External>(u.updateAction.value).label, "tovra-store");
}

TEST(StoreCheckerTest, EntryReadingRules) {
    auto e = readAppStoreEntry(kLine);
    ASSERT_TRUE(e) << e.error();
    // Both occurrences of https are replaced, the scheme and the one inside the name, so
    // https-notes becomes macappstore-notes.
    EXPECT_EQ(e->pageURL, "macappstore://apps.apple.com/app/macappstore-notes/id409183694");
    EXPECT_EQ(e->appStoreIdentifier, 409183694u);
    nlohmann::json j = nlohmann::json::parse(kLine);
    j["currentVersionReleaseDate"] = "March 4";
    // An unreadable date costs only the date; the entry still reads.
    e = readAppStoreEntry(j.dump());
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->date);
    for (const char* key : {"minimumOSVersion", "adamID", "version", "appStorePageURL"}) {
        // A fresh copy for each key, so exactly one is missing at a time.
        nlohmann::json k = nlohmann::json::parse(kLine);
        k.erase(key);
        EXPECT_FALSE(readAppStoreEntry(k.dump())) << key;
    }
    // The bad date in j was accepted above, so this refusal comes from the system version.
    j["minimumOSVersion"] = "any";
    EXPECT_FALSE(readAppStoreEntry(j.dump()));
}

TEST(StoreCheckerTest, FailuresOfTheLookup) {
    base::TempDir dir;
    {
        StoreTool tool("\n", 1);  // not in the catalog: an empty line, status 1
        auto got = check(app(dir.path() / "Notes.app"));
        EXPECT_EQ(std::get<OperationError>(*got),
                  UpdatesError::updateInfoUnavailable().asOperationError());
    }
    {
        StoreTool tool("{\"version\":\"2\"}\n");
        auto got = check(app(dir.path() / "Notes.app"));
        EXPECT_EQ(std::get<OperationError>(*got).domain, "DecodingError");
    }
    {
        ::setenv("TOVRA_STORE_BIN", (dir.path() / "missing").c_str(), 1);
        auto got = check(app(dir.path() / "Notes.app"));
        EXPECT_EQ(std::get<OperationError>(*got).code, -1002);
        ::unsetenv("TOVRA_STORE_BIN");
    }
    {
        StoreTool tool(kLine);
        // The tool would answer with a good entry, so the empty result is due to the bundle
        // identifier, not to a failed lookup.
        auto got = check(app(dir.path() / "Install.app", "com.apple.InstallAssistant.Sonoma"));
        EXPECT_FALSE(got);  // an installer app: no update, no error
    }
}

TEST(StoreCheckerTest, OutdatedLines) {
    const std::string text =
        R"({"adamID":1234567890,"bundleID":"com.example.notes","displayNameWithExtensions":"Notes Pro.app","name":"Notes Pro","newVersion":"2.1","path":"/Applications/Notes Pro.app","version":"2.0"})"
        "\nnot json\n"
        R"({"bundleID":"b","newVersion":"1","path":"/p"})"
        "\n";
    // Only the first line is kept: the second is not JSON and the third has no adamID. The version
    // taken is newVersion, 2.1, not the installed 2.0.
    EXPECT_EQ(parseOutdatedLines(text),
              (std::vector<OutdatedStoreApp>{
                  {"2.1", "/Applications/Notes Pro.app", "com.example.notes", 1234567890}}));
}

TEST(SourceChoiceTest, StoreThenFeedThenNone) {
    base::TempDir dir;
    const fs::path both = dir.path() / "Both.app", wrapped = dir.path() / "Wrapped.app",
                   feedOnly = dir.path() / "Feed.app", plain = dir.path() / "Plain.app";
    for (const auto& p : {both, wrapped, feedOnly, plain})
        fs::create_directories(p);
    fs::create_directories(both / "Contents/_MASReceipt");
    base::writeFile(both / "Contents/_MASReceipt/receipt", "r");
    fs::create_directories(wrapped / "WrappedBundle");
    FeedEnvironment env;
    // The closure refers to this test's local paths, which is why the environment is replaced
    // before the test ends.
    env.feedHost = [&](const fs::path& p) -> std::optional<FeedHost> {
        if (p == both || p == feedOnly)
            return FeedHost{"https://example.com/appcast.xml", "", {}};
        return std::nullopt;
    };
    setFeedEnvironment(env);
    // This app has both a receipt and a feed, so it shows that the store wins.
    EXPECT_EQ(UpdateCheckCoordinator::source(both), App::Source::appStore);
    EXPECT_EQ(UpdateCheckCoordinator::source(wrapped), App::Source::appStore);
    EXPECT_EQ(UpdateCheckCoordinator::source(feedOnly), App::Source::sparkle);
    EXPECT_EQ(UpdateCheckCoordinator::source(plain), App::Source::none);
    EXPECT_EQ(UpdateCheckCoordinator::source(dir.path() / "Missing.app"), App::Source::none);
    setFeedEnvironment({});
}

}  // namespace
}  // namespace tovra::updates
