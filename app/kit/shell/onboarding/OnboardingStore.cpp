/*
 * Keeps the progress of the first run in memory and in the settings, and tells listeners when it
 * changes. start() probes access off the main thread, then finishStart() builds the page list from
 * the stored versions and step; next() and back() move through that list until finish() records
 * completion. openGuide() starts a poll that repeats sleep, tick and probe until access is
 * granted, the limit passes or the poll is cancelled. Changes to the state after construction
 * happen inside a Mutation, which does the notifying.
 */
#include "app/kit/shell/onboarding/OnboardingStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QTimer>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"

namespace tovra::kit {
namespace {

constexpr const char* completedKey = "onboarding.completed";
constexpr const char* termsVersionKey = "terms.acceptedVersion";
constexpr const char* termsAtKey = "terms.acceptedAt";
constexpr const char* introSeenKey = "onboarding.introSeen";
constexpr const char* stepKey = "onboarding.step";
constexpr const char* menuBarChoiceKey = "onboarding.menuBarChoice";
constexpr const char* menuBarAppliedKey = "menuBar.defaultApplied";

// A missing key or a value that is no number reads as 0, which is below both versions, so a fresh
// profile counts as not done.
int readInt(const QSettings& s, const char* key) {
    return s.value(key).toInt();
}
bool readBool(const QSettings& s, const char* key) {
    return s.value(key).toBool();
}

}  // namespace

// Emits changed() once when the observed state differs at the end of an operation.
class OnboardingStore::Mutation {
  public:
    // Each scope compares with its own beginning. When next() ends in finish(), the inner scope
    // emits first and the outer one again, so slots must cope with repeated signals, and they run
    // before the outer call has returned.
    explicit Mutation(OnboardingStore* store) : store_(store), before_(store->state_) {}
    ~Mutation() {
        if (!(store_->state_ == before_)) {
            emit store_->changed();
        }
    }
    Mutation(const Mutation&) = delete;
    Mutation& operator=(const Mutation&) = delete;

  private:
    OnboardingStore* store_;
    State before_;
};

// These words are stored under stepKey. After a change to one of them, a position saved under the
// old word is no longer recognised and the run resumes on the first page.
QString OnboardingStore::rawValue(Step step) {
    switch (step) {
        case Step::welcome:
            return QStringLiteral("welcome");
        case Step::privacy:
            return QStringLiteral("privacy");
        case Step::fullDiskAccess:
            return QStringLiteral("fullDiskAccess");
        case Step::extras:
            return QStringLiteral("extras");
    }
    return {};
}

std::optional<OnboardingStore::Step> OnboardingStore::stepFromRaw(const QString& raw) {
    for (Step step : allSteps) {
        if (rawValue(step) == raw) {
            return step;
        }
    }
    return std::nullopt;
}

OnboardingStore::OnboardingStore(Options options, QObject* parent)
    : QObject(parent),
      defaults_(options.defaults ? std::move(options.defaults)
                                 : std::shared_ptr<QSettings>(AppPreferences::defaults())),
      probe_(options.probe ? std::move(options.probe) : FullDiskAccess::defaultProbe()),
      pollInterval_(options.pollInterval),
      pollLimit_(options.pollLimit),
      clock_(options.clock != nullptr ? options.clock : &SystemClock::shared()),
      alive_(std::make_shared<bool>(true)) {
    // Known already here, so a user who finished before sees the main view on the first frame.
    state_.isFinished = readInt(*defaults_, completedKey) >= flowVersion &&
                        readInt(*defaults_, termsVersionKey) >= termsVersion;
}

OnboardingStore::~OnboardingStore() {
    *alive_ = false;
}

std::optional<OnboardingStore::Step> OnboardingStore::step() const {
    if (state_.index >= 0 && state_.index < state_.steps.size()) {
        return state_.steps[state_.index];
    }
    return std::nullopt;
}

// Only a stored Boolean false or the exact word "false" turns the choice off. A missing key or
// another text, such as "0", counts as on.
bool OnboardingStore::menuBarChoice() const {
    const QVariant value = defaults_->value(menuBarChoiceKey);
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // The settings file keeps Booleans as words.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("false")) {
            return false;
        }
    }
    return true;
}

bool OnboardingStore::menuBarDefaultPending() const {
    return !readBool(*defaults_, menuBarAppliedKey);
}

void OnboardingStore::setAgreed(bool agreed) {
    Mutation m(this);
    state_.agreed = agreed;
}

void OnboardingStore::sync() {
    defaults_->sync();
}

// The probe touches the file system, so it runs on a pool thread; the answer comes back on the
// main thread, and not at all once the store is gone.
void OnboardingStore::check(std::function<void(bool)> then) {
    // Raised here and lowered in the queued answer on the main thread. The counter is a plain int,
    // so check() has to be called on the main thread as well.
    ++probesInFlight_;
    std::weak_ptr<bool> alive = alive_;
    // Copied, so the pool thread works without reading the store's members.
    FullDiskAccess::Probe probe = probe_;
    QThreadPool::globalInstance()->start([alive, probe, then = std::move(then), this] {
        const bool granted = probe();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, granted, then, this] {
                const auto flag = alive.lock();
                if (!flag || !*flag) {
                    return;
                }
                --probesInFlight_;
                then(granted);
            },
            Qt::QueuedConnection);
    });
}

