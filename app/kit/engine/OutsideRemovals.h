#pragma once

// Removals made while the app is open, by its other screens, by `tovra` in a terminal or by any
// other program: the engine notes what each of its commands removed in one shared list
// (platform::removedPathsFile()), and the home Trash changes when it is emptied or filled
// anywhere. Screens that show files or figures listen here and drop or read again what changed,
// at once rather than at their next scan.

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace tovra::kit {

class OutsideRemovals : public QObject {
    Q_OBJECT

  public:
    // Watches the files named; a file that does not exist yet is watched through the nearest
    // folder there is, so its creation is seen too.
    explicit OutsideRemovals(QStringList files, QObject* parent = nullptr);
    // The removed-paths list and the home Trash's two folders, created on first use.
    static OutsideRemovals& shared();

  signals:
    // Something may have gone: the lists' paths are to be checked again. Bursts of changes
    // are told once.
    void changed();

  private:
    void rewatch();

    QStringList files_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace tovra::kit
