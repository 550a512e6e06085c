#pragma once

// The full-content hash text that the scan gave a group of identical files, recomputed for one
// file so the verification can tell whether its bytes are still the ones the scan saw.

#include <filesystem>
#include <optional>
#include <string>

#include "engine/duplicates/cli/Interrupt.h"

namespace tovra::duplicates {

// nullopt when the file cannot be read or the run was cancelled while hashing.
std::optional<std::string> content_hash(const std::filesystem::path& path,
                                        const CancelFlag& cancel);

}  // namespace tovra::duplicates
