#pragma once

// The Privacy feature's model: the apps whose traces the engine's privacy dry run found, each
// with its trace options, the user's choice of options, the removal run with its close-app
// questions, and what the removal cleared, skipped or never reached. The engine does all file
// work; the store only starts runs, reads and writes plan files and asks open apps to quit.
// Main thread only; every change of state is told once through changed().
//
// Apps and options are identified by the engine's ids, compared whole.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/platform/AppQuitting.h"
#include "app/kit/shared/PlanApplyRun.h"
#include "app/kit/shared/PlanDryRun.h"
#include "app/kit/shared/StoreFields.h"

namespace tovra::kit {

class Clock;
class EngineRunning;

class PrivacyStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    struct Phase {
        enum Kind { failed, idle, scanning, results, removing, done };
        Kind kind = idle;
        QString failure;  // the code of `failed`: "scan", "expired", "remove" or "engine"
        bool operator==(const Phase&) const = default;
        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase failedWith(QString code) { return {failed, std::move(code)}; }
    };

    struct Option {
        QString id;
        QString label;
        std::optional<QString> description;
        qint64 bytes = 0;
        qint64 count = 0;
        qint64 rows = 0;
        QString risk;
        bool selectedByDefault = false;
        bool needsReview() const { return risk == QLatin1String("review"); }
        qint64 traces() const { return rows > 0 ? rows : count; }
        bool operator==(const Option&) const = default;
    };

    struct App {
        QString id;
        QString title;
        std::optional<QString> icon;  // the path of the app's desktop entry
        bool running = false;
        std::vector<Option> options;
        bool operator==(const App&) const = default;
    };

    using SkippedTrace = SkippedRecord;
    using ClosePrompt = AppClosePrompt;

    static constexpr double kMaxAgeSeconds = 900;

    // `quitter` must outlive the store; the session bus's when none is given.
    PrivacyStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                 AppQuitting* quitter = nullptr, QObject* parent = nullptr);
    ~PrivacyStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<App>& apps() const { return apps_; }
    const std::set<QString>& selected() const { return selected_; }
    const std::set<QString>& expanded() const { return expanded_; }
    const std::optional<QString>& currentApp() const { return currentApp_; }
    qint64 scanDone() const { return scanDone_; }
    qint64 scanTotal() const { return scanTotal_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    bool stoppedEarly() const { return stoppedEarly_; }
    const std::vector<App>& cleared() const { return cleared_; }
    qint64 removedCount() const { return removedCount_; }
    qint64 wantedCount() const { return wantedCount_; }
    const std::vector<SkippedTrace>& skipped() const { return apply_.skipped(); }
    // Why the last removal ended early after clearing or skipping something: "expired" (the
    // plan was refused), "engine" (the run failed) or "stopped" (the engine was interrupted).
    const std::optional<QString>& interruption() const { return apply_.interruption(); }
    // The engine's reason when it refused the last apply before removing anything.
    const std::optional<QString>& refusal() const { return refusal_; }
    // Titles of the apps a removal that ended early never finished.
    const QStringList& notReached() const { return apply_.notReached(); }
    double progress() const { return apply_.progress(); }
    const std::optional<ClosePrompt>& closePrompt() const { return apply_.closePrompt(); }
    // The engine's own count of the last removal, when it told it: what History shows of it.
    const std::optional<EngineEvent::Summary>& removalSummary() const { return apply_.summary(); }
    // Why the last removal left a chosen option in place, by option id: such an option stays
    // listed (and chosen) after the removal, with its reason.
    const std::map<QString, SkippedTrace>& leftOptions() const { return leftOptions_; }

    // Written by the screen.
    void setExpanded(std::set<QString> ids);

    // Derived values, computed on every read.
    bool isSelected(const Option& option) const;
    std::vector<Option> selectedOptions(const App& app) const;
    std::vector<App> selectedApps() const;
    static qint64 traces(const App& app);
    qint64 foundTraces() const;
    qint64 selectedTraces() const;
    bool canRemove() const;
    std::optional<double> resultsAge() const;
    bool isExpired() const;
    // The key of the warning shown beside an option that needs review.
    static std::optional<QString> consequenceKey(const Option& option);
    // The app to ask to quit, from the icon path the engine gave: a desktop entry's id.
    static std::optional<QString> bundleId(const QString& path);

    // Commands.
    void toggleOption(const QString& id);
    void toggleApp(const QString& id);
    void scan();
    void stop();
    // Spins the event loop until no run is under way.
    void waitUntilIdle();
    void adopt(const QList<EngineEvent>& events, const std::optional<QString>& planURL,
               const std::optional<QDateTime>& scannedAt);
    // Writes `privacy-selected.json` from the dry run's plan and returns its path; none with
    // the reason in `error`.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr);
    void remove();
    void answerClosePrompt(bool quit);
    void dismissDone();

  signals:
    void changed();

  private:
    void notify();
    void reset();
    void consume(const EngineEvent& event);
    void consumeApplyEvent(const EngineEvent& event);
    void finish(const ApplyEnding& ending);
    App* appWithId(const QString& id);
    const App* wantedApp(const QString& id) const;

    QString plansDirectory_;
    const Clock& clock_;
    AppQuitting& quitter_;

    Phase phase_;
    std::vector<App> apps_;
    std::set<QString> selected_;
    std::set<QString> expanded_;
    std::optional<QString> currentApp_;
    qint64 scanDone_ = 0;
    qint64 scanTotal_ = 0;
    std::optional<QDateTime> scannedAt_;
    bool stoppedEarly_ = false;
    std::vector<App> cleared_;
    qint64 removedCount_ = 0;
    qint64 wantedCount_ = 0;
    std::map<QString, SkippedTrace> leftOptions_;

    std::optional<QString> planURL_;
    std::optional<QString> adoptedFrom_;
    std::optional<QDateTime> adoptedAt_;
    PlanDryRun dryRun_;
    // The apps whose sections the removal under way has ended.
    std::set<QString> ended_;
    PlanApplyRun<App> apply_;
    std::optional<QString> refusal_;
};

}  // namespace tovra::kit
