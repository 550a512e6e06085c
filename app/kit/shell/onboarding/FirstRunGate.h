#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/platform/CommandLineToggle.h"
#include "app/kit/platform/MenuBarToggle.h"

namespace tovra::kit {

class OnboardingStore;
class OnboardingView;
class PermissionGuideWindow;

// The outermost view of the main window: onboarding until the store says the first run is
// finished, then the main view. It also starts the store, shows and hides the access guide
// beside the settings, re-probes access whenever the app becomes active and brings the window
// back to the front when access was granted.
class FirstRunGate : public QWidget {
    Q_OBJECT
  public:
    // Without a store the gate builds one with the defaults; a store given without a parent
    // becomes the gate's. The switches are copied; null means none. `makeMain` is called once.
    FirstRunGate(OnboardingStore* storeOrNull, MenuBarToggle* menuBarOrNull,
                 CommandLineToggle* commandLineOrNull, std::function<QWidget*()> makeMain,
                 QWidget* parent = nullptr);
    ~FirstRunGate() override;

    OnboardingStore* store() const { return store_; }
    QWidget* mainView() const { return main_; }
    // The onboarding view while it is shown, else null.
    OnboardingView* onboardingView() const { return onboarding_; }
    PermissionGuideWindow* guideWindow() const { return guide_; }

    // How the app is brought to the front; the window is raised and activated unless replaced.
    void setActivate(std::function<void()> activate) { activate_ = std::move(activate); }
    // The guide tick of the store's poll: keep the guide beside the settings, or close it.
    void guideTick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void sync();
    void showOnboarding();
    void showOnly(QWidget* widget);
    PermissionGuideWindow* ensureGuide();

    OnboardingStore* store_;
    std::optional<MenuBarToggle> menuBar_;
    std::optional<CommandLineToggle> commandLine_;
    QWidget* main_;
    QPointer<OnboardingView> onboarding_;
    PermissionGuideWindow* guide_ = nullptr;
    std::function<void()> activate_;
    bool shownFinished_ = false;
    bool shownGuide_ = false;
};

}  // namespace tovra::kit
