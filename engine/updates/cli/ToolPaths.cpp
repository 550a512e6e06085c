/*
 * Answers where the tool's folders and outside programs are, and starts programs so that a stop of
 * the tool reaches them. Each lookup asks its environment variable first and falls back to a
 * default or a search. One value is remembered between calls, the program path, which
 * setProgramPath stores under a lock and helper reads to look beside it.
 */
#include "engine/updates/cli/ToolPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "engine/updates/cli/Stop.h"
#include "platform/Paths.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

// A variable set to nothing counts as unset, so callers fall back to their default.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

// A folder can pass the X_OK test too, so the file type is checked first.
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
            // Empty parts are skipped: "/a::/b" gives /a and /b.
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
        // A brew named by the variable but not executable means no brew at all; the search below
        // is not tried.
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
    // Added last, so a brew on PATH wins, yet one in these folders is found when PATH lacks them.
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
    // Where /proc does not exist, as on macOS, this fails and leaves the path empty. The stored
    // program path takes its place whenever it can be resolved, so a start through a link looks
    // beside the real file.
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
    ProgramOptions o;
    o.captureStderr = captureStderr;
    o.onLine = onLine;
    return runProgram(path, args, o);
}

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
    if (options.stop)
        return runBoundedProgram(path, args, options);
    // The caller's options are const, so a copy gets the default poll; options with a stop of
    // their own were passed on untouched above.
    ProgramOptions o = options;
    o.stop = stopRequested;
    return runBoundedProgram(path, args, o);
}

}  // namespace tovra::updates
