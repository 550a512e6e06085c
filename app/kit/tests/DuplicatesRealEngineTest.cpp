// The Duplicates store against the real engine of this build on a temporary home: a scan finds
// the copies, the user changes a kept copy and ticks, and the Trash run moves exactly the
// ticked copies; on an XFS volume a clone run turns the copies into clones with their data
// unchanged. The files on disk are the judge.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/RealEngineHome.h"
#include "platform/tests/LoopMount.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using DupStore = DuplicatesStore;

void writeDupFixture(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string readDupFixture(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every regular file under `root`, skipping the folders the engine and the desktop keep there.
std::set<std::string> dupSnapshot(const fs::path& root) {
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && name.starts_with("xdg-")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files.insert(fs::relative(it->path(), root).string());
    }
    return files;
}

bool dupSharesData(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    alignas(fiemap) char buffer[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const bool shared = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1 &&
                        (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    ::close(fd);
    return shared;
}

class DuplicatesRealEngine : protected testing::RealEngineHome, public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(engineDir().toStdString() + "/bin/tovra-duplicates"))
            GTEST_SKIP() << "tovra-duplicates is not part of this build";
        engine_.setStopGracePeriod(10s);
    }
    static QString engineDir() { return QStringLiteral(TOVRA_REAL_ENGINE_DIR); }
    std::string at(const char* rel) const { return (home() / rel).string(); }

    std::unique_ptr<DupStore> makeStore() {
        return std::make_unique<DupStore>(engine_, testing::q(home() / "xdg-data/tovra/plans"),
                                          testing::q(home()), settings_, clock_);
    }
    void scan(DupStore& store) {
        store.scan();
        ASSERT_TRUE(testing::spinUntil([&] { return !store.isBusy(); }, 120000));
        ASSERT_EQ(store.phase().kind, DupStore::Phase::results)
            << store.phase().failure.toStdString();
    }
    // Ticks exactly `paths` (and nothing else) among the removable copies.
    void tickExactly(DupStore& store, const std::set<std::string>& paths) {
        for (const auto& g : store.groups())
            for (const auto& m : g.members)
                if (store.isRemovable(m, g) && store.isSelected(m) != paths.count(m.path) > 0)
                    store.toggle(m.path);
        std::set<std::string> ticked;
        for (const auto& m : store.selectedMembers())
            ticked.insert(m.path);
        ASSERT_EQ(ticked, paths);
    }

    QSettings settings_{testing::q(tmp_.path() / "defaults.ini"), QSettings::IniFormat};
    SystemClock clock_;
    ProcessEngine engine_{engineDir(), std::nullopt};
};

