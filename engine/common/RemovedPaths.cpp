/*
 * Keeps a file of NUL-terminated paths that several processes share. Writers append to it, and the
 * reader takes the whole content and empties the file, each holding an exclusive lock on it.
 * Because reading and emptying happen under one lock, a path noted meanwhile lands after the
 * emptying and waits for the next call.
 */
#include "engine/common/RemovedPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "base/Fd.h"
#include "platform/Paths.h"

namespace tovra::engine {

std::filesystem::path removedPathsFile() {
    return platform::removedPathsFile();
}

namespace {

// The list locked against the other writers and the reader; -1 when it cannot be opened.
base::UniqueFd openLocked(int flags) {
    const std::filesystem::path file = removedPathsFile();
    base::UniqueFd fd(::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return fd;
    // Waits for as long as another process holds the lock, retrying when a signal interrupts. The
    // lock belongs to the open descriptor, so it lasts until that is closed.
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return base::UniqueFd();
    return fd;
}

}  // namespace

void noteRemovedPaths(const std::vector<std::string>& paths) {
    std::string bytes;
    for (const std::string& p : paths)
        if (!p.empty() && p.find('\0') == std::string::npos)
            bytes.append(p).push_back('\0');
    if (bytes.empty())
        return;
    // Only beside what the analyzer kept: where it never ran there is nothing to drop, and a
    // run that removed Tovra's own folders must not make them again.
    std::error_code ec;
    if (!std::filesystem::is_directory(removedPathsFile().parent_path(), ec))
        return;
    base::UniqueFd fd = openLocked(O_WRONLY | O_APPEND | O_CREAT);
    if (!fd.valid())
        return;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::vector<std::string> takeRemovedPaths() {
    // Without O_CREAT a missing list fails to open and simply means that no paths were noted.
    base::UniqueFd fd = openLocked(O_RDWR);
    if (!fd.valid())
        return {};
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    if (bytes.empty())
        return {};
    (void)::ftruncate(fd.get(), 0);
    std::set<std::string> seen;
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        // A last record without its NUL runs to the end of the data; start then passes the size
        // and the loop ends.
        if (end == std::string::npos)
            end = bytes.size();
        std::string p = bytes.substr(start, end - start);
        // The set only filters repeats, and the vector keeps the order of first mention: a, b, a
        // gives a, b.
        if (!p.empty() && seen.insert(p).second)
            out.push_back(std::move(p));
        start = end + 1;
    }
    return out;
}

}  // namespace tovra::engine
