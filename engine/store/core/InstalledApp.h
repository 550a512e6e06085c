#pragma once

// The store tool's record of one installed store app, built from the attributes the system
// index holds for its bundle; printed as one compact JSON line with the tool's key names.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/store/core/Json.h"
#include "engine/store/core/Lazy.h"

namespace tovra::store {

// One attribute value as the index gives it.
struct MetaValue {
    struct Date {
        std::int64_t secondsSinceEpoch = 0;
    };
    struct Bytes {
        std::string data;
    };
    struct Text {  // anything else, by its printed form
        std::string text;
    };
    struct Absent {};
    std::variant<Absent, JsonValue, bool, double, Date, Bytes, std::vector<MetaValue>, Text> v;
};
using Attributes = std::vector<std::pair<std::string, MetaValue>>;

// The attribute names the record reads.
inline constexpr const char* kAdamIDAttribute = "kMDItemAppStoreAdamID";
inline constexpr const char* kBundleIDAttribute = "kMDItemCFBundleIdentifier";
inline constexpr const char* kDisplayNameAttribute = "_kMDItemDisplayNameWithExtensions";
inline constexpr const char* kPathAttribute = "kMDItemPath";
inline constexpr const char* kVersionAttribute = "kMDItemVersion";

struct InstalledApp {
    std::uint64_t adamID = 0;
    std::string bundleID, name, path, version;
    JsonObject jsonObjectRaw;
    Lazy<JsonObject> lazyJSONObject{[] { return JsonObject(); }};
    Lazy<std::string> lazyJSON{[] { return std::string(); }};

    static InstalledApp fromAttributes(const Attributes& attributes);
    const std::string& description() const { return lazyJSON.value(); }
};

JsonValue jsonFromMeta(const MetaValue& value);
std::string normalizedMetadataKey(const std::string& name);

// The record of an installed app the catalog has a newer version of: its line adds
// "newVersion" in key order.
struct OutdatedApp {
    InstalledApp installedApp;
    std::string newVersion;
    Lazy<std::string> lazyJSON;

    OutdatedApp(InstalledApp app, std::string newVersion);
    const std::string& description() const { return lazyJSON.value(); }
};

}  // namespace tovra::store