void OnboardingStore::start() {
    if (started_) {
        return;
    }
    // Set before the probe answers, so a second start() in the meantime does nothing.
    started_ = true;
    check([this](bool granted) { finishStart(granted); });
}

void OnboardingStore::finishStart(bool granted) {
    {
        Mutation m(this);
        state_.access = granted ? Access::on : Access::off;
        const int completed = readInt(*defaults_, completedKey);
        const int accepted = readInt(*defaults_, termsVersionKey);
        if (completed >= flowVersion && accepted >= termsVersion) {
            // Users who finished before never get the menu-bar default later. Written only when
            // it is not there yet: a settings write on every start holds back the first frame.
            if (!readBool(*defaults_, menuBarAppliedKey)) {
                defaults_->setValue(menuBarAppliedKey, true);
                sync();
            }
            state_.isFinished = true;
        } else {
            QList<Step> steps;
            // A user below flowVersion gets all pages, less the access page when access is there
            // already. One who completed the flow but accepted older terms gets the privacy page
            // alone.
            if (completed < flowVersion) {
                for (Step step : allSteps) {
                    if (!(step == Step::fullDiskAccess && granted)) {
                        steps.append(step);
                    }
                }
            } else {
                steps = {Step::privacy};
            }
            state_.steps = steps;
            const QString saved = defaults_->value(stepKey).toString();
            const std::optional<Step> savedStep = stepFromRaw(saved);
            const bool savedAccess = saved == rawValue(Step::fullDiskAccess);
            // Without access, a saved "fullDiskAccess" gives index 2 of four pages. With access
            // the list is welcome, privacy, extras, and index 2 is the extras page. In a
            // terms-only run the index is 0.
            if (savedStep && steps.contains(*savedStep)) {
                state_.index = static_cast<int>(steps.indexOf(*savedStep));
            } else if (savedAccess && steps.contains(Step::extras)) {
                // The access page was left for the settings and dropped out once granted.
                state_.index = static_cast<int>(steps.indexOf(Step::extras));
            } else {
                state_.index = 0;
            }
            state_.agreed = accepted >= termsVersion;
            state_.resumedFromAccessStep = savedAccess;
            // The intro needs a flow that was never completed, an unset seen flag and a start on
            // the first page; resuming further on skips it.
            state_.showingIntro = completed >= flowVersion || readBool(*defaults_, introSeenKey)
                                      ? false
                                      : state_.index == 0;
            state_.isFinished = false;
        }
    }
    // The scope above has closed, so changed() went out first if anything differed.
    // startFinished() follows in either case, even for a finished user without access, whose state
    // stays the same.
    startDone_ = true;
    emit startFinished();
}

void OnboardingStore::recheck() {
    if (state_.isFinished) {
        return;
    }
    // A negative answer changes nothing, so access that is already on is not withdrawn here.
    check([this](bool granted) {
        if (granted) {
            grant();
        }
    });
}

void OnboardingStore::finishIntro() {
    Mutation m(this);
    defaults_->setValue(introSeenKey, true);
    sync();
    state_.showingIntro = false;
}

void OnboardingStore::saveStep() {
    if (const auto current = step()) {
        defaults_->setValue(stepKey, rawValue(*current));
        sync();
    }
}

void OnboardingStore::next() {
    Mutation m(this);
    const std::optional<Step> current = step();
    // Leaving the privacy page forwards is what records the acceptance. The agreed flag is not
    // tested here; OnboardingView keeps the button disabled until it is set.
    if (current == Step::privacy) {
        acceptTerms();
    }
    if (current == Step::fullDiskAccess) {
        closeGuide();
    }
    // With four pages, index 2 moves on to 3 and is saved; at index 3 the sum reaches 4 and the
    // run finishes.
    if (state_.index + 1 >= state_.steps.size()) {
        finish();
        return;
    }
    state_.index += 1;
    saveStep();
}

void OnboardingStore::back() {
    if (state_.index <= 0) {
        return;
    }
    Mutation m(this);
    if (step() == Step::fullDiskAccess) {
        closeGuide();
    }
    state_.index -= 1;
    saveStep();
}

void OnboardingStore::acceptTerms() {
    defaults_->setValue(termsVersionKey, termsVersion);
    defaults_->setValue(termsAtKey, clock_->now());
    sync();
}

void OnboardingStore::finish() {
    Mutation m(this);
    // Ends a running poll first. The menu-bar default follows while the page list is still there,
    // because it depends on whether the extras page was part of the run.
    closeGuide();
    applyMenuBarDefault();
    defaults_->setValue(completedKey, flowVersion);
    // Without a saved step, a run that becomes due again starts on its first page.
    defaults_->remove(stepKey);
    sync();
    state_.isFinished = true;
}

