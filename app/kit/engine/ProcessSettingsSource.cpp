/*
 * Turns each settings request into one engine run and the run's bytes into a typed result.
 * Requests that name folders first pass through firstRelative, settings() then builds the
 * environment and runs the engine, and decoded, dropped or reportedPaths shapes the output.
 * completion calls EngineCommand itself, because its command word does not sit under `settings`
 * and it needs its own PATH. Failures from any stage come back as one SettingsError, so callers
 * handle a refused path, a failed run and a bad reply in the same way.
 */
#include "app/kit/engine/ProcessSettingsSource.h"

#include <QDir>
#include <array>

#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/engine/EngineCommand.h"
#include "app/kit/engine/ProcessEngine.h"

namespace tovra::kit {
namespace {

// Both rawValue and settingsListFromRaw read this table, so the two directions cannot disagree. A
// new SettingsList value needs a row here and a larger array size; without a row rawValue returns
// a null string, which write and reset would pass on as the list name.
constexpr std::array<std::pair<SettingsList, const char*>, 4> kLists = {{
    {SettingsList::cleanList, "clean-list"},
    {SettingsList::optimizeList, "optimize-list"},
    {SettingsList::purgePaths, "purge-paths"},
    {SettingsList::engineConf, "engine-conf"},
}};

// Reports the first offender in list order. An empty list passes, while an empty string counts as
// relative and is refused.
std::optional<RelativeFolderError> firstRelative(const QStringList& paths) {
    for (const QString& p : paths) {
        if (!QDir::isAbsolutePath(p))
            return RelativeFolderError{p};
    }
    return std::nullopt;
}

// A run error is passed on unchanged and nothing is decoded; a decode error is wrapped in the same
// variant. T must offer a static decode that takes a std::string.
template <typename T>
SettingsResult<T> decoded(const base::Expected<QByteArray, SettingsError>& out) {
    if (!out)
        return base::unexpected(out.error());
    auto value = T::decode(out->toStdString());
    if (!value)
        return base::unexpected(SettingsError{value.error()});
    return std::move(value).value();
}

// For commands whose output carries no value: the bytes are discarded and just the run's error
// survives.
SettingsResult<void> dropped(const base::Expected<QByteArray, SettingsError>& out) {
    if (!out)
        return base::unexpected(out.error());
    return {};
}

}  // namespace

QString rawValue(SettingsList list) {
    for (auto [value, raw] : kLists) {
        if (value == list)
            return raw;
    }
    return {};
}

std::optional<SettingsList> settingsListFromRaw(const QString& raw) {
    for (auto [value, name] : kLists) {
        if (raw == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

// The flag is repeated for each folder: cliDirs {/a, /b} with logs set gives --cli /a --cli /b
// --logs.
QStringList UninstallChoice::arguments() const {
    QStringList out;
    for (const QString& dir : cliDirs)
        out << "--cli" << dir;
    if (settings)
        out << "--settings";
    if (logs)
        out << "--logs";
    if (caches)
        out << "--caches";
    return out;
}

ProcessSettingsSource::ProcessSettingsSource(QString engineDirectory)
    : engineDirectory_(std::move(engineDirectory)) {}

ProcessSettingsSource::ProcessSettingsSource(const ProcessEngine& engine)
    : engineDirectory_(engine.engineDirectory()) {}

base::Expected<QByteArray, SettingsError> ProcessSettingsSource::settings(
    const QStringList& words, const std::optional<QByteArray>& input) {
    // Works on a copy, so SUDO_ASKPASS never ends up in the public map. When a helper path exists
    // it replaces a value the caller set there.
    QMap<QString, QString> env = environment;
    if (auto askpass = AskpassHelper::path())
        env["SUDO_ASKPASS"] = *askpass;
    auto out = EngineCommand::run(engineDirectory_, QStringList{"settings"} + words, env, input);
    if (!out)
        return base::unexpected(SettingsError{out.error()});
    return std::move(out).value();
}

SettingsResult<EngineSettings> ProcessSettingsSource::read() {
    return decoded<EngineSettings>(settings({"--json"}));
}

QByteArray ProcessSettingsSource::listInput(const QStringList& lines) {
    QStringList flat;
    // The loop variable is a copy because replace edits in place. {"a\nb", "c"} becomes "a
    // b\nc\n", and an empty list still sends a single "\n".
    for (QString line : lines)
        flat << line.replace('\n', ' ');
    return (flat.join('\n') + '\n').toUtf8();
}

SettingsResult<void> ProcessSettingsSource::write(SettingsList list, const QStringList& lines) {
    return dropped(settings({"write", rawValue(list)}, listInput(lines)));
}

SettingsResult<void> ProcessSettingsSource::reset(SettingsList list) {
    return dropped(settings({"reset", rawValue(list)}));
}

SettingsResult<CLIStatus> ProcessSettingsSource::cliStatus(const QStringList& dirs) {
    if (auto bad = firstRelative(dirs))
        return base::unexpected(SettingsError{*bad});
    return decoded<CLIStatus>(settings(QStringList{"cli-status"} + dirs));
}

SettingsResult<void> ProcessSettingsSource::cliInstall(const QString& dir) {
    if (auto bad = firstRelative({dir}))
        return base::unexpected(SettingsError{*bad});
    return dropped(settings({"cli-install", dir}));
}

SettingsResult<void> ProcessSettingsSource::cliRemove(const QString& dir) {
    if (auto bad = firstRelative({dir}))
        return base::unexpected(SettingsError{*bad});
    return dropped(settings({"cli-remove", dir}));
}

QStringList ProcessSettingsSource::reportedPaths(const QByteArray& output) {
    static const std::array<QString, 3> prefixes = {
        "Would remove: ", "Moved to Trash: ", "Removed: "};
    QStringList paths;
    for (const QString& line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts)) {
        for (const QString& prefix : prefixes) {
            if (line.startsWith(prefix)) {
                paths << line.mid(prefix.size());
                // A line yields at most one path, and lines with none of the prefixes are dropped.
                break;
            }
        }
    }
    return paths;
}

SettingsResult<QStringList> ProcessSettingsSource::uninstallTovra(const QString& app,
                                                                  const UninstallChoice& choice,
                                                                  bool dryRun) {
    // The app path and the CLI folders are checked together, so one bad folder stops the whole
    // uninstall before the engine runs.
    if (auto bad = firstRelative(QStringList{app} + choice.cliDirs)) {
        return base::unexpected(SettingsError{*bad});
    }
    QStringList words = QStringList{"uninstall-tovra", "--app", app} + choice.arguments();
    if (dryRun)
        words << "--dry-run";
    auto out = settings(words);
    if (!out)
        return base::unexpected(out.error());
    return reportedPaths(*out);
}

SettingsResult<QString> ProcessSettingsSource::completion(bool dryRun,
                                                          const QStringList& pathDirs) {
    QMap<QString, QString> env = environment;
    QString path = qEnvironmentVariableIsSet("PATH") ? qEnvironmentVariable("PATH")
                                                     : QStringLiteral("/usr/bin:/bin");
    // Extra folders go in front and are searched first: {"/a", "/b"} with PATH "/usr/bin" gives
    // "/a:/b:/usr/bin". The result replaces a PATH set in environment.
    if (!pathDirs.isEmpty())
        path = pathDirs.join(':') + ':' + path;
    env["PATH"] = path;
    QStringList words{"completion"};
    if (dryRun)
        words << "--dry-run";
    std::optional<QByteArray> input;
    // Only a real run is given input, a single newline; a dry run gets none.
    if (!dryRun)
        input = QByteArray("\n");
    auto out = EngineCommand::run(engineDirectory_, words, env, input);
    if (!out)
        return base::unexpected(SettingsError{out.error()});
    return QString::fromUtf8(*out);
}

}  // namespace tovra::kit
