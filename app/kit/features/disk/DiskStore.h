#pragma once

// The disk explorer's model: the machine-wide overview, the folder tree of the folder being
// browsed, the volumes, the user's ticked paths and the move of them to the Trash. Main thread
// only. Every change is told once through changed(), after the command or the batch of engine
// events that made it.
//
// Three engine runs can be under way at once, each in its own slot: the overview run, the browse
// scan of the shown folder, and a Trash run. A new run cancels only the run in its own slot, so
// moving between folders never cuts a Trash run short. The folder tree is not observed cell by
// cell: `version` grows when it changed, at most once per 0.15 s while a scan streams, and
// less often for a large folder (republishIntervalMs).

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/shared/StoreFields.h"
#include "app/ui/treemap/TreemapNode.h"
#include "platform/DiskSpace.h"
#include "platform/Mounts.h"

namespace tovra::kit {

class Clock;
class EngineRunning;

class DiskStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    enum class Mode { overview, browse };
    enum class Sort { size, name, lastAccess };
    enum class Tab { folders, largest };
    enum class TrashPhase { idle, trashing, done, failed };
    enum class SizeState { complete, partial, unavailable };

    static constexpr Sort allSorts[] = {Sort::size, Sort::name, Sort::lastAccess};
    static constexpr Tab allTabs[] = {Tab::folders, Tab::largest};
    static QString rawValue(Sort s);
    static QString rawValue(Tab t);
    static std::optional<Sort> sortFromRaw(const QString& raw);
    static std::optional<Tab> tabFromRaw(const QString& raw);
    // The engine's state words; any other word counts as complete.
    static SizeState sizeStateOf(const std::string& word);

    struct Node {
        QString path;
        QString name;
        std::optional<QString> parent;
        std::optional<qint64> bytes;
        SizeState state = SizeState::complete;
        bool isDir = false;
        bool provisional = false;
        bool cleanable = false;
        bool mount = false;
        std::optional<QDateTime> lastAccess;
        qint64 unread = 0;  // places below that could not be read, as the engine counted them
        bool operator==(const Node&) const = default;

        qint64 weight() const;
        bool isMeasured() const;
    };

    struct OverviewRow {
        QString key;
        QString kind;
        QString path;
        QString name;
        std::optional<qint64> bytes;
        SizeState state = SizeState::complete;
        bool provisional = false;
        bool cleanable = false;
        qint64 unread = 0;  // places below that could not be read, as the engine counted them
        bool operator==(const OverviewRow&) const = default;
    };

    // Why a size is not whole: the places below it that could not be read, and the reason
    // words the engine gave for those it named ("no_permission", "timeout", "failed").
    struct Unread {
        qint64 count = 0;
        std::vector<QString> reasons;  // distinct, in plain order
        bool operator==(const Unread&) const = default;
    };

    struct Volume {
        QString path;
        QString name;
        qint64 total = 0;
        qint64 free = 0;  // what the user can still write
        bool isInternal = false;
        qint64 reserved = 0;  // free blocks kept for root: neither used nor free to the user
        bool operator==(const Volume&) const = default;
        // The volume as df counts it, which every other screen's disk figures come from.
        platform::DiskSpace space() const;
        qint64 used() const;
    };

    struct SkippedPath {
        QString path;
        QString reason;
        std::optional<QString> detail;
        bool operator==(const SkippedPath&) const = default;
    };

    struct Crumb {
        QString title;
        QString path;
        bool operator==(const Crumb&) const = default;
    };

    using VolumeSource = std::function<std::vector<Volume>()>;

    DiskStore(EngineRunning& engine, const Clock& clock, VolumeSource volumeInfo = systemVolumes,
              int depth = 3, QObject* parent = nullptr);
    ~DiskStore() override;

    // The mounted volumes worth exploring: "/", the volume that holds the home folder, and the
    // writable local disks mounted directly in a folder of removable volumes (/media/<user>,
    // /run/media/<user>, /media, /mnt, /Volumes).
    static std::vector<Volume> systemVolumes();

