#include "app/ui/search/FileIcon.h"

#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QtMath>

#include "app/ui/tokens/AppAccessibility.h"

namespace tovra::ui {
namespace {

QHash<QString, QIcon>& cache() {
    static QHash<QString, QIcon> icons;  // main thread only, like every view
    return icons;
}

QString keyFor(const QString& extension, bool isFolder) {
    return isFolder ? QStringLiteral("/") : extension.toLower();
}

}  // namespace

QString FileIcon::contentType(const QString& fileExtension, bool isFolder) {
    if (isFolder) {
        return QStringLiteral("inode/directory");
    }
    const QString key = fileExtension.toLower();
    static const QMimeDatabase db;
    // Only a type registered for this very suffix: content sniffing plays no part.
    for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("file.") + key)) {
        if (type.suffixes().contains(key, Qt::CaseInsensitive)) {
            return type.name();
        }
    }
    return QStringLiteral("application/octet-stream");
}

QIcon FileIcon::systemIcon(const QString& fileExtension, bool isFolder) {
    const QString key = keyFor(fileExtension, isFolder);
    const auto found = cache().constFind(key);
    if (found != cache().constEnd()) {
        return *found;
    }
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(contentType(fileExtension, isFolder));
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(isFolder ? QStringLiteral("folder")
                                         : QStringLiteral("application-x-generic"));
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    }
    cache().insert(key, icon);
    return icon;
}

qsizetype FileIcon::cacheSize() {
    return cache().size();
}

FileIcon::FileIcon(std::optional<QIcon> image, const QString& fileExtension, bool isFolder,
                   qreal size, QWidget* parent)
    : QWidget(parent),
      image_(std::move(image)),
      extension_(fileExtension),
      folder_(isFolder),
      size_(size) {
    setFixedSize(qCeil(size), qCeil(size));
    // A picture beside a name that says it all: nothing for assistive technologies to read.
    AppAccessibility::hideDecorative(this);
}

void FileIcon::setContent(std::optional<QIcon> image, const QString& fileExtension, bool isFolder) {
    image_ = std::move(image);
    extension_ = fileExtension;
    folder_ = isFolder;
    update();
}

QIcon FileIcon::picture() const {
    return image_ ? *image_ : systemIcon(extension_, folder_);
}

QSize FileIcon::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    const QIcon icon = picture();
    const QSize want(qCeil(size_ * ratio), qCeil(size_ * ratio));
    QPixmap pixmap = icon.pixmap(want);
    if (pixmap.isNull()) {
        return;
    }
    // Fit with the picture's own aspect ratio, centred in the square.
    QSizeF shown = QSizeF(pixmap.size()).scaled(QSizeF(size_, size_), Qt::KeepAspectRatio);
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2,
                        shown.width(), shown.height());
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

}  // namespace tovra::ui
