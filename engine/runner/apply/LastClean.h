#pragma once

// The record of the last clean (platform::lastCleanFile()): every clean writes it as it ends, so
// the screens that say "last cleaned" read one record, whichever screen or terminal cleaned.
//
//   {"at":"2026-03-01T10:00:00Z","bytes":70000,"items":2,"run":"r_1a2b"}

#include <cstdint>
#include <string>

namespace tovra::engine {

// Replaces the record atomically; the error's sentence, or empty when it was written.
std::string recordLastClean(std::int64_t bytes, std::int64_t items, const std::string& run);

}  // namespace tovra::engine
