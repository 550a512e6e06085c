#pragma once

// Before anything is removed, every entry of the user's plan is checked again against the
// scan's preview list and against the disk. Only entries still safe to remove are listed on
// the data stream, as NUL-separated records for the engine to act on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "engine/duplicates/cli/Interrupt.h"
#include "engine/duplicates/cli/Plan.h"

namespace tovra::platform {
class Reflinks;
}

namespace tovra::duplicates {

// 0 checked (entries may have been refused), 2 plan refused, 130 interrupted.
int verify_main(const std::filesystem::path& planPath, bool clone, const CancelFlag& cancel);

// TOVRA_PLAN_MAX_AGE_SEC as a signed number, 900 when absent or not one.
std::int64_t max_plan_age();

class Skips {
  public:
    explicit Skips(std::string section) : section_(std::move(section)) {}
    void skip(std::string_view path, std::string_view reason, std::string_view detail = {});
    std::uint64_t count() const { return count_; }

  private:
    std::string section_;
    std::uint64_t count_ = 0;
};

namespace plan {

struct Verified {
    std::uint64_t passed = 0;
    std::uint64_t refused = 0;
    bool images = false;
};

base::Expected<Verified, std::string> verify(const Plan& plan, bool clone, const CancelFlag& cancel,
                                             platform::Reflinks& reflinks);

// Nothing when the file is still what the row describes, else "missing", "not a file",
// "modified", "unreadable" or "content changed".
std::optional<std::string> changed(const PreviewRow& row, const CancelFlag& cancel);

}  // namespace plan
}  // namespace tovra::duplicates