    // What the file system of one mount point says of itself; none when it cannot be asked.
    struct VolumeFacts {
        QString label;  // the file system's label; empty when it has none
        platform::DiskSpace space;
    };
    using VolumeProbe = std::function<std::optional<VolumeFacts>(const QString& mountPoint)>;
    // The rules of systemVolumes() over a mount table, the facts of each mount point, the user
    // whose removable-media folders count and the home folder.
    static std::vector<Volume> volumesFrom(const std::vector<platform::Mount>& mounts,
                                           const VolumeProbe& probe, const QString& user,
                                           const QString& home);

    // State.
    Mode mode() const { return mode_; }
    const std::vector<Volume>& volumes() const { return volumes_; }
    const std::optional<Volume>& volume() const { return volume_; }
    const std::vector<OverviewRow>& overview() const { return overview_; }
    bool overviewLoading() const { return overviewLoading_; }
    bool overviewLoaded() const { return overviewLoaded_; }
    bool overviewPartial() const { return overviewPartial_; }
    bool overviewFailed() const { return overviewFailed_; }
    const QString& base() const { return base_; }
    const QString& root() const { return root_; }
    bool scanning() const { return scanning_; }
    bool scanFailed() const { return scanFailed_; }
    bool scanPartial() const { return scanPartial_; }
    qint64 scannedFiles() const { return scannedFiles_; }
    qint64 scannedBytes() const { return scannedBytes_; }
    const std::vector<Node>& largeFiles() const { return largeFiles_; }
    int version() const { return version_; }
    Tab tab() const { return tab_; }
    Sort sort() const { return sort_; }
    const QString& search() const { return search_; }
    const std::set<QString>& checked() const { return checked_; }
    const std::optional<QString>& highlighted() const { return highlighted_; }
    TrashPhase trashPhase() const { return trashPhase_; }
    qint64 trashedBytes() const { return trashedBytes_; }
    qint64 trashedCount() const { return trashedCount_; }
    const std::vector<SkippedPath>& trashSkipped() const { return trashSkipped_; }
    // The last Trash run was stopped before the engine finished; `trashUnmoved` then lists the
    // paths it was given that were neither moved nor reported as skipped.
    bool trashStopped() const { return trashStopped_; }
    const std::vector<QString>& trashUnmoved() const { return trashUnmoved_; }
    bool overviewRunning() const { return overviewTask_ != nullptr; }
    bool browseRunning() const { return task_ != nullptr; }
    bool trashRunning() const { return trashTask_ != nullptr; }

    void setTab(Tab tab);
    void setSort(Sort sort);
    void setSearch(const QString& search);
    void setHighlighted(std::optional<QString> path);

    // Modes.
    void start();
    void loadOverview();
    // Runs the event loop until the runs under way have ended: the overview run under way now
    // (not one started meanwhile), and every browse scan and Trash run, also those started
    // while waiting.
    void waitUntilIdle();
    void showOverview();
    void browse(const QString& path);
    void select(const Volume& volume);

    // Volumes.
    void refreshVolumes();
    std::vector<Volume> externalVolumes() const;

    // Overview.
    std::vector<OverviewRow> visibleOverview() const;
    std::vector<OverviewRow> overviewRoots() const;
    std::vector<OverviewRow> insights() const;

    // What could not be read below a node of the browse tree or a row of the overview; none
    // when nothing was left unread.
    std::optional<Unread> unreadBelow(const Node& node) const;
    std::optional<Unread> unreadBelow(const OverviewRow& row) const;

    // Navigation.
    void open(const QString& path);
    void goUp();
    // Measures the shown folder (or the overview) afresh: the engine reads no size it kept.
    void rescan();
    std::vector<Crumb> crumbs() const;
    QString displayName(const QString& path) const;
    const Node* node(const QString& path) const;

