#include "engine/runner/apply/TreeWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/runner/apply/ApplyCore.h"

namespace tovra::engine {

TreeRecorder::Totals TreeRecorder::record(int parentFd, const std::string& path,
                                          const std::string& name, const struct stat& st,
                                          std::size_t top) {
    Totals t;
    std::string p = path;
    visit(parentFd, p, name.c_str(), st, top, t);
    return t;
}

void TreeRecorder::visit(int parentFd, std::string& path, const char* name, const struct stat& st,
                         std::size_t top, Totals& t) {
    auto add = [&] {
        RecordEntry e = recordEntryOf(path, st, top);
        if (e.type == 'f' && st.st_nlink > 1 && !linked_.insert({st.st_dev, st.st_ino}).second)
            e.bytes = 0;
        t.bytes += e.bytes;
        t.files += e.type != 'd';
        writer_.entry(e);
    };
    if (!S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            add();
        return;
    }
    if (stopped_ || (stopped_ = interrupted_()))
        return;
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
    if (fd < 0)
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;  // a folder that cannot be read is not offered: its contents are unknown
    }
    const std::size_t length = path.size();
    while (dirent* d = ::readdir(dir)) {
        const char* child = d->d_name;
        if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0)))
            continue;
        struct stat cst {};
        if (::fstatat(fd, child, &cst, AT_SYMLINK_NOFOLLOW) != 0 || cst.st_dev != st.st_dev)
            continue;
        path.append("/").append(child);
        visit(fd, path, child, cst, top, t);
        path.resize(length);
        if (stopped_)
            break;
    }
    ::closedir(dir);
    add();
}

}  // namespace tovra::engine
