#pragma once

// A maintenance task in the user's words, the same on every screen that names one (Optimize,
// Smart Scan, History, Settings): its title from its id, and why a task that was asked for did
// not run, in full.

#include <QString>
#include <optional>
#include <string>

namespace tovra::kit::OptimizeTaskText {

// The app's title of the task; where it has none, `fallback` (the engine's title), else the id.
QString title(const std::string& id, const std::string& fallback = {});
// An outcome the engine reported ("applied", "unchanged", "skipped", …) in words.
QString outcome(const std::string& state);
// Why the task did not run, from the outcome the engine reported ("skipped", "failed",
// "unavailable") and its detail; none for an outcome that is a run. `askpassAvailable`: whether
// the run could ask for the administrator password.
std::optional<QString> notRunReason(const std::string& state, const std::string& detail,
                                    bool askpassAvailable);

}  // namespace tovra::kit::OptimizeTaskText
