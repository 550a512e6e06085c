#pragma once

// The Duplicates feature's model: the folders to scan, the groups of copies a dry run found (per
// kind: identical files or look-alike photos), the copies chosen for removal and the copy kept
// in each group, and the Trash or clone run of that choice with its outcome. Main thread only.
// Every change of state is told once through changed(), after the command or the batch of
// engine events that made it.
//
// Paths are compared under Unicode canonical equivalence (a precomposed and a decomposed
// spelling are the same path) but always handed to the engine exactly as it sent them.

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
#include <unordered_set>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/shared/StoreFields.h"

class QSettings;

namespace tovra::kit {

class Clock;
class EngineRunning;

class DuplicatesStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    enum class Kind { files, images };
    // The smallest file a scan of this kind compares: the engine's own minimum, which the scan
    // leaves as it is. Smaller files are never looked at, and the screen says so.
    static qint64 sizeFloor(Kind kind);
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);

    struct Phase {
        enum Kind { failed, idle, scanning, results, applying, done };
        Kind kind = idle;
        QString failure;  // the code of `failed`: "scan", "apply" or "expired"
        bool operator==(const Phase&) const = default;
        static Phase failedWith(QString code) { return {failed, std::move(code)}; }
    };

    enum class Action { trash, clone };

    struct Member {
        std::string itemId;
        std::string group;
        std::string path;  // as the engine sent it
        std::string name;
        qint64 bytes = 0;
        std::optional<QDateTime> modified;
        bool engineKeep = false;
        bool inLibrary = false;
        bool selectedByDefault = false;
        int width = 0;
        int height = 0;
        int similarity = 0;
        std::string key;  // the path in canonical (composed) form, for comparing
        bool operator==(const Member&) const = default;
    };

    struct Group {
        std::string id;
        std::vector<Member> members;
        std::string name() const { return members.empty() ? id : members.front().name; }
        bool operator==(const Group&) const = default;
    };

    struct SkippedPath {
        QString id;  // a new identifier per record
        std::string path;
        std::string reason;
        std::optional<std::string> detail;
        bool operator==(const SkippedPath&) const = default;
    };

    // Why copies cannot be replaced by clones of the kept copy: none when they can, else a
    // reason code ("not_same_volume": the copy and the kept copy lie on different file systems;
    // "no_clones": that file system cannot share data between files).
    using CloneCheck = std::function<std::optional<std::string>(const std::string& path,
                                                                const std::string& keptPath)>;
    static std::optional<std::string> volumeCloneRefusal(const std::string& path,
                                                         const std::string& keptPath);

    // `defaults` holds the saved folders and must outlive the store.
    DuplicatesStore(EngineRunning& engine, QString plansDirectory, QString home,
                    QSettings& defaults, const Clock& clock, CloneCheck cloneCheck = {},
                    QObject* parent = nullptr);
    ~DuplicatesStore() override;

    // The canonical form of a path or id, used for every comparison.
    static std::string canonical(const std::string& text);
    static bool inLibrary(const std::string& path);

    // State.
    Kind kind() const { return kind_; }
    const Phase& phase() const { return phase_; }
    const std::vector<Group>& groups() const { return groups_; }
    // Canonical paths, hashed: the list and the footer look up every copy on each change.
    using PathSet = std::unordered_set<std::string>;
    const PathSet& selected() const { return selected_; }
    const std::map<std::string, std::string>& keepOverride() const { return keepOverride_; }
    const std::set<std::string>& expanded() const { return expanded_; }
    const QStringList& folders() const { return folders_; }
    const QStringList& originals() const { return originals_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    const std::optional<std::string>& stage() const { return stage_; }
    qint64 stageDone() const { return stageDone_; }
    std::optional<qint64> stageTotal() const { return stageTotal_; }
    qint64 cloudSkipped() const { return cloudSkipped_; }
    // What the last scan could not look into (folders it had no permission to read, pictures it
    // could not compare), as the engine named it: none of it was compared.
    const std::vector<SkippedPath>& scanSkipped() const { return scanSkipped_; }
    Action action() const { return action_; }
    const std::vector<Member>& removed() const { return removed_; }
    qint64 removedBytes() const { return removedBytes_; }
    const std::vector<SkippedPath>& skipped() const { return skipped_; }
    double progress() const { return progress_; }
    // How far the engine's check of the plan has come: before anything moves it hashes every
    // chosen copy again. The total is none until the check reports it.
    qint64 checkDone() const { return checkDone_; }
    std::optional<qint64> checkTotal() const { return checkTotal_; }
    const std::optional<std::string>& currentPath() const { return currentPath_; }
    // Why an apply run ended early: "stopped" (the user stopped it), "expired" (the plan was
    // refused) or "engine" (the run failed before its summary).
    const std::optional<QString>& interruption() const { return interruption_; }
    // The engine's reason when it refused the last apply before removing anything.
    const std::optional<QString>& refusal() const { return refusal_; }
    const std::vector<std::string>& notReached() const { return notReached_; }
    const std::optional<QString>& planFile() const { return planURL_; }
    const QString& home() const { return home_; }

    // Derived values, computed on every read.
    bool isBusy() const;
    std::optional<std::string> keepPath(const Group& group) const;  // canonical
    bool isKept(const Member& member, const Group& group) const;
    bool isRemovable(const Member& member, const Group& group) const;
    bool isSelected(const Member& member) const;
    qint64 possibleBytes(const Group& group) const;
    qint64 foundBytes() const;
    qint64 copyCount() const;
    std::vector<Group> sortedGroups() const;
    // The same order as places in groups(), for readers that need no copy of the groups.
    std::vector<std::size_t> sortedOrder() const;
    // The removable copies of the group at this place in groups() and how many are selected.
    std::pair<qint64, qint64> removableAndSelected(std::size_t place) const;
    std::vector<Member> selectedMembers() const;
    qint64 selectedBytes() const;
    // What the footer shows of the selection, in one walk of the groups: the same as
    // selectedMembers().size(), selectedBytes(), canApply() and cloneRefusal().
    struct SelectionFigures {
        qint64 count = 0;
        qint64 bytes = 0;
        bool canApply = false;
        std::optional<std::string> cloneRefusal;
        bool operator==(const SelectionFigures&) const = default;
    };
    SelectionFigures selectionFigures() const;
    qint64 selectedBytes(const Group& group) const;
    std::optional<double> resultsAge() const;
    bool isExpired() const;
    bool canApply() const;
    // Why the selection cannot be cloned: none when canClone() holds or when the selection
    // cannot be applied at all.
    std::optional<std::string> cloneRefusal() const;
    bool canClone() const;

    // Folders, kinds, selection and keeping.
    void addFolder(const QString& path);
    void removeFolder(const QString& path);
    void toggleOriginal(const QString& path);
    QStringList effectiveFolders() const;
    void setKind(Kind kind);
    void toggle(const std::string& path);
    void toggleGroup(const std::string& groupId);
    void keep(const std::string& path);
    void setExpanded(std::set<std::string> nodeIds);

    // Runs.
    void scan();
    void stop();
    QStringList scanArguments(const QString& planOut) const;
    // Writes `duplicates-selected.json` and returns its path; none with the reason in `error`.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr);
    void apply(Action action);
    void dismissDone();
    // Spins the event loop until no scan or apply runs.
    void waitUntilIdle();

  signals:
    void changed();

  private:
    struct Session {
        std::vector<Group> groups;
        PathSet selected;
        std::map<std::string, std::string> keepOverride;
        std::optional<QString> planURL;
        std::optional<QDateTime> scannedAt;
        qint64 cloudSkipped = 0;
        std::vector<SkippedPath> scanSkipped;
    };

    void reset();
    void clearApply();
    void consumeScanEvent(const EngineEvent& event);
    void consumeApplyEvent(const EngineEvent& event);
    void finishScan(const std::optional<EngineError>& error, const QString& planOut);
    void finishApply(const std::optional<EngineError>& error);
    const Group* groupHolding(const std::string& key) const;
    // keepPath() without a copy: into the override or the member, none when nothing is kept.
    const std::string* keptKey(const Group& group) const;

    // Per group, in the order of groups_: its removable copies and the selected ones among
    // them. A tick changes one group's tally, so the figures of 100,000 copies are sums over
    // 20,000 groups instead of a lookup of every copy. They are exact for selectedMembers() only
    // while no path lies in two groups (that list counts such a path once); with such a path
    // the figures walk the copies instead.
    struct Tally {
        qint64 removable = 0;
        qint64 picked = 0;
        qint64 pickedBytes = 0;
        bool operator==(const Tally&) const = default;
    };
    void ensureTallies() const;
    void retally(const Group& group) const;
    // After a change of the groups, the selection or a kept copy that touched `group` only
    // (none: any change).
    void selectionChanged(const Group* group = nullptr);
    mutable std::vector<Tally> tallies_;
    mutable bool talliesValid_ = false;
    mutable bool sharedPaths_ = false;
    // Calls `visit` with each member of selectedMembers() in its order, its group and the
    // group's kept member (none when the group keeps none), until `visit` returns false.
    void forEachSelected(
        const std::function<bool(const Member&, const Group&, const Member* kept)>& visit) const;
    void saveFolders();
    void saveOriginals();
    void notify();

    EngineRunning& engine_;
    QString plansDirectory_;
    QString home_;
    QSettings& defaults_;
    const Clock& clock_;
    CloneCheck cloneCheck_;

    Kind kind_ = Kind::files;
    Phase phase_;
    std::vector<Group> groups_;
    PathSet selected_;
    std::map<std::string, std::string> keepOverride_;  // group id → canonical kept path
    std::set<std::string> expanded_;
    QStringList folders_;
    QStringList originals_;
    std::optional<QDateTime> scannedAt_;
    std::optional<std::string> stage_;
    qint64 stageDone_ = 0;
    std::optional<qint64> stageTotal_;
    qint64 cloudSkipped_ = 0;
    std::vector<SkippedPath> scanSkipped_;
    Action action_ = Action::trash;
    std::vector<Member> removed_;
    qint64 removedBytes_ = 0;
    std::vector<SkippedPath> skipped_;
    double progress_ = 0;
    qint64 checkDone_ = 0;
    std::optional<qint64> checkTotal_;
    std::optional<std::string> currentPath_;
    std::optional<QString> interruption_;
    std::optional<QString> refusal_;
    std::vector<std::string> notReached_;
    std::optional<QString> planURL_;
    std::map<Kind, Session> sessions_;
    qint64 applyTotal_ = 0;

    // The scan or apply under way, whether the user stopped it, and what the apply was handed.
    std::unique_ptr<EngineRun> task_;
    bool taskStopped_ = false;
    std::vector<Member> handed_;
    std::optional<EngineEvent::Summary> lastSummary_;
    // Group id (canonical) → place in groups_, while a scan appends.
    std::unordered_map<std::string, std::size_t> scanIndex_;
};

}  // namespace tovra::kit
