#pragma once

// Decoding pictures from files the app does not control (thumbnails, previews): only common
// raster formats, recognised by their content, and never more memory than a fixed limit. The
// decoding runs in decoder processes (platform/ConfinedWorkers.h) held to a memory and a time
// limit, so a file that makes an image library allocate without end, loop or crash fails its own
// picture and never takes the app down.

#include <QIODevice>
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "platform/ConfinedWorkers.h"

namespace tovra::kit::SafeImage {

// Formats decoded at all, by the name Qt's reader gives after looking at the content.
const QStringList& allowedFormats();
// The most a decode may allocate, in megabytes, and the most pixels an image may have.
inline constexpr int allocationLimitMB = 256;
inline constexpr qint64 maxPixels = 64LL * 1024 * 1024;

// Why a file gave no picture.
struct Refusal {
    enum class Kind {
        notAFile,       // nothing regular to read at the path
        format,         // no picture of an allowed format
        tooLarge,       // over maxPixels (or the allocation limit), `size` its own
        damaged,        // an allowed format the reader could not read
        decoderFailed,  // the decoder process crashed, ran out of time or did not start
    };
    Kind kind = Kind::damaged;
    QSize size;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The image at `path` with its longer side at most `maxSide` pixels (0: full size), turned as
// its metadata says; or why there is none: a disallowed format, an image over the limits, a
// broken file, or one whose decoder process failed. Once `stop` is set a running decode is given
// up at once.
base::Expected<QImage, Refusal> decodeOrRefusal(const QString& path, int maxSide,
                                                const std::atomic<bool>* stop = nullptr);
// The same without the reason.
std::optional<QImage> decode(const QString& path, int maxSide,
                             const std::atomic<bool>* stop = nullptr);

// The decoding itself, as a decoder process runs it.
base::Expected<QImage, Refusal> decodeDeviceOrRefusal(QIODevice& device, int maxSide);
std::optional<QImage> decodeDevice(QIODevice& device, int maxSide);

// The decoder program, beside the running program.
inline constexpr std::string_view workerFile = "tovra-picture-decoder";
// The decoder process's side: one request of decode() for the file `fd`, and its reply.
std::string answerRequest(std::string_view request, int fd);

// Which program the decoder processes run (none: the one beside the running program) and their
// limits (by default 1 GiB and 10 seconds); the pool starts again with them. For tests.
void configureWorkers(std::vector<std::string> argv, platform::ConfinedLimits limits);

}  // namespace tovra::kit::SafeImage
