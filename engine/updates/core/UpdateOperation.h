#pragma once

// An operation that installs the update of one app, reporting its progress on every change,
// and the process-wide queue that runs them: one per app, three at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <variant>

#include "engine/updates/core/SerialQueue.h"
#include "engine/updates/core/StatefulOperation.h"

namespace tovra::updates {

class UpdateOperation : public StatefulOperation {
  public:
    struct ProgressState {
        struct Downloading {
            std::int64_t loadedSize = 0, totalSize = 0;
            friend bool operator==(const Downloading&, const Downloading&) = default;
        };
        struct Extracting {
            double progress = 0;
            friend bool operator==(const Extracting&, const Extracting&) = default;
        };
        struct Error {
            OperationError error;
            friend bool operator==(const Error&, const Error&) = default;
        };
        enum class Plain { none, pending, initializing, installing, cancelling };
        std::variant<Plain, Downloading, Extracting, Error> value{Plain::pending};

        static ProgressState plain(Plain p) { return {p}; }
        friend bool operator==(const ProgressState&, const ProgressState&) = default;
    };
    using Plain = ProgressState::Plain;

    UpdateOperation(std::string bundleIdentifier, std::filesystem::path appIdentifier);

    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    const std::filesystem::path& appIdentifier() const { return appIdentifier_; }
    ProgressState progressState() const;
    // Set before the operation can run; not changed while it runs.
    void setProgressHandler(std::function<void(const std::filesystem::path&)> handler);

    void finish() override;
    void cancel() override;
    std::string typeName() const override { return "UpdateOperation"; }

  protected:
    void execute() override;
    void report(ProgressState state);

  private:
    std::string bundleIdentifier_;
    std::filesystem::path appIdentifier_;
    std::function<void(const std::filesystem::path&)> progressHandler_;
    mutable std::mutex progressLock_;
    ProgressState progressState_;
};

class UpdateQueue : public OperationQueue {
  public:
    using Handler = std::function<void(const UpdateOperation::ProgressState&)>;

    static UpdateQueue& shared();
    UpdateQueue();  // a queue of its own (tests); the tool uses shared()

    void addOperation(std::shared_ptr<StatefulOperation> op) override;
    void addObserver(const void* observer, const std::filesystem::path& app, Handler handler);
    void removeObserver(const void* observer, const std::filesystem::path& app);
    bool contains(const std::filesystem::path& app) const;
    UpdateOperation::ProgressState state(const std::filesystem::path& app) const;
    void cancelUpdate(const std::filesystem::path& app);

  private:
    std::shared_ptr<UpdateOperation> operation(const std::filesystem::path& app) const;
    void notifyObservers(const std::filesystem::path& app);

    std::mutex addLock_;  // one add at a time, so that two for one app cannot both get in
    std::shared_ptr<std::map<std::filesystem::path, std::map<const void*, Handler>>> observers_;
    std::shared_ptr<std::mutex> observersLock_;
    std::shared_ptr<SerialQueue> notifier_;  // stands for the main queue of observers
};

}  // namespace tovra::updates
