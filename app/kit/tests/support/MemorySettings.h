/*
 * Keeps one EngineSettings value in plain fields: reads return it, writes change it, and writes,
 * resets and uninstalls are also logged in order, so a test can check both the state and the
 * requests that led to it. The fail flags turn calls into engine errors for as long as they are
 * set. Calls may come from several threads, so one mutex guards the state and the log, and a call
 * sleeps out its delay before taking it.
 */
#pragma once

// The engine's settings command in memory, for the settings store and the Settings panes.

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/kit/engine/SettingsSource.h"

namespace tovra::kit {

// An engine in memory: lists start in their default state and turn custom when written, as
// the real `settings` command does. Each call may take a while, so that edits overlap.
class MemorySettings final : public SettingsSource {
  public:
    struct Call {
        QString what;
        QStringList lines;
        bool operator==(const Call&) const = default;
    };

    MemorySettings() {
        s.cleanList.defaults = {"~/.ssh", "FINDER_METADATA"};
        s.purgePaths.defaults = {"~/dev", "~/www"};
        s.timeouts = {{"TOVRA_TIMEOUT_QUICK_DETECT_SEC", 2}, {"TOVRA_TIMEOUT_PKG_LIST_SEC", 30}};
        s.activityLog = true;
    }

    SettingsResult<EngineSettings> read() override {
        // Sleeps before locking: with the lock held, slow calls would queue up instead of
        // overlapping, and callsSoFar() would block for the whole delay.
        pause();
        std::lock_guard lock(m);
        // Counted before the failure check, so refused reads show in the count too.
        ++reads;
        if (failReads)
            return base::unexpected(
                SettingsError{EngineError{EngineError::Failed{1, "unreadable"}}});
        return s;
    }
    SettingsResult<void> write(SettingsList list, const QStringList& lines) override {
        pause();
        std::lock_guard lock(m);
        // Logged before the failure check, so a test sees the attempt even when the write is
        // refused; the settings then stay as they were.
        calls.push_back({QStringLiteral("write ") + rawValue(list), lines});
        if (failWrites)
            return base::unexpected(SettingsError{EngineError{EngineError::Refused{"bad entry"}}});
        std::vector<std::string> v;
        for (const QString& l : lines)
            v.push_back(l.toStdString());
        switch (list) {
            case SettingsList::cleanList:
                s.cleanList.patterns = v;
                s.cleanList.state = EngineSettings::ListState::custom;
                break;
            case SettingsList::optimizeList:
                s.optimizeList.ids = v;
                s.optimizeList.state = EngineSettings::ListState::custom;
                break;
            case SettingsList::purgePaths:
                s.purgePaths.paths = v;
                s.purgePaths.state = EngineSettings::ListState::custom;
                break;
            case SettingsList::engineConf:
                // A write replaces the whole set, so a key absent from the lines is dropped. Each
                // line must have the form KEY=number.
                s.engineConf.values.clear();
                for (const QString& l : lines) {
                    const auto kv = l.split(QLatin1Char('='));
                    s.engineConf.values[kv[0].toStdString()] = kv[1].toLongLong();
                }
                // The key's presence alone counts, not its value: the line TOVRA_NO_OPLOG=1 turns
                // the log off, and a later write without that key turns it on again.
                s.activityLog = s.engineConf.values.count("TOVRA_NO_OPLOG") == 0;
                break;
        }
        return {};
    }
    SettingsResult<void> reset(SettingsList list) override {
        pause();
        std::lock_guard lock(m);
        calls.push_back({QStringLiteral("reset ") + rawValue(list), {}});
        if (list == SettingsList::engineConf) {
            s.engineConf.values.clear();
            s.activityLog = true;
        }
        return {};
    }
    SettingsResult<CLIStatus> cliStatus(const QStringList&) override { return CLIStatus{}; }
    SettingsResult<void> cliInstall(const QString&) override { return {}; }
    SettingsResult<void> cliRemove(const QString&) override { return {}; }
    SettingsResult<QStringList> uninstallTovra(const QString& app, const UninstallChoice& choice,
                                               bool dryRun) override {
        pause();
        std::lock_guard lock(m);
        // A dry run differs only in the word logged; neither kind removes anything, and both
        // answer with the app's path as the single entry.
        calls.push_back(
            {dryRun ? QStringLiteral("preview") : QStringLiteral("uninstall"), choice.arguments()});
        if (failUninstall)
            return base::unexpected(SettingsError{EngineError{EngineError::Refused{"refused"}}});
        return QStringList{app};
    }
    SettingsResult<QString> completion(bool, const QStringList&) override { return QString(); }

    // Returns a copy made under the lock, so a test can look at it while other calls still run.
    // The mutex is not recursive: don't call this while holding it.
    std::vector<Call> callsSoFar() {
        std::lock_guard lock(m);
        return calls;
    }

    std::mutex m;
    EngineSettings s;
    std::vector<Call> calls;
    int reads = 0;
    bool failReads = false;
    bool failWrites = false;
    bool failUninstall = false;
    // Read without the lock, so set it before another thread starts calling.
    std::chrono::milliseconds delay{0};

  private:
    void pause() {
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
    }
};

}  // namespace tovra::kit
