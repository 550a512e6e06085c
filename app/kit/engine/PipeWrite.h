#pragma once

#include <string_view>

namespace tovra::kit {

// Writes all of `bytes` to a pipe. A reader that has gone makes it return false (EPIPE) instead
// of raising SIGPIPE in the app: the signal is blocked for this thread during the write and a
// pending one is consumed.
bool writeAllNoSigpipe(int fd, std::string_view bytes);

}  // namespace tovra::kit
