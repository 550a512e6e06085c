#pragma once

// Whether a running program is the one installed where we expect it. Linux has no code
// signatures; in their place: the process runs the very file at the expected path, that file
// and every folder above it belong to root or to us and are writable by nobody else, and, when
// a digest was recorded at install time, the file's SHA-256 matches it. Any read error fails.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/askpass/core/AskpassWire.h"
#include "base/Expected.h"

namespace tovra::askpass::CodeCheck {

using Digest = std::array<std::uint8_t, 32>;

enum class DigestError { unreadable, malformed };

// The digest recorded beside an executable, "<path>.sha256" (64 hex digits, optionally
// followed by white space). No file means no pin.
base::Expected<std::optional<Digest>, DigestError> recordedDigest(const std::string& executable);

std::optional<Digest> digestOfFile(const std::string& path);

// The file and every folder on its resolved path belong to root or to us, and neither group nor
// others may write to them.
bool isSafelyInstalled(const std::string& path);

bool isValid(pid_t pid, const std::string& expectedPath, const std::optional<Digest>& pin);

// As above for a connected peer; the peer must still be the same process after the checks, so a
// pid taken over meanwhile by another process fails.
bool isValid(const AskpassWire::Peer& peer, const std::string& expectedPath,
             const std::optional<Digest>& pin);

}  // namespace tovra::askpass::CodeCheck
