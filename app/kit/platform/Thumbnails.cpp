/*
 * Makes small pictures of files off the calling thread and keeps them in memory by path. A load
 * walks its list of paths one at a time: a pool thread takes the desktop's stored thumbnail if it
 * is current, or else decodes the file, and a call queued to the application object stores the
 * result, emits `changed` and starts the next path. The generation number and the stop flag end
 * loads that were cancelled, and the alive flag keeps late results away from a destroyed object.
 */
#include "app/kit/platform/Thumbnails.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QScreen>
#include <QStyle>
#include <QThreadPool>
#include <QUrl>

#include "app/kit/engine/PathText.h"
#include "app/kit/platform/SafeImage.h"
#include "app/ui/tokens/AppSymbols.h"
#include "platform/Paths.h"

namespace tovra::kit {

// The state of one `load` call, shared by its successive steps. `at` is the next path to try, and
// it moves on before the work starts, so a file that fails is not tried again by the same call.
struct Thumbnails::Load {
    QStringList paths;
    int pixels = 0;
    int at = 0;
    quint64 generation = 0;
    // Shared, so a worker can still read its flag after `cancelLoads` has put a new one in its
    // place.
    std::shared_ptr<std::atomic<bool>> stop;
};

// Created on first use and never deleted, so its destructor does not run at exit.
Thumbnails& Thumbnails::shared() {
    static Thumbnails* thumbnails = new Thumbnails();
    return *thumbnails;
}

Thumbnails::Thumbnails(QString cacheRoot, QObject* parent)
    : QObject(parent),
      cacheRoot_(cacheRoot.isEmpty()
                     ? QString::fromStdString((platform::cacheHome() / "thumbnails").string())
                     : std::move(cacheRoot)),
      cache_(countLimit),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      alive_(std::make_shared<bool>(true)) {}

// Results still queued see this flag and return before they touch the object.
Thumbnails::~Thumbnails() {
    *alive_ = false;
}

std::optional<QByteArray> Thumbnails::pngText(const QString& path, const QByteArray& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Qt's reader folds keys holding ':' into others, so the text chunks are read here: the
    // signature, then chunks of length, type, data and checksum, up to the image data.
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) {
        return std::nullopt;
    }
    // At most 64 chunks are looked at, and one over 64 KiB ends the search, which bounds the work
    // on a malformed file.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray head = file.read(8);
        if (head.size() != 8) {
            return std::nullopt;
        }
        // The length is big-endian: bytes 00 00 00 0D give 13.
        const quint32 length = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                               (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND" || length > 64 * 1024) {
            return std::nullopt;
        }
        const QByteArray data = file.read(length);
        // Steps over the checksum, which is not verified; without this the next header would be
        // read four bytes early.
        file.skip(4);
        // A tEXt chunk holds key, zero byte, value. Matching the zero too keeps a longer key with
        // the same beginning from passing.
        if (type == "tEXt" && data.startsWith(key + '\0')) {
            return data.mid(key.size() + 1);
        }
    }
    return std::nullopt;
}

