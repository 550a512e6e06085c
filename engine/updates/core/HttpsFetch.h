#pragma once

// Downloads over HTTPS only: a plain-http address, or a redirect to one, is refused. Every
// transfer is bounded: a connection time limit, a stall limit and a size limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/Expected.h"
#include "engine/updates/core/OperationError.h"

namespace tovra::updates {

struct FetchOptions {
    std::string caFile;  // extra trust anchors (empty: the system's)
    std::chrono::seconds connectLimit{30};
    std::chrono::seconds stallLimit{60};  // no byte for this long ends the transfer
    std::uint64_t maxBytes = 64ull << 20;
    // Told of the expected size (0 when unknown) and then of every arrival.
    std::function<void(std::uint64_t expected)> onExpected;
    std::function<void(std::uint64_t bytes)> onBytes;
    std::function<bool()> cancelled;
};

inline constexpr const char* kFetchDomain = "fetch";
enum FetchCode : long { fetchFailed = 1, notHttps = 2, tooLarge = 3, fetchCancelled = 4 };

base::Expected<std::string, OperationError> fetchHttps(const std::string& url,
                                                       const FetchOptions& options);
// Into a file (created 0600); the file is removed when the download fails.
base::Expected<std::uint64_t, OperationError> fetchHttpsToFile(const std::string& url,
                                                               const std::filesystem::path& file,
                                                               const FetchOptions& options);

bool isHttpsUrl(const std::string& url);

}  // namespace tovra::updates
