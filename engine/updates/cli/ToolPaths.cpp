#include "engine/updates/cli/ToolPaths.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/Process.h"
#include "base/Utf8.h"
#include "platform/Paths.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::mutex& programLock() {
    static std::mutex m;
    return m;
}
std::string& programPath() {
    static std::string p;
    return p;
}

}  // namespace

namespace Paths {

fs::path home() {
    if (auto h = env("HOME"))
        return *h;
    return platform::homeDir();
}

fs::path configDir() {
    if (auto d = env("TOVRA_CONFIG_DIR"))
        return *d;
    return platform::appSupportDir();
}

fs::path cacheDir() {
    if (auto d = env("TOVRA_CACHE_DIR"))
        return *d;
    return platform::appCacheDir();
}

std::vector<fs::path> appDirs() {
    if (auto dirs = env("TOVRA_UPDATES_APP_DIRS")) {
        std::vector<fs::path> out;
        std::size_t start = 0;
        while (start <= dirs->size()) {
            const std::size_t end = std::min(dirs->find(':', start), dirs->size());
            if (end > start)
                out.emplace_back(dirs->substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    // The system's and the user's folders of self-contained apps.
    return {"/opt", home() / "Applications"};
}

std::string engineVersion() {
    return env("TOVRA_ENGINE_VERSION").value_or("unknown");
}

std::optional<std::string> brew() {
    if (auto b = env("TOVRA_BREW")) {
        if (isExecutableFile(*b))
            return b;
        return std::nullopt;
    }
    std::vector<std::string> dirs;
    if (auto path = env("PATH")) {
        std::size_t start = 0;
        while (start <= path->size()) {
            const std::size_t end = std::min(path->find(':', start), path->size());
            if (end > start)
                dirs.push_back(path->substr(start, end - start));
            start = end + 1;
        }
    }
    dirs.push_back("/opt/homebrew/bin");
    dirs.push_back("/usr/local/bin");
    for (const std::string& d : dirs)
        if (isExecutableFile(fs::path(d) / "brew"))
            return (fs::path(d) / "brew").string();
    return std::nullopt;
}

std::optional<std::string> helper(const std::string& name, const std::string& override) {
    if (auto o = env(override.c_str()))
        return o;
    std::string self;
    {
        std::lock_guard lock(programLock());
        self = programPath();
    }
    std::error_code ec;
    fs::path real = fs::canonical("/proc/self/exe", ec);
    if (!self.empty()) {
        fs::path resolved = fs::canonical(self, ec);
        if (!ec)
            real = resolved;
    }
    if (real.empty())
        return std::nullopt;
    const fs::path candidate = real.parent_path() / name;
    if (isExecutableFile(candidate))
        return candidate.string();
    return std::nullopt;
}

void setProgramPath(std::string path) {
    std::lock_guard lock(programLock());
    programPath() = std::move(path);
}

}  // namespace Paths

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         bool captureStderr,
                         const std::function<void(const std::string&)>& onLine) {
    base::SpawnOptions spawn;
    spawn.argv = {path};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.in = base::Stdio::null;
    spawn.out = base::Stdio::pipe;
    spawn.err = captureStderr ? base::Stdio::pipe : base::Stdio::inherit;
    spawn.ownProcessGroup = false;
    if (path.find('/') == std::string::npos)
        return {127, {}};
    auto child = base::Child::spawn(spawn);
    if (!child)
        return {127, {}};
    std::string buffer, pending;
    std::vector<pollfd> fds;
    fds.push_back({child->stdoutFd(), POLLIN, 0});
    if (captureStderr)
        fds.push_back({child->stderrFd(), POLLIN, 0});
    char chunk[65536];
    std::size_t open = fds.size();
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(p.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                p.fd = -1;
                --open;
                continue;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            if (onLine) {
                pending.append(chunk, static_cast<std::size_t>(n));
                for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    onLine(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
            }
        }
    }
    auto status = child->wait();
    if (!base::isValidUtf8(buffer))
        buffer.clear();
    if (!status)
        return {127, buffer};
    return {status->exited() ? status->code : 128 + status->signal, buffer};
}

}  // namespace tovra::updates
