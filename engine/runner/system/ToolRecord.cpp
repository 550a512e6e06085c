#include "engine/runner/system/ToolRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Fd.h"

namespace tovra::engine {
namespace {

int gChannel = -1;
std::mutex gChannelLock;  // one question and its answer at a time

bool record(std::string_view kind, pid_t child) {
    std::lock_guard guard(gChannelLock);
    if (gChannel < 0)
        return false;
    if (!base::writeAllNoSigpipe(gChannel,
                                 std::string(kind) + " " + std::to_string(child) + "\n")) {
        gChannel = -1;
        return false;
    }
    std::string answer;
    for (char c = 0;;) {
        const ssize_t n = ::read(gChannel, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // The app went away, or answers out of turn: nobody to tell of later children either.
        if (n <= 0 || answer.size() > 8) {
            gChannel = -1;
            return false;
        }
        if (c == '\n')
            return answer == "1";
        answer.push_back(c);
    }
}

}  // namespace

void takeToolRecordChannel() {
    const char* value = std::getenv(kToolRecordVariable);
    int fd = -1;
    if (value) {
        const std::string_view text(value);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
        struct stat st {};
        // Only a socket that is open here counts; a number naming anything else is ignored.
        if (ec != std::errc{} || end != text.data() + text.size() || fd < 3 ||
            ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            fd = -1;
    }
    ::unsetenv(kToolRecordVariable);
    if (fd >= 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0)
        gChannel = fd;
}

int toolRecordChannel() {
    std::lock_guard guard(gChannelLock);
    return gChannel;
}

bool recordToolWithApp(pid_t child) {
    return record("tool", child);
}

bool recordSudoWithApp(pid_t child) {
    return record("sudo", child);
}

std::function<void(pid_t)> tellAppOfSudo() {
    return [](pid_t child) { (void)recordSudoWithApp(child); };
}

}  // namespace tovra::engine
