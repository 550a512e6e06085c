#pragma once

// Date-times as RFC 3339 text: with the local offset and up to nine fractional digits (the
// overview size store), or in UTC with whole seconds (JSON output).

#include <optional>
#include <string>
#include <string_view>

#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

std::string formatRfc3339Local(TimePoint t);
std::string formatRfc3339Utc(TimePoint t);
std::optional<TimePoint> parseRfc3339(std::string_view text);

}  // namespace tovra::analyze
