// Installed store apps on a fake home: the receipt walk, the index and the lookups over it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "engine/store/core/InstalledApps.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;

// Exercises the lookup of installed store apps against a throwaway folder tree. The fixture lays
// out programs, receipts and a desktop entry below a temporary root, and the tests walk them for
// receipts, index them and look them up by ID. A lookup that misses receipt holders warns on the
// printer's error pipe and indexes them in the background, so tests wait for that work before they
// read the pipe or look again. The index file under the fake cache folder carries state from one
// lookup to the next. The variable that turns indexing off belongs to the whole process, so tests
// that set it also unset it.
void write(const fs::path& p, const std::string& text,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    // An ofstream does not create missing folders; without this the write would fail silently and
    // no file would appear.
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before its mode changes.
    std::ofstream(p) << text;
    // This replaces the whole mode, so the result does not depend on the umask of the test run.
    fs::permissions(p, perms);
}

class InstalledAppsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/store-apps-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        // The walk, the index and the user folders are all placed below this one root, which lets
        // TearDown remove everything with a single call.
        folders_.apps.root = root_;
        folders_.apps.home = root_ / "home";
        folders_.apps.dataHome = root_ / "home/.local/share";
        folders_.apps.configHome = root_ / "home/.config";
        folders_.apps.cacheHome = root_ / "home/.cache";
        folders_.apps.stateHome = root_ / "home/.local/state";
        folders_.index = root_ / "home/.cache/tovra/store/installed-apps.json";
        const fs::path apps = folders_.apps.home / "Applications";
        const auto exec = fs::perms::owner_all;
        write(apps / "Tool.AppImage", "x", exec);
        // An app that is a single file has its receipt beside it, in a _MASReceipt folder that
        // repeats the file's name. An app with its own folder, such as Thing below, carries it
        // inside under Contents/_MASReceipt.
        write(apps / "_MASReceipt/Tool.AppImage/receipt",
              R"({"adamID":123,"bundleID":"com.example.tool","version":"2.1"})");
        write(apps / "Empty.AppImage", "x", exec);
        // A receipt of zero length does not count: Empty.AppImage is missing from the list the
        // walk is expected to return.
        write(apps / "_MASReceipt/Empty.AppImage/receipt", "");
        write(apps / "Plain.AppImage", "x", exec);
        // This one has a readable receipt with an adamID, so the leading dot of its name is what
        // keeps it out of the walk.
        write(apps / ".Hidden.AppImage", "x", exec);
        write(apps / "_MASReceipt/.Hidden.AppImage/receipt", R"({"adamID":9})");
        // An app in a folder of its own, started from the user's desktop entry.
        write(apps / "Thing/thing", "x", exec);
        write(apps / "Thing/Contents/_MASReceipt/receipt",
              R"({"adamID":456,"bundleID":"org.thing","version":"1.0"})");
        // The entry starts the file Thing/thing, yet the walk is expected to report the folder
        // Thing, where the receipt lies.
        write(folders_.apps.dataHome / "applications/thing.desktop",
              "[Desktop Entry]\nType=Application\nName=Thing\nExec=" +
                  (apps / "Thing/thing").string() + "\n");
        // The write end stays open during a test, so a blocking read of an empty pipe would hang.
        // With O_NONBLOCK it returns -1 and the loop in errors() ends.
        ASSERT_EQ(::pipe2(errPipe_, O_NONBLOCK), 0);
        ::unsetenv(kNoAutoIndexVariable);
    }
    void TearDown() override {
        ::close(errPipe_[0]);
        ::close(errPipe_[1]);
        fs::remove_all(root_);
    }
    // Drains the pipe, so each call returns just what was printed since the previous one. An empty
    // result therefore means that nothing was reported in between.
    std::string errors() {
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(errPipe_[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    fs::path root_;
    StoreFolders folders_;
    int errPipe_[2] = {-1, -1};
};

// The first lookup finds no index, returns nothing and starts indexing; the second reads what that
// pass stored and must be silent.
TEST_F(InstalledAppsTest, IndexesReceiptHoldersAndFindsThemNextTime) {
    const fs::path tool = folders_.apps.home / "Applications/Tool.AppImage";
    const fs::path thing = folders_.apps.home / "Applications/Thing";
    EXPECT_EQ(receiptHoldingBundles(folders_),
              (std::vector<std::string>{tool.string(), thing.string()}));

    const Printer printer(-1, errPipe_[1]);
    EXPECT_TRUE(installedApps({}, false, nullptr, folders_, printer).empty());
    // Indexing runs in the background. Without the wait, the second lookup could read an index
    // that is still incomplete.
    BackgroundWork::shared().waitAll();
    const std::string warned = errors();
    // The search for the next "Warning:" starts at position 1 to skip the one at position 0, so
    // the substring holds exactly the first warning, the one for Tool.
    EXPECT_EQ(warned.substr(0, warned.find("Warning:", 1)),
              "Warning: Found a likely App Store app that is not indexed in Spotlight in " +
                  tool.string() +
                  "\n\n         Indexing now; will likely complete sometime after tovra-store "
                  "exits\n\n         Disable auto-indexing via: export "
                  "TOVRA_STORE_NO_AUTO_INDEX=1\n");
    EXPECT_NE(warned.find(thing.string()), std::string::npos);

    const std::vector<InstalledApp> apps = installedApps({}, false, nullptr, folders_, printer);
    BackgroundWork::shared().waitAll();
    EXPECT_EQ(errors(), "");  // all indexed: nothing warned, nothing started
    ASSERT_EQ(apps.size(), 2u);
    // Lookups sort by name, so Thing comes before Tool although the walk reported Tool first.
    EXPECT_EQ(apps[0].name, "Thing");
    // The display name of Tool.AppImage has already lost its extension in the index, so both name
    // fields read "Tool".
    EXPECT_EQ(
        apps[1].description(),
        R"({"adamID":123,"bundleID":"com.example.tool","displayNameWithExtensions":"Tool","name":"Tool","path":")" +
            tool.string() + R"(","version":"2.1"})");
    // Warnings do not raise the error count, so auto-indexing alone leaves it at zero.
    EXPECT_EQ(printer.errorCount(), 0u);
}

