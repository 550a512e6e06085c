#pragma once

// The text pieces of the terminal view's fixed-width columns: sizes, counts, percentages, usage
// bars, ages and paths. Widths are terminal columns.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/analyze/Errors.h"
#include "engine/analyze/ScanRecords.h"
#include "engine/units/Units.h"

namespace tovra::analyze {

using units::BytesSI;
std::string displayPath(const std::string& path);
std::string truncateMiddle(const std::string& text, int width);
std::string padName(const std::string& text, int width);
std::string formatNumber(std::int64_t n);
std::string formatPercent(bool known, double value);
std::string coloredProgressBar(std::int64_t part, std::int64_t whole, double percent);
std::string formatUnusedTime(const std::optional<TimePoint>& time);
std::string measurementErrorReason(const Error& error);
std::string measuredSizeLabel(std::int64_t size, ScanState state);
std::string sizeColumn(const std::string& label);
std::string scanSummary(std::int64_t size, ScanState state);
// In double quotes, with quotes and backslashes inside escaped.
std::string quotedText(const std::string& text);

}  // namespace tovra::analyze
