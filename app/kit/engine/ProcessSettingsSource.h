#pragma once

// Settings commands as one-shot engine runs of `tovra settings …` (and `tovra completion`).

#include <QMap>

#include "app/kit/engine/SettingsSource.h"

namespace tovra::kit {

class ProcessEngine;

class ProcessSettingsSource final : public SettingsSource {
  public:
    explicit ProcessSettingsSource(QString engineDirectory);
    explicit ProcessSettingsSource(const ProcessEngine& engine);

    const QString& engineDirectory() const { return engineDirectory_; }
    // Variables laid under every request.
    QMap<QString, QString> environment;

    SettingsResult<EngineSettings> read() override;
    SettingsResult<void> write(SettingsList list, const QStringList& lines) override;
    SettingsResult<void> reset(SettingsList list) override;
    SettingsResult<CLIStatus> cliStatus(const QStringList& dirs) override;
    SettingsResult<void> cliInstall(const QString& dir) override;
    SettingsResult<void> cliRemove(const QString& dir) override;
    SettingsResult<QStringList> uninstallTovra(const QString& app, const UninstallChoice& choice,
                                               bool dryRun) override;
    SettingsResult<QString> completion(bool dryRun, const QStringList& pathDirs) override;

    // The bytes `write` sends: newlines inside a line become spaces, one line each, LF-ended.
    static QByteArray listInput(const QStringList& lines);
    // The paths an uninstall run reports ("Would remove: ", "Moved to Trash: ", "Removed: ").
    static QStringList reportedPaths(const QByteArray& output);

  private:
    base::Expected<QByteArray, SettingsError> settings(const QStringList& words,
                                                       const std::optional<QByteArray>& input = {});

    QString engineDirectory_;
};

}  // namespace tovra::kit
