/*
 * Decides whether a process runs the expected executable, by path, by owner and mode of every
 * folder above it, by inode and, when there is a pin, by SHA-256. The isValid for a peer wraps the
 * one for a pid in two identity checks. The digest is taken from the same descriptor whose inode
 * was compared, so the file identified is the file hashed. Callers get the pin from
 * recordedDigest, which keeps a missing record apart from a bad one.
 */
#include "app/askpass/core/CodeCheck.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/askpass/core/ProcessTree.h"
#include "base/Fd.h"

namespace tovra::askpass::CodeCheck {
namespace {

std::optional<Digest> digestOfFd(int fd) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0)
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, buf, static_cast<unsigned long long>(n));
    }
    Digest digest;
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

base::Expected<std::optional<Digest>, DigestError> recordedDigest(const std::string& executable) {
    std::string path = executable + ".sha256";
    // With O_NOFOLLOW a link at this name fails with an error other than ENOENT, so it counts as
    // unreadable and not as "no pin".
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::optional<Digest>{};
        return base::unexpected(DigestError::unreadable);
    }
    char text[129] = {};
    ssize_t n = ::read(fd.get(), text, sizeof text - 1);
    if (n < 64)
        return base::unexpected(n < 0 ? DigestError::unreadable : DigestError::malformed);
    // Only white space may follow the digits; a line that also carries a file name, as sha256sum
    // prints it, is malformed.
    for (ssize_t i = 64; i < n; ++i) {
        if (text[i] != '\n' && text[i] != ' ' && text[i] != '\r' && text[i] != '\t') {
            return base::unexpected(DigestError::malformed);
        }
    }
    Digest digest;
    std::size_t written = 0;
    // Without an ignore set or an end pointer, any character that is not a hex digit fails the
    // call. 63 digits and a line feed pass the length test above with n = 64 and are turned down
    // here.
    if (sodium_hex2bin(digest.data(), digest.size(), text, 64, nullptr, &written, nullptr) != 0 ||
        written != digest.size()) {
        return base::unexpected(DigestError::malformed);
    }
    return std::optional<Digest>(digest);
}

std::optional<Digest> digestOfFile(const std::string& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    return digestOfFd(fd.get());
}

bool isSafelyInstalled(const std::string& path) {
    std::filesystem::path p = ProcessTree::resolved(path);
    // resolved hands back its input when it cannot resolve it, so a relative path can get this
    // far; it has no chain up to the root to walk.
    if (!p.is_absolute())
        return false;
    const uid_t me = ::getuid();
    bool leaf = true;
    for (;;) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            return false;
        // The first round looks at the file and later ones at folders: /usr/lib/x/helper is
        // followed by /usr/lib/x, /usr/lib, /usr and /. Reaching the root with no objection is the
        // only way to true.
        if (leaf ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
            return false;
        if (st.st_uid != 0 && st.st_uid != me)
            return false;
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return false;
        if (p == p.root_path())
            return true;
        p = p.parent_path();
        leaf = false;
    }
}

bool isValid(pid_t pid, const std::string& expectedPath, const std::optional<Digest>& pin) {
    auto running = ProcessTree::live().path(pid);
    std::string expected = ProcessTree::resolved(expectedPath);
    if (!running || *running != expected || !isSafelyInstalled(expected))
        return false;

    // The image the process runs must be the file now at the path, not one renamed over it.
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    base::UniqueFd image(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat imageStat {
    }, fileStat{};
    if (image.get() < 0 || ::fstat(image.get(), &imageStat) != 0 ||
        ::stat(expected.c_str(), &fileStat) != 0 || !sameFile(imageStat, fileStat)) {
        return false;
    }
    // Without a pin the path, ownership and inode checks decide alone.
    if (!pin)
        return true;
    auto digest = digestOfFd(image.get());
    return digest && sodium_memcmp(digest->data(), pin->data(), pin->size()) == 0;
}

bool isValid(const AskpassWire::Peer& peer, const std::string& expectedPath,
             const std::optional<Digest>& pin) {
    return platform::isSameProcess(peer) && isValid(peer.pid, expectedPath, pin) &&
           platform::isSameProcess(peer);
}

}  // namespace tovra::askpass::CodeCheck
