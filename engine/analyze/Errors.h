#pragma once

// Failures of the analyzer as values: a message that wraps its causes and the system error
// (or cancellation) that a caller may still need to recognise through the wrapping.

#include <optional>
#include <string>
#include <string_view>

namespace tovra::analyze {

struct Error {
    enum class Kind { plain, cancelled, deadline };
    std::string message;
    int code = 0;  // the errno of the system failure inside, 0 when none
    Kind kind = Kind::plain;
    std::string reason;  // a disk-usage measurement's diagnostic ("Permission denied"), kept
                         // through wrapping

    friend bool operator==(const Error&, const Error&) = default;
};

using Err = std::optional<Error>;

// "<what>: <strerror(code)>" carrying `code`.
Error systemError(int code, std::string_view what);
Error plainError(std::string message);
// "<prefix>: <cause>", keeping the cause's code and kind.
Error wrapError(std::string_view prefix, const Error& cause);
Error cancelledError();
Error deadlineError();

bool isPermissionFailure(const Err& err);
bool isNotExist(const Err& err);
bool isCancellation(const Err& err);  // cancelled or past its deadline

}  // namespace tovra::analyze
