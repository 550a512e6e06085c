/*
 * Finds the helper tools in the folder of the running program and builds the environment they are
 * started with. toolPath checks for one tool under toolDir. currentEnvironment copies this
 * process's variables into a list of the kind toolEnvironment takes as `inherited`, which it
 * filters before appending the values set here.
 */
#include "engine/runner/relay/ToolEnvironment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/Fd.h"
#include "platform/Paths.h"

extern char** environ;

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

std::string engineVersion() {
    const char* v = std::getenv("TOVRA_ENGINE_VERSION");
    return v && *v ? v : "unknown";
}

}  // namespace

std::string engineVersionText() {
    return engineVersion();
}

// The tool's path, or nothing (with the user's sentence on stderr) when this build lacks it.
std::optional<std::string> toolPath(const std::string& command, const std::string& tool) {
    const std::string path = toolDir() + "/" + tool;
    if (::access(path.c_str(), X_OK) != 0) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: " + command + " is not available in this build\n");
        return std::nullopt;
    }
    return path;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.push_back(*e);
    return env;
}

// Follows the kernel's link to the running executable, so /opt/t/bin/x gives /opt/t/bin whatever
// the working directory or PATH. If the link cannot be read, the answer is the relative ".".
std::string toolDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().string();
}

std::vector<std::string> toolEnvironment(const std::vector<std::string>& inherited,
                                         const std::string& run, bool relay,
                                         const std::string& command) {
    // Names dropped from the inherited list before fresh values are appended, so none of them
    // appears twice with an old value first. TOVRA_EV_STARTED is only dropped, and
    // TOVRA_EVENTS_FD_READY comes back only with `relay`.
    static const std::vector<std::string> replaced = {
        "TOVRA_EVENTS_RUN", "TOVRA_EVENTS_FD_READY", "TOVRA_ENGINE_VERSION", "TOVRA_CACHE_DIR",
        "TOVRA_CONFIG_DIR", "TOVRA_LOG_DIR",         "TOVRA_EV_STARTED"};
    std::vector<std::string> env;
    for (const std::string& e : inherited) {
        const std::string name = e.substr(0, e.find('='));
        if (std::find(replaced.begin(), replaced.end(), name) != replaced.end())
            continue;
        // The disk explorer names its folder in the arguments; an inherited path must not win.
        if (command == "analyze" && name == "TOVRA_ANALYZE_PATH")
            continue;
        env.push_back(e);
    }
    // Reads the engine's own variable, not `inherited`; unset and empty both give the fallback.
    auto keep = [&](const char* name, const fs::path& fallback) {
        const char* v = std::getenv(name);
        env.push_back(std::string(name) + "=" + (v && *v ? std::string(v) : fallback.string()));
    };
    env.push_back("TOVRA_EVENTS_RUN=" + run);
    env.push_back("TOVRA_ENGINE_VERSION=" + engineVersion());
    keep("TOVRA_CACHE_DIR", platform::appCacheDir());
    keep("TOVRA_CONFIG_DIR", platform::appSupportDir());
    keep("TOVRA_LOG_DIR", platform::userLogDir());
    if (relay)
        env.push_back("TOVRA_EVENTS_FD_READY=1");
    return env;
}

}  // namespace tovra::engine
