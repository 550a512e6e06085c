/*
 * Each factory writes the whole user-facing text at construction and pairs it with a Kind, so a
 * caller can branch on kind() while what() returns the stored string unchanged. The errorText()
 * overloads work the other way and reduce a caught or stored exception to printable text.
 */
#include "engine/store/core/StoreError.h"

namespace tovra::store {

StoreError StoreError::error(std::string message, std::optional<std::string> underlying,
                             std::string separator, std::string noErrorText) {
    std::string text = std::move(message);
    // With the default separator, "A" wrapping "B" reads "A:\nB"; with nothing wrapped,
    // noErrorText follows the message and the separator is unused.
    if (underlying)
        text += separator + *underlying;
    else
        text += noErrorText;
    return {Kind::error, std::move(text)};
}

StoreError StoreError::invalidJSON(std::string jsonText) {
    return {Kind::invalidJSON, "Failed to parse JSON:\n" + jsonText};
}

StoreError StoreError::invalidURL(std::string text) {
    return {Kind::invalidURL, "Failed to parse URL: " + text};
}

StoreError StoreError::noCatalogAppsFound(std::string searchTerm) {
    return {Kind::noCatalogAppsFound,
            "Failed to find apps in the App Store for search term: " + searchTerm};
}

StoreError StoreError::unknownAppID(AppID id) {
    return {Kind::unknownAppID, "Failed to find app in the App Store with " + id.description()};
}

std::string errorText(const std::exception& e) {
    return e.what();
}

std::string errorText(const std::exception_ptr& e) {
    try {
        // Rethrowing is how the type inside the pointer is recovered, so the pointer must not be
        // null.
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace tovra::store
