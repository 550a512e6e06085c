#pragma once

// Installs the newest update an app's feed offers: the feed and the archive come over HTTPS
// only; the archive is held sealed in memory, so the bytes unpacked are the bytes whose ed25519
// signature under the app's key (and whose announced length) were checked; the unpacked bundle
// must be the same app at the version the feed names, newer than the installed one; then the
// old bundle is moved aside and the new one into its place, each move checked for what arrived
// and undone when it is not what was meant, and the old version goes to the Trash.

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
    // The version the update must bring (the one the user was shown); the feed offering any
    // other is an error (feedChanged), and so is an archive holding any other
    // (feedVersionMismatch).
    void setExpectedVersion(Version version) { expectedVersion_ = std::move(version); }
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
    std::optional<Version> expectedVersion_;
    std::mutex countersLock_;
    std::uint64_t expectedContentLength_ = 0;
    std::uint64_t receivedLength_ = 0;
    std::chrono::steady_clock::time_point lastReport_{};
};

// Unpacks the archive open as `archive` (read from its start) below `into`, refusing entries
// that would land outside it. `cancelled` is asked between entries.
base::Expected<void, std::string> extractArchive(int archive, const std::filesystem::path& into,
                                                 const std::function<void(double)>& progress,
                                                 const std::function<bool()>& cancelled = {});

}  // namespace tovra::updates
