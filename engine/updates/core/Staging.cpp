/*
 * Creates, settles and sweeps the temporary folders an update works in, through directory
 * descriptors and names relative to them. StagingFolder::create makes and locks a folder, then
 * records the app's name in it; settle reads that name back to decide where a previous version
 * found inside belongs, then empties and removes the folder. The destructor settles a folder that
 * still has its descriptor, and sweepStaleStaging wraps leftovers in the same class so that they
 * take the same path. The flock on the folder's descriptor tells a folder in use from a leftover.
 */
#include "engine/updates/core/Staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

#include "platform/CheckedMove.h"
#include "platform/Mounts.h"
#include "platform/Trash.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPrefix = ".tovra-update-";
constexpr const char* kAppRecord = "app";
// A folder this young may be one an update has just made and not yet locked.
constexpr auto kStaleAfter = std::chrono::seconds(60);

bool alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string randomName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    // The array is 63 bytes, 62 characters and the closing NUL, so the last index to pick is 61,
    // which is sizeof minus 2.
    std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
    std::string name(kPrefix);
    for (int i = 0; i < 6; ++i)
        name.push_back(letters[pick(device)]);
    return name;
}

// Names that pass stay directly inside the directory they are used in: no separator, no "." or
// "..", and no NUL that would cut the name short in a C call.
bool oneComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The app name a folder was made for, when its record reads as one.
std::string appRecord(int dir) {
    base::UniqueFd fd(::openat(dir, kAppRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return {};
    char buf[512];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A read that fills all 512 bytes may have been cut off, so it counts as no record, just like
    // an empty file or an error.
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf)
        return {};
    std::string name(buf, static_cast<std::size_t>(n));
    // The record is checked again on reading, because settle uses it as the target name of a move
    // in the parent folder.
    return oneComponent(name) ? name : std::string();
}

// Collects the names before returning, so callers can delete entries without disturbing a
// directory read in progress. A failure to open gives an empty list.
std::vector<std::string> entries(int dir) {
    std::vector<std::string> out;
    // closedir closes the descriptor it was given, so it gets a duplicate. The duplicate shares
    // its read position with `dir`, hence the rewind before reading.
    const int copy = ::dup(dir);
    if (copy < 0)
        return out;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return out;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            out.push_back(name);
    }
    ::closedir(d);
    return out;
}

}  // namespace

