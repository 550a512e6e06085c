#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/Fd.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/store/cli/Package.h"
#include "engine/store/cli/StoreService.h"
#include "engine/store/core/InstalledApps.h"
#include "engine/store/core/Json.h"
#include "engine/store/core/Printer.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;

// ---- installing beside the installed copy ----------------------------------------------------

// Removes `name` in `dirFd` and everything below it, by descriptor: links are removed, never
// followed, and nothing on another mount is entered. False when something stayed.
bool removeTree(int dirFd, const std::string& name, engine::MountFence& fence) {
    struct stat st {};
    switch (fence.stat(dirFd, name.c_str(), st)) {
        case engine::MountFence::Where::unknown:
            return errno == ENOENT;
        case engine::MountFence::Where::outside:
            return false;
        case engine::MountFence::Where::inside:
            break;
    }
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT;
    const base::UniqueFd fd(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A package may make a folder read-only; its owner may still empty it.
    if (!fd.valid() || ::fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return false;
    bool all = true;
    for (const std::string& child : engine::sortedNames(fd.get()))
        all = removeTree(fd.get(), child, fence) && all;
    return all && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

Staging::Staging(int folderFd, fs::path folder)
    : folderFd_(folderFd), folder_(std::move(folder)), name_(makeStagingFolder(folderFd)) {
    fd_.reset(::openat(folderFd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.valid() || ::fstat(fd_.get(), &self_) != 0)
        throw std::runtime_error("Failed to open a folder to install in");
}

void Staging::expect(const std::string& top, const std::string& identifier) {
    refuseAnotherApp(folderFd_, top, identifier, (folder_ / top).string());
    top_ = top;
    struct stat st {};
    if (::fstatat(folderFd_, top.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        before_ = st;
        recorded_ = recordedInIndex((folder_ / top).string(), StoreFolders::system());
    }
}

Staging::~Staging() {
    engine::MountFence fence;
    struct stat st {};
    if (!fence.reset(fd_.get()))
        return;
    // After an install, what the staging folder holds at the app's name is the copy it
    // replaced: removed when it is the one that was there before and the store recorded it,
    // else left where it is. Before that, it is what was unpacked.
    if (!top_.empty() && ::fstatat(fd_.get(), top_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool before = before_ && before_->st_dev == st.st_dev && before_->st_ino == st.st_ino;
        if (placed_ && !before) {
            storePrinter().warning({"Left", terminalText((folder_ / name_ / top_).string()),
                                    "in place: it is not the copy that was installed before"});
            return;
        }
        if (placed_ && !recorded_) {
            storePrinter().warning({"Left", terminalText((folder_ / name_ / top_).string()),
                                    "in place: the copy it replaced is not one the store "
                                    "installed"});
            return;
        }
        if (!removeTree(fd_.get(), top_, fence)) {
            storePrinter().warning(
                {"Failed to remove", terminalText((folder_ / name_ / top_).string())});
            return;
        }
    }
    for (const std::string& rest : engine::sortedNames(fd_.get()))
        (void)removeTree(fd_.get(), rest, fence);
    // The folder goes only if it is still the one made for this install.
    if (::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == self_.st_dev && st.st_ino == self_.st_ino)
        (void)::unlinkat(folderFd_, name_.c_str(), AT_REMOVEDIR);
}

}  // namespace tovra::store
