// The disk explorer's store against the real engine of this build on a temporary home: browse a
// fixture folder, sort it, tick two files and move them to the Trash; the files on disk and in
// the freedesktop Trash are the judge. And the figures after another command removed files, or a
// file grew in place, are measured again: a walk of the files themselves is the judge.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <QSettings>
#include <set>

#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/projects/ProjectsStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/RealEngineHome.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeDiskFixture(const fs::path& p, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'd');
}

class DiskRealEngine : protected testing::RealEngineHome, public ::testing::Test {
  protected:
    fs::path data() const { return home() / "xdg-data"; }
};

TEST_F(DiskRealEngine, BrowseSortTickAndMoveTwoFilesToTheTrash) {
    const QString engineDir = QStringLiteral(TOVRA_REAL_ENGINE_DIR);
    if (!fs::exists(engineDir.toStdString() + "/bin/tovra-analyze"))
        GTEST_SKIP() << "tovra-analyze is not part of this build";
    const fs::path root = home() / "Projects";
    writeDiskFixture(root / "big.bin", 300'000);
    writeDiskFixture(root / "mid.bin", 200'000);
    writeDiskFixture(root / "small.bin", 50'000);
    writeDiskFixture(root / "src/a.txt", 120'000);

    ProcessEngine engine(engineDir, std::nullopt);
    engine.setStopGracePeriod(10s);
    SystemClock clock;
    DiskStore store(engine, clock, [] { return std::vector<DiskStore::Volume>{}; });
    const QString folder = testing::q(root);
    store.browse(folder);
    ASSERT_TRUE(testing::spinUntil([&] { return !store.browseRunning(); }, 60000));
    ASSERT_FALSE(store.scanFailed());
    store.setSort(DiskStore::Sort::name);
    store.setSort(DiskStore::Sort::size);
    QStringList names;
    for (const auto& n : store.rows())
        names << n.name;
    EXPECT_EQ(names, (QStringList{"big.bin", "mid.bin", "src", "small.bin"}));
    EXPECT_GE(store.node(folder + "/big.bin")->bytes.value_or(0), 300'000);

    store.toggle(folder + "/big.bin");
    store.toggle(folder + "/small.bin");
    store.moveCheckedToTrash();
    ASSERT_TRUE(testing::spinUntil([&] { return !store.trashRunning(); }, 60000));
    EXPECT_EQ(store.trashPhase(), DiskStore::TrashPhase::done);
    EXPECT_EQ(store.trashedCount(), 2);
    EXPECT_GE(store.trashedBytes(), 350'000);
    EXPECT_TRUE(store.trashSkipped().empty());
    EXPECT_TRUE(store.checked().empty());
    for (const char* name : {"big.bin", "small.bin"}) {
        EXPECT_FALSE(fs::exists(root / name)) << name;
        EXPECT_TRUE(fs::exists(data() / "Trash/files" / name)) << name;
        const std::string info =
            testing::slurp(data() / "Trash/info" / (std::string(name) + ".trashinfo"));
        EXPECT_NE(info.find("Path=" + (root / name).string()), std::string::npos) << info;
    }
    // The folder was scanned again: the list shows what is left.
    ASSERT_TRUE(testing::spinUntil([&] { return !store.browseRunning(); }, 60000));
    names.clear();
    for (const auto& n : store.rows())
        names << n.name;
    EXPECT_EQ(names, (QStringList{"mid.bin", "src"}));
}

// What the analyzer counts below `root`: every file at what it holds, each inode once.
qint64 heldBelow(const fs::path& root) {
    qint64 n = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            seen.insert({st.st_dev, st.st_ino}).second)
            n += std::min<qint64>(qint64(st.st_blocks) * 512, qint64(st.st_size));
    }
    return n;
}

// A project folder large enough for the analyzer to keep its size, then a file grown in place
// where no folder's time moves and its build folder taken by the Projects command: each time the
// home folder is browsed again, the folder's figure is what its files hold now.
TEST_F(DiskRealEngine, AFolderSizeIsMeasuredAgainAfterARemovalAndAGrowth) {
    const QString engineDir = QStringLiteral(TOVRA_REAL_ENGINE_DIR);
    if (!fs::exists(engineDir.toStdString() + "/bin/tovra-analyze"))
        GTEST_SKIP() << "tovra-analyze is not part of this build";
    const fs::path project = home() / "Projects/app";
    writeDiskFixture(project / "package.json", 20);
    writeDiskFixture(project / "src/data.bin", 200'000);
    // More entries than the analyzer needs before it keeps a folder's size.
    for (int i = 0; i < 10'000; ++i)
        writeDiskFixture(project / "node_modules" / ("p" + std::to_string(i / 100)) /
                             ("f" + std::to_string(i % 100) + ".js"),
                         100);
    ::sync();

    ProcessEngine engine(engineDir, std::nullopt);
    engine.setStopGracePeriod(10s);
    SystemClock clock;
    DiskStore disk(engine, clock, [] { return std::vector<DiskStore::Volume>{}; });
    const QString projects = testing::q(home() / "Projects");
    auto shown = [&]() -> qint64 {
        disk.browse(testing::q(home()));
        EXPECT_TRUE(testing::spinUntil([&] { return !disk.browseRunning(); }, 120000));
        const DiskStore::Node* n = disk.node(projects);
        return n && n->bytes ? *n->bytes : -1;
    };
    EXPECT_EQ(shown(), heldBelow(home() / "Projects"));

    // A file grown where it lies: no folder's time moves.
    const qint64 before = heldBelow(home() / "Projects");
    std::ofstream(project / "src/data.bin", std::ios::app) << std::string(300'000, 'g');
    ::sync();
    const qint64 grown = heldBelow(home() / "Projects");
    ASSERT_GT(grown, before);
    EXPECT_EQ(shown(), grown);

    // The Projects screen's removal of the build folder, through the engine.
    QSettings defaults(testing::q(tmp_.path() / "defaults.ini"), QSettings::IniFormat);
    ProjectsStore builds(engine, testing::q(tmp_.path() / "plans"), std::nullopt,
                         testing::q(home()), clock, defaults);
    builds.scan();
    builds.waitUntilIdle();
    ASSERT_EQ(builds.phase().kind, ListPhase::results);
    for (const auto& a : builds.artifacts())
        if (a.path.endsWith("node_modules") && !builds.isSelected(a))
            builds.toggle(a.path);
    ASSERT_EQ(builds.selectedArtifacts().size(), 1u);
    builds.remove();
    builds.waitUntilIdle();
    ASSERT_EQ(builds.phase().kind, ListPhase::done);
    ASSERT_FALSE(fs::exists(project / "node_modules"));
    const qint64 after = heldBelow(home() / "Projects");
    ASSERT_LT(after, grown);
    EXPECT_EQ(shown(), after);
}

}  // namespace
}  // namespace tovra::kit
