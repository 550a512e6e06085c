#pragma once

// The engine's settings commands, as the settings store uses them. Calls block until the engine
// run has ended: the store makes them off the main thread.

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "app/kit/engine/EngineError.h"
#include "app/kit/engine/EngineSettings.h"
#include "base/Expected.h"

namespace tovra::kit {

enum class SettingsList { cleanList, optimizeList, purgePaths, engineConf };
inline constexpr SettingsList allSettingsLists[] = {
    SettingsList::cleanList, SettingsList::optimizeList, SettingsList::purgePaths,
    SettingsList::engineConf};
QString rawValue(SettingsList list);  // "clean-list", "optimize-list", "purge-paths", "engine-conf"
std::optional<SettingsList> settingsListFromRaw(const QString& raw);

struct UninstallChoice {
    QStringList cliDirs;
    bool settings = false;
    bool logs = false;
    bool caches = false;

    // --cli <dir> for each folder, then --settings, --logs, --caches as chosen.
    QStringList arguments() const;
    bool operator==(const UninstallChoice&) const = default;
};

// A folder argument that is not an absolute path; refused before anything starts, so that a
// folder named like an option can never reach the engine as one.
struct RelativeFolderError {
    QString path;
    bool operator==(const RelativeFolderError&) const = default;
};

using SettingsError = std::variant<EngineError, JsonDecodeError, RelativeFolderError>;

template <typename T>
using SettingsResult = base::Expected<T, SettingsError>;

class SettingsSource {
  public:
    virtual ~SettingsSource() = default;
    virtual SettingsResult<EngineSettings> read() = 0;
    virtual SettingsResult<void> write(SettingsList list, const QStringList& lines) = 0;
    virtual SettingsResult<void> reset(SettingsList list) = 0;
    virtual SettingsResult<CLIStatus> cliStatus(const QStringList& dirs) = 0;
    virtual SettingsResult<void> cliInstall(const QString& dir) = 0;
    virtual SettingsResult<void> cliRemove(const QString& dir) = 0;
    virtual SettingsResult<QStringList> uninstallTovra(const QString& app,
                                                       const UninstallChoice& choice,
                                                       bool dryRun) = 0;
    virtual SettingsResult<QString> completion(bool dryRun, const QStringList& pathDirs) = 0;
};

}  // namespace tovra::kit
