#pragma once

// The installed apps and the updates offered for them, as the checkers and update operations
// see them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/updates/core/Version.h"

namespace tovra::updates {

struct App {
    // The last two are this system's own: Flatpak apps and apps from Debian packages.
    enum class Source { none, sparkle, appStore, homebrew, flatpak, debian };
    static const char* rawValue(Source s);

    struct Bundle {
        Version version;
        std::string name;
        std::filesystem::path identifier;  // the app's identity: where its bundle is
        std::string bundleIdentifier;
        std::filesystem::path fileURL;
        std::chrono::system_clock::time_point modificationDate;
        Source source = Source::none;
    };

    struct Update {
        struct ReleaseNotes {
            struct Url {
                std::string url;
            };
            struct Html {
                std::string string;
            };
            struct Encoded {
                std::string data;
            };
            std::variant<Url, Html, Encoded> value;
        };
        struct Action {
            using Block = std::function<void(const std::shared_ptr<const Bundle>&)>;
            struct BuiltIn {
                Block block;
            };
            struct External {
                std::string label;
                Block block;
            };
            std::variant<BuiltIn, External> value;
        };

        std::shared_ptr<const Bundle> app;
        Version remoteVersion;
        std::optional<OperatingSystemVersion> minimumOSVersion;
        Source source = Source::none;
        std::optional<std::chrono::system_clock::time_point> date;
        std::optional<ReleaseNotes> releaseNotes;
        Action updateAction;
        // Set when the offered archive cannot be verified (no signature, not served over
        // HTTPS): such an update is shown but never installed.
        std::optional<std::string> unverifiable;
    };
};

}  // namespace tovra::updates