QString Thumbnails::cacheName(const QString& path) {
    // The file's URI as the desktop's thumbnailers write it (GLib's g_filename_to_uri): the
    // name's own bytes, so a name that is not UTF-8 finds its thumbnail too.
    const QString absolute = path.startsWith('/') ? path : QFileInfo(path).absoluteFilePath();
    const QByteArray uri =
        "file://" +
        QByteArray::fromStdString(pathToBytes(absolute)).toPercentEncoding("!$&'()*+,=:@/");
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

std::optional<QImage> Thumbnails::fromCache(const QString& cacheRoot, const QString& path,
                                            int pixels, const std::atomic<bool>* stop) {
    struct stat st {};
    if (::stat(pathToBytes(path).c_str(), &st) != 0) {
        return std::nullopt;
    }
    const qint64 mtime = st.st_mtim.tv_sec;
    struct Folder {
        const char* name;
        int side;
    };
    static constexpr Folder folders[] = {
        {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    // Sizes that are large enough come first, smallest of them leading, then the smaller ones from
    // the largest down. For 200 pixels: large, x-large, xx-large, normal.
    QList<const Folder*> order;
    for (const Folder& f : folders) {
        if (f.side >= pixels) {
            order.append(&f);
        }
    }
    for (int i = std::size(folders) - 1; i >= 0; --i) {
        if (folders[i].side < pixels) {
            order.append(&folders[i]);
        }
    }
    const QString name = cacheName(path);
    for (const Folder* folder : order) {
        const QString thumb = cacheRoot + '/' + folder->name + '/' + name;
        if (!QFileInfo::exists(thumb)) {
            continue;
        }
        // A thumbnail is current only while it records the file's modification time.
        const std::optional<QByteArray> recorded = pngText(thumb, "Thumb::MTime");
        if (!recorded || recorded->toLongLong() != mtime) {
            continue;
        }
        if (auto image = SafeImage::decode(thumb, pixels, stop)) {
            return image;
        }
    }
    return std::nullopt;
}

std::optional<QImage> Thumbnails::make(const QString& cacheRoot, const QString& path, int pixels,
                                       const std::atomic<bool>* stop) {
    if (auto cached = fromCache(cacheRoot, path, pixels, stop)) {
        return cached;
    }
    return SafeImage::decode(path, pixels, stop);
}

QIcon Thumbnails::genericIcon(const QString& path) {
    ui::AppSymbols::ensureTheme();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("image-x-generic"));
    }
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    return icon;
}

std::optional<QImage> Thumbnails::image(const QString& path) const {
    // Returns a copy, since the cache may delete its own picture on a later insert. A miss starts
    // no load.
    if (const QImage* image = cache_.object(path)) {
        return *image;
    }
    return std::nullopt;
}

void Thumbnails::cancelLoads() {
    // Steps of older loads compare their number with this one and stop asking; the old flag stays
    // true for their workers, while later loads get a fresh one.
    ++generation_;
    stop_->store(true);
    stop_ = std::make_shared<std::atomic<bool>>(false);
}

void Thumbnails::load(const QStringList& paths, qreal side, std::optional<qreal> scale) {
    qreal ratio = 2;
    if (scale) {
        ratio = *scale;
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        ratio = screen->devicePixelRatio();
    }
    auto job = std::make_shared<Load>();
    job->paths = paths;
    // A side of 64 at ratio 2 asks for 128 pixels; the result is at least 1.
    job->pixels = qMax(1, qRound(side * ratio));
    job->generation = generation_;
    job->stop = stop_;
    next(job);
}

void Thumbnails::next(const std::shared_ptr<Load>& job) {
    while (job->at < job->paths.size()) {
        const QString path = job->paths[job->at++];
        // The default `generation_ + 1` makes an absent path count as not pending. A path pending
        // from a cancelled generation may be requested again.
        if (cache_.contains(path) || pending_.value(path, generation_ + 1) == generation_) {
            continue;
        }
        if (job->generation != generation_) {
            return;  // cancelled: no further requests
        }
        pending_.insert(path, generation_);
        ++running_;
        std::weak_ptr<bool> alive = alive_;
        // The worker uses only its captured copies and the static `make`, not the object's
        // members.
        QThreadPool::globalInstance()->start([this, alive, job, path, root = cacheRoot_] {
            std::optional<QImage> made = make(root, path, job->pixels, job->stop.get());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, job, path, made = std::move(made)] {
                    const auto flag = alive.lock();
                    if (!flag || !*flag) {
                        return;
                    }
                    --running_;
                    // Removes only this load's own mark; a newer generation may have marked the
                    // same path since.
                    if (pending_.value(path, job->generation + 1) == job->generation)
                        pending_.remove(path);
                    if (made) {
                        cache_.insert(path, new QImage(*made));
                        ++version_;
                        emit changed();
                    }
                    next(job);
                },
                Qt::QueuedConnection);
        });
        return;  // one request at a time within a call
    }
}

}  // namespace tovra::kit
