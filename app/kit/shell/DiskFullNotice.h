#pragma once

// The sidebar's notice while the engine's last run ended with a full disk, with a way to the
// Trash; and the texts that screens pass their failure title and message through, so a run that
// failed for want of space says so.

#include <QString>
#include <QWidget>

namespace tovra::kit {

class EngineDiskSpace;

namespace DiskFullCopy {
QString title(const QString& text, const EngineDiskSpace& space);
QString message(const QString& text, const EngineDiskSpace& space);
QString title(const QString& text);    // over EngineDiskSpace::shared()
QString message(const QString& text);  // over EngineDiskSpace::shared()
}  // namespace DiskFullCopy

// The user's Trash folder as the file manager shows it ($XDG_DATA_HOME/Trash/files).
QString userTrashFolder();

class DiskFullNotice : public QWidget {
    Q_OBJECT
  public:
    explicit DiskFullNotice(EngineDiskSpace& space, QWidget* parent = nullptr);
    // The notice card while the disk is full, else none.
    QWidget* card() const { return card_; }

  private:
    void update();

    EngineDiskSpace& space_;
    QWidget* card_ = nullptr;
};

}  // namespace tovra::kit
