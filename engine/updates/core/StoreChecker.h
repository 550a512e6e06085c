#pragma once

// The store checker: asks the store tool (`tovra-store`) for an installed store app's catalog
// entry and turns it into an update. Also reads the store tool's `outdated` lines.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/updates/core/UpdateChecker.h"

namespace tovra::updates {

// The store tool: TOVRA_STORE_BIN when set and not empty, else `tovra-store` beside this
// program when it is executable, else none.
std::optional<std::filesystem::path> storeProgram();

// One catalog entry as the store tool's `lookup` prints it.
struct AppStoreEntry {
    std::string versionNumber;
    std::optional<std::string> releaseNotesContent;  // line feeds turned into <br>
    std::optional<std::chrono::system_clock::time_point> date;
    std::string pageURL;
    std::uint64_t appStoreIdentifier = 0;
    OperatingSystemVersion minimumOSVersion;
};

// Fails with the reason when a required key is missing or malformed.
base::Expected<AppStoreEntry, std::string> readAppStoreEntry(const std::string& jsonLine);

class MacAppStoreUpdateCheckerOperation : public UpdateCheckerOperation {
  public:
    MacAppStoreUpdateCheckerOperation(std::shared_ptr<const App::Bundle> app,
                                      std::shared_ptr<UpdateRepository> repository,
                                      CheckCompletion completion);

    static bool canPerformUpdateCheck(const std::filesystem::path& app);
    static App::Source sourceType() { return App::Source::appStore; }

    std::optional<App::Update> update() const;
    std::string typeName() const override { return "MacAppStoreUpdateCheckerOperation"; }

    // The failure of the request itself (no program, no answer, no data).
    static const OperationError& malformedURLError();

  protected:
    void execute() override;

  private:
    App::Update updateFrom(const AppStoreEntry& entry) const;

    std::shared_ptr<const App::Bundle> app_;
    mutable std::mutex lock_;
    std::optional<App::Update> update_;
};

// One line of `tovra-store outdated`.
struct OutdatedStoreApp {
    std::string newVersion, path, bundleID;
    std::uint64_t adamID = 0;
    friend bool operator==(const OutdatedStoreApp&, const OutdatedStoreApp&) = default;
};

// The lines that read; a line that is no such object is skipped.
std::vector<OutdatedStoreApp> parseOutdatedLines(const std::string& text);

}  // namespace tovra::updates
