#pragma once

// Answers, for one installed app, which Homebrew cask provides it, the cask's version and the
// lowest macOS it declares. Requests made while the casks are still loading wait, and are
// answered in order once they are in.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/updates/core/App.h"
#include "engine/updates/core/CaskRecord.h"
#include "engine/updates/core/SerialQueue.h"
#include "engine/updates/core/UpdateChecker.h"

namespace tovra::updates {

class UpdateRepository : public std::enable_shared_from_this<UpdateRepository> {
  public:
    using Handler =
        std::function<void(const std::shared_ptr<const App::Bundle>&, std::optional<Version>,
                           std::optional<OperatingSystemVersion>)>;

    // Loading until ready() is called.
    static std::shared_ptr<UpdateRepository> create();
    // Loads the installed casks from Homebrew on a thread of its own; ready in every case,
    // with no casks when Homebrew is missing, fails or prints something else.
    static std::shared_ptr<UpdateRepository> loadFromHomebrew();

    // Returns at once; the handler runs later, on the repository's queue, exactly once.
    void updateInfo(std::shared_ptr<const App::Bundle> bundle, Handler handler);
    // The end of loading: takes the casks, then answers every waiting request in order.
    void ready(std::vector<CaskEntry> entries, std::set<std::string> unsupportedBundleIdentifiers);

  private:
    UpdateRepository() = default;
    const CaskEntry* entry(const App::Bundle& bundle) const;

    SerialQueue queue_;
    // Read and changed only on queue_.
    std::vector<CaskEntry> entries_;
    std::optional<std::vector<std::function<void()>>> pendingRequests_{std::in_place};
    std::optional<std::set<std::string>> unsupportedBundleIdentifiers_;
};

// The casks of a `brew info --cask --installed --json=v2` answer that decode.
std::vector<CaskEntry> casksFromHomebrewJson(const std::string& text);

// Homebrew's `brew`: TOVRA_BREW when set and not empty (only when it is executable), else the
// first on PATH or in Homebrew's usual places.
std::optional<std::filesystem::path> brewProgram();

class HomebrewCheckerOperation : public UpdateCheckerOperation {
  public:
    HomebrewCheckerOperation(std::shared_ptr<const App::Bundle> bundle,
                             std::shared_ptr<UpdateRepository> repository,
                             CheckCompletion completion);

    static bool canPerformUpdateCheck(const std::filesystem::path&) { return true; }
    static App::Source sourceType() { return App::Source::none; }

    std::optional<App::Update> update() const;
    std::string typeName() const override { return "HomebrewCheckerOperation"; }

  protected:
    void execute() override;

  private:
    std::shared_ptr<const App::Bundle> bundle_;
    std::shared_ptr<UpdateRepository> repository_;
    mutable std::mutex lock_;
    std::optional<App::Update> update_;
};

}  // namespace tovra::updates
