#include "app/kit/platform/SafeImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/kit/engine/PathText.h"
#include "base/Fd.h"

namespace tovra::kit::SafeImage {
namespace {

// Jobs at once: thumbnails come one after another, a preview may come beside them.
constexpr std::size_t kWorkers = 2;
// A reply: width, height, bytes per line and whether the picture has alpha, then its pixels.
constexpr std::size_t kReplyHeader = 16;

void put32(std::string& out, quint32 v) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

quint32 get32(std::string_view in, std::size_t at) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= quint32(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return v;
}

// A refusal travels back as a reply shorter than any picture's header: a letter for its kind,
// and for a picture too large its own width and height.
std::string refusalReply(const Refusal& refusal) {
    switch (refusal.kind) {
        case Refusal::Kind::format:
            return "F";
        case Refusal::Kind::tooLarge: {
            std::string out = "L";
            put32(out, quint32(std::max(0, refusal.size.width())));
            put32(out, quint32(std::max(0, refusal.size.height())));
            return out;
        }
        default:
            return "D";
    }
}

// What a decoder process's short reply says; damaged for anything else (an empty reply too).
Refusal refusalOf(std::string_view reply) {
    if (reply == "F") {
        return {Refusal::Kind::format, {}};
    }
    if (reply.size() == 9 && reply[0] == 'L') {
        const quint32 width = get32(reply, 1), height = get32(reply, 5);
        if (width <= quint32(INT_MAX) && height <= quint32(INT_MAX)) {
            return {Refusal::Kind::tooLarge, QSize(int(width), int(height))};
        }
    }
    return {Refusal::Kind::damaged, {}};
}

std::vector<std::string> workerBesideProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return {((error ? std::filesystem::path() : program.parent_path()) / workerFile).string()};
}

struct Workers {
    std::mutex mutex;
    std::vector<std::string> argv = workerBesideProgram();
    // A thumbnail nobody sees for half a minute is no use: a worker stalled without working
    // (a file on a hung network mount) gives up long before the finder's backstop would.
    platform::ConfinedLimits limits{.jobWallTime = std::chrono::seconds(30)};
    std::shared_ptr<platform::ConfinedPool> pool;
    bool warned = false;
};

Workers& workers() {
    static Workers* shared = new Workers();
    return *shared;
}

std::shared_ptr<platform::ConfinedPool> pool() {
    Workers& w = workers();
    std::lock_guard lock(w.mutex);
    if (!w.pool) {
        w.pool = std::make_shared<platform::ConfinedPool>(platform::ConfinedPoolOptions{
            w.argv, kWorkers, w.limits, std::size_t(kReplyHeader + maxPixels * 4)});
    }
    return w.pool;
}

}  // namespace

const QStringList& allowedFormats() {
    static const QStringList formats = {"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    return formats;
}

base::Expected<QImage, Refusal> decodeDeviceOrRefusal(QIODevice& device, int maxSide) {
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(allocationLimitMB);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || !allowedFormats().contains(QString::fromLatin1(format))) {
        return base::unexpected(Refusal{Refusal::Kind::format, {}});
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return base::unexpected(Refusal{Refusal::Kind::damaged, {}});
    }
    if (qint64(size.width()) * size.height() > maxPixels) {
        return base::unexpected(Refusal{Refusal::Kind::tooLarge, size});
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
        return base::unexpected(Refusal{Refusal::Kind::damaged, {}});
    }
    if (maxSide > 0 && (image.width() > maxSide || image.height() > maxSide)) {
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

std::optional<QImage> decodeDevice(QIODevice& device, int maxSide) {
    auto image = decodeDeviceOrRefusal(device, maxSide);
    return image ? std::optional<QImage>(std::move(image.value())) : std::nullopt;
}

std::string answerRequest(std::string_view request, int fd) {
    bool ok = false;
    const int maxSide = QByteArray(request.data(), qsizetype(request.size())).toInt(&ok);
    QFile file;
    if (!ok || maxSide < 0 || fd < 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return {};
    }
    auto image = decodeDeviceOrRefusal(file, maxSide);
    if (!image) {
        return refusalReply(image.error());
    }
    // Two forms only, so that the app takes nothing but plain pixels back.
    const bool alpha = image->hasAlphaChannel();
    const QImage plain =
        image->convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    std::string out;
    put32(out, quint32(plain.width()));
    put32(out, quint32(plain.height()));
    put32(out, quint32(plain.bytesPerLine()));
    put32(out, alpha ? 1 : 0);
    out.append(reinterpret_cast<const char*>(plain.constBits()), std::size_t(plain.sizeInBytes()));
    return out;
}

base::Expected<QImage, Refusal> decodeOrRefusal(const QString& path, int maxSide,
                                                const std::atomic<bool>* stop) {
    // Without blocking (a FIFO in a picture's place must not hold the caller), regular files only;
    // the decoder process gets the descriptor, never the path.
    const std::string name = pathToBytes(path);  // a name need not be UTF-8
    base::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return base::unexpected(Refusal{Refusal::Kind::notAFile, {}});
    }
    auto reply = pool()->run(std::to_string(qMax(0, maxSide)), fd.get(), stop);
    if (!reply) {
        if (reply.error().kind == platform::ConfinedFailure::StartFailed) {
            Workers& w = workers();
            std::lock_guard lock(w.mutex);
            if (!w.warned) {
                w.warned = true;
                qWarning("Tovra picture decoder: %s", reply.error().detail.c_str());
            }
        }
        return base::unexpected(Refusal{Refusal::Kind::decoderFailed, {}});
    }
    const std::string& bytes = *reply;
    if (bytes.size() < kReplyHeader) {
        return base::unexpected(refusalOf(bytes));  // the picture could not be decoded
    }
    const qint64 width = get32(bytes, 0), height = get32(bytes, 4), line = get32(bytes, 8);
    const bool alpha = get32(bytes, 12) != 0;
    const qint64 limit = maxSide > 0 ? maxSide : maxPixels;
    if (width < 1 || height < 1 || width > limit || height > limit || width * height > maxPixels ||
        line != width * 4 || qint64(bytes.size() - kReplyHeader) != line * height) {
        return base::unexpected(Refusal{Refusal::Kind::decoderFailed, {}});
    }
    QImage image(int(width), int(height),
                 alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull() || image.bytesPerLine() != line) {
        return base::unexpected(Refusal{Refusal::Kind::decoderFailed, {}});
    }
    std::memcpy(image.bits(), bytes.data() + kReplyHeader, std::size_t(line * height));
    return image;
}

std::optional<QImage> decode(const QString& path, int maxSide, const std::atomic<bool>* stop) {
    auto image = decodeOrRefusal(path, maxSide, stop);
    return image ? std::optional<QImage>(std::move(image.value())) : std::nullopt;
}

void configureWorkers(std::vector<std::string> argv, platform::ConfinedLimits limits) {
    Workers& w = workers();
    std::lock_guard lock(w.mutex);
    w.argv = argv.empty() ? workerBesideProgram() : std::move(argv);
    w.limits = limits;
    w.pool.reset();  // a decode running on the old pool keeps it until it ends
    w.warned = false;
}

}  // namespace tovra::kit::SafeImage
