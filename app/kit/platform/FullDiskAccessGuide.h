#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "app/kit/platform/FullDiskAccess.h"

namespace tovra::kit {

class PermissionGuideWindow;

// The app-wide guide through granting full disk access, used by the screens that need it:
// opens the settings, shows the guide panel beside them and polls the probe until access is
// there, the user gives up, the settings app goes away or the poll limit passes.
class FullDiskAccessGuide : public QObject {
    Q_OBJECT
  public:
    struct Options {
        FullDiskAccess::Probe probe;  // FullDiskAccess::defaultProbe() unless given
        std::chrono::milliseconds pollInterval{1000};
        std::chrono::milliseconds pollLimit{600'000};
        bool showPanel = true;
        std::function<void()> openPane;  // FullDiskAccess::openSettings() unless given
        std::function<void()> activate;  // brings the app's active window to the front
    };

    static FullDiskAccessGuide& shared();
    explicit FullDiskAccessGuide(Options options, QObject* parent = nullptr);
    ~FullDiskAccessGuide() override;

    bool granted() const { return granted_; }
    bool isOpen() const { return isOpen_; }
    PermissionGuideWindow* window() const { return window_.get(); }

    void open();
    void recheck();
    void close();

  signals:
    void changed();

  private:
    void setGranted(bool granted);
    void startPolling();
    void pollAfterSleep(quint64 generation);

    FullDiskAccess::Probe probe_;
    std::chrono::milliseconds pollInterval_;
    std::chrono::milliseconds pollLimit_;
    bool showPanel_;
    std::function<void()> openPane_;
    std::function<void()> activate_;
    bool granted_ = false;
    bool isOpen_ = false;
    std::unique_ptr<PermissionGuideWindow> window_;
    quint64 generation_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::shared_ptr<bool> alive_;
};

}  // namespace tovra::kit
