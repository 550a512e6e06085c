// The Trash's own folders, asked to go to the Trash by every spelling: each is refused, and
// every item in the Trash keeps its record.

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/analyze/TrashMode.h"
#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze::trash_attack {
namespace {

using namespace tovra::analyze::testing;

TEST(TrashAttack, TheTrashFoldersThemselvesAreProtected) {
    IsolatedHome env;
    base::TempDir volume;
    const std::string uid = std::to_string(::getuid());
    const fs::path own = volume.path() / (".Trash-" + uid);
    const fs::path shared = volume.path() / ".Trash" / uid;
    for (const fs::path& trash : {env.trash(), own, shared}) {
        writeBytes(trash / "files/photo.jpg", 10);
        writeBytes(trash / "info/photo.jpg.trashinfo", 10);
        fs::create_directories(trash / "expunged");
    }
    fs::create_directory_symlink(env.trash() / "info", volume.path() / "link-to-info");
    const std::vector<std::string> refused = {
        env.trash().string(),
        (env.trash() / "info").string(),
        (env.trash() / "files").string(),
        (env.trash() / "expunged").string(),
        (env.trash() / "info/").string(),
        (env.trash() / "files/../info").string(),
        own.string(),
        (own / "info").string(),
        (own / "files").string(),
        shared.parent_path().string(),
        shared.string(),
        (shared / "info").string(),
        (volume.path() / "link-to-info/.").string(),
    };
    for (const std::string& path : refused) {
        Err e = moveToTrash(path);
        ASSERT_TRUE(e) << path;
        EXPECT_EQ(trashSkipReason(*e), "protected") << path << ": " << e->message;
    }
    for (const fs::path& trash : {env.trash(), own, shared})
        EXPECT_TRUE(fs::exists(trash / "info/photo.jpg.trashinfo")) << trash;
    // What lies in the Trash, and a folder merely named like one of its parts, may still go.
    writeBytes(volume.path() / "work/info/notes.txt", 5);
    EXPECT_FALSE(moveToTrash((volume.path() / "work/info").string()));
}

}  // namespace
}  // namespace tovra::analyze::trash_attack