TEST_F(InstalledAppsTest, ReportsUnmatchedIdsAndIndexesOnlyThen) {
    const Printer printer(-1, errPipe_[1]);
    // Indexes Tool directly and leaves Thing out, so a pass that ran by mistake would give itself
    // away with a warning about Thing.
    indexApp((folders_.apps.home / "Applications/Tool.AppImage").string(), folders_);
    std::vector<AppID> unresolved;
    const auto handler = [&](const AppID& id) { unresolved.push_back(id); };
    auto apps = installedApps({AppID::adamID(123)}, false, handler, folders_, printer);
    BackgroundWork::shared().waitAll();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_TRUE(unresolved.empty());
    EXPECT_EQ(errors(), "");  // everything found: no pass

    // The missing ID is asked for twice and is reported twice, once per request, while the app
    // that is found still comes back once.
    apps =
        installedApps({AppID::bundleID("com.example.missing"), AppID::bundleID("com.example.tool"),
                       AppID::bundleID("com.example.missing")},
                      false, handler, folders_, printer);
    BackgroundWork::shared().waitAll();
    EXPECT_EQ(unresolved, (std::vector<AppID>(2, AppID::bundleID("com.example.missing"))));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].adamID, 123u);
    EXPECT_NE(errors().find("Applications/Thing\n"), std::string::npos);  // the pass ran
}

