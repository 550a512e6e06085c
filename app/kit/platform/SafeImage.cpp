#include "app/kit/platform/SafeImage.h"

#include <QImageReader>

namespace tovra::kit::SafeImage {

const QStringList& allowedFormats() {
    static const QStringList formats = {"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    return formats;
}

std::optional<QImage> decode(const QString& path, int maxSide) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(allocationLimitMB);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || !allowedFormats().contains(QString::fromLatin1(format))) {
        return std::nullopt;
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels) {
        return std::nullopt;
    }
    QSize target = size;
    if (maxSide > 0 && (size.width() > maxSide || size.height() > maxSide)) {
        target = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
        target = target.expandedTo(QSize(1, 1));
        if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
            reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    if (maxSide > 0 && (image.width() > maxSide || image.height() > maxSide)) {
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace tovra::kit::SafeImage
