/*
 * Maps reply bytes to Reply values, chooses where the socket lives and builds the address that
 * bind or connect takes. defaultSocketPath uses the runtime folder only when isPrivateFolder
 * accepts it, and the cache folder otherwise. address then fits a path into sun_path, going
 * through an open folder descriptor when the text is too long.
 */
#include "app/askpass/core/AskpassWire.h"

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Paths.h"

namespace tovra::askpass::AskpassWire {

std::optional<Reply> replyFromByte(std::uint8_t byte) {
    switch (byte) {
        case 0x50:
            return Reply::password;
        case 0x53:
            return Reply::skip;
        case 0x52:
            return Reply::refused;
        default:
            return std::nullopt;
    }
}

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a link to a good folder fails S_ISDIR. Mode 0700 leaves 0
    // under the mask 077 and passes; 0750 leaves 050 and fails.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string defaultSocketPath() {
    std::string folder;
    if (auto runtime = platform::runtimeDir(); runtime && isPrivateFolder(runtime->string())) {
        folder = runtime->string();
    } else {
        folder = (platform::appCacheDir() / "askpass").string();
    }
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + serviceName + ".sock";
}

std::optional<Address> address(const std::string& path) {
    Address a;
    a.addr_.sun_family = AF_UNIX;
    // An empty path or one with a zero byte would name another socket than the one meant.
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::string text = path;
    // The `>=` keeps a byte for the closing zero: with the 108 bytes Linux gives sun_path, 107 fit
    // directly and 108 take the detour.
    if (text.size() >= sizeof a.addr_.sun_path) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size())
            return std::nullopt;
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        a.folder_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!a.folder_.valid())
            return std::nullopt;
        // The slash stays with the name: "/a/b/s.sock" with its folder open as descriptor 7
        // becomes "/proc/self/fd/7/s.sock".
        text = "/proc/self/fd/" + std::to_string(a.folder_.get()) + path.substr(slash);
        if (text.size() >= sizeof a.addr_.sun_path)
            return std::nullopt;
    }
    std::copy(text.begin(), text.end(), a.addr_.sun_path);
    return a;
}

std::optional<Peer> peer(int fd) {
    return platform::peerCredentials(fd);
}

void wipe(std::span<std::uint8_t> bytes) {
    if (!bytes.empty())
        ::explicit_bzero(bytes.data(), bytes.size());
}

}  // namespace tovra::askpass::AskpassWire
