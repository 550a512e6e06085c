#pragma once

// Where data lines go: to descriptor 3 when the caller put a pipe there and --json is off, else
// to standard output. Messages never go there.

#include <string>

namespace tovra::store::cli {

// The descriptor data are written to, decided anew on every call.
int dataDestination(bool json);
// One piece of data output in one write, ended by a line feed; a failed write is dropped.
void info(bool json, const std::string& text);

}  // namespace tovra::store::cli
