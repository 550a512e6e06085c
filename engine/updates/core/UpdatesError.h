#pragma once

// Errors of the update checkers and update operations. The texts are keys of the tool's
// strings table; without a table the keys are shown as they are.

#include <optional>
#include <string>
#include <variant>

#include "engine/updates/core/OperationError.h"

namespace tovra::updates {

struct UpdatesError {
    struct Custom {
        std::string title;
        std::optional<std::string> description;
        friend bool operator==(const Custom&, const Custom&) = default;
    };
    enum class Plain { updateInfoUnavailable, releaseNotesUnavailable, notSignedInToAppStore };

    std::variant<Custom, Plain> value;

    static UpdatesError custom(std::string title, std::optional<std::string> description = {}) {
        return {Custom{std::move(title), std::move(description)}};
    }
    static UpdatesError updateInfoUnavailable() { return {Plain::updateInfoUnavailable}; }
    static UpdatesError releaseNotesUnavailable() { return {Plain::releaseNotesUnavailable}; }
    static UpdatesError notSignedInToAppStore() { return {Plain::notSignedInToAppStore}; }

    std::string localizedDescription() const;
    std::optional<std::string> failureReason() const;
    std::optional<std::string> recoverySuggestion() const;

    // As stored in an operation: domain "UpdatesError", the case's number as code.
    OperationError asOperationError() const;
    static constexpr const char* domain = "UpdatesError";

    friend bool operator==(const UpdatesError&, const UpdatesError&) = default;
};

// The tool's localized text of a key; a key without an entry is returned as it is.
std::string localizedString(const std::string& key);

}  // namespace tovra::updates
