/*
 * Builds error values and classifies them. Cancellation and deadline errors have their own kind
 * besides an errno, and wrapError() copies code, kind and reason, so the checks give the same
 * answer on a wrapped error as on its cause.
 */
#include "engine/analyze/Errors.h"

#include <cerrno>
#include <cstring>

namespace tovra::analyze {

Error systemError(int code, std::string_view what) {
    std::string message(what);
    if (!message.empty())
        message += ": ";
    message += std::strerror(code);
    return Error{std::move(message), code, Error::Kind::plain, ""};
}

Error plainError(std::string message) {
    return Error{std::move(message), 0, Error::Kind::plain, ""};
}

Error wrapError(std::string_view prefix, const Error& cause) {
    return Error{std::string(prefix) + ": " + cause.message, cause.code, cause.kind, cause.reason};
}

Error cancelledError() {
    return Error{"context canceled", ECANCELED, Error::Kind::cancelled, ""};
}

Error deadlineError() {
    return Error{"context deadline exceeded", ETIMEDOUT, Error::Kind::deadline, ""};
}

bool isPermissionFailure(const Err& err) {
    // An empty value counts as no failure, and the kind must be plain, so a stopped run is not
    // mistaken for denied access.
    return err && err->kind == Error::Kind::plain && (err->code == EACCES || err->code == EPERM);
}

bool isNotExist(const Err& err) {
    return err && err->code == ENOENT;
}

bool isCancellation(const Err& err) {
    return err && err->kind != Error::Kind::plain;
}

}  // namespace tovra::analyze
