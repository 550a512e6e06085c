#pragma once

// What the feed checker and the feed update operation learn from outside: where an app's
// feed is, the key its archives are signed with, the version it has, and how to download.
// The tool's app model sets it once before any feed work starts.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/updates/core/HttpsFetch.h"
#include "engine/updates/core/Version.h"

namespace tovra::updates {

struct FeedHost {
    std::string feedURL;
    std::string publicKey;  // base64 ed25519 public key; empty: archives cannot be verified
    Version installedVersion;
};

struct FeedEnvironment {
    // The feed an app bundle declares, or none.
    std::function<std::optional<FeedHost>(const std::filesystem::path& bundle)> feedHost;
    // The bundle known under a bundle identifier, or none.
    std::function<std::optional<std::filesystem::path>(const std::string& bundleIdentifier)>
        bundleForIdentifier;
    FetchOptions fetch;
    std::uint64_t maxArchiveBytes = 4ull << 30;
};

FeedEnvironment feedEnvironment();
void setFeedEnvironment(FeedEnvironment environment);

// Errors of the feed work, in the domain "feed".
inline constexpr const char* kFeedDomain = "feed";
enum FeedCode : long {
    feedNoUpdate = 1001,  // the feed offers nothing newer than the installed version
    feedNotDeclared = 1,
    feedUnreadable = 2,
    feedUnverifiable = 3,  // never installed: no signature, a bad one, or not over HTTPS
    feedInstallFailed = 4,
};

// Why an item's archive could not be verified before download, or none when it can be.
std::optional<std::string> unverifiableReason(const std::string& fileURL,
                                              const std::optional<std::string>& edSignature,
                                              const std::string& publicKey);

// Whether `file` carries a valid ed25519 signature `signature` under `publicKey` (both
// base64).
bool verifyArchiveSignature(const std::filesystem::path& file, const std::string& signature,
                            const std::string& publicKey);

}  // namespace tovra::updates
