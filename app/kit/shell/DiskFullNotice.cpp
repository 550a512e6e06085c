#include "app/kit/shell/DiskFullNotice.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shared/L.h"
#include "app/ui/layout/SidebarNotice.h"

namespace tovra::kit {

namespace DiskFullCopy {

QString title(const QString& text, const EngineDiskSpace& space) {
    return space.full() ? L::text(QStringLiteral("engine.diskFull.title")) : text;
}

QString message(const QString& text, const EngineDiskSpace& space) {
    return space.full() ? L::text(QStringLiteral("engine.diskFull.message")) : text;
}

QString title(const QString& text) {
    return title(text, EngineDiskSpace::shared());
}

QString message(const QString& text) {
    return message(text, EngineDiskSpace::shared());
}

}  // namespace DiskFullCopy

QString userTrashFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Trash/files");
}

DiskFullNotice::DiskFullNotice(EngineDiskSpace& space, QWidget* parent)
    : QWidget(parent), space_(space) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    connect(&space_, &EngineDiskSpace::changed, this, [this] { update(); });
    update();
}

void DiskFullNotice::update() {
    if (space_.full() == (card_ != nullptr)) {
        return;
    }
    if (card_ != nullptr) {
        delete card_;
        card_ = nullptr;
        return;
    }
    card_ = new ui::SidebarNotice(
        L::text(QStringLiteral("engine.diskFull.title")),
        L::text(QStringLiteral("engine.diskFull.message")), ui::SidebarNotice::Kind::warning,
        L::text(QStringLiteral("engine.diskFull.openTrash")), [] {
            // The Trash may not exist yet on a fresh account; the file manager then opens the
            // data folder that would hold it.
            const QString trash = userTrashFolder();
            QDesktopServices::openUrl(QUrl::fromLocalFile(
                QDir(trash).exists()
                    ? trash
                    : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
        });
    layout()->addWidget(card_);
}

}  // namespace tovra::kit
