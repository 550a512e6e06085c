#pragma once

// The Smart Scan model: one scan over the parts clean, installers, projects and optimize (each a
// dry run of its own engine command) followed by a privacy scan; the combined results as rows per
// part with the user's selection; the clean of that selection part by part; and each part's
// recorded events for the hand-off to the part's own screen. Main thread only. Every change is
// told once through changed(), after the command or the batch of engine events that made it.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/features/smartscan/PrivacyTraces.h"
#include "app/kit/features/smartscan/stage/SmartScanStage.h"
#include "app/kit/shared/HomeVolume.h"
#include "app/kit/shared/StoreFields.h"
#include "app/kit/shell/ScreenFeature.h"

class QSettings;

namespace tovra::kit {

class Clock;

class SmartScanStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    using Part = SmartScanPart;
    static constexpr Part allParts[] = {Part::clean, Part::installers, Part::projects,
                                        Part::optimize};
    static QString rawValue(Part part);
    // The engine command that scans and cleans a part.
    static QString engineCommand(Part part);

    enum class PartState { waiting, running, done };

    struct Find {
        std::string id;
        Part part = Part::clean;
        std::string label;
        qint64 bytes = 0;
        bool operator==(const Find&) const = default;
    };

    struct PartResult {
        PartState state = PartState::waiting;
        qint64 selectedBytes = 0;
        qint64 foundBytes = 0;
        bool sizeKnown = true;
        qint64 rows = 0;
        qint64 tasksToApply = 0;
        std::vector<Find> top;
        std::optional<QString> planURL;
        bool failed = false;
        bool emptiesTrash = false;
        qint64 liveBytes = 0;
        bool operator==(const PartResult&) const = default;
    };

    struct Row {
        std::string id;
        Part part = Part::clean;
        std::string label;
        std::optional<std::string> path;
        std::string section;
        qint64 bytes = 0;
        bool sizeKnown = true;
        bool selectable = true;
        std::optional<std::string> note;
        bool review = false;  // the engine marks it for review: it may hold the user's own files
        // The things it stands for as its own screen counts them (itemsOf).
        qint64 items = 1;
        bool operator==(const Row&) const = default;
    };

    struct CleanOutcome {
        enum class Reason { stopped, failed, expired };
        std::vector<Part> finished;
        std::vector<Part> unfinished;
        Reason reason = Reason::stopped;
        bool operator==(const CleanOutcome&) const = default;
    };
    static QString rawValue(CleanOutcome::Reason reason);

    using Style = SmartScanStyle;
    static constexpr auto allStyles = allSmartScanStyles;
    static QString rawValue(Style style) { return smartScanStyleRaw(style); }
    static std::optional<Style> styleFromRaw(const QString& raw) {
        return smartScanStyleFromRaw(raw);
    }
    // The style of the next scan: the locked one, else a uniform pick among the others than
    // `previous`. `draw(n)` returns an index below n.
    static Style pickStyle(std::optional<Style> locked, std::optional<Style> previous,
                           const std::function<int(int)>& draw);

    struct Phase {
        enum Kind { failed, idle, scanning, results, cleaning, done };
        Kind kind = idle;
        QString failure;  // "expired" is the only code the store sets
        bool operator==(const Phase&) const = default;
    };

