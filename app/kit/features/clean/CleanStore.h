#pragma once

// The Clean feature's model: the dry run's result as categories, sections, groups and (loaded on
// demand) the paths of a group; the user's choices as four exclusion sets; the apply run of that
// choice and its outcome; and the categories a scan leaves ticked, which it saves. When the last
// clean ran is the engine's record (EngineDiskSpace), which every clean writes, whichever screen
// ran it. Main thread only. Every change of state is told once through changed(), after the
// command or the batch of engine events that made it.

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
#include <unordered_set>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/shared/StoreFields.h"

class QSettings;

namespace tovra::kit {

class Clock;
class EngineRunning;

class CleanStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    struct Phase {
        enum Kind { failed, idle, scanning, results, cleaning, done };
        Kind kind = idle;
        QString failure;  // the failure code of `failed`: "engine" or "expired"
        bool operator==(const Phase&) const = default;
        static Phase failedWith(QString code) { return {failed, std::move(code)}; }
    };

    struct Group {
        std::string id;
        std::string section;
        std::string label;
        qint64 bytes = 0;
        bool sizeKnown = false;
        qint64 count = 0;
        bool selectable = false;
        // The engine's verdict: a group it does not select by default (its data may be the
        // user's own) starts out of the selection and comes in only by its own tick.
        bool selectedByDefault = true;
        std::string risk;
        bool operator==(const Group&) const = default;
        bool needsReview() const { return risk == "review"; }
    };

    struct Child {
        std::string path;
        std::string label;
        qint64 bytes = 0;
        bool sizeKnown = false;
        std::optional<std::string> coveredBy;
        std::optional<std::string> modified;
        bool operator==(const Child&) const = default;
    };

    enum class Category { system, apps, logs, trash, leftovers, developer };
    static constexpr Category allCategories[] = {Category::system,    Category::apps,
                                                 Category::logs,      Category::trash,
                                                 Category::leftovers, Category::developer};
    static QString rawValue(Category c);
    static std::optional<Category> categoryFromRaw(const QString& raw);
    static Category categoryOf(const std::string& groupID, const std::string& section);
    static const std::set<Category>& offByDefault();
    // The engine's sections whose every group falls in `category`: a scan without that category
    // asks the engine to leave them alone.
    static const std::vector<std::string>& sectionsOnlyIn(Category category);

    struct SkippedPath {
        QString id;  // a new identifier per record
        std::string path;
        std::string reason;
        std::optional<std::string> detail;
        bool operator==(const SkippedPath&) const = default;
    };

    struct CleanOutcome {
        enum class Reason { stopped, failed, expired };
        std::vector<std::string> finishedSections;
        std::vector<std::string> unfinishedSections;
        Reason reason = Reason::stopped;
        bool operator==(const CleanOutcome&) const = default;
    };
    static QString rawValue(CleanOutcome::Reason r);

    using FreeSpace = std::function<std::optional<qint64>()>;