void OnboardingStore::replay() {
    if (!state_.isFinished) {
        return;
    }
    // Only the state in memory changes. The stored completion stays, so a relaunch in the middle
    // of a replay still finds the run finished.
    Mutation m(this);
    QList<Step> steps;
    for (Step step : allSteps) {
        if (step == Step::privacy ||
            (step == Step::fullDiskAccess && state_.access == Access::on)) {
            continue;
        }
        steps.append(step);
    }
    state_.steps = steps;
    state_.index = 0;
    state_.isFinished = false;
}

MenuBarToggle OnboardingStore::extrasMenuBarToggle(MenuBarToggle toggle) {
    // Which switch is handed out is settled at the call: one that was built to record the choice
    // keeps recording it.
    if (readBool(*defaults_, menuBarAppliedKey)) {
        return toggle;
    }
    std::weak_ptr<bool> alive = alive_;
    // The returned switch can outlive the store. It then reads as on and ignores changes.
    auto live = [alive] {
        const auto flag = alive.lock();
        return flag && *flag;
    };
    return MenuBarToggle{
        [this, live] { return live() ? menuBarChoice() : true; },
        [this, live](bool on) {
            if (live()) {
                defaults_->setValue(menuBarChoiceKey, on);
                sync();
            }
        },
    };
}

void OnboardingStore::applyMenuBarDefault() {
    if (readBool(*defaults_, menuBarAppliedKey)) {
        return;
    }
    // Read before the key is removed below; afterwards the answer would be the default, on.
    const bool choice = menuBarChoice();
    // Written before the switch is touched, so a failing switch is not retried.
    defaults_->setValue(menuBarAppliedKey, true);
    defaults_->remove(menuBarChoiceKey);
    sync();
    // A terms-only run never showed the extras page, so the switch stays as it is, though the
    // default now counts as applied.
    if (!state_.steps.contains(Step::extras) || !menuBar_) {
        return;
    }
    if (menuBar_->isOn() != choice) {
        menuBar_->set(choice);
    }
}

void OnboardingStore::openGuide() {
    if (state_.access == Access::on) {
        return;
    }
    Mutation m(this);
    state_.access = Access::waiting;
    state_.guideOpen = true;
    // Saved at once, so a relaunch while the user is in the settings comes back to this page.
    // Calling openGuide() again while waiting starts a new poll with a fresh deadline.
    defaults_->setValue(stepKey, rawValue(Step::fullDiskAccess));
    sync();
    startPolling();
}

void OnboardingStore::closeGuide() {
    Mutation m(this);
    cancelPoll();
    state_.guideOpen = false;
    if (state_.access == Access::waiting) {
        state_.access = Access::off;
    }
}

void OnboardingStore::cancelPoll() {
    // The pending timer is not stopped. It still fires, finds that its generation is old and
    // returns: a poll started in 4 sees 5.
    ++pollGeneration_;
    state_.polling = false;
}

void OnboardingStore::startPolling() {
    Mutation m(this);
    cancelPoll();
    state_.polling = true;
    pollDeadline_ = std::chrono::steady_clock::now() + pollLimit_;
    const quint64 generation = pollGeneration_;
    // The deadline is tested before each sleep, so the last probe may come up to one interval
    // after it.
    QTimer::singleShot(pollInterval_, Qt::PreciseTimer, this,
                       [this, generation] { pollAfterSleep(generation); });
}

void OnboardingStore::pollAfterSleep(quint64 generation) {
    // The generation is tested before the tick, after it and again when the probe answers, since
    // the poll can be cancelled at each of these points.
    if (generation != pollGeneration_) {
        return;
    }
    if (onPollTick_) {
        onPollTick_();
    }
    if (generation != pollGeneration_) {  // the tick closed the guide
        return;
    }
    check([this, generation](bool granted) {
        if (generation != pollGeneration_) {
            return;
        }
        if (granted) {
            grant();
            return;
        }
        if (std::chrono::steady_clock::now() >= pollDeadline_) {
            // The limit passed: polling ends, but the guide stays until the user moves on.
            Mutation m(this);
            state_.polling = false;
            return;
        }
        // The next sleep begins only after the answer, so the probes of one poll never overlap.
        // With the defaults that is a pause of 1 s within a limit of 600 s.
        QTimer::singleShot(pollInterval_, Qt::PreciseTimer, this,
                           [this, generation] { pollAfterSleep(generation); });
    });
}

void OnboardingStore::grant() {
    bool wasOpen = false;
    {
        Mutation m(this);
        // Read before it is cleared. The callback runs only when the guide was open, and after the
        // scope has closed, so listeners of changed() already know the new state by then.
        wasOpen = state_.guideOpen;
        cancelPoll();
        state_.guideOpen = false;
        state_.access = Access::on;
    }
    if (wasOpen && onGranted_) {
        onGranted_();
    }
}

bool OnboardingStore::waitUntilIdle(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The counter falls only when a queued answer is delivered, so events have to be processed
    // here. A poll sleeping between two probes does not count as work, and a timeout of 0 with
    // work pending gives false on the first pass.
    while ((started_ && !startDone_) || probesInFlight_ > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        awaitEvents(10);
        QThreadPool::globalInstance()->waitForDone(5);
    }
    return true;
}

}  // namespace tovra::kit