// Uses a handwritten index to fix the order: case is ignored, so alpha precedes Beta, and digits
// compare as numbers, so Tool 9 precedes Tool 10.
TEST_F(InstalledAppsTest, SortsByNameAndKeepsIdlessAppsOutOfTheFullList) {
    const std::string apps = (folders_.apps.home / "Applications").string();
    // Entries hold raw metadata names, as the index stores them. The one at /srv/x lies outside
    // the fake home, is not created here and is absent from the expected names.
    write(
        folders_.index,
        R"({"apps":[{"kMDItemAppStoreAdamID":1,"_kMDItemDisplayNameWithExtensions":"Tool 10.app","kMDItemPath":")" +
            apps +
            R"(/a"},{"kMDItemAppStoreAdamID":2,"_kMDItemDisplayNameWithExtensions":"Tool 9","kMDItemPath":")" +
            apps +
            R"(/b"},{"kMDItemAppStoreAdamID":3,"_kMDItemDisplayNameWithExtensions":"Beta","kMDItemPath":")" +
            apps +
            R"(/c"},{"kMDItemAppStoreAdamID":4,"_kMDItemDisplayNameWithExtensions":"alpha","kMDItemPath":")" +
            apps +
            R"(/d"},{"kMDItemCFBundleIdentifier":"no.id","_kMDItemDisplayNameWithExtensions":"Idless","kMDItemPath":")" +
            apps +
            R"(/e"},{"kMDItemAppStoreAdamID":5,"_kMDItemDisplayNameWithExtensions":"Elsewhere","kMDItemPath":"/srv/x"}]})");
    // Lookups drop entries whose bundle no longer exists, so the handwritten paths need real
    // folders behind them.
    for (const char* bundle : {"a", "b", "c", "d", "e"})
        std::filesystem::create_directories(apps + "/" + bundle);
    ::setenv(kNoAutoIndexVariable, "TRUE", 1);
    const Printer printer(-1, errPipe_[1]);
    std::vector<std::string> names;
    for (const InstalledApp& a : installedApps({}, false, nullptr, folders_, printer))
        names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Tool 9", "Tool 10"}));
    // An app without an adamID is left out of the full list but can still be found by its bundle
    // ID, and its adamID then reads 0.
    const auto idless = installedApps({AppID::bundleID("no.id")}, true, nullptr, folders_, printer);
    ASSERT_EQ(idless.size(), 1u);
    EXPECT_EQ(idless[0].adamID, 0u);
    // Tool and Thing have receipts but no entry in this index, so a pass would have printed
    // warnings about them.
    EXPECT_EQ(errors(), "");  // the pass is off
    ::unsetenv(kNoAutoIndexVariable);
}

TEST_F(InstalledAppsTest, AnAdamIDThatDoesNotReadKeepsTheAppOutOfTheFullList) {
    const std::string apps = (folders_.apps.home / "Applications").string();
    std::filesystem::create_directories(apps + "/t");
    // The adamID is JSON text here, not a number. It reads as 0, which puts the app in the same
    // position as one with no ID.
    write(
        folders_.index,
        R"({"apps":[{"kMDItemAppStoreAdamID":"123","kMDItemCFBundleIdentifier":"org.text","_kMDItemDisplayNameWithExtensions":"Text","kMDItemPath":")" +
            apps + R"(/t"}]})");
    ::setenv(kNoAutoIndexVariable, "1", 1);
    const Printer printer(-1, errPipe_[1]);
    EXPECT_TRUE(installedApps({}, false, nullptr, folders_, printer).empty());
    const auto byBundle =
        installedApps({AppID::bundleID("org.text")}, false, nullptr, folders_, printer);
    ASSERT_EQ(byBundle.size(), 1u);
    EXPECT_EQ(byBundle[0].adamID, 0u);
    ::unsetenv(kNoAutoIndexVariable);
}

// The index remembers which bundle it read: one moved to the Trash, or replaced by another
// folder at its place, is no longer installed, and its entry leaves the file.
TEST_F(InstalledAppsTest, LookupsDropBundlesThatAreGoneOrReplaced) {
    const fs::path apps = folders_.apps.home / "Applications";
    // The ID is the character code of the first letter, so Replaced.app gets 82, for 'R'.
    for (const char* name : {"Kept.app", "Gone.app", "Replaced.app"})
        write(apps / name / "Contents/_MASReceipt/receipt",
              std::string(R"({"adamID":)") + std::to_string(name[0]) + R"(,"version":"1.0"})");
    for (const char* name : {"Kept.app", "Gone.app", "Replaced.app"})
        indexApp((apps / name).string(), folders_);
    fs::remove_all(apps / "Gone.app");
    // The old folder is moved, not deleted, so it still exists when the new one is made and the
    // two cannot share an inode number.
    fs::rename(apps / "Replaced.app", folders_.apps.home / "Replaced.old");
    // The replacement carries the same adamID, 82, so a matching ID is not enough to keep the old
    // entry.
    write(apps / "Replaced.app/Contents/_MASReceipt/receipt", R"({"adamID":82})");
    const Printer printer(-1, errPipe_[1]);
    std::vector<std::string> names;
    for (const InstalledApp& a : installedAppsMatching({}, true, folders_, printer)) {
        names.push_back(a.name);
        // The fake paths do not contain "tovra", so a match would mean that something else had
        // leaked into the app's public line.
        EXPECT_EQ(a.description().find("tovra"), std::string::npos) << a.description();
    }
    EXPECT_EQ(names, std::vector<std::string>{"Kept"});
    // The file is read after the lookup, because the lookup itself has to remove stale entries
    // from disk and not merely hide them from its result.
    std::ifstream in(folders_.index);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(file.find("Kept.app"), std::string::npos);
    EXPECT_EQ(file.find("Gone.app"), std::string::npos) << file;
    EXPECT_EQ(file.find("Replaced.app"), std::string::npos) << file;
    EXPECT_EQ(errors(), "");
}