    // `defaults` holds the saved categories and must outlive the store; `freeSpace` reads the free
    // space of the home folder's volume (none when it cannot be read).
    CleanStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
               QSettings& defaults, bool askpassAvailable, FreeSpace freeSpace = {},
               QObject* parent = nullptr);
    ~CleanStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<EngineEvent::Section>& sections() const { return sections_; }
    const std::vector<Group>& groups() const { return groups_; }
    const std::map<std::string, std::vector<Child>>& children() const { return children_; }
    const std::vector<SkippedPath>& skipped() const { return skipped_; }
    std::optional<bool> fullDiskAccess() const { return fullDiskAccess_; }
    bool adminAvailable() const { return adminAvailable_; }
    // The engine found no sudo on this machine: no unlock can get rights.
    bool noSudo() const { return noSudo_; }
    std::optional<qint64> freeBytes() const { return freeBytes_; }
    qint64 liveBytes() const { return liveBytes_; }
    const std::map<std::string, qint64>& liveBySection() const { return liveBySection_; }
    const std::map<std::string, qint64>& provisional() const { return provisional_; }
    const std::optional<QString>& currentSection() const { return currentSection_; }
    const std::set<std::string>& doneSections() const { return doneSections_; }
    qint64 freedBytes() const { return freedBytes_; }
    std::optional<qint64> freeAfter() const { return freeAfter_; }
    double cleaningProgress() const { return cleaningProgress_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    const std::optional<QString>& externalVolume() const { return externalVolume_; }
    bool stoppedEarly() const { return stoppedEarly_; }
    const std::optional<CleanOutcome>& cleanOutcome() const { return cleanOutcome_; }
    // The engine's reason when it refused the last clean before removing anything.
    const std::optional<QString>& refusal() const { return refusal_; }
    std::optional<Category> openCategory() const { return openCategory_; }
    const std::set<std::string>& expandedGroups() const { return expandedGroups_; }
    const std::set<std::string>& excludedSections() const { return excludedSections_; }
    const std::set<std::string>& excludedGroups() const { return excludedGroups_; }
    const std::set<std::string>& excludedPaths() const { return excludedPaths_; }
    const std::set<Category>& excludedCategories() const { return excludedCategories_; }
    const std::set<Category>& scanCategories() const { return scanCategories_; }
    bool adminRequested() const { return adminRequested_; }
    bool askpassAvailable() const { return askpassAvailable_; }
    // Whether the app holds an unlock the engine's sudo would be given without a sheet: scans
    // then ask for the system items as well, as after an unlock on this screen.
    void setAdminHeld(std::function<bool()> held) { adminHeld_ = std::move(held); }
    // Changes with every result reset: a group's loaded paths never change within one result.
    quint64 resultGeneration() const { return generation_; }
    bool isLoadingChildren(const std::string& groupID) const {
        return loadingChildren_.count(groupID) > 0;
    }

    // Written by the screen.
    void setOpenCategory(std::optional<Category> category);
    void setExpandedGroups(std::set<std::string> ids);
    void setScanCategories(std::set<Category> categories);

    // Derived values.
    std::vector<Group> groups(Category category) const;
    std::vector<Group> groups(const std::string& section) const;
    Category category(const Group& group) const { return categoryOf(group.id, group.section); }
    std::vector<Category> visibleCategories() const;
    std::vector<EngineEvent::Section> visibleSections() const;
    qint64 count(Category category) const;
    qint64 liveBytes(Category category) const;
    std::optional<double> resultsAge() const;
    // Too old, or out of date: something was removed or the Trash changed since the scan.
    bool isExpired() const;
    bool isOutdated() const { return outdated_; }
    // Told when files went or the Trash changed elsewhere: shown results are out of date.
    void markOutdated();
    bool systemScanned() const;
    bool adminMissing() const;
    bool canUnlock() const;
    bool adminDeclined() const;

    // Selection.
    bool isIncluded(const Group& group) const;
    qint64 selectedSize(const Group& group) const;
    qint64 selectedCount(const Group& group) const;
    qint64 bytes(Category category, bool includedOnly) const;
    bool isOn(Category category) const;
    bool canToggle(Category category) const;
    void setCategory(Category category, bool on);
    void toggleSection(const std::string& id);
    void toggleGroup(const std::string& id);
    void togglePath(const std::string& path);
    qint64 selectedBytes() const;
    qint64 selectedCount() const;

    // Runs.
    void scan(std::optional<QString> external = std::nullopt);
    void unlockSystem();
    void adopt(const std::vector<EngineEvent>& events, std::optional<QString> planFile,
               std::optional<QDateTime> scannedAt);
    void stop();
    void loadChildren(const std::string& groupID);
    // The selection as `clean-selected.json`: its path, none without a dry-run plan, or the
    // error text of reading or writing.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr);
    void clean();
    void dismissDone();
    // Spins the event loop until no scan or clean runs (detail runs are not waited for).
    void waitUntilIdle();

    QString planFile() const { return planURL_.value_or(QString()); }

  signals:
    void changed();

  private:
    struct Selection {
        std::set<std::string> sections, groups, paths;
        std::set<Category> categories;
        std::set<std::string> ticked;  // groups the engine left out that the user ticked
    };
    void scanWith(std::optional<QString> external, bool requestAdmin,
                  std::optional<Selection> keep);
    void resetResults();
    void applyEngineDefaults();
    // Ids of the groups a bulk switch-on (a category or a section) brings back: those the engine
    // selects by default, or all of them when it selects none.
    std::set<std::string> bulkIncluded(const std::vector<Group>& groups) const;
    void applyCategory(Category category, bool on);
    void consumeScanEvent(const EngineEvent& event);
    void finishScan(bool cancelled, const std::optional<Selection>& keep);
    void consumeApplyEvent(const EngineEvent& event);
    void finishClean(const std::optional<EngineError>& error);
    void saveScanCategories();
    void notify();

    EngineRunning& engine_;
    QString plansDirectory_;
    const Clock& clock_;
    QSettings& defaults_;
    bool askpassAvailable_;
    std::function<bool()> adminHeld_ = [] { return false; };
    FreeSpace freeSpace_;

    Phase phase_;
    std::vector<EngineEvent::Section> sections_;
    std::vector<Group> groups_;
    std::unordered_set<std::string> groupIDs_;  // the ids in groups_
    bool liveSumsStale_ = false;                // the running sums need one full count
    // The categories the scan under way was asked for; what it reports of the others is
    // dropped. None for an adopted result, which keeps every category it holds.
    std::optional<std::set<Category>> scanningFor_;
    std::map<std::string, std::vector<Child>> children_;
    std::vector<SkippedPath> skipped_;
    std::optional<bool> fullDiskAccess_;
    bool adminAvailable_ = false;
    bool noSudo_ = false;
    std::optional<qint64> freeBytes_;
    qint64 liveBytes_ = 0;
    std::map<std::string, qint64> liveBySection_;
    std::map<std::string, std::string> provisionalSection_;
    std::optional<QString> currentSection_;
    std::set<std::string> doneSections_;
    qint64 freedBytes_ = 0;
    std::optional<qint64> freeAfter_;
    double cleaningProgress_ = 0;
    std::optional<QDateTime> scannedAt_;
    std::optional<QString> externalVolume_;
    bool stoppedEarly_ = false;
    std::optional<CleanOutcome> cleanOutcome_;
    std::optional<QString> refusal_;
    bool outdated_ = false;
    std::optional<Category> openCategory_;
    std::set<std::string> expandedGroups_;
    std::set<std::string> excludedSections_;
    std::set<std::string> excludedGroups_;
    std::set<std::string> excludedPaths_;
    std::set<Category> scanCategories_;
    std::set<Category> excludedCategories_;
    std::optional<QString> planURL_;
    bool adminRequested_ = false;
    std::map<std::string, qint64> provisional_;
    std::optional<QString> adoptedFrom_;
    std::optional<QDateTime> adoptedAt_;

    // The scan or clean under way, and whether the user cancelled it.
    std::unique_ptr<EngineRun> task_;
    bool taskCancelled_ = false;
    // The clean's values fixed at its start.
    double sectionTotal_ = 0;
    std::vector<std::string> selectedSectionIDs_;
    bool summaryCancelled_ = false;
    // Detail runs, each tied to the result it was started for: a reset starts a new generation,
    // and a list that arrives for an older one is dropped.
    quint64 generation_ = 0;
    std::set<std::string> loadingChildren_;
    std::map<EngineRun*, std::unique_ptr<EngineRun>> detailRuns_;
    // Smart Scan results whose selection was already cleaned here: handing the same result over
    // again must not bring its removed rows back.
    std::set<std::pair<QString, qint64>> cleanedAdoptions_;
};

}  // namespace tovra::kit