    // Rows and treemap input.
    std::vector<Node> childrenOf(const QString& path) const;
    std::vector<Node> rows() const;
    // The same rows as the store keeps them: its own nodes, shared rather than copied. They are
    // kept sorted between refreshes of the folder: rows reported since the last reading are
    // sorted alone and merged in, which gives the order a full sort gives.
    using RowList = std::vector<std::shared_ptr<const Node>>;
    std::shared_ptr<const RowList> sharedRows() const;
    qint64 rowsMax() const;
    ui::TreemapNode treemap(int levels, const std::function<QString(const Node&)>& detail) const;

    // Selection and the Trash.
    void toggle(const QString& path);
    void clearChecked();
    void dismissTrashResult();
    std::vector<Node> checkedNodes() const;
    qint64 checkedBytes() const;
    bool checkedHasUnknown() const;
    void moveCheckedToTrash();
    // Stops the Trash run under way; what it moved stays moved.
    void stopTrash();
    // What another screen, the command line or any other program removed since the lists were
    // made: every ticked path, large file and row of the shown folder that is no longer there
    // leaves the lists and the ticks, and the shown folder is measured again. Run when the
    // screen is shown and when the disk's figures change; true when something was gone.
    bool forgetGone();
    // Whether a path is no longer on disk; the real file system unless a test says otherwise.
    using GoneProbe = std::function<bool(const QString& path)>;
    void setGoneProbe(GoneProbe probe) { gone_ = std::move(probe); }
    // The skip reason of a path a Trash run found gone (the engine's "not found").
    static constexpr const char* goneReason = "gone";

    // Orders, exposed for tests and the views.
    static bool plainLess(const QString& a, const QString& b);
    static void sortRows(std::vector<Node>& rows, Sort sort);
    static void sortVolumes(std::vector<Volume>& volumes);
    static void sortInsights(std::vector<OverviewRow>& rows);
    static Node nodeFrom(const EngineEvent::Entry& entry);
    static OverviewRow overviewRowFrom(const EngineEvent::Entry& entry);
    static std::optional<QDateTime> parseDate(const std::string& text);
    // How long a browse scan waits after one republished tree before the next, with `filed`
    // entries filed so far: 0.15 s, and 40 us an entry once that is longer. Every republish
    // rebuilds the rows and the treemap of the whole folder (a few microseconds an entry), so a
    // folder of 100,000 entries is republished every 4 s while it streams, and the rebuilds take
    // a bounded share of the scan however large the folder is.
    static qint64 republishIntervalMs(std::size_t filed);
    // Whether nothing is at `path` on disk (a link counts as there, whatever it points to).
    static bool isGone(const QString& path);
    // Whether `path` lies strictly inside `folder` ("/ab" is not inside "/a").
    static bool isInside(const QString& path, const QString& folder);

  signals:
    void changed();

  private:
    void notify();
    void bumpVersion() {
        ++version_;
        touch();
    }

    void cancelTask();
    void scan(const QString& path, bool fresh = false);
    void runOverview(bool fresh);
    void dropRows() const {
        rowCache_.rows.reset();
        rowCache_.reported.clear();
    }
    void upsert(const EngineEvent::Entry& entry, std::set<QString>& fresh);
    bool subtreeHasGaps(const QString& path) const;
    // Calls `visit` with each shown child of `path`, in arrival order.
    template <class Visit>
    void visitChildren(const QString& path, Visit&& visit) const;
    void finishScan(const QString& path, bool failed);
    void publishOverview();
    void finishOverview(bool failed);
    void consumeTrashEvent(const EngineEvent& event);
    void finishTrash(bool failed, bool stopped);
    void prune(const QString& path);
    void dropGone(const std::vector<QString>& gone);

    EngineRunning& engine_;
    const Clock& clock_;
    VolumeSource volumeInfo_;
    GoneProbe gone_;
    int depth_;

