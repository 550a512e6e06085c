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
#include <optional>
#include <set>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/shared/PlanListStore.h"
#include "app/ui/lists/FileTableModel.h"

namespace tovra::kit {

class Clock;
class EngineRunning;

// An installer file the dry run found.
struct InstallerFile {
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
    bool operator==(const InstallerFile&) const = default;
};

class InstallersStore : public QObject, public PlanListStore<InstallerFile> {
    Q_OBJECT

  public:
    using File = InstallerFile;

    InstallersStore(EngineRunning& engine, QString plansDirectory, QString home, const Clock& clock,
                    QObject* parent = nullptr);
    ~InstallersStore() override;

    // State.
    const std::vector<File>& files() const { return rows_; }
    const ui::FileTableSort& sort() const { return sort_; }
    const QString& home() const { return home_; }

    // Written by the screen.
    void setSelected(std::set<QString> paths);  // only while showing results
    void setSort(ui::FileTableSort sort);

    // Derived values, computed on every read.
    std::vector<File> sortedFiles() const;
    std::vector<File> selectedFiles() const;
    // The order of `sort` on two files, ties broken by name and then path in either direction.
    static bool comesBefore(const File& a, const File& b, const ui::FileTableSort& sort);

    // Commands.
    void toggleAll();
    void scan();

    // Row texts.
    static QString ageText(std::optional<qint64> days);
    static QString sourceText(const QString& source);
    static QString symbol(const QString& kind);

  signals:
    void changed();

  private:
    std::vector<File> chosenRows() const override { return selectedFiles(); }
    void consume(const EngineEvent& event) override;
    void emitChanged() override { emit changed(); }
    void finishScan(const std::optional<EngineError>& error, bool stopped);

    QString home_;
    ui::FileTableSort sort_{ui::FileTableColumn::size, false};
};

}  // namespace tovra::kit
