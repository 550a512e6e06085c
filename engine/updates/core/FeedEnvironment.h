#pragma once

// What the feed checker and the feed update operation learn from outside: where an app's
// feed is, the key its archives are signed with, the version it has, what a bundle says it is,
// and how to download. The tool's app model sets it once before any feed work starts.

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

// What a bundle on disk says it is.
struct BundleFacts {
    std::string identifier;
    Version version;
};

struct FeedEnvironment {
    // The feed an app bundle declares, or none.
    std::function<std::optional<FeedHost>(const std::filesystem::path& bundle)> feedHost;
    // The bundle known under a bundle identifier, or none.
    std::function<std::optional<std::filesystem::path>(const std::string& bundleIdentifier)>
        bundleForIdentifier;
    // The identifier and version of the bundle at a path, or none when it cannot be read.
    std::function<std::optional<BundleFacts>(const std::filesystem::path& bundle)> bundleFacts;
    FetchOptions fetch;
    // The archive is held in memory, sealed, from its download to its unpacking.
    std::uint64_t maxArchiveBytes = 2ull << 30;
    // Told of the sealed archive's descriptor once its signature held (tests play the program
    // that tries to change it then).
    std::function<void(int archive)> onVerified;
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
    // The unpacked bundle is not the app, or not the version the feed (and the plan) named.
    feedVersionMismatch = 5,
    feedChanged = 6,  // the feed offers another version than the one expected
};

// Why an item's archive could not be verified before download, or none when it can be.
std::optional<std::string> unverifiableReason(const std::string& fileURL,
                                              const std::optional<std::string>& edSignature,
                                              const std::string& publicKey);

// Whether the whole of the open file `fd` carries a valid ed25519 signature `signature` under
// `publicKey` (both base64).
bool verifyArchiveSignature(int fd, const std::string& signature, const std::string& publicKey);

}  // namespace tovra::updates
