/*
 * Turns an error value into texts and into the OperationError form that operations store. Custom
 * errors carry their own title and description; for the plain cases a key is picked and passed
 * through localizedString. Each accessor tests for Custom first or compares the whole variant,
 * because std::get throws when the other alternative is held.
 */
#include "engine/updates/core/UpdatesError.h"

namespace tovra::updates {

std::string localizedString(const std::string& key) {
    // The tool ships no strings table yet: every key stands for itself.
    return key;
}

std::string UpdatesError::localizedDescription() const {
    if (const auto* c = std::get_if<Custom>(&value))
        return c->title;
    switch (std::get<Plain>(value)) {
        case Plain::updateInfoUnavailable:
            return localizedString("UpdateInfoUnavailableError");
        case Plain::releaseNotesUnavailable:
            return localizedString("ReleaseNotesUnavailableError");
        case Plain::notSignedInToAppStore:
            return localizedString("AppStoreNotSignedInError");
    }
    return {};
}

std::optional<std::string> UpdatesError::failureReason() const {
    if (const auto* c = std::get_if<Custom>(&value))
        return c->description;
    switch (std::get<Plain>(value)) {
        case Plain::updateInfoUnavailable:
            return localizedString("UpdateInfoUnavailableErrorFailureReason");
        case Plain::releaseNotesUnavailable:
            return localizedString("ReleaseNotesUnavailableErrorFailureReason");
        case Plain::notSignedInToAppStore:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> UpdatesError::recoverySuggestion() const {
    // Comparing whole variants makes a Custom error simply unequal, whatever its title.
    if (value == decltype(value){Plain::notSignedInToAppStore})
        return localizedString("AppStoreNotSignedInErrorRecoverySuggestion");
    return std::nullopt;
}

OperationError UpdatesError::asOperationError() const {
    // Custom gives 0 and the plain cases count from 1 in declaration order, so
    // notSignedInToAppStore is 3. Reordering the enum changes the codes.
    const long code =
        std::holds_alternative<Custom>(value) ? 0 : 1 + static_cast<long>(std::get<Plain>(value));
    return {domain, code, localizedDescription()};
}

}  // namespace tovra::updates
