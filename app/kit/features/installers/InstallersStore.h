#pragma once

// The Installers feature's model: the installer files (disk images, packages, archives) the
// engine's "installer" dry run lists, the user's choice among them, and the apply run that
// removes the chosen ones. It can take over Smart Scan's installers part instead of scanning.
// Main thread only; every change of state is told once through changed(), after the command or
// the batch of engine events that made it.
//
// Files and the selection are keyed by path, compared as exact texts.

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
#include "app/ui/lists/FileTableModel.h"

namespace tovra::kit {

class Clock;
class EngineRunning;

class InstallersStore : public QObject, private StoreFields {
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

    struct File {
        QString itemId;
        QString path;
        QString name;
        qint64 bytes = 0;
        bool sizeKnown = false;
        QString source;
        std::optional<qint64> ageDays;
        bool selectedByDefault = false;
        bool selectable = false;
        // The lower-case extension of the name's last component; empty without one.
        QString kind() const;
        bool operator==(const File&) const = default;
    };

    using SkippedPath = SkippedRecord;

    InstallersStore(EngineRunning& engine, QString plansDirectory, QString home, const Clock& clock,
                    QObject* parent = nullptr);
    ~InstallersStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<File>& files() const { return files_; }
    const std::set<QString>& selected() const { return selected_; }
    const ui::FileTableSort& sort() const { return sort_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    const std::optional<QString>& currentPath() const { return currentPath_; }
    const std::vector<File>& deleted() const { return apply_.done(); }
    qint64 deletedBytes() const { return deletedBytes_; }
    const std::optional<qint64>& freeAfter() const { return freeAfter_; }
    const std::vector<SkippedPath>& skipped() const { return apply_.skipped(); }
    double progress() const { return apply_.progress(); }
    // Why the last apply run ended before its end: "expired" (the engine refused the plan),
    // "engine" (it failed) or "stopped" (the user stopped it).
    const std::optional<QString>& interruption() const { return apply_.interruption(); }
    const QStringList& notReached() const { return apply_.notReached(); }
    const QString& home() const { return home_; }
    bool isBusy() const { return phase_.kind == Phase::scanning || phase_.kind == Phase::deleting; }

    // Written by the screen.
    void setSelected(std::set<QString> paths);  // only while showing results
    void setSort(ui::FileTableSort sort);

    // Derived values, computed on every read.
    std::vector<File> sortedFiles() const;
    std::vector<File> selectedFiles() const;
    qint64 selectedBytes() const;
    qint64 foundBytes() const;
    bool canDelete() const;
    std::optional<double> resultsAge() const;
    bool isExpired() const;
    bool isSelected(const File& file) const;
    // The order of `sort` on two files, ties broken by name and then path in either direction.
    static bool comesBefore(const File& a, const File& b, const ui::FileTableSort& sort);

    // Commands.
    void toggle(const QString& path);
    void toggleAll();
    void scan();
    void stop();
    // Spins the event loop until no run is under way.
    void waitUntilIdle();
    void adopt(const std::vector<EngineEvent>& events, std::optional<QString> planFile,
               std::optional<QDateTime> scannedAt);
    // Writes `installer-selected.json` from the dry run's plan and returns its path; none with
    // the reason in `error`.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr);
    void remove();
    void dismissDone();

    // Row texts.
    static QString ageText(std::optional<qint64> days);
    static QString sourceText(const QString& source);
    static QString symbol(const QString& kind);

  signals:
    void changed();

  private:
    void notify();
    void reset();
    void consume(const EngineEvent& event);
    void finishScan(const std::optional<EngineError>& error, bool stopped);
    void consumeApply(const EngineEvent& event);
    void finish(const ApplyEnding& ending);

    EngineRunning& engine_;
    QString plansDirectory_;
    QString home_;
    const Clock& clock_;

    Phase phase_;
    std::vector<File> files_;
    std::set<QString> selected_;
    ui::FileTableSort sort_{ui::FileTableColumn::size, false};
    std::optional<QDateTime> scannedAt_;
    std::optional<QString> currentPath_;
    qint64 deletedBytes_ = 0;
    std::optional<qint64> freeAfter_;

    std::optional<QString> planURL_;
    std::unique_ptr<EngineRun> task_;  // the dry run
    bool stopAsked_ = false;
    PlanApplyRun<File> apply_;
};

}  // namespace tovra::kit