    // `defaults` holds the two style keys and must outlive the store.
    SmartScanStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                   QSettings& defaults, bool askpassAvailable, VolumeFacts volume = {},
                   QObject* parent = nullptr);
    ~SmartScanStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    // The engine's reason when it refused the clean before anything was removed.
    const std::optional<QString>& refusal() const { return refusal_; }
    const std::vector<Find>& recentFinds() const { return recentFinds_; }
    std::optional<qint64> totalDiskBytes() const;
    // The home volume as it was read when the store was made and when a done state was left.
    const std::optional<platform::DiskSpace>& diskSpace() const { return diskSpace_; }
    const std::map<Part, PartResult>& parts() const { return parts_; }
    PartResult part(Part part) const;
    std::optional<qint64> freeBytes() const { return freeBytes_; }
    const std::optional<QString>& currentSection() const { return currentSection_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    qint64 freedBytes() const { return freedBytes_; }
    std::optional<qint64> freeAfter() const { return freeAfter_; }
    const std::map<std::string, qint64>& skippedByReason() const { return skippedByReason_; }
    double cleaningProgress() const { return cleaningProgress_; }
    bool stoppedEarly() const { return stoppedEarly_; }
    const std::vector<CleanStore::SkippedPath>& skipped() const { return skipped_; }
    const std::set<Part>& handedOff() const { return handedOff_; }
    const std::vector<Row>& rows(Part part) const;
    const std::set<std::string>& selected(Part part) const;
    const std::set<Part>& enabled() const { return enabled_; }
    const std::map<Part, qint64>& freedByPart() const { return freedByPart_; }
    qint64 tasksRun() const { return tasksRun_; }
    // The ticked tasks the last clean did not run, each with its title and why, in full.
    struct TaskNotRun {
        std::string id;
        QString title;
        QString reason;
        bool operator==(const TaskNotRun&) const = default;
    };
    const std::vector<TaskNotRun>& tasksNotRun() const { return tasksNotRun_; }
    const std::vector<Part>& cleaningSteps() const { return cleaningSteps_; }
    std::optional<Part> cleaningPart() const { return cleaningPart_; }
    const std::optional<QDateTime>& stepStartedAt() const { return stepStartedAt_; }
    std::optional<bool> fullDiskAccess() const { return fullDiskAccess_; }
    bool askpassAvailable() const { return askpassAvailable_; }
    // Whether the app holds an unlock the engine's sudo would be given without a sheet: scans
    // then ask for the system items as well, as after an unlock on this screen.
    void setAdminHeld(std::function<bool()> held) { adminHeld_ = std::move(held); }
    bool systemScanned() const { return systemScanned_; }
    bool adminRequested() const { return adminRequested_; }
    const std::optional<CleanOutcome>& cleanOutcome() const { return cleanOutcome_; }
    const std::vector<EngineEvent>& events(Part part) const;
    const std::vector<EngineEvent>& privacyEvents() const { return privacyEvents_; }
    const std::optional<QString>& privacyPlanURL() const { return privacyPlanURL_; }
    Style style() const { return style_; }
    std::optional<Style> lockedStyle() const { return lockedStyle_; }
    const std::optional<QDateTime>& partStartedAt() const { return partStartedAt_; }
    const Clock& clock() const { return clock_; }
    const VolumeFacts& volume() const { return volume_; }

    // Written by the idle screen's style menu; saved at once.
    void setLockedStyle(std::optional<Style> style);

    // Derived values.
    bool isActive(Part part) const;
    std::vector<Row> selectedRows(Part part) const;
    qint64 countToClean(Part part) const;
    // What one found item counts for: a clean group is the files (or Trash items) the engine
    // counted in it, as the Clean screen shows it; an installer file or a build folder is one.
    static qint64 itemsOf(Part part, const EngineEvent::Item& item);
    qint64 bytesToClean(Part part) const;
    qint64 totalBytes() const;
    qint64 itemsToClean() const;
    qint64 tasksToRun() const { return countToClean(Part::optimize); }
    bool hasSomethingToClean() const;
    std::vector<Part> partsToClean() const;
    // The bytes of the parts a clean would really run (a part without a plan frees nothing).
    qint64 bytesOfPartsToClean() const;
    bool emptiesTrash() const;
    qint64 liveBytes() const;
    double scanProgress() const;
    std::optional<double> resultsAge() const;
    bool isExpired() const;
    bool needsAdmin() const;
    bool adminDeclined() const { return adminRequested_ && !systemScanned_; }
    // The engine found no sudo on this machine: no rights can be had for the system items.
    bool noSudo() const { return cleanNoSudo_; }
    PrivacyTraces privacyTraces() const { return PrivacyTraces::of(privacyEvents_); }

    // Runs.
    void scan();
    void stop();
    void retry(Part part);
    void includeSystemItems();
    void clean();
    void dismissDone();
    // Spins the event loop until no run is under way.
    void waitUntilIdle();

    // Selection; each only in phase results.
    void set(Part part, const std::vector<std::string>& ids, bool on);
    // A group's box: unticks the group when what the engine selected in it is all ticked, else
    // ticks that selection (a group of rows the engine left out ticks them all).
    void toggleGroup(Part part, const std::vector<std::string>& ids);
    void toggle(Part part, const std::string& id);
    void setAll(Part part, bool on);
    void setEnabled(Part part, bool on);
    void handOff(Part part);

    // The arguments, environment and selected plan of a part's clean step (none: no step).
    std::optional<QStringList> cleanArguments(Part part, QString* error = nullptr);
    EngineEnvironment cleanEnvironment(Part part) const;
    std::optional<QString> writeSelectedPlan(Part part, QString* error = nullptr);

  signals:
    void changed();

  private:
    enum class RunKind { none, scan, retry, systemItems, clean };
    // The working state of one part's dry run. Live sizes keep a running sum, and final items
    // an id → position index, so each event costs the same however many came before it.
    struct PartRun {
        Part part = Part::clean;
        std::optional<QString> planPath;
        std::unordered_map<std::string, qint64> live;
        qint64 liveSum = 0;
        std::vector<EngineEvent::Item> finals;
        std::unordered_map<std::string, std::size_t> finalIndex;
        std::function<void()> next;
    };
    struct CleanRun {
        struct Step {
            Part part;
            QStringList arguments;
        };
        std::vector<Step> steps;
        // Parts that had something selected but no plan that could be read or written: nothing
        // of them is cleaned, and the outcome says so.
        std::vector<Part> unplanned;
        std::size_t index = 0;
        std::vector<Part> finished;
        qint64 stepStartFreed = 0;
        qint64 expected = 1;
        qint64 freedInStep = 0;
        bool summarySeen = false;
        bool summaryCancelled = false;
    };

    void notify();
    void reset();
    void startRun(RunKind kind);
    void scanNext();
    void scanPart(Part part, bool requestAdmin, std::function<void()> next);
    void consumePartEvent(PartRun& run, const EngineEvent& event);
    void endPart(PartRun& run, const std::optional<EngineError>& error);
    void scanPrivacy(std::function<void()> next);
    void finishScanRun();
    void applyTotals(Part part, const PartRun& run);
    void listRows(Part part, const PartRun& run, bool failed);
    void startStep(std::size_t index);
    void consumeStepEvent(const EngineEvent& event);
    void endStep(const std::optional<EngineError>& error);
    void endClean(CleanOutcome::Reason reason, std::size_t at);
    void finishClean();
    void selectionChanged() { aggregates_.clear(); }
    std::set<std::string> descendantsOf(Part part, const std::string& id) const;
    void addDefaultDescendants(Part part, const std::string& id, std::set<std::string>& into) const;
    void setRunning(std::unique_ptr<EngineRun> run);
    QString planPath(const QString& name) const;

    // The sums over a part's ticked rows. A tick or an untick moves them by that row alone;
    // anything that replaces rows or selection wholesale has them counted again when next read.
    struct Aggregate {
        bool valid = false;
        qint64 count = 0;
        qint64 bytes = 0;
        qint64 system = 0;  // ticked rows of the system section
        qint64 trash = 0;   // ticked rows of at least one byte in the Trash
        void add(const Row& row, int sign);
    };
    const Aggregate& aggregate(Part part) const;
    const Row* findRow(Part part, const std::string& id) const;
    const PartResult* result(Part part) const;
    // Ticks or unticks one id (a row or a hidden child) and keeps the sums; true when it changed.
    bool tick(Part part, const std::string& id, bool on);

    EngineRunning& engine_;
    QString plansDirectory_;
    const Clock& clock_;
    QSettings& defaults_;
    bool askpassAvailable_;
    std::function<bool()> adminHeld_ = [] { return false; };
    VolumeFacts volume_;

    Phase phase_;
    std::optional<QString> refusal_;
    std::vector<Find> recentFinds_;
    std::optional<platform::DiskSpace> diskSpace_;
    std::map<Part, PartResult> parts_;
    std::optional<qint64> freeBytes_;
    std::optional<QString> currentSection_;
    std::optional<QDateTime> scannedAt_;
    qint64 freedBytes_ = 0;
    std::optional<qint64> freeAfter_;
    std::map<std::string, qint64> skippedByReason_;
    double cleaningProgress_ = 0;
    bool stoppedEarly_ = false;
    std::vector<CleanStore::SkippedPath> skipped_;
    std::set<Part> handedOff_;
    std::map<Part, std::vector<Row>> rows_;
    std::map<Part, std::set<std::string>> selected_;
    std::set<Part> enabled_;
    std::map<Part, qint64> freedByPart_;
    qint64 tasksRun_ = 0;
    std::vector<TaskNotRun> tasksNotRun_;
    std::vector<Part> cleaningSteps_;
    std::optional<Part> cleaningPart_;
    std::optional<QDateTime> stepStartedAt_;
    std::optional<bool> fullDiskAccess_;
    bool systemScanned_ = false;
    bool cleanAdminCached_ = false;
    bool cleanNoSudo_ = false;
    bool adminRequested_ = false;
    std::optional<CleanOutcome> cleanOutcome_;
    std::map<Part, std::vector<EngineEvent>> events_;
    std::vector<EngineEvent> privacyEvents_;
    std::optional<QString> privacyPlanURL_;
    Style style_ = Style::frost;
    std::optional<Style> lockedStyle_;
    std::optional<QDateTime> partStartedAt_;
    std::optional<QDateTime> scanStartedAt_;
    // When the first part's dry run started: the engine dates its plans from then, so the
    // results' age is measured from it.
    std::optional<QDateTime> firstPartStartedAt_;

    // Per part: each final item's parent, and the default selection, for the unticking of a
    // row's hidden children and for the plan's check of them.
    std::map<Part, std::unordered_map<std::string, std::string>> parentOf_;
    std::map<Part, std::unordered_map<std::string, std::vector<std::string>>> childrenOf_;
    std::map<Part, std::set<std::string>> defaultSelected_;

    RunKind runKind_ = RunKind::none;
    std::unique_ptr<EngineRun> task_;
    bool cancelled_ = false;
    std::size_t scanIndex_ = 0;
    std::unique_ptr<PartRun> partRun_;
    std::unique_ptr<CleanRun> cleanRun_;

    mutable std::map<Part, Aggregate> aggregates_;
    std::map<Part, std::unordered_map<std::string, std::size_t>> rowIndex_;
};

}  // namespace tovra::kit