    Mode mode_ = Mode::overview;
    std::vector<Volume> volumes_;
    std::optional<Volume> volume_;
    std::vector<OverviewRow> overview_;
    bool overviewLoading_ = false;
    bool overviewLoaded_ = false;
    bool overviewPartial_ = false;
    bool overviewFailed_ = false;
    QString base_;
    QString root_;
    bool scanning_ = false;
    bool scanFailed_ = false;
    bool scanPartial_ = false;
    qint64 scannedFiles_ = 0;
    qint64 scannedBytes_ = 0;
    std::vector<Node> largeFiles_;
    int version_ = 0;
    Tab tab_ = Tab::folders;
    Sort sort_ = Sort::size;
    QString search_;
    std::set<QString> checked_;
    std::optional<QString> highlighted_;
    TrashPhase trashPhase_ = TrashPhase::idle;
    qint64 trashedBytes_ = 0;
    qint64 trashedCount_ = 0;
    std::vector<SkippedPath> trashSkipped_;
    bool trashStopped_ = false;
    std::vector<QString> trashUnmoved_;

    // A node and where it was filed: the scan that last listed it under its parent, and its
    // place, a number that grows with every child filed, so siblings' places follow their list.
    struct Stored {
        std::shared_ptr<const Node> node;  // none before the first entry and once pruned
        quint32 listedIn = 0;
        quint32 place = 0;
    };
    // Every path the store has met has a slot for the store's life, so the folders' child lists
    // hold slot numbers: walking a folder of 100,000 children then reads its nodes in place
    // instead of looking each path up. Slot 0 is never used; it is what a new path reads first.
    // A path with its hash beside it: the table's probes and growth then compare and place
    // entries without reading the text of the paths they pass, which in a large folder are
    // scattered in memory and often of one length.
    struct PathKey {
        QString path;
        size_t hash;
        explicit PathKey(QString p) : path(std::move(p)), hash(qHash(path)) {}
        friend bool operator==(const PathKey& a, const PathKey& b) {
            return a.hash == b.hash && a.path == b.path;
        }
        friend size_t qHash(const PathKey& k, size_t seed = 0) { return k.hash ^ seed; }
    };
    QHash<PathKey, quint32> slotOf_;
    std::deque<Stored> slots_{Stored{}};
    std::unordered_map<QString, std::vector<quint32>> children_;
    // The stored node of `path`, or none.
    const Stored* stored(const QString& path) const;
    const Stored* shownSlot(quint32 slot) const;
    quint32 scans_ = 0;
    quint32 places_ = 0;

    // The sorted rows of the folders tab, kept between readings (see sharedRows()).
    struct RowCache {
        QString root;
        Sort sort = Sort::size;
        QString query;
        std::shared_ptr<const RowList> rows;  // none: to be built afresh
        std::vector<quint32> places;          // of each row
        std::size_t filed = 0;  // how many of the folder's children the rows were built from
        quint32 lastPlace = 0;  // every child filed by then has a place up to this
        std::vector<QString> reported;  // children reported again since
    };
    mutable RowCache rowCache_;

    // The places the runs named as not read, by path, with the engine's reason word: the browse
    // scans' (those inside a folder are replaced when it is scanned again) and the overview's.
    std::map<QString, QString> browseUnread_;
    std::map<QString, QString> overviewUnread_;

    // The overview run and its run-local state.
    std::unique_ptr<EngineRun> overviewTask_;
    int overviewRuns_ = 0;  // overview runs started; tells a new run from the one awaited
    std::unordered_map<QString, OverviewRow> overviewTable_;
    std::vector<QString> overviewOrder_;
    bool overviewSummaryPartial_ = false;
    std::optional<QDateTime> lastOverviewPublish_;

    // The browse scan and its run-local state.
    std::unique_ptr<EngineRun> task_;
    std::set<QString> fresh_;
    std::size_t filed_ = 0;  // children filed under a fresh folder this scan
    std::vector<Node> scanLarge_;
    // The folder the last entry was filed under, as the engine wrote it and as the store keeps
    // it, with its child list: siblings arrive together, so most entries need no lookup of it.
    std::string lastParentText_;
    QString lastParent_;
    std::vector<quint32>* lastList_ = nullptr;
    std::optional<QDateTime> lastBump_;

    // The Trash run and its run-local state.
    std::unique_ptr<EngineRun> trashTask_;
    QStringList trashSent_;
    std::vector<QString> trashRemoved_;
    std::optional<EngineEvent::Summary> trashSummary_;
};

}  // namespace tovra::kit
