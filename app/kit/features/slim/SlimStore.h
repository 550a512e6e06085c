#pragma once

// The Slim feature's model: the apps the engine's slim dry run reported (those whose code for
// another processor can go, and those left alone with the reason), the user's choice, the apply
// run with its close-app questions, and what it slimmed, skipped or never reached. The engine
// does all the work on the apps; the store only starts runs, reads and writes plan files and asks
// open apps to quit. Main thread only; every change of state is told once through changed().
//
// Rows are identified, chosen and de-duplicated by their app's path.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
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

class SlimStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    struct Phase {
        enum Kind { failed, idle, scanning, results, slimming, done };
        Kind kind = idle;
        QString failure;  // the code of `failed`: "unsupported", "scan", "expired" or "slim"
        bool operator==(const Phase&) const = default;
        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase failedWith(QString code) { return {failed, std::move(code)}; }
    };

    struct AppRow {
        QString itemId;
        QString path;
        QString name;
        std::optional<QString> bundleId;
        qint64 intelBytes = 0;  // the code that slimming removes
        std::optional<qint64> appBytes;
        bool running = false;
        std::optional<QString> skipReason;  // none for an app that can be slimmed
        std::optional<QString> note;
        const QString& id() const { return path; }
        bool canSlim() const { return !skipReason.has_value(); }
        // The app's size after slimming; none when its size is not known.
        std::optional<qint64> slimBytes() const;
        bool operator==(const AppRow&) const = default;
    };

    struct SkippedApp {
        QString id;  // a new identifier per record
        QString path;
        QString name;
        QString reason;
        std::optional<QString> detail;
        bool operator==(const SkippedApp&) const = default;
    };

    using ClosePrompt = AppClosePrompt;

    static constexpr double kMaxAgeSeconds = 900;

    // `quitter` must outlive the store; the session bus's when none is given.
    SlimStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
              AppQuitting* quitter = nullptr, QObject* parent = nullptr);
    ~SlimStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<AppRow>& apps() const { return apps_; }
    const std::set<QString>& selected() const { return selected_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    const std::optional<QString>& currentApp() const { return currentApp_; }
    const std::vector<AppRow>& slimmed() const { return apply_.done(); }
    qint64 savedBytes() const { return savedBytes_; }
    const std::vector<SkippedApp>& skipped() const { return apply_.skipped(); }
    // Why the last apply run ended early after slimming or skipping something: "expired" (the
    // plan was refused), "slim" (the run failed) or "stopped" (the engine was interrupted).
    const std::optional<QString>& interruption() const { return apply_.interruption(); }
    // The engine's reason when it refused the last apply before removing anything.
    const std::optional<QString>& refusal() const { return refusal_; }
    const QStringList& notReached() const { return apply_.notReached(); }
    double progress() const { return apply_.progress(); }
    const std::optional<ClosePrompt>& closePrompt() const { return apply_.closePrompt(); }

    // Derived values, computed on every read.
    std::vector<AppRow> candidates() const;
    std::vector<AppRow> leftAlone() const;
    std::vector<AppRow> selectedApps() const;
    qint64 selectedBytes() const;
    qint64 foundBytes() const;
    bool canSlim() const;
    std::optional<double> resultsAge() const;
    bool isExpired() const;
    bool isSelected(const AppRow& row) const;

    // The text of an engine's skip reason; "slim.skip.other"'s for a reason without one.
    static QString skipText(const QString& reason);

    // Commands.
    void toggle(const QString& path);
    void toggleAll();
    void scan();
    // Cancels the run under way, a dry run or an apply run.
    void stop();
    // Spins the event loop until no run is under way.
    void waitUntilIdle();
    // Writes `slim-selected.json` from the dry run's plan and returns its path; none with the
    // reason in `error`.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr);
    void slim();
    void answerClosePrompt(bool quit);
    void dismissDone();

  signals:
    void changed();

  private:
    // File-browser order of names, then plain order of paths.
    static bool byName(const AppRow& a, const AppRow& b);
    void notify();
    void reset();
    void consume(const EngineEvent& event);
    void consumeApplyEvent(const EngineEvent& event);
    void finish(const ApplyEnding& ending);

    QString plansDirectory_;
    const Clock& clock_;
    AppQuitting& quitter_;

    Phase phase_;
    std::vector<AppRow> apps_;
    std::set<QString> selected_;
    std::optional<QDateTime> scannedAt_;
    std::optional<QString> currentApp_;
    qint64 savedBytes_ = 0;

    std::optional<QString> planURL_;
    PlanDryRun dryRun_;
    PlanApplyRun<AppRow, SkippedApp> apply_;
    std::optional<QString> refusal_;
};

}  // namespace tovra::kit
