#pragma once

// The model of the first run: which pages the user still has to see, where the user stopped,
// whether the terms were accepted, whether full disk access is there, and the menu-bar agent
// choice. Progress lives in the app's settings, so a relaunch resumes where the user left off.

#include <QList>
#include <QObject>
#include <QSettings>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/platform/MenuBarToggle.h"

namespace tovra::kit {

class Clock;

struct OnboardingOptions {
    std::shared_ptr<QSettings> defaults;  // the app's own preferences unless given
    FullDiskAccess::Probe probe;          // FullDiskAccess::defaultProbe() unless given
    std::chrono::milliseconds pollInterval{1000};
    std::chrono::milliseconds pollLimit{600'000};
    const Clock* clock = nullptr;  // the system clock unless given
};

class OnboardingStore : public QObject {
    Q_OBJECT
  public:
    enum class Step { welcome, privacy, fullDiskAccess, extras };
    static constexpr Step allSteps[] = {Step::welcome, Step::privacy, Step::fullDiskAccess,
                                        Step::extras};
    static QString rawValue(Step step);
    static std::optional<Step> stepFromRaw(const QString& raw);

    enum class Access { off, waiting, on };

    // A stored value below these counts as not done.
    static constexpr int flowVersion = 1;
    static constexpr int termsVersion = 1;

    using Options = OnboardingOptions;

    explicit OnboardingStore(Options options = Options(), QObject* parent = nullptr);
    ~OnboardingStore() override;

    const QList<Step>& steps() const { return state_.steps; }
    int index() const { return state_.index; }
    bool isFinished() const { return state_.isFinished; }
    bool showingIntro() const { return state_.showingIntro; }
    bool agreed() const { return state_.agreed; }
    Access access() const { return state_.access; }
    bool guideOpen() const { return state_.guideOpen; }
    bool resumedFromAccessStep() const { return state_.resumedFromAccessStep; }
    std::optional<Step> step() const;
    bool isPolling() const { return state_.polling; }
    bool hasStarted() const { return started_; }
    // True when the key is missing or holds no Boolean.
    bool menuBarChoice() const;
    bool menuBarDefaultPending() const;
    QSettings& defaults() const { return *defaults_; }

    // The terms checkbox of the privacy page.
    void setAgreed(bool agreed);

    // Prepares the run once: probes access (off the main thread) and builds the pages from the
    // stored progress. Emits startFinished() when done.
    void start();
    // Probes again and grants when access has appeared (nothing once finished).
    void recheck();
    void finishIntro();
    void next();
    void back();
    // Shows the pages again after the run was finished.
    void replay();
    void openGuide();
    void closeGuide();
    // The switch the extras page shows: during the first run it only records the choice
    // (starting from on); once the default was applied, the real switch.
    MenuBarToggle extrasMenuBarToggle(MenuBarToggle toggle);

    // Set by the first-run gate.
    void setOnPollTick(std::function<void()> tick) { onPollTick_ = std::move(tick); }
    void setOnGranted(std::function<void()> granted) { onGranted_ = std::move(granted); }
    void setMenuBar(std::optional<MenuBarToggle> menuBar) { menuBar_ = std::move(menuBar); }
    const std::optional<MenuBarToggle>& menuBar() const { return menuBar_; }

    // Spins the event loop until start() is done and no probe is in flight; false on timeout.
    bool waitUntilIdle(int timeoutMs = 5000);

  signals:
    void changed();
    void startFinished();

  private:
    struct State {
        QList<Step> steps;
        int index = 0;
        bool isFinished = false;
        bool showingIntro = false;
        bool agreed = false;
        Access access = Access::off;
        bool guideOpen = false;
        bool resumedFromAccessStep = false;
        bool polling = false;
        friend bool operator==(const State&, const State&) = default;
    };
    class Mutation;

    void check(std::function<void(bool)> then);
    void finishStart(bool granted);
    void acceptTerms();
    void finish();
    void applyMenuBarDefault();
    void startPolling();
    void pollAfterSleep(quint64 generation);
    void cancelPoll();
    void grant();
    void saveStep();
    void sync();

    State state_;
    std::shared_ptr<QSettings> defaults_;
    FullDiskAccess::Probe probe_;
    std::chrono::milliseconds pollInterval_;
    std::chrono::milliseconds pollLimit_;
    const Clock* clock_;
    std::function<void()> onPollTick_;
    std::function<void()> onGranted_;
    std::optional<MenuBarToggle> menuBar_;
    bool started_ = false;
    bool startDone_ = false;
    int probesInFlight_ = 0;
    // A poll that was cancelled and replaced must not touch its successor: each poll carries
    // the generation it was started in, and every cancellation moves the generation on.
    quint64 pollGeneration_ = 0;
    std::chrono::steady_clock::time_point pollDeadline_;
    std::shared_ptr<bool> alive_;
};

}  // namespace tovra::kit
