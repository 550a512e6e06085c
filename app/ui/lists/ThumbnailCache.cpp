#include "app/ui/lists/ThumbnailCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>

namespace tovra::ui {

ThumbnailCache::ThumbnailCache(qint64 maxBytes, QObject* parent)
    : QObject(parent), cache_(qMax<qint64>(1, maxBytes / 1024)) {
    // A few decoders at once: enough to fill a strip quickly, few enough to leave the cores to
    // the scan that produced the pictures.
    pool_.setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 2, 4));
}

ThumbnailCache::~ThumbnailCache() {
    pool_.clear();
    pool_.waitForDone();
}

QString ThumbnailCache::key(const QString& path, int side) {
    const QFileInfo info(path);
    const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    return path + QLatin1Char('\n') + QString::number(side) + QLatin1Char('\n') +
           QString::number(modified);
}

bool ThumbnailCache::isLoading(const QString& path, int side) const {
    return loading_.contains(key(path, side));
}

QImage ThumbnailCache::image(const QString& path, int side) {
    const QString k = key(path, side);
    if (const QImage* found = cache_.object(k)) {
        return *found;
    }
    if (loading_.contains(k)) {
        return {};
    }
    loading_.insert(k);
    // The destructor waits for the pool, so `this` outlives every read; a result that arrives
    // after the cache is gone is dropped with the queued call.
    pool_.start([this, path, side, k] {
        QString error;
        QImage decoded = decode(path, side, &error);
        QMetaObject::invokeMethod(
            this,
            [this, path, side, k, decoded = std::move(decoded), error] {
                loading_.remove(k);
                if (decoded.isNull()) {
                    emit failed(path, error);
                    return;
                }
                cache_.insert(k, new QImage(decoded),
                              qMax<qsizetype>(1, decoded.sizeInBytes() / 1024));
                emit ready(path, side);
            },
            Qt::QueuedConnection);
    });
    return {};
}

void ThumbnailCache::waitForIdle() {
    pool_.waitForDone();
}

QImage ThumbnailCache::decode(const QString& path, int side, QString* error) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && side > 0 && (full.width() > side || full.height() > side)) {
        // The shorter side is the same before and after an orientation turn.
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull() && error != nullptr) {
        *error = reader.errorString();
    }
    return image;
}

}  // namespace tovra::ui
