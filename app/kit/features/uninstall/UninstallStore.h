#pragma once

// The Uninstall feature's model: the installed apps the engine listed, the user's search, sort,
// filter and ticks, a dry-run preview of what removing each app would remove, and the removal
// run with its close-app questions and outcome. Main thread only; every change of state is told
// once through changed(), after the command or the batch of engine events that made it.
//
// Apps and preview files are identified by their path, compared as exact texts.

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
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/platform/AppQuitting.h"
#include "app/kit/shared/StoreFields.h"

namespace tovra::kit {

class Clock;
class EngineReplies;
class EngineRunning;

class UninstallStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    struct Phase {
        enum Kind { failed, idle, listing, list, preparing, removing, done };
        Kind kind = idle;
        QString failure;  // the code of `failed`: "list", "remove" or "expired"
        bool operator==(const Phase&) const = default;
        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase failedWith(QString code) { return {failed, std::move(code)}; }
    };

    enum class Sort { size, name, lastUsed };
    enum class Filter { all, rarelyUsed, large, cask, steam };
    static const std::vector<Sort>& allSorts();
    static const std::vector<Filter>& allFilters();
    static QString rawValue(Sort sort);
    static QString rawValue(Filter filter);
    static std::optional<Sort> sortFromRaw(const QString& raw);
    static std::optional<Filter> filterFromRaw(const QString& raw);

    static constexpr qint64 kRarelyUsedSeconds = 7'776'000;
    static constexpr qint64 kLargeBytes = 1'000'000'000;
    // Below the engine's 900-second plan limit, so a reused dry run is never refused as stale.
    static constexpr qint64 kReuseSeconds = 840;

    struct App {
        QString path;
        QString bundleId;
        QString name;
        qint64 bytes = 0;
        bool sizeKnown = false;
        std::optional<QDateTime> lastUsed;
        QString source = QStringLiteral("app");
        bool isProtected = false;
        std::optional<QString> note;
        bool operator==(const App&) const = default;
    };

    struct File {
        QString itemId;
        QString path;
        QString label;
        qint64 bytes = 0;
        bool sizeKnown = false;
        QString kind = QStringLiteral("other");
        QString risk;
        bool selectable = false;
        bool selectedByDefault = false;
        bool withData = false;
        std::optional<QString> note;
        bool isPersonal() const { return risk == QLatin1String("personal"); }
        bool isReviewOnly() const { return risk == QLatin1String("review") && !selectable; }
        bool operator==(const File&) const = default;
    };

    struct Preview {
        QString section;
        QString appPath;
        std::optional<QString> bundleId;
        bool needsAdmin = false;
        bool running = false;
        std::vector<File> files;
        QStringList warnings;
        bool operator==(const Preview&) const = default;
    };

    struct SkippedPath {
        QString id;  // a new identifier per record
        QString path;
        QString reason;
        std::optional<QString> detail;
        bool operator==(const SkippedPath&) const = default;
    };

    struct ClosePrompt {
        QString id;
        QString name;
        std::optional<QString> bundleId;
        bool operator==(const ClosePrompt&) const = default;
    };

