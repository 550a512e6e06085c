#pragma once

// Where the battery helper stands for this user, as one word: "enabled" (the helper runs and
// takes this user's commands), "needs_approval" (it runs, but this login is not yet in its
// "tovra" group: the user logs out and back in), "not_registered" (its service is installed but
// not running) or "not_found" (no service to install). Only "enabled" lets charge control work.
// The registration itself needs administrator rights, so it is an engine run (the battery
// store's), where sudo asks through the app's password sheet.

#include <QString>
#include <QStringList>
#include <memory>

namespace tovra::kit {

class EngineRun;
class EngineRunning;

class BatteryHelperControl {
  public:
    virtual ~BatteryHelperControl() = default;
    virtual QString status() const = 0;
    // Shows the user what approving takes; the registration run has already happened.
    virtual void openApproval() = 0;
};

// The helper's systemd service and its socket, looked at anew on every call.
class SystemBatteryHelper final : public BatteryHelperControl {
  public:
    static constexpr const char* unitName = "tovra-battery-helper.service";
    static constexpr const char* groupName = "tovra";

    struct Paths {
        QString socket;           // the helper's socket
        QStringList unitFolders;  // where systemd finds installed units
    };
    // The system's folders; TOVRA_BATTERY_SOCKET moves the socket, as it does for the tool.
    static Paths systemPaths();

    SystemBatteryHelper() : paths_(systemPaths()) {}
    explicit SystemBatteryHelper(Paths paths) : paths_(std::move(paths)) {}

    QString status() const override;
    void openApproval() override {}

    // Whether this process may talk to the helper: root, or the group among its own groups
    // (a group added after login counts only from the next login).
    static bool inHelperGroup();

  private:
    Paths paths_;
};

// Takes the helper out of service, as the app's own removal does while the status is "enabled"
// or "needs_approval". An engine run, for the administrator password; systemd's answer reaches
// the run's finished() unchanged, whatever state the helper was in.
std::unique_ptr<EngineRun> unregisterBatteryHelper(EngineRunning& engine);

}  // namespace tovra::kit
