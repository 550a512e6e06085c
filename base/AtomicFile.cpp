/*
 * Replaces files whole, reads them back under a size limit and makes private folders.
 * writeFileAtomically() makes the folder, clears temporaries of dead writers, then fills its own
 * temporary, syncs and closes it, and only then renames it over the target. That order matters: a
 * rename ahead of the sync could leave the target's name on incomplete data after a power loss.
 * Failures come back as a FileError with a path and an errno value.
 */
#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>
#include <vector>

#include "base/Fd.h"
#include "base/KillPoint.h"
#include "base/QuietRead.h"

namespace tovra::base {
namespace fs = std::filesystem;

namespace {

Unexpected<FileError> fail(const fs::path& path, int err) {
    return unexpected(FileError{path, std::error_code(err, std::generic_category())});
}

// The temporary files earlier writers of `target` left in `folder`: each is named after the
// process that wrote it, and goes once that process is gone (killed before its rename).
void dropStaleTemporaries(const fs::path& folder, const std::string& prefix) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = fd.valid() ? ::fdopendir(fd.get()) : nullptr;
    if (!dir)
        return;
    // The directory stream now owns the descriptor: release() keeps UniqueFd from closing it too,
    // and closedir() ends it. dirFd is only borrowed until then.
    const int dirFd = fd.release();
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (!name.starts_with(prefix))
            continue;
        const std::string_view rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // For "123-AbCdEf" the part before the dash must parse whole, giving pid 123. This
        // process's own files are left, as another thread may be writing one.
        long pid = 0;
        bool stale = false;
        if (dash == std::string_view::npos) {
            // Named before the writer was: stale once no write could still be under way.
            stale = rest.size() == 6 && st.st_mtime < ::time(nullptr) - 3600;
        } else if (std::from_chars(rest.data(), rest.data() + dash, pid).ptr ==
                       rest.data() + dash &&
                   pid > 0 && pid != ::getpid()) {
            // Signal 0 only asks whether the process exists. EPERM means it does, under another
            // user, so only ESRCH counts as gone.
            stale = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        }
        if (stale)
            ::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

std::string FileError::message() const {
    return path.string() + ": " + code.message();
}

Expected<void, FileError> ensurePrivateDirectory(const fs::path& dir) {
    if (dir.empty())
        return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return fail(dir, ENOTDIR);
    }
    if (errno != ENOENT)
        return fail(dir, errno);
    // The recursion ends at a folder that exists, at the root, which is its own parent, or at a
    // relative path of one part.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto r = ensurePrivateDirectory(dir.parent_path()); !r)
            return r;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(dir, errno);
    return {};
}

Expected<void, FileError> writeFileAtomically(const fs::path& path, std::string_view bytes,
                                              mode_t mode) {
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (auto r = ensurePrivateDirectory(folder); !r)
        return r;

    const std::string prefix = "." + path.filename().string() + ".tmp-";
    dropStaleTemporaries(folder, prefix);
    // The temporary sits in the target's folder because rename() cannot cross file systems. The
    // pid in the name is what dropStaleTemporaries() reads later.
    std::string tmpl = (folder / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return fail(path, errno);
    fs::path tmp(name.data());

    // Callers pass errno as the argument, so it is read before unlink() can change it.
    auto abandon = [&](int err) {
        ::unlink(tmp.c_str());
        return fail(path, err);
    };
    if (::fchmod(fd.get(), mode) != 0)
        return abandon(errno);
    if (!writeAll(fd.get(), bytes))
        return abandon(errno);
    if (::fsync(fd.get()) != 0)
        return abandon(errno);
    if (!fd.close())
        return abandon(errno);
    killPoint("rename:" + path.filename().string());
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return abandon(errno);

    // Make the rename itself durable.
    UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());
    return {};
}

Expected<std::string, FileError> readRegularFile(const fs::path& path, std::size_t maxBytes) {
    // Read to be listed or parsed, never used: the file keeps its access time.
    QuietRead fd = QuietRead::open(path.c_str(), O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // A symlink as the last component fails here. O_NONBLOCK keeps a fifo without a writer from
    // holding up the open; the S_ISREG check then refuses it.
    if (fd.get() < 0)
        return fail(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(path, errno);
    if (!S_ISREG(st.st_mode))
        return fail(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::size_t>(st.st_size) > maxBytes)
        return fail(path, EFBIG);

    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(path, errno);
        }
        if (n == 0)
            break;
        // The file may have grown since fstat(), so the limit is checked again on what was really
        // read; exactly maxBytes still passes.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes)
            return fail(path, EFBIG);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace tovra::base