    // `quitter` must outlive the store; the session bus's when none is given.
    UninstallStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                   AppQuitting* quitter = nullptr, QObject* parent = nullptr);
    ~UninstallStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<App>& apps() const { return apps_; }
    const std::set<QString>& checked() const { return checked_; }
    const std::optional<QString>& highlighted() const { return highlighted_; }
    const QString& search() const { return search_; }
    Sort sort() const { return sort_; }
    Filter filter() const { return filter_; }
    const std::map<QString, Preview>& previews() const { return previews_; }
    const std::set<QString>& previewing() const { return previewing_; }
    const std::set<QString>& selectedFiles() const { return selectedFiles_; }
    bool withData() const { return withData_; }
    const std::optional<QString>& currentApp() const { return currentApp_; }
    const std::optional<QString>& currentPath() const { return currentPath_; }
    const QStringList& removalPaths() const { return removalPaths_; }
    const std::vector<App>& removedInfo() const { return removedInfo_; }
    const QStringList& listedPaths() const { return listedPaths_; }
    double progress() const { return progress_; }
    const QStringList& removedApps() const { return removedApps_; }
    qint64 removedBytes() const { return removedBytes_; }
    const std::vector<SkippedPath>& skipped() const { return skipped_; }
    const std::optional<ClosePrompt>& closePrompt() const { return closePrompt_; }
    bool lastRemovalPermanent() const { return lastRemovalPermanent_; }
    // Why the last removal ended early after doing part of its work: "expired" (the plan was
    // refused), "engine" (the run failed) or "stopped" (the engine was interrupted).
    const std::optional<QString>& interruption() const { return interruption_; }
    // The engine's reason when it refused the last removal before removing anything.
    const std::optional<QString>& refusal() const { return refusal_; }
    const QStringList& notReached() const { return notReached_; }
    bool showFiles() const { return showFiles_; }
    const std::set<QString>& expandedGroups() const { return expandedGroups_; }
    bool isBusy() const;

    // Written by the screen.
    void setSearch(const QString& search);
    void setSort(Sort sort);
    void setFilter(Filter filter);
    void setShowFiles(bool on);
    void setExpandedGroups(std::set<QString> ids);

    // Derived values, computed on every read.
    std::vector<App> checkedApps() const;
    const App* app(const QString& path) const;
    bool isSelected(const File& file) const;
    qint64 selectedBytes() const;
    // False when the size of anything selected is unknown: selectedBytes() is then only part.
    bool selectedSizeKnown() const;
    bool canRemove() const;
    bool matches(const App& app, Filter filter) const;
    int count(Filter filter) const;
    std::vector<Filter> filters() const;
    std::vector<App> visibleApps() const;

    // The order of names people expect: letter case ignored, digit runs by their value.
    static int compareNames(const QString& a, const QString& b);

    // Listing.
    void load();
    // Spins the event loop until no list, preview or removal run is under way.
    void waitUntilIdle();

    // Selection and previews.
    void toggle(const QString& path);
    void highlight(const QString& path);
    bool select(const QString& droppedPath);
    void toggleFile(const QString& path);
    void setWithData(bool on);

    // Removal.
    void remove(bool permanently);
    // Writes `uninstall-selected.json` from a dry run's plan and returns its path; none with the
    // reason in `error`.
    std::optional<QString> writeSelectedPlan(const QString& from, QString* error = nullptr);
    void answerClosePrompt(bool quit);
    void dismissDone();

  signals:
    void changed();

  private:
    struct PreviewRun {
        QString planURL;
        QDateTime at;
        std::set<QString> apps;
    };
    struct PreviewTask;
    using PreviewDone = std::function<void(std::optional<QString>)>;

    void notify();
    void runList();
    void consumeListEvent(const EngineEvent& event);
    void finishList(const std::optional<EngineError>& error);
    void preview(const QStringList& paths);
    void runPreview(const QStringList& paths, PreviewDone done);
    const PreviewRun* coveringRun() const;
    void startRemoval(QStringList paths, bool permanently);
    void apply(const QString& plan, bool permanently, int total);
    void consumeApplyEvent(const EngineEvent& event, int total);
    void finishRemoval(const std::optional<EngineEvent::Summary>& summary,
                       std::optional<QString> failure);

    EngineRunning& engine_;
    QString plansDirectory_;
    const Clock& clock_;
    AppQuitting& quitter_;

    Phase phase_;
    std::vector<App> apps_;
    std::set<QString> checked_;
    std::optional<QString> highlighted_;
    QString search_;
    Sort sort_ = Sort::size;
    Filter filter_ = Filter::all;
    std::map<QString, Preview> previews_;
    std::set<QString> previewing_;
    std::set<QString> selectedFiles_;
    bool withData_ = false;
    std::optional<QString> currentApp_;
    std::optional<QString> currentPath_;
    QStringList removalPaths_;
    std::vector<App> removedInfo_;
    QStringList listedPaths_;
    double progress_ = 0;
    QStringList removedApps_;
    qint64 removedBytes_ = 0;
    std::vector<SkippedPath> skipped_;
    std::optional<ClosePrompt> closePrompt_;
    bool lastRemovalPermanent_ = false;
    std::optional<QString> interruption_;
    std::optional<QString> refusal_;
    QStringList notReached_;
    bool showFiles_ = false;
    std::set<QString> expandedGroups_{QStringLiteral("remove"), QStringLiteral("personal")};

    std::map<QString, PreviewRun> runs_;
    std::set<QString> seenFiles_;
    std::shared_ptr<EngineReplies> replies_;

    // The list run under way and what it gathered so far.
    std::unique_ptr<EngineRun> listTask_;
    std::map<QString, App> listed_;
    // The removal under way: its dry run while preparing, then its apply run.
    std::unique_ptr<EngineRun> removalTask_;
    bool removalPending_ = false;
    std::map<QString, QString> removalSections_;  // section id → app path
    std::optional<EngineEvent::Summary> lastSummary_;
    // Dry runs under way, by a serial number of their own.
    std::map<quint64, std::unique_ptr<PreviewTask>> previewTasks_;
    quint64 nextPreviewTask_ = 0;
};

}  // namespace tovra::kit
