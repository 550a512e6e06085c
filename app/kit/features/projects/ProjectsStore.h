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
#include "app/kit/shared/PlanListStore.h"

class QSettings;

namespace tovra::kit {

class Clock;
class EngineRunning;

// A build folder the dry run found.
struct ProjectArtifact {
    QString itemId;
    QString path;
    QString label;
    qint64 bytes = 0;
    bool sizeKnown = false;
    QString project;
    QString ageLabel = QStringLiteral("unknown");
    bool recent = true;
    bool cloud = false;
    bool tovraCommand = false;  // the `tovra` command runs from it: deleting it breaks that
    bool selectedByDefault = false;
    bool review = false;  // a folder that may be more than build output (dist, a virtualenv)
    bool operator==(const ProjectArtifact&) const = default;
};

class ProjectsStore : public QObject, public PlanListStore<ProjectArtifact> {
    Q_OBJECT

  public:
    using Artifact = ProjectArtifact;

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

    static constexpr const char* includeEmptyKey = "projects.includeEmpty";

    // `scanFoldersFile` none: the default under `home`. `defaults` must outlive the store.
    ProjectsStore(EngineRunning& engine, QString plansDirectory,
                  std::optional<QString> scanFoldersFile, QString home, const Clock& clock,
                  QSettings& defaults, QObject* parent = nullptr);
    ~ProjectsStore() override;

    // State.
    const std::vector<Artifact>& artifacts() const { return rows_; }
    const std::set<QString>& skippedProjects() const { return skippedProjects_; }
    const QString& search() const { return search_; }
    bool includeEmpty() const { return includeEmpty_; }
    const std::set<QString>& collapsedProjects() const { return collapsedProjects_; }
    const QString& home() const { return home_; }

    // Written by the screen.
    void setSearch(QString search);
    void setSkippedProjects(std::set<QString> keys);
    void setCollapsedProjects(std::set<QString> ids);

    // Derived values, computed on every read.
    std::vector<Project> projects() const;
    std::vector<Project> visibleProjects() const;
    std::vector<Artifact> selectedArtifacts() const;
    int selectedProjectCount() const;
    static QString nameOf(const QString& key);

    // Commands.
    void toggleProject(const QString& key);
    void skipProject(const QString& key);
    void unskipAll();
    void setIncludeEmpty(bool on);
    void scan();

    static QString ageText(const QString& label, bool recent);

    // ---- scan folders ----
    // The list file's entries as written ("~" forms kept), in file order, duplicates kept.
    const QStringList& scanFolders() const { return scanFolders_; }
    QStringList effectiveScanFolders() const;
    // The scan folders in force (the defaults while the list is empty) that are no folder.
    std::set<QString> missingScanFolders() const;
    // The scan folders in force (the user's, else the usual ones) that are folders on disk.
    QStringList existingScanFolders() const;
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
    std::vector<Artifact> chosenRows() const override { return selectedArtifacts(); }
    void reset() override;
    void consume(const EngineEvent& event) override;
    void emitChanged() override { emit changed(); }
    void saveScanFolders();

    QString scanFoldersFile_;
    QString home_;
    QSettings& defaults_;

    std::set<QString> skippedProjects_;
    QString search_;
    bool includeEmpty_ = false;
    std::set<QString> collapsedProjects_;
    QStringList scanFolders_;
    std::optional<QString> refusedFolder_;
};

}  // namespace tovra::kit
