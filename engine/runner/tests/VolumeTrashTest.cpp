// The Trash of a volume other than the home's: both forms a mover may use, listed, sized and
// emptied by `clean --external`, on a volume mounted anywhere.

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "engine/runner/tests/EngineHome.h"

namespace tovra::engine::volume_trash {

using namespace engine::testing;
using json = nlohmann::json;
namespace fs = std::filesystem;

// A small file system of its own at <test folder>/mnt/data, as a data disk outside /media.
class VolumeTrash : public EngineHome {
  protected:
    void SetUp() override {
        EngineHome::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a file system needs root; run the suite as root";
        static const bool privateMounts = [] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        if (!privateMounts)
            GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
        fs::create_directories(volume);
        if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_)
            ::umount2(volume.c_str(), MNT_DETACH);
    }
    // The Trash item count and bytes `clean --external` offers, with the dry run's status.
    std::pair<int, std::int64_t> offered(int& status) {
        const EngineRun r = engine({"clean", "--events", "--dry-run", "--plan-out", plan.string(),
                                    "--external", volume.string()},
                                   "r_00000000e001");
        status = r.status.code;
        std::pair<int, std::int64_t> out;
        for (const json& e : r.events)
            if (e["type"] == "item" && e["id"] == "trash_external" && !e["provisional"])
                out = {e["count"], e["bytes"]};
        return out;
    }
    std::string directorySizes() { return base::readFile(shared / "directorysizes"); }

    const fs::path volume = dir.path() / "mnt/data";
    const std::string uid = std::to_string(::getuid());
    const fs::path shared = volume / ".Trash" / uid, own = volume / (".Trash-" + uid);
    const fs::path plan = dir.path() / "external.json";
    bool mounted_ = false;
};

TEST_F(VolumeTrash, BothFormsAreListedSizedAndEmptied) {
    // A sticky shared .Trash: Tovra's own moves go to .Trash/$uid, and a folder moved there has
    // its size noted; another mover left an item in .Trash-$uid.
    fs::create_directories(volume / ".Trash");
    ::chmod((volume / ".Trash").c_str(), 01777);
    put(volume / "docs/album/one.jpg", std::string(30000, '1'));
    put(volume / "docs/album/two.jpg", std::string(20000, '2'));
    put(volume / "docs/notes.txt", "notes");
    for (const char* p : {"docs/album", "docs/notes.txt"})
        ASSERT_TRUE(
            engine({"analyze", "--events", "--trash", (volume / p).string()}, "r_00000000e000")
                .status.success());
    EXPECT_EQ(trashView(shared), (TrashView{{"album", "notes.txt"}, {}, {}}));
    const std::int64_t album = bytesOnDisk(shared / "files/album");
    struct stat info {};
    ASSERT_EQ(::stat((shared / "info/album.trashinfo").c_str(), &info), 0);
    EXPECT_EQ(directorySizes(),
              std::to_string(album) + " " + std::to_string(info.st_mtime) + " album\n");
    put(own / "files/old.bin", std::string(9000, 'o'));
    trashed(own, "old.bin", "old.bin");

    int status = -1;
    const auto [count, bytes] = offered(status);
    ASSERT_EQ(status, 0) << "a volume outside /media holding a Trash of ours is offered";
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes, bytesInside(shared / "files") + bytesInside(shared / "info") +
                         bytesInside(own / "files") + bytesInside(own / "info"));

    const EngineRun applied =
        engine({"clean", "--events", "--apply-plan", plan.string()}, "r_00000000e002");
    ASSERT_TRUE(applied.status.success()) << applied.err;
    EXPECT_EQ(trashView(shared), TrashView{});
    EXPECT_EQ(trashView(own), TrashView{});
    EXPECT_EQ(directorySizes(), "");
    EXPECT_EQ(applied.last("summary")["bytes"], bytes);
    // The space freed is the volume's.
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(volume.c_str(), &vfs), 0);
    EXPECT_EQ(applied.last("summary")["freeAfter"],
              static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize));
}

// A shared .Trash that is not sticky, or not a real folder, is no Trash: what lies in it is not
// offered. A volume with no Trash of ours is not offered at all.
TEST_F(VolumeTrash, AnUnsafeSharedTrashIsIgnored) {
    int status = -1;
    offered(status);
    EXPECT_EQ(status, 2);

    put(volume / "elsewhere" / uid / "files/x", "x");
    trashed(volume / "elsewhere" / uid, "x", "x");
    put(own / "files/y", "y");
    trashed(own, "y", "y");
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"not sticky",
         [&] {
             fs::create_directories(volume / ".Trash");
             ::chmod((volume / ".Trash").c_str(), 0777);
             fs::rename(volume / "elsewhere" / uid, shared);
         }},
        {"a link to a sticky folder",
         [&] {
             fs::rename(shared, volume / "elsewhere" / uid);
             fs::remove(volume / ".Trash");
             ::chmod((volume / "elsewhere").c_str(), 01777);
             fs::create_directory_symlink(volume / "elsewhere", volume / ".Trash");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const auto [count, bytes] = offered(status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(count, 1);  // .Trash-$uid's item alone
    }
}

}  // namespace tovra::engine::volume_trash
