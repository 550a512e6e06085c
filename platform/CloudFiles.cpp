/*
 * Answers whether a path is cloud-only from a set of paths that a state file lists. Making a
 * CloudFiles object loads that set or shares the one already loaded; later questions only look it
 * up, without a lock, since it no longer changes.
 */
#include "platform/CloudFiles.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "base/AtomicFile.h"

namespace tovra::platform {

struct CloudFiles::SimState {
    std::string source;  // the variable's value this state was read for
    std::unordered_set<std::string> cloud_only;
};

namespace {

// Keeps the last state by file name alone, so later edits to the same file go unseen. Another name
// replaces it, while older objects keep theirs.
std::shared_ptr<const CloudFiles::SimState> simulated(const char* stateFile) {
    static std::mutex mutex;
    static std::shared_ptr<const CloudFiles::SimState> cached;
    std::lock_guard lock(mutex);
    if (cached && cached->source == stateFile) {
        return cached;
    }
    auto state = std::make_shared<CloudFiles::SimState>();
    state->source = stateFile;
    // An unreadable or malformed state file simulates a machine without cloud-only files.
    if (auto text = base::readRegularFile(stateFile)) {
        // With exceptions off, malformed text gives a discarded value, which fails is_object().
        auto json = nlohmann::json::parse(*text, nullptr, false);
        if (json.is_object() && json.contains("cloud_only") && json["cloud_only"].is_array()) {
            for (const auto& item : json["cloud_only"]) {
                if (item.is_string()) {
                    state->cloud_only.insert(item.get<std::string>());
                }
            }
        }
    }
    cached = state;
    return cached;
}

}  // namespace

CloudFiles CloudFiles::fromEnvironment() {
    CloudFiles files;
    const char* stateFile = std::getenv("TOVRA_SIM_CLOUD_FILES");
    if (stateFile != nullptr && *stateFile != '\0') {
        files.simulated_ = simulated(stateFile);
    }
    return files;
}

// Only the question is normalized, without touching the disk: "/a/x/../b" is looked up as "/a/b",
// and symlinks stay unresolved.
uint32_t CloudFiles::fileFlags(std::string_view path) const {
    if (!simulated_) {
        return 0;
    }
    return simulated_->cloud_only.count(std::filesystem::path(path).lexically_normal().string()) !=
                   0
               ? kFileFlagDataless
               : 0;
}

}  // namespace tovra::platform
