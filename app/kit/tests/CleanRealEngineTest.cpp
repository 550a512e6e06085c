// The Clean store against the real engine of this build on a temporary home: the dry run, the
// details of one group, and the apply of the user's choice; the files on disk are the judge.

#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/RealEngineHome.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes the parent folders first, because a stream cannot open a file in a folder that does not
// exist. The file gets exactly this many bytes.
void writeCacheFile(const fs::path& p, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'c');
}

// Each test gets its home from RealEngineHome, and its files, plans and settings all lie in
// temporary folders.
class CleanRealEngine : protected testing::RealEngineHome, public ::testing::Test {
  protected:
    fs::path cache() const { return home() / "xdg-cache"; }
};

// Takes the whole path a user takes: scan, open a group, untick one file and one whole group,
// clean. The four files on disk then show whether the choice reached the engine.
TEST_F(CleanRealEngine, ScanExcludeAndCleanRemoveExactlyTheChosenFiles) {
    const QString engineDir = QStringLiteral(TOVRA_REAL_ENGINE_DIR);
    if (!fs::exists(engineDir.toStdString() + "/bin/tovra-engine"))
        GTEST_SKIP() << "tovra-engine is not part of this build";
    fs::create_directories(home());
    writeCacheFile(cache() / "appa/one.bin", 40'000);
    writeCacheFile(cache() / "appa/two.bin", 30'000);
    writeCacheFile(cache() / "appa/keep.bin", 20'000);
    writeCacheFile(cache() / "appb/other.bin", 50'000);

    ProcessEngine engine(engineDir, std::nullopt);
    engine.setStopGracePeriod(10s);
    // An ini file in the temporary folder keeps the store away from the settings of whoever runs
    // the test.
    QSettings settings(testing::q(tmp_.path() / "d.ini"), QSettings::IniFormat);
    SystemClock clock;
    CleanStore store(engine, testing::q(home() / "plans"), clock, settings, false);

    store.scan();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, CleanStore::Phase::results)
        << store.phase().failure.toStdString();
    ASSERT_FALSE(store.planFile().isEmpty());
    const CleanStore::Group* appA = nullptr;
    const CleanStore::Group* appB = nullptr;
    for (const auto& g : store.groups()) {
        if (g.label == "appa")
            appA = &g;
        if (g.label == "appb")
            appB = &g;
    }
    ASSERT_TRUE(appA && appB) << "the two cache folders are reported as groups";
    // The three files of appa add up to 40'000 + 30'000 + 20'000 = 90'000 bytes; the check is a
    // lower bound.
    EXPECT_EQ(appA->bytes >= 90'000, true);
    const std::string appAID = appA->id, appBID = appB->id;

    store.loadChildren(appAID);
    // The files of a group arrive some time after loadChildren() returns, so the test waits for
    // the group's entry to appear.
    ASSERT_TRUE(testing::spinUntil([&] { return store.children().count(appAID) > 0; }));
    std::string keepPath;
    for (const auto& c : store.children().at(appAID))
        if (fs::path(c.path).filename() == "keep.bin")
            keepPath = c.path;
    ASSERT_FALSE(keepPath.empty()) << "the group's files are listed";
    // A scan result starts out selected, so one toggle of the file and one of the group exclude
    // them from the clean.
    store.togglePath(keepPath);
    store.toggleGroup(appBID);

    store.clean();
    // The phase changes within clean() itself, before the engine has finished.
    ASSERT_EQ(store.phase().kind, CleanStore::Phase::cleaning);
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, CleanStore::Phase::done);
    EXPECT_FALSE(store.cleanOutcome());
    EXPECT_FALSE(fs::exists(cache() / "appa/one.bin"));
    EXPECT_FALSE(fs::exists(cache() / "appa/two.bin"));
    EXPECT_TRUE(fs::exists(cache() / "appa/keep.bin")) << "an excluded path stays";
    EXPECT_TRUE(fs::exists(cache() / "appb/other.bin")) << "an excluded group stays";
    // What goes is one.bin and two.bin, 40'000 + 30'000 bytes.
    EXPECT_GE(store.freedBytes(), 70'000);
    // The engine's record of the last clean is what the Clean and Smart Scan screens read.
    const auto last = EngineDiskSpace::readLastClean(
        testing::q(tmp_.path() / "home/xdg-state/tovra/last-clean.json"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->bytes, store.freedBytes());
    // The distance is taken without its sign, so a record up to two minutes to either side of now
    // passes.
    EXPECT_LE(std::abs(last->at.secsTo(QDateTime::currentDateTimeUtc())), 120);
}

// A freedesktop Trash as a file manager shows it: three items, one of them a folder of many
// files, each with its .trashinfo. The result counts three, names each by where it came from,
// and a clean with one item unticked neither says it empties the Trash nor takes that item's
// record.
TEST_F(CleanRealEngine, TheTrashIsItsItemsAndAnUntickedOneKeepsItsRecord) {
    const QString engineDir = QStringLiteral(TOVRA_REAL_ENGINE_DIR);
    if (!fs::exists(engineDir.toStdString() + "/bin/tovra-engine"))
        GTEST_SKIP() << "tovra-engine is not part of this build";
    const fs::path trash = home() / "xdg-data/Trash";
    // Writes the record that belongs to a trashed item: same name plus .trashinfo, in the info
    // folder. That folder has to exist before the first call, since the stream does not make it.
    const auto trashed = [&](const std::string& name, const std::string& from) {
        std::ofstream(trash / "info" / (name + ".trashinfo"))
            << "[Trash Info]\nPath=" << from << "\nDeletionDate=2026-12-01T10:00:00\n";
    };
    fs::create_directories(trash / "info");
    writeCacheFile(trash / "files/report.pdf", 30'000);
    trashed("report.pdf", (home() / "Documents/report.pdf").string());
    // Eight files in one folder are a single item in the Trash, so the count expected below is 3
    // and not 10.
    for (int i = 0; i < 8; ++i)
        writeCacheFile(trash / "files/old photos" / ("p" + std::to_string(i) + ".jpg"), 5'000);
    // Paths in a .trashinfo file are percent-encoded, hence the %20 for the space.
    trashed("old photos", (home() / "Pictures/old%20photos").string());
    writeCacheFile(trash / "files/notes.txt", 2'000);
    trashed("notes.txt", "/srv/shared/notes.txt");

    ProcessEngine engine(engineDir, std::nullopt);
    engine.setStopGracePeriod(10s);
    QSettings settings(testing::q(tmp_.path() / "d.ini"), QSettings::IniFormat);
    SystemClock clock;
    CleanStore store(engine, testing::q(home() / "plans"), clock, settings, false);
    store.setScanCategories({CleanStore::Category::trash});
    store.scan();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, CleanStore::Phase::results);
    const auto groups = store.groups(CleanStore::Category::trash);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(store.count(CleanStore::Category::trash), 3) << "the file manager's count";
    const std::string id = groups.front().id;
    // With everything still selected, the question before the clean ends with the sentence about
    // the Trash as a whole.
    EXPECT_TRUE(
        CleanScreenModel::confirmContent(store).message.endsWith(L::text("clean.confirmTrash")));

    store.loadChildren(id);
    ASSERT_TRUE(testing::spinUntil([&] { return store.children().count(id) > 0; }));
    std::map<std::string, std::string> labels;
    for (const auto& c : store.children().at(id))
        labels[fs::path(c.path).filename().string()] = c.label;
    // A label names the folder the item came from, not its full old path. Inside the home folder
    // it is shortened with ~; outside, as for /srv/shared, it stays whole.
    EXPECT_EQ(labels,
              (std::map<std::string, std::string>{{"report.pdf", "report.pdf (from ~/Documents)"},
                                                  {"old photos", "old photos (from ~/Pictures)"},
                                                  {"notes.txt", "notes.txt (from /srv/shared)"}}));

    // Toggling the folder's path unticks the item with all eight files in it, leaving 2 of 3
    // selected, the two numbers in the sentence checked next.
    store.togglePath((trash / "files/old photos").string());
    const QString message = CleanScreenModel::confirmContent(store).message;
    EXPECT_FALSE(message.contains(L::text("clean.confirmTrash"))) << message.toStdString();
    EXPECT_TRUE(
        message.endsWith(L::format(QStringLiteral("clean.confirmTrashSome"), qint64(2), qint64(3))))
        << message.toStdString();
    store.clean();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, CleanStore::Phase::done);
    // Each item that goes takes its record along, so the list has a file and a .trashinfo for
    // both.
    for (const char* gone : {"files/report.pdf", "info/report.pdf.trashinfo", "files/notes.txt",
                             "info/notes.txt.trashinfo"})
        EXPECT_FALSE(fs::exists(trash / gone)) << gone;
    EXPECT_TRUE(fs::exists(trash / "files/old photos/p7.jpg")) << "the unticked item stays";
    EXPECT_TRUE(fs::exists(trash / "info/old photos.trashinfo")) << "with what restores it";
}

// A refusal that is not about age says the engine's reason: here the record of the scan is gone.
TEST_F(CleanRealEngine, ARefusalSaysTheEnginesReason) {
    const QString engineDir = QStringLiteral(TOVRA_REAL_ENGINE_DIR);
    if (!fs::exists(engineDir.toStdString() + "/bin/tovra-engine"))
        GTEST_SKIP() << "tovra-engine is not part of this build";
    writeCacheFile(cache() / "appa/a.bin", 40'000);
    ProcessEngine engine(engineDir, std::nullopt);
    engine.setStopGracePeriod(10s);
    QSettings settings(testing::q(tmp_.path() / "d.ini"), QSettings::IniFormat);
    SystemClock clock;
    CleanStore store(engine, testing::q(home() / "plans"), clock, settings, false);
    store.setScanCategories({CleanStore::Category::apps});
    store.scan();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, CleanStore::Phase::results);
    // Has to happen between the scan and the clean: the store is showing results and still holds
    // its selection, but the engine no longer finds the run they came from.
    fs::remove_all(home() / "xdg-state/tovra/runs");
    store.clean();
    store.waitUntilIdle();
    // The phase carries the word "expired" here too; the engine's own sentence is what refusal()
    // adds to it.
    EXPECT_EQ(store.phase(), CleanStore::Phase::failedWith("expired"));
    EXPECT_EQ(store.refusal(), QString("No scan for this run."));
    // A refused clean leaves the scanned file in place.
    EXPECT_TRUE(fs::exists(cache() / "appa/a.bin"));
}

}  // namespace
}  // namespace tovra::kit
