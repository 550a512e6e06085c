#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

namespace tovra::ui {

// Thumbnails for the strips, decoded off the main thread by Qt's image readers (every installed
// image-format plugin) and kept by path, pixel side and modification time, so a file that
// changes is read again and scrolling never waits for a decoder.
class ThumbnailCache : public QObject {
    Q_OBJECT
  public:
    explicit ThumbnailCache(qint64 maxBytes = 96LL * 1024 * 1024, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The thumbnail when it is ready; otherwise a null image, and the file is read in the
    // background (once, however often it is asked for) and `ready` follows.
    QImage image(const QString& path, int side);
    bool isLoading(const QString& path, int side) const;
    // Waits for the reads in flight (tests and shutdown).
    void waitForIdle();

    // A picture scaled so its shorter side is `side` pixels (it is cut to a square when drawn),
    // turned upright by its orientation tag. Null when the file cannot be decoded.
    static QImage decode(const QString& path, int side, QString* error = nullptr);

  signals:
    void ready(const QString& path, int side);
    void failed(const QString& path, const QString& error);

  private:
    static QString key(const QString& path, int side);

    QCache<QString, QImage> cache_;
    QSet<QString> loading_;
    QThreadPool pool_;
};

}  // namespace tovra::ui
