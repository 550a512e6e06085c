#pragma once

// The app-wide state of the disk as the engine's runs leave it: the "the disk is full" flag, set
// when an engine run exits with status 3 and cleared when a run of a command that frees or
// rewrites disk space ends successfully; the home folder's volume as df counts it (size, used and
// available to the user); and the engine's record of the last clean. The last two are read again
// whenever an engine run ends (and on refresh()), so every screen that shows them shows the same
// figure after every change. Lives on the main thread; `changed` fires only when the flag really
// changes, `figuresChanged` only when the free space or the last clean does.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "platform/DiskSpace.h"

namespace tovra::kit {

class EngineDiskSpace : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool full READ full NOTIFY changed)

  public:
    struct LastClean {
        QDateTime at;
        qint64 bytes = 0;
        friend bool operator==(const LastClean&, const LastClean&) = default;
    };
    // Where the figures come from; a reader left empty gives none.
    struct Readers {
        std::function<std::optional<platform::DiskSpace>()> space;
        std::function<std::optional<LastClean>()> lastClean;
    };

    // Reads nothing unless given readers (the figures of previews and tests).
    explicit EngineDiskSpace(Readers readers = {}, QObject* parent = nullptr);
    // The instance engine runs report to, created on first use: the home volume's space
    // (HomeVolume) and the engine's last-clean record (platform::lastCleanFile()).
    static EngineDiskSpace& shared();

    bool full() const { return full_; }
    std::optional<platform::DiskSpace> space() const { return space_; }
    // The space available to the user.
    std::optional<qint64> freeBytes() const;
    std::optional<LastClean> lastClean() const { return lastClean_; }

    void report(const QString& command, int status);
    // Reads the free space and the last clean again.
    void refresh();

    // The engine's record as it stands in `file`; none when it is missing or not a record.
    static std::optional<LastClean> readLastClean(const QString& file);

  signals:
    void changed();
    void figuresChanged();

  private:
    bool reread();

    Readers readers_;
    bool full_ = false;
    std::optional<platform::DiskSpace> space_;
    std::optional<LastClean> lastClean_;
};

}  // namespace tovra::kit
