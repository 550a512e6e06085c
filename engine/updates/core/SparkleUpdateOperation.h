#pragma once

// Installs the newest update an app's feed offers: the feed and the archive come over HTTPS
// only, the archive must carry a valid ed25519 signature under the app's key (and the length
// the feed announced) before it is unpacked, and the new bundle takes the old one's place in
// one exchange, the old one going to the Trash.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "engine/updates/core/Appcast.h"
#include "engine/updates/core/UpdateOperation.h"

namespace tovra::updates {

class SparkleUpdateOperation : public UpdateOperation {
  public:
    SparkleUpdateOperation(std::string bundleIdentifier, std::filesystem::path appIdentifier);

    void setBundleURL(std::filesystem::path url) { bundleURL_ = std::move(url); }
    void cancel() override;
    std::string typeName() const override { return "SparkleUpdateOperation"; }

    // Byte counts as the download announces them (also used by tests through the same path).
    void expectedLength(std::uint64_t length);
    void receivedBytes(std::uint64_t length);
    // The counts now, reported or not (reports come at most once a second).
    ProgressState::Downloading downloadProgress();

  protected:
    void execute() override;

  private:
    std::optional<OperationError> install(const std::filesystem::path& bundle);
    void fail(OperationError e);
    void reportDownload(bool force);

    std::optional<std::filesystem::path> bundleURL_;
    std::mutex countersLock_;
    std::uint64_t expectedContentLength_ = 0;
    std::uint64_t receivedLength_ = 0;
    std::chrono::steady_clock::time_point lastReport_{};
};

// Unpacks an archive below `into`, refusing entries that would land outside it.
base::Expected<void, std::string> extractArchive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& into,
                                                 const std::function<void(double)>& progress);

}  // namespace tovra::updates