TEST_F(DuplicatesRealEngine, FindChangeTheKeptCopyTickAndMoveExactlyThoseToTheTrash) {
    // The tool compares files of 1 MB and more unless told otherwise.
    const std::string report(1'200'000, 'r'), photo(1'500'000, 'p'), song(1'100'000, 's');
    writeDupFixture(home() / "Documents/report.pdf", report);
    writeDupFixture(home() / "Backup/report.pdf", report);
    writeDupFixture(home() / "Downloads/report (1).pdf", report);
    writeDupFixture(home() / "Pictures/photo.jpg", photo);
    writeDupFixture(home() / "Downloads/photo.jpg", photo);
    writeDupFixture(home() / "Music/song.mp3", song);
    writeDupFixture(home() / "Music/Old/song.mp3", song);
    writeDupFixture(home() / "Documents/unique.txt", std::string(1'300'000, 'u'));
    const auto before = dupSnapshot(home());

    auto store = makeStore();
    store->addFolder(testing::q(home()));
    scan(*store);
    ASSERT_EQ(store->groups().size(), 3u);
    for (const auto& g : store->groups())
        EXPECT_TRUE(store->keepPath(g).has_value());

    // Keep the backup's report instead of the engine's choice, then tick both other reports and
    // one song; the photo pair is left alone.
    const DupStore::Group* reports = nullptr;
    for (const auto& g : store->groups())
        for (const auto& m : g.members)
            if (m.path == at("Backup/report.pdf"))
                reports = &g;
    ASSERT_TRUE(reports);
    store->keep(at("Backup/report.pdf"));
    EXPECT_EQ(store->keepPath(*reports), at("Backup/report.pdf"));
    const std::string keptSong = *store->keepPath([&] {
        for (const auto& g : store->groups())
            for (const auto& m : g.members)
                if (m.path == at("Music/song.mp3"))
                    return g;
        return DupStore::Group{};
    }());
    const std::string otherSong =
        keptSong == at("Music/song.mp3") ? at("Music/Old/song.mp3") : at("Music/song.mp3");
    const std::set<std::string> ticked = {at("Documents/report.pdf"),
                                          at("Downloads/report (1).pdf"), otherSong};
    tickExactly(*store, ticked);
    ASSERT_TRUE(store->canApply());

    store->apply(DupStore::Action::trash);
    ASSERT_EQ(store->phase().kind, DupStore::Phase::applying)
        << store->phase().failure.toStdString();
    ASSERT_TRUE(testing::spinUntil([&] { return !store->isBusy(); }, 120000));
    ASSERT_EQ(store->phase().kind, DupStore::Phase::done);
    EXPECT_FALSE(store->interruption());
    EXPECT_TRUE(store->skipped().empty());
    EXPECT_TRUE(store->notReached().empty());
    EXPECT_EQ(store->removed().size(), 3u);
    EXPECT_EQ(store->removedBytes(), 2 * 1'200'000 + 1'100'000);

    // Exactly the ticked copies left their places, and each is in the Trash with its record.
    std::set<std::string> gone;
    const auto after = dupSnapshot(home());
    for (const auto& f : before)
        if (!after.count(f))
            gone.insert((home() / f).string());
    EXPECT_EQ(gone, ticked);
    const fs::path trash = home() / "xdg-data/Trash";
    std::set<std::string> trashed;
    for (const auto& e : fs::directory_iterator(trash / "files")) {
        trashed.insert(e.path().filename().string());
        EXPECT_TRUE(fs::exists(trash / "info" / (e.path().filename().string() + ".trashinfo")));
        EXPECT_EQ(fs::file_size(e.path()),
                  e.path().filename().string().starts_with("song") ? song.size() : report.size());
    }
    EXPECT_EQ(trashed.size(), 3u);
    // Every group keeps a copy; the chosen report stays.
    EXPECT_EQ(readDupFixture(home() / "Backup/report.pdf"), report);
    EXPECT_EQ(readDupFixture(keptSong), song);
    EXPECT_TRUE(fs::exists(home() / "Pictures/photo.jpg"));
    EXPECT_TRUE(fs::exists(home() / "Downloads/photo.jpg"));
    // Groups left with only their kept copy are gone from the results; the photo pair stays.
    store->dismissDone();
    ASSERT_EQ(store->groups().size(), 1u);
    EXPECT_EQ(store->phase().kind, DupStore::Phase::results);
}

