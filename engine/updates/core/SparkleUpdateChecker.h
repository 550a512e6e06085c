#pragma once

// Finds out, without installing anything, which update an app's own feed offers.

#include "engine/updates/core/Appcast.h"
#include "engine/updates/core/UpdateChecker.h"

namespace tovra::updates {

class SparkleUpdateCheckerOperation : public UpdateCheckerOperation {
  public:
    SparkleUpdateCheckerOperation(std::shared_ptr<const App::Bundle> app,
                                  std::shared_ptr<UpdateRepository> repository,
                                  CheckCompletion completion);

    static bool canPerformUpdateCheck(const std::filesystem::path& app);
    static App::Source sourceType() { return App::Source::sparkle; }

    const std::optional<std::string>& url() const { return url_; }
    std::optional<App::Update> update() const;
    std::string typeName() const override { return "SparkleUpdateCheckerOperation"; }

  protected:
    void execute() override;

  private:
    void finishWith(const AppcastItem& item);

    std::shared_ptr<const App::Bundle> app_;
    std::optional<std::string> url_;
    std::string publicKey_;
    Version installed_;
    mutable std::mutex updateLock_;
    std::optional<App::Update> update_;
};

// The release notes an item carries: its description as HTML, else its notes address, else
// its full notes address.
std::optional<App::Update::ReleaseNotes> releaseNotesOf(const AppcastItem& item);

}  // namespace tovra::updates
