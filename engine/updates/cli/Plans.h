#pragma once

// The plan a check writes and an update run reads back, and the preview of each check: the
// preview, not the plan, supplies the facts about every app, so a plan edited by hand can
// select apps but never change what is installed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/updates/cli/Candidate.h"

namespace tovra::updates {

// A refusal or a usage error; `message` is shown to the user.
struct Refused {
    std::string message;
};

struct PlanFile {
    struct Entry {
        std::string id;
        std::optional<std::string> path;
    };
    int v = 1;
    std::string command = "updates";
    std::string run;
    std::string createdAt;
    std::string engineVersion;
    std::vector<Entry> selected;
};

struct ReadPlan {
    PlanFile plan;
    std::vector<Candidate> preview;
};

namespace Plans {
// Throws std::runtime_error on a file error.
void write(const std::filesystem::path& file, const std::string& run,
           const std::vector<Candidate>& candidates);
void savePreview(const std::string& run, const std::vector<Candidate>& candidates);
std::filesystem::path previewPath(const std::string& run);
// Throws Refused.
ReadPlan read(const std::filesystem::path& file);
}  // namespace Plans

}  // namespace tovra::updates
