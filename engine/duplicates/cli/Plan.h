#pragma once

// The two files a scan leaves for the later verification: the plan (what the user may remove,
// which the app rewrites with the user's choice) and the preview list (what the scan showed).
// Both are written to a private temporary file and renamed into place, so a reader never sees
// half of one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "engine/duplicates/cli/Scan.h"

namespace tovra::duplicates::plan {

struct PlanEntry {
    std::string group;
    std::string path;
    std::optional<std::uint64_t> bytes;

    friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

struct Plan {
    std::uint64_t v = 1;
    std::string command;
    std::string run;
    std::string createdAt;
    std::string engineVersion;
    std::optional<std::string> kind;
    std::vector<PlanEntry> remove;
    std::vector<PlanEntry> keep;

    friend bool operator==(const Plan&, const Plan&) = default;
};

struct PreviewRow {
    std::string group;
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t modified = 0;
    std::string hash;
    std::string kind;
    bool keep = false;
    bool selectable = false;

    friend bool operator==(const PreviewRow&, const PreviewRow&) = default;
};

// Errors are texts for the user: the OS error or the reason a path cannot be written.
base::Expected<void, std::string> write_plan(const std::filesystem::path& path,
                                             std::string_view run, bool images,
                                             std::string_view engineVersion,
                                             const std::vector<Group>& groups);

base::Expected<void, std::string> save_preview(std::string_view run, bool images,
                                               const std::vector<Group>& groups);

std::filesystem::path preview_file(std::string_view run);

// Whether the run's preview list was removed, young as it was, to keep the lists within their
// size budget.
bool preview_removed_for_space(std::string_view run);

// The plan, or the text the plan is refused with.
base::Expected<Plan, std::string> read_plan(const std::filesystem::path& path,
                                            std::string_view engineVersion, std::int64_t maxAge);

bool valid_run(std::string_view text);

// One line of a preview list; nullopt when it is not exactly one well-formed row.
std::optional<PreviewRow> parse_preview_row(std::string_view line);

}  // namespace tovra::duplicates::plan
