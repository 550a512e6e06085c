#pragma once

// The Projects feature's model: the rebuildable build folders (artifacts) of software projects
// that the engine's "purge" dry run reports, grouped by project; the user's selection, search
// and skipped projects; the apply run that removes the chosen folders; and the scan folders the
// engine looks in, kept in the list file purge-paths.list that both sides read. It can take over
// Smart Scan's projects part instead of scanning. Main thread only; every change of state is
// told once through changed().
//
// Artifacts and the selection are keyed by path; projects by their key (the engine's project,
// else the artifact's parent folder in its "~" form).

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
#include "app/kit/shared/PlanApplyRun.h"
#include "app/kit/shared/StoreFields.h"

class QSettings;

namespace tovra::kit {

class Clock;
class EngineRunning;

class ProjectsStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    struct Phase {
        enum Kind { failed, idle, scanning, results, deleting, done };
        Kind kind = idle;
        QString failure;  // the code of `failed`: "scan", "expired" or "delete"
        bool operator==(const Phase&) const = default;
        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase failedWith(QString code) { return {failed, std::move(code)}; }
    };

    struct Artifact {
        QString itemId;
        QString path;
        QString label;
        qint64 bytes = 0;
        bool sizeKnown = false;
        QString project;
        QString ageLabel = QStringLiteral("unknown");
        bool recent = true;
        bool cloud = false;
        bool selectedByDefault = false;
        bool operator==(const Artifact&) const = default;
    };

    struct Project {
        QString path;  // the project key
        std::vector<Artifact> artifacts;
        // The key's last piece; the key itself when it has none ("~" is named "~").
        QString name() const { return nameOf(path); }
        qint64 bytes() const;  // known sizes only
        bool sizeKnown() const;
        bool recent() const;
        bool operator==(const Project&) const = default;
    };

    using SkippedPath = SkippedRecord;

    static constexpr const char* includeEmptyKey = "projects.includeEmpty";

    // `scanFoldersFile` none: the default under `home`. `defaults` must outlive the store.
    ProjectsStore(EngineRunning& engine, QString plansDirectory,
                  std::optional<QString> scanFoldersFile, QString home, const Clock& clock,
                  QSettings& defaults, QObject* parent = nullptr);
    ~ProjectsStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<Artifact>& artifacts() const { return artifacts_; }
    const std::set<QString>& selected() const { return selected_; }
    const std::set<QString>& skippedProjects() const { return skippedProjects_; }
    const QString& search() const { return search_; }
    bool includeEmpty() const { return includeEmpty_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    const std::optional<QString>& currentPath() const { return currentPath_; }
    const std::vector<Artifact>& deleted() const { return apply_.done(); }
    qint64 deletedBytes() const { return deletedBytes_; }
    const std::optional<qint64>& freeAfter() const { return freeAfter_; }
    const std::vector<SkippedPath>& skipped() const { return apply_.skipped(); }
    double progress() const { return apply_.progress(); }
    // Why the last apply run ended before its end: "expired" (the engine refused the plan),
    // "engine" (it failed) or "stopped" (the user stopped it).
    const std::optional<QString>& interruption() const { return apply_.interruption(); }
    const QStringList& notReached() const { return apply_.notReached(); }
    const std::set<QString>& collapsedProjects() const { return collapsedProjects_; }
    const QString& home() const { return home_; }
    bool isBusy() const { return phase_.kind == Phase::scanning || phase_.kind == Phase::deleting; }

    // Written by the screen.
    void setSearch(QString search);
    void setSkippedProjects(std::set<QString> keys);
    void setCollapsedProjects(std::set<QString> ids);

    // Derived values, computed on every read.
    std::vector<Project> projects() const;
    std::vector<Project> visibleProjects() const;
    std::vector<Artifact> selectedArtifacts() const;
    qint64 selectedBytes() const;
    int selectedProjectCount() const;
    qint64 foundBytes() const;
    bool canDelete() const;
    std::optional<double> resultsAge() const;
    bool isExpired() const;
    bool isSelected(const Artifact& artifact) const;
    static QString nameOf(const QString& key);

    // Commands.
    void toggle(const QString& path);
    void toggleProject(const QString& key);
    void skipProject(const QString& key);
    void unskipAll();
    void setIncludeEmpty(bool on);
    void scan();
    void stop();
    // Spins the event loop until no run is under way.
    void waitUntilIdle();
    void adopt(const std::vector<EngineEvent>& events, std::optional<QString> planFile,
               std::optional<QDateTime> scannedAt);
    // Writes `purge-selected.json` from the dry run's plan and returns its path; none with the
    // reason in `error`.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr);
    void remove();
    void dismissDone();

    static QString ageText(const QString& label, bool recent);

    // ---- scan folders ----
    // The list file's entries as written ("~" forms kept), in file order, duplicates kept.
    const QStringList& scanFolders() const { return scanFolders_; }
    QStringList effectiveScanFolders() const;
    std::set<QString> missingScanFolders() const;
    static QStringList defaultScanFolders();
    static QString scanFoldersFile(const QString& home);
    void loadScanFolders();
    // Adds a chosen folder in its "~" form unless it is listed; false when it was refused (a
    // control character in its path would make a line of its own in the list file).
    bool addScanFolder(const QString& path);
    void removeScanFolder(const QString& entry);
    // The folder the last add refused, until the list next changes.
    const std::optional<QString>& refusedFolder() const { return refusedFolder_; }

  signals:
    void changed();

  private:
    void notify();
    void reset();
    void consume(const EngineEvent& event);
    void consumeApply(const EngineEvent& event);
    void finish(const ApplyEnding& ending);
    void saveScanFolders();

    EngineRunning& engine_;
    QString plansDirectory_;
    QString scanFoldersFile_;
    QString home_;
    const Clock& clock_;
    QSettings& defaults_;

    Phase phase_;
    std::vector<Artifact> artifacts_;
    std::set<QString> selected_;
    std::set<QString> skippedProjects_;
    QString search_;
    bool includeEmpty_ = false;
    std::optional<QDateTime> scannedAt_;
    std::optional<QString> currentPath_;
    qint64 deletedBytes_ = 0;
    std::optional<qint64> freeAfter_;
    std::set<QString> collapsedProjects_;
    QStringList scanFolders_;
    std::optional<QString> refusedFolder_;

    std::optional<QString> planURL_;
    std::unique_ptr<EngineRun> task_;  // the dry run
    bool stopAsked_ = false;
    PlanApplyRun<Artifact> apply_;
};

}  // namespace tovra::kit
