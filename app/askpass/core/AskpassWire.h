#pragma once

// What both ends of the askpass exchange share: where the socket lives, how the peer is
// identified, the framing of one request and one reply, and how password buffers are wiped.
//
// One connection carries one request (4-byte big-endian prompt length, then the prompt in
// UTF-8) and one reply byte ("P", "S" or "R"); after "P" the password runs to end of stream.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Fd.h"
#include "platform/PeerCredentials.h"

namespace tovra::askpass::AskpassWire {

inline constexpr const char* serviceName = "app.corvane.tovra.askpass";
inline constexpr std::size_t maxPromptBytes = 4096;
inline constexpr std::size_t maxSecretBytes = 1024;

enum class Reply : std::uint8_t { password = 0x50, skip = 0x53, refused = 0x52 };
std::optional<Reply> replyFromByte(std::uint8_t byte);

// The kernel's account of the process on the other end, never anything it sent.
using Peer = platform::PeerCredentials;

// "<private folder>/app.corvane.tovra.askpass.sock": $XDG_RUNTIME_DIR when it is ours and
// closed to others, else a folder of our own under the cache folder. Computed on each call.
std::string defaultSocketPath();

// A folder that only we can enter: ours, not a link, no access for group or others.
bool isPrivateFolder(const std::string& path);

// The address bind and connect take for a socket at `path`. A path too long for sun_path (a long
// home or runtime folder) is reached through its folder, held open for as long as the address
// lives: /proc/self/fd/<folder>/<name>, so that the socket's place never depends on the length
// of a folder's name.
class Address {
  public:
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t size() const { return sizeof addr_; }
    const sockaddr_un& sun() const { return addr_; }

  private:
    friend std::optional<Address> address(const std::string& path);
    sockaddr_un addr_{};
    base::UniqueFd folder_;
};

// Nothing for an empty path, one with a zero byte, or one whose folder cannot be opened or whose
// file name is too long even then.
std::optional<Address> address(const std::string& path);

std::optional<Peer> peer(int fd);

// Zeroes the bytes in a way the optimiser must keep; the size stays.
void wipe(std::span<std::uint8_t> bytes);
inline void wipe(std::vector<std::uint8_t>& bytes) {
    wipe(std::span(bytes));
}

}  // namespace tovra::askpass::AskpassWire