// The minimum size the screen shows is the one the engine uses: copies of exactly that size are
// found, copies one byte smaller are not.
// A preview removed to save space refuses the apply in the engine's words, not as old results,
// and nothing is moved.
TEST_F(DuplicatesRealEngine, ARefusalSaysTheEnginesReason) {
    const std::string report(1'200'000, 'r');
    writeDupFixture(home() / "Documents/report.pdf", report);
    writeDupFixture(home() / "Backup/report.pdf", report);
    auto store = makeStore();
    store->addFolder(testing::q(home()));
    scan(*store);
    ASSERT_EQ(store->groups().size(), 1u);
    const std::string kept = *store->keepPath(store->groups().front());
    const std::string other =
        kept == at("Backup/report.pdf") ? at("Documents/report.pdf") : at("Backup/report.pdf");
    tickExactly(*store, {other});
    // What the engine does when the previews outgrow their room: the list goes, a mark stays.
    std::size_t dropped = 0;
    for (const auto& e : fs::recursive_directory_iterator(home()))
        if (e.path().parent_path().filename() == "previews" && e.path().extension() == ".list") {
            std::ofstream(fs::path(e.path()).replace_extension(".removed"));
            fs::remove(e.path());
            ++dropped;
        }
    ASSERT_EQ(dropped, 1u);
    const auto before = dupSnapshot(home() / "Documents");
    store->apply(DupStore::Action::trash);
    ASSERT_TRUE(testing::spinUntil([&] { return !store->isBusy(); }, 120000));
    EXPECT_EQ(store->phase(), DupStore::Phase::failedWith("expired"));
    EXPECT_EQ(store->refusal(), QString("The preview of this run was removed to save space."));
    EXPECT_EQ(dupSnapshot(home() / "Documents"), before);
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(DuplicatesRealEngine, TheMinimumSizeShownIsTheOneTheEngineCompares) {
    const auto floor = static_cast<std::size_t>(DupStore::sizeFloor(DupStore::Kind::files));
    writeDupFixture(home() / "Documents/at-floor.bin", std::string(floor, 'a'));
    writeDupFixture(home() / "Backup/at-floor.bin", std::string(floor, 'a'));
    writeDupFixture(home() / "Documents/below.bin", std::string(floor - 1, 'b'));
    writeDupFixture(home() / "Backup/below.bin", std::string(floor - 1, 'b'));
    auto store = makeStore();
    scan(*store);
    ASSERT_EQ(store->groups().size(), 1u);
    std::set<std::string> found;
    for (const auto& m : store->groups().front().members)
        found.insert(m.path);
    EXPECT_EQ(found,
              (std::set<std::string>{at("Documents/at-floor.bin"), at("Backup/at-floor.bin")}));
}

TEST_F(DuplicatesRealEngine, CloneRunOnAnXfsVolumeSharesTheDataAndKeepsItUnchanged) {
    platform::testing::XfsLoopMount xfs;
    if (!xfs.mounted())
        GTEST_SKIP() << xfs.skipReason();
    const fs::path root = xfs.root() / "data";
    std::string content(2'000'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) % 251);
    writeDupFixture(root / "kept/movie.bin", content);
    writeDupFixture(root / "copy1/movie.bin", content);
    writeDupFixture(root / "copy2/movie.bin", content);

    auto store = makeStore();
    store->addFolder(QString::fromStdString(root.string()));
    scan(*store);
    ASSERT_EQ(store->groups().size(), 1u);
    store->keep((root / "kept/movie.bin").string());
    tickExactly(*store, {(root / "copy1/movie.bin").string(), (root / "copy2/movie.bin").string()});
    // The kept copy's volume can share data with both: the clone is offered.
    ASSERT_TRUE(store->canClone()) << store->cloneRefusal().value_or("");

    store->apply(DupStore::Action::clone);
    ASSERT_EQ(store->phase().kind, DupStore::Phase::applying)
        << store->phase().failure.toStdString();
    ASSERT_TRUE(testing::spinUntil([&] { return !store->isBusy(); }, 120000));
    ASSERT_EQ(store->phase().kind, DupStore::Phase::done);
    EXPECT_EQ(store->action(), DupStore::Action::clone);
    EXPECT_EQ(store->removed().size(), 2u);
    EXPECT_TRUE(store->skipped().empty());
    for (const char* name : {"kept/movie.bin", "copy1/movie.bin", "copy2/movie.bin"}) {
        EXPECT_EQ(readDupFixture(root / name), content) << name;  // the data is unchanged
        EXPECT_TRUE(dupSharesData(root / name)) << name << " shares its blocks";
    }
    // Nothing went to the Trash.
    EXPECT_FALSE(fs::exists(home() / "xdg-data/Trash/files") &&
                 !fs::is_empty(home() / "xdg-data/Trash/files"));
}

}  // namespace
}  // namespace tovra::kit