TEST_F(InstalledAppsTest, TheReceiptWalkFindsAppFoldersAsTheSystemIndexWould) {
    const fs::path apps = folders_.apps.home / "Applications";
    // Writes a bundle with its receipt inside; passing an empty text makes the receipt one that
    // does not count.
    const auto app = [&](const fs::path& folder, const std::string& receipt = "{\"adamID\":1}") {
        write(folder / "Contents/_MASReceipt/receipt", receipt);
    };
    app(apps / "Top.app");
    app(apps / "Utilities/Deeper.app");
    app(apps / "Top.app/Contents/Helpers/Inner.app");  // inside another app
    app(apps / ".Hidden.app");
    app(apps / "Empty.app", "");
    write(apps / "NoReceipt.app/Contents/x", "x");
    app(folders_.apps.home / "Elsewhere/Linked.app");
    // The target lies outside Applications and has a valid receipt, so the link is the one way it
    // could be reported from there.
    fs::create_directory_symlink(folders_.apps.home / "Elsewhere/Linked.app", apps / "Linked.app");
    app(folders_.apps.root / "opt/Vendor/Tool.app");
    const std::vector<std::string> found = receiptHoldingBundles(folders_);
    // Membership is checked instead of the whole list, because the fixture's own Tool and Thing
    // are found as well.
    const auto has = [&](const fs::path& p) {
        return std::find(found.begin(), found.end(), p.string()) != found.end();
    };
    EXPECT_TRUE(has(apps / "Top.app"));
    EXPECT_TRUE(has(apps / "Utilities/Deeper.app"));
    EXPECT_TRUE(has(folders_.apps.root / "opt/Vendor/Tool.app"));
    // Each of these fails for a different reason: nested in another app, hidden, empty receipt, no
    // receipt, reached through a link.
    for (const char* left : {"Top.app/Contents/Helpers/Inner.app", ".Hidden.app", "Empty.app",
                             "NoReceipt.app", "Linked.app"})
        EXPECT_FALSE(has(apps / left)) << left;
}

TEST_F(InstalledAppsTest, ConcurrentIndexersLoseNoEntry) {
    const std::string tool = (folders_.apps.home / "Applications/Tool.AppImage").string();
    const std::string thing = (folders_.apps.home / "Applications/Thing").string();
    for (int round = 0; round < 5; ++round) {
        // Both threads start with no index file, so each has to add its entry to whatever the
        // other may have just written.
        std::filesystem::remove(folders_.index);
        {
            // The threads are joined at the end of this block, before the lookup. If one indexer
            // overwrote the other's file, the size would be 1 instead of 2.
            std::jthread a([&] { indexApp(tool, folders_); });
            std::jthread b([&] { indexApp(thing, folders_); });
        }
        EXPECT_EQ(installedAppsMatching({}, false, folders_).size(), 2u) << round;
    }
}

TEST(AutoIndexSwitchTest, Values) {
    for (const char* off : {"1", "true", "TRUE", "True", "yes"})
        EXPECT_FALSE(autoIndexingEnabled(off)) << off;
    for (const char* on : {"0", "no", "", "on"})
        EXPECT_TRUE(autoIndexingEnabled(on)) << on;
    // getenv returns a null pointer for a variable that is not set, and indexing stays on in that
    // case.
    EXPECT_TRUE(autoIndexingEnabled(nullptr));
}

}  // namespace
}  // namespace tovra::store
