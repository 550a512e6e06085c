/*
 * Parses the kernel's mount table and tells which mount a file lies on. MountIds asks statx first
 * and falls back to matching the folder's path against the table. MountFence builds on it: reset
 * records the device and mount of a base folder, and later looks are compared with that pair, so
 * reset has to succeed before stat or where mean anything.
 */
#include "platform/Mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovra::platform {
namespace {

// Decodes a backslash and three octal digits into one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a
// space. The first digit stops at 3 so that the value fits a byte; anything else, a cut-off escape
// included, is copied as it stands.
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits at runs of spaces without yielding empty fields. The results are views into the line, so
// they are good only as long as its text.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

std::vector<Mount> parseMountInfo(std::string_view text) {
    std::vector<Mount> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto f = fields(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super
        std::size_t dash = 6;
        // The number of optional fields varies, so the type and source are found from the dash.
        // With one optional field the dash is at index 7, the type at 8 and the source at 9.
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        // Without a dash the search stops at or past the end, so this check rejects that line too.
        if (f.size() < 6 || dash + 2 >= f.size())
            continue;
        Mount m;
        m.id = std::strtoull(std::string(f[0]).c_str(), nullptr, 10);
        m.mountPoint = unescape(f[4]);
        m.fsType = std::string(f[dash + 1]);
        m.source = unescape(f[dash + 2]);
        std::string_view opts = f[5];
        // The comma is part of the match so that a longer option beginning with "ro" does not
        // count.
        m.readOnly = opts == "ro" || opts.substr(0, 3) == "ro,";
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<std::vector<Mount>> readMounts() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return parseMountInfo(ss.str());
}

std::optional<std::uint64_t> mountIdIn(const std::vector<Mount>& table, std::string_view path) {
    std::optional<std::uint64_t> found;
    std::size_t longest = 0;
    for (const Mount& m : table) {
        const std::string_view point = m.mountPoint;
        // The slash check keeps a mount on /mnt/a from claiming /mnt/ab.
        const bool holds =
            point == "/" || path == point ||
            (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
        // Later lines are mounted over earlier ones on the same point.
        if (holds && point.size() >= longest) {
            longest = point.size();
            found = m.id;
        }
    }
    return found;
}

std::optional<std::uint64_t> MountIds::stat(int dirFd, const char* name, struct stat& st) {
    struct statx sx {};
    // An empty name needs AT_EMPTY_PATH to mean the descriptor itself. AT_NO_AUTOMOUNT keeps a
    // mere look from triggering a mount.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) {
        // Kernels before 4.11, or a sandbox that forbids the call.
        if (errno != ENOSYS && errno != EPERM)
            return std::nullopt;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH)) != 0)
            return std::nullopt;
        return fromTable(dirFd, name);
    }
    // Callers get a plain struct stat whichever call answered, so the statx fields are carried
    // over one by one.
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = sx.stx_blksize;
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    // The mask says whether the kernel really filled in the mount id; older ones leave the bit
    // unset.
    if (kernelIds_ && (sx.stx_mask & STATX_MNT_ID))
        return sx.stx_mnt_id;
    return fromTable(dirFd, name);
}

// Where the kernel does not say: the folder's real path (its descriptor's link in /proc) against
// the mount table, read once.
std::uint64_t MountIds::fromTable(int dirFd, const char* name) {
    // The flag is set before reading, so a failed read is remembered as well and not tried again
    // for each file.
    if (!tableRead_) {
        tableRead_ = true;
        table_ = readMounts();
    }
    if (!table_)
        return 0;
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
    // readlink cuts a long path silently, so a full buffer is treated as no answer. Descriptors
    // without a path, such as pipes, give text that does not begin with a slash.
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/')
        return 0;
    std::string path(buf, static_cast<std::size_t>(n));
    if (*name)
        path += (path == "/" ? "" : "/") + std::string(name);
    return mountIdIn(*table_, path).value_or(0);
}

bool MountFence::reset(int baseFd) {
    struct stat st {};
    auto id = ids_.stat(baseFd, "", st);
    if (!id)
        return false;
    // Reached only after a successful look, so a failed reset leaves the earlier base in place.
    mount_ = *id;
    dev_ = st.st_dev;
    return true;
}

MountFence::Where MountFence::stat(int dirFd, const char* name, struct stat& st) {
    // `st` goes to where by reference, and the inner call has filled it by the time where runs.
    return where(st, ids_.stat(dirFd, name, st));
}

MountFence::Where MountFence::where(const struct stat& st,
                                    const std::optional<std::uint64_t>& id) const {
    if (!id)
        return Where::unknown;
    // Both have to match: the mount id separates binds of one device, and the device still
    // separates file systems when both ids are 0 for want of an answer.
    return st.st_dev == dev_ && *id == mount_ ? Where::inside : Where::outside;
}

}  // namespace tovra::platform
