#pragma once

// Downloads over HTTPS only: a plain-http address, or a redirect to one, is refused. Every
// transfer is bounded: a connection time limit, a stall limit, a limit on the whole transfer
// and a size limit, the last checked as the bytes arrive.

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
    std::chrono::seconds stallLimit{60};   // no byte for this long ends the transfer
    std::chrono::seconds totalLimit{120};  // the whole transfer, however steadily bytes come
    // An update feed's text; an archive sets its own.
    std::uint64_t maxBytes = 4ull << 20;
    // Told of the expected size (0 when unknown) and then of every arrival.
    std::function<void(std::uint64_t expected)> onExpected;
    std::function<void(std::uint64_t bytes)> onBytes;
    std::function<bool()> cancelled;
};

inline constexpr const char* kFetchDomain = "fetch";
enum FetchCode : long {
    fetchFailed = 1,
    notHttps = 2,
    tooLarge = 3,
    fetchCancelled = 4,
    fetchTimedOut = 5
};

base::Expected<std::string, OperationError> fetchHttps(const std::string& url,
                                                       const FetchOptions& options);
// Appended to an open file; what arrived before a failure stays for the caller to drop.
base::Expected<std::uint64_t, OperationError> fetchHttpsToFd(const std::string& url, int fd,
                                                             const FetchOptions& options);

bool isHttpsUrl(const std::string& url);

}  // namespace tovra::updates
