/*
 * Makes and checks run ids. runIdFromEnvironment() keeps an inherited id that isValidRunId()
 * accepts, else calls newRunId().
 */
#include "base/RunId.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <random>

namespace tovra::base {

bool isValidRunId(std::string_view id) {
    // The prefix alone is refused: at least one digit must follow, with no upper limit.
    if (id.size() < 3 || id.substr(0, 2) != "r_")
        return false;
    for (char c : id.substr(2)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string newRunId() {
    unsigned char bytes[6];
    std::size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the parts are added up.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Refills all six bytes, including those already received.
    if (got < sizeof bytes) {
        std::random_device rd;
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string id = "r_";
    for (unsigned char b : bytes) {
        // High half first: 0x3f becomes "3f".
        id += hex[b >> 4];
        id += hex[b & 0xf];
    }
    return id;
}

std::string runIdFromEnvironment() {
    const char* env = std::getenv("TOVRA_EVENTS_RUN");
    if (env && isValidRunId(env))
        return env;
    return newRunId();
}

}  // namespace tovra::base
