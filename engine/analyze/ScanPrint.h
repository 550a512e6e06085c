#pragma once

// What a folder's tree looks like without measuring it: the print a scan would give, which a
// kept measurement is checked against.

#include <optional>
#include <string>

#include "engine/analyze/Context.h"
#include "engine/analyze/ScanLimiter.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

// The print a scan of the folder at `path` would give, from a walk that measures nothing; the
// prints of the folders below are noted in the limiter. None when `ctx` ended first or the path
// is not a folder.
std::optional<TreePrint> scanPrintOf(const Context& ctx, const std::string& path,
                                     ScanLimiter& limiter);
std::optional<TreePrint> scanPrintOf(const Context& ctx, const std::string& path);

}  // namespace tovra::analyze
