#pragma once

// The plan files of destructive commands: the dry run writes one, the app rewrites its
// `selected` list with the user's choice into `<name>-selected.json`, the apply run does
// exactly what that file lists.

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"

namespace tovra::kit {

struct EnginePlanError {
    QString message;
    bool operator==(const EnginePlanError&) const = default;
};

struct EnginePlan {
    struct Entry {
        std::optional<std::string> section;
        std::string id;
        std::optional<std::string> path;
        bool operator==(const Entry&) const = default;
    };

    std::int64_t v = 1;
    std::string command;
    std::string run;
    std::string createdAt;  // kept exactly as the engine wrote it
    std::string engineVersion;
    std::vector<Entry> selected;
    std::optional<std::vector<std::string>> excludedPaths;

    bool operator==(const EnginePlan&) const = default;

    // Results and plans older than this are stale.
    static constexpr std::chrono::seconds maxAge{900};

    static base::Expected<EnginePlan, EnginePlanError> read(const QString& path);
    static base::Expected<EnginePlan, EnginePlanError> decode(const std::string& bytes);
    // Compact JSON, keys sorted, "/" as it is, absent optionals left out.
    std::string encode() const;
    // Replaces the file atomically with mode 0600; a missing folder is created 0700.
    base::Expected<void, EnginePlanError> write(const QString& path) const;

    // The step before an apply run: the dry run's plan at `dryRun`, its selection replaced by
    // `chosen` (in code-point order of path, then id, so the file does not depend on the order a
    // screen shows) and its `excludedPaths` dropped, written to `out`. Every other field stays
    // as the engine wrote it. A plan that cannot be read leaves `out` as it was.
    static base::Expected<void, EnginePlanError> writeSelected(const QString& dryRun,
                                                               std::vector<Entry> chosen,
                                                               const QString& out);

    // Creates the plans folder 0700, or narrows an existing one of this user to 0700.
    static base::Expected<void, EnginePlanError> preparePlansFolder(const QString& folder);
};

}  // namespace tovra::kit
