#pragma once

// Small pictures of files for lists: the desktop's shared thumbnail cache
// ($XDG_CACHE_HOME/thumbnails, the freedesktop rules) when it holds a current one, else a
// scaled, safely limited decode of the file itself. Kept in memory, at most 600.

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

namespace tovra::kit {

class Thumbnails : public QObject {
    Q_OBJECT
  public:
    static constexpr int countLimit = 600;

    static Thumbnails& shared();
    // `cacheRoot` is the desktop's thumbnail folder ($XDG_CACHE_HOME/thumbnails unless given).
    explicit Thumbnails(QString cacheRoot = {}, QObject* parent = nullptr);
    ~Thumbnails() override;

    // Makes sure a thumbnail of `side` points exists for every path, one after another, off the
    // main thread. `scale` is the screen's pixel ratio (the primary screen's, else 2).
    void load(const QStringList& paths, qreal side, std::optional<qreal> scale = std::nullopt);
    // Stops the running loads: the picture being decoded is given up at once, and no next starts.
    void cancelLoads();
    std::optional<QImage> image(const QString& path) const;
    // Raised once for each thumbnail stored.
    int version() const { return version_; }
    bool isLoading() const { return !pending_.isEmpty() || running_ > 0; }

    // The icon of a file that has no thumbnail: its type's icon, else a generic picture.
    static QIcon genericIcon(const QString& path);
    // The cache file name of a path: the MD5 of its file URI, in hex, with ".png".
    static QString cacheName(const QString& path);
    // The cached thumbnail of `path` at least `pixels` wide or high when one is current (its
    // recorded modification time is the file's), trying the larger sizes, then smaller ones.
    static std::optional<QImage> fromCache(const QString& cacheRoot, const QString& path,
                                           int pixels, const std::atomic<bool>* stop = nullptr);
    // The text of a PNG's tEXt chunk `key` before its image data; none without one.
    static std::optional<QByteArray> pngText(const QString& path, const QByteArray& key);
    // The cache first, else a scaled decode; none when neither works or `stop` came.
    static std::optional<QImage> make(const QString& cacheRoot, const QString& path, int pixels,
                                      const std::atomic<bool>* stop = nullptr);

  signals:
    void changed();

  private:
    struct Load;
    void next(const std::shared_ptr<Load>& load);

    QString cacheRoot_;
    QCache<QString, QImage> cache_;
    // Paths being decoded, each with the generation of the load that asked for it: a load that
    // cancelLoads ended does not keep a later load from asking for the same path again.
    QHash<QString, quint64> pending_;
    int version_ = 0;
    int running_ = 0;
    quint64 generation_ = 0;
    // Set by cancelLoads for the loads of the generation it ends.
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<bool> alive_;
};

}  // namespace tovra::kit
