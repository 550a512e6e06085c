#pragma once

// An update run: every selected entry is found in its run's preview, checked again against the
// app on disk (still installed, same version, same signer, not running, may be installed) and
// updated through its source, or handed on to the engine script in an "A" record.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/updates/cli/Candidate.h"
#include "engine/updates/cli/Plans.h"

namespace tovra::updates {

namespace Apply {
struct Result {
    int updated = 0, failed = 0, appStore = 0;
};

Result run(const PlanFile& plan, const std::vector<Candidate>& preview);
std::optional<std::pair<std::string, std::string>> recheck(const Candidate& c);
std::optional<std::string> sparkle(const Candidate& c);
std::optional<std::string> brew(const Candidate& c);
// Through apt-get as root (the engine's sudo and askpass helper), and through flatpak.
std::optional<std::string> deb(const Candidate& c);
std::optional<std::string> flatpak(const Candidate& c);
void skip(const Candidate* c, const std::string& id, const std::optional<std::string>& path,
          const std::string& reason, const std::string& detail);
void updated(const Candidate& c, const std::string& version);
}  // namespace Apply

// A record: the letter and every field, each followed by a NUL byte.
std::string record(const std::vector<std::string>& fields);

}  // namespace tovra::updates