bool isStagingName(std::string_view name) {
    // The prefix has 14 characters, so only names of exactly 20 go on to the check of the last
    // six.
    if (name.size() != kPrefix.size() + 6 || name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    for (char c : name.substr(kPrefix.size()))
        if (!alnum(c))
            return false;
    return true;
}

namespace {

// Deletes depth first, since a directory can only be removed once it is empty. Returns true when
// the name is gone at the end, including when it was already missing.
bool removeTreeWithin(int dir, const std::string& name, platform::MountFence& fence) {
    struct stat st {};
    switch (fence.stat(dir, name.c_str(), st)) {
        case platform::MountFence::Where::unknown:
            return errno == ENOENT;
        case platform::MountFence::Where::outside:
            return false;  // a mount point (a bind of this file system too): nothing on it is ours
        case platform::MountFence::Where::inside:
            break;
    }
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
    base::UniqueFd sub(
        ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // The name could have been replaced between the stat and the open; the same inode and device
    // show that the directory opened is the one the fence approved.
    if (!sub.valid() || ::fstat(sub.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev)
        return false;
    bool ok = true;
    // The recursive call stands before `&& ok`, so one entry that fails does not stop the removal
    // of its siblings.
    for (const std::string& entry : entries(sub.get()))
        ok = removeTreeWithin(sub.get(), entry, fence) && ok;
    return ok && (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

}  // namespace

bool removeTreeAt(int dir, const std::string& name) {
    platform::MountFence fence;
    return fence.reset(dir) && removeTreeWithin(dir, name, fence);
}

StagingFolder::StagingFolder(base::UniqueFd parent, fs::path parentPath, std::string name,
                             base::UniqueFd fd)
    : parent_(std::move(parent)),
      parentPath_(std::move(parentPath)),
      name_(std::move(name)),
      fd_(std::move(fd)) {}

StagingFolder::~StagingFolder() {
    // After an explicit settle() the descriptor is closed and nothing is left to do here.
    if (fd_.valid())
        settle();
}

base::Expected<StagingFolder, std::string> StagingFolder::create(int parent, fs::path parentPath,
                                                                 const std::string& app) {
    // Built up front because parentPath is moved into the folder object before the last failure
    // that needs this text.
    const std::string where = "cannot write beside " + (parentPath / app).string();
    // The folder keeps its own duplicate of the parent descriptor, so the caller may close its own
    // while the folder lives.
    base::UniqueFd parentCopy(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
    if (!parentCopy.valid() || !oneComponent(app))
        return base::unexpected(where);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = randomName();
        if (::mkdirat(parent, name.c_str(), 0700) != 0) {
            // Only a name collision is worth another try with a new random name; other errors
            // would most likely repeat.
            if (errno == EEXIST)
                continue;
            return base::unexpected(where);
        }
        base::UniqueFd fd(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Locked before anything goes in: a sweep of another run leaves it alone from here on.
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
            return base::unexpected(where);
        }
        // From here the object owns the folder, so a failed record write below removes it again
        // through the destructor.
        StagingFolder folder(std::move(parentCopy), std::move(parentPath), name, std::move(fd));
        base::UniqueFd record(::openat(folder.fd(), kAppRecord,
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!record.valid() || !base::writeAll(record.get(), app) || !record.close())
            return base::unexpected(where);
        return folder;
    }
    return base::unexpected(where);
}

// Runs its work once per object. The order matters: the previous version is moved out first, and
// only then is the rest deleted, so the deletion meets it only when it had to stay.
bool StagingFolder::settle() {
    if (!fd_.valid() || settled_)
        return true;
    settled_ = true;
    // The fence is the parent's mount: a folder mounted under the staging name (a bind of the
    // user's documents) was never made by an update, and nothing in it is entered.
    platform::MountFence fence;
    struct stat self {};
    if (!fence.reset(parent_.get()) ||
        fence.stat(fd_.get(), "", self) != platform::MountFence::Where::inside) {
        // Closing the descriptor also gives up the lock; the folder itself is left untouched.
        fd_.reset();
        return false;
    }
    bool keep = false;
    struct stat st {};
    if (::fstatat(fd_.get(), kPreviousVersion, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // The previous version of an update that stopped between its two moves: back where it
        // was, unless that place is taken again; then in the Trash, never deleted.
        const std::string app = appRecord(fd_.get());
        bool restored = false;
        struct stat there {};
        // Putting it back needs a readable app name, a real directory, and ENOENT for the target.
        // Another stat error does not prove that the place is free.
        if (!app.empty() && S_ISDIR(st.st_mode) &&
            ::fstatat(parent_.get(), app.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            // The callback compares device and inode of what arrived with the entry examined
            // above, so a swap under the same name is noticed.
            const platform::CheckedMove m = platform::moveChecked(
                fd_.get(), kPreviousVersion, parent_.get(), app, [&](const struct stat& arrived) {
                    return arrived.st_dev == st.st_dev && arrived.st_ino == st.st_ino;
                });
            restored = m.outcome == platform::CheckedMove::Outcome::moved;
        }
        if (!restored) {
            // Without a usable record the original path given to the Trash ends in "previous"
            // instead of the app's name.
            const fs::path original = parentPath_ / (app.empty() ? kPreviousVersion : app);
            keep = !platform::moveToTrashAt(
                fd_.get(), kPreviousVersion, original, [&](const struct stat& arrived) {
                    return arrived.st_dev == st.st_dev && arrived.st_ino == st.st_ino;
                });
        }
    }
    // A previous version that could be neither restored nor trashed is skipped here, and `keep`
    // then also holds back the removal of the folder around it.
    for (const std::string& entry : entries(fd_.get()))
        if (!(keep && entry == kPreviousVersion) && !removeTreeWithin(fd_.get(), entry, fence))
            keep = true;
    if (!keep)
        keep = ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT;
    // The lock is held until the folder is gone or given up, so a sweep in another process cannot
    // start on it halfway.
    fd_.reset();
    return !keep;
}

// Applies its checks from cheap to binding: name, type and owner, age, then identity and lock. A
// folder that cannot be opened gives 0.
int sweepStaleStaging(const fs::path& folder) {
    base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return 0;
    int swept = 0;
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : entries(dir.get())) {
        if (!isStagingName(name))
            continue;
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        // Creating and locking a folder are two steps, and one seen between them looks abandoned.
        // A folder changed 59 seconds ago is skipped, as is one whose time lies in the future.
        if (now - modified < kStaleAfter)
            continue;
        base::UniqueFd fd(
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        // The lock attempt does not block, so a running update makes the sweep pass on instead of
        // waiting.
        if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;  // in use by a running update
        base::UniqueFd parent(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
        // The locked descriptor moves into the object, so the lock lasts through settle().
        StagingFolder stale(std::move(parent), folder, name, std::move(fd));
        if (stale.settle())
            ++swept;
    }
    return swept;
}

}  // namespace tovra::updates
