#pragma once

// One app as the store catalog describes it, and one answer of the catalog service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/core/Json.h"
#include "engine/store/core/Lazy.h"

namespace tovra::store {

struct CatalogApp {
    std::uint64_t adamID = 0;
    std::string appStorePageURLString;
    std::string minimumOSVersion;
    std::string name;
    std::optional<std::string> sellerURLString;
    std::string version;
    // The whole catalog object with the tool's key names, sorted, as one compact line.
    Lazy<std::string> lazyJSON{[] { return std::string(); }};

    // Throws JsonError for a field of the wrong kind.
    static CatalogApp fromObject(const JsonObject& object);
    // Throws StoreError::invalidJSON for a value that is not an object.
    static CatalogApp fromJson(const JsonValue& value);

    const std::string& description() const { return lazyJSON.value(); }
};

struct CatalogAppResults {
    std::int64_t resultCount = 0;
    std::vector<JsonObject> results;

    static CatalogAppResults fromJson(const JsonValue& value);
};

}  // namespace tovra::store
