/*
 * Walks a folder tree depth first and hands what it finds to a visitor's callbacks, a folder after
 * its contents. The mount fence judges a path before it is reported, so `base` has to be called
 * before `walk`. A folder's children come from a listing made ahead or from reading the directory,
 * and both ways recurse through the same code. The recorder plugs into this walk, turns entries
 * into record entries and passes them to the writer.
 */
#include "engine/runner/apply/TreeWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/Fd.h"

#include "engine/runner/apply/ApplyCore.h"

namespace tovra::engine {

std::vector<std::string> sortedNames(int folderFd) {
    std::vector<std::string> names;
    // `closedir` closes the descriptor it was given, so the stream gets a duplicate and the
    // caller's `folderFd` stays open.
    base::UniqueFd copy(::dup(folderFd));
    DIR* dir = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
    if (!dir)
        return names;
    copy.release();
    // The copy shares the original's position, wherever an earlier read left it.
    ::rewinddir(dir);
    while (dirent* d = ::readdir(dir))
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.emplace_back(d->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool TreeWalk::walk(int parentFd, const std::string& path, const std::string& name,
                    const Visitor& v) {
    struct stat st {};
    switch (fence_.stat(parentFd, name.c_str(), st)) {
        case MountFence::Where::unknown:
            if (prefetch_)
                prefetch_->drop(path);
            return false;
        case MountFence::Where::outside:
            if (prefetch_)
                prefetch_->drop(path);
            v.mountPoint(path);
            return false;
        case MountFence::Where::inside:
            break;
    }
    if (v.begin && !v.begin(st)) {
        if (prefetch_)
            prefetch_->drop(path);
        return false;
    }
    // The recursion extends and cuts back one string in place, so it needs a copy of its own.
    std::string p = path;
    visit(parentFd, p, name.c_str(), st, v);
    return true;
}

void TreeWalk::visit(int parentFd, std::string& path, const char* name, const struct stat& st,
                     const Visitor& v) {
    if (!S_ISDIR(st.st_mode)) {
        // Sockets, pipes and devices are passed over, while the folder holding them is still
        // reported.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            v.entry(path, st);
        return;
    }
    // Once set, the flag stays set: `interrupted_` is not asked again and no further folder is
    // opened. It is asked per folder, not per file.
    if (stopped_ || (stopped_ = interrupted_()))
        return;
    // Linux refuses O_NOATIME on a folder the user does not own, hence the second try without it.
    // O_NOFOLLOW makes the open fail if the folder has become a link since it was looked at.
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
    if (fd < 0)
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && prefetch_) {
        // No directory stream takes over `fd` on this path, so it is closed by hand once the
        // children, opened relative to it, are done.
        if (auto listing = prefetch_->take(path, fd)) {
            visitListed(fd, path, *listing, v);
            ::close(fd);
            v.entry(path, st);
            return;
        }
    } else if (prefetch_) {
        prefetch_->drop(path);
    }
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        // Its contents are unknown, so it is not listed either.
        if (v.unreadable)
            v.unreadable(path);
        return;
    }
    // With "/a/b" the length is 4: child "c" makes it "/a/b/c", and the resize brings back "/a/b"
    // for the next one.
    const std::size_t length = path.size();
    while (dirent* d = ::readdir(dir)) {
        const char* child = d->d_name;
        if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0)))
            continue;
        path.append("/").append(child);
        struct stat cst {};
        const auto where = fence_.stat(fd, child, cst);
        if (where == MountFence::Where::outside)
            v.mountPoint(path);
        else if (where == MountFence::Where::inside && !(v.leaveOut && v.leaveOut(path)))
            visit(fd, path, child, cst, v);
        path.resize(length);
        if (stopped_)
            break;
    }
    ::closedir(dir);
    v.entry(path, st);
}

void TreeWalk::visitListed(int fd, std::string& path, const FolderListing& listing,
                           const Visitor& v) {
    const std::size_t length = path.size();
    for (const FolderListing::Entry& e : listing.entries) {
        path.append("/").append(e.name);
        // Judged from the stat and mount id kept in the listing, without another look at the file.
        const auto where = fence_.where(e.st, e.mountId);
        if (where == MountFence::Where::outside) {
            v.mountPoint(path);
        } else if (where == MountFence::Where::inside) {
            if (!(v.leaveOut && v.leaveOut(path)))
                visit(fd, path, e.name.c_str(), e.st, v);
            else if (S_ISDIR(e.st.st_mode))
                prefetch_->drop(path);
        }
        path.resize(length);
        if (stopped_)
            break;
    }
}

bool LinkedNames::frees(const std::string& path, const struct stat& st) {
    if (st.st_nlink <= 1)
        return true;
    // Paths are kept as a set, so meeting one twice counts once. A file with three links gives
    // false, false, then true on the third distinct path.
    auto& names = names_[{st.st_dev, st.st_ino}];
    names.insert(path);
    return names.size() >= st.st_nlink;
}

void TreeRecorder::record(int parentFd, const std::string& path, const std::string& name,
                          std::size_t top) {
    TreeWalk::Visitor v;
    v.entry = [&](const std::string& p, const struct stat& st) {
        RecordEntry e = recordEntryOf(p, st, top);
        // The name is still recorded, only with no bytes. `linked_` lives as long as the recorder,
        // so names found under different tops count together.
        if (e.type == 'f' && !linked_.frees(p, st))
            e.bytes = 0;
        writer_.entry(e);
    };
    v.mountPoint = mountPoint_;
    walk_.walk(parentFd, path, name, v);
}

}  // namespace tovra::engine
