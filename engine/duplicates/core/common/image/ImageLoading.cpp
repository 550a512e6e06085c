/*
 * Loads one picture from disk: opens it, decodes it, checks its dimensions, shrinks it to an
 * optional bound and turns it by its EXIF orientation. Camera-raw files are chosen by extension
 * and decoded through the open descriptor's path; other files are read into memory and dispatched
 * by content. The decoded bytes are kept until the end because the orientation is read from them
 * after decoding. Refusals and exceptions from decoding come back as an error text, while an
 * exception from the EXIF reader costs only the turn. The one shared state is the hooks flag,
 * which has to be set before loading starts.
 */
#include "engine/duplicates/core/common/image/ImageLoading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/QuietRead.h"
#include "engine/duplicates/core/common/Diagnostics.h"
#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/image/Decoders.h"
#include "engine/duplicates/core/common/image/ExifOrientation.h"
#include "engine/duplicates/core/common/image/RawDecoder.h"
#include "engine/duplicates/core/helpers/Log.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"

namespace tovra::finder {
namespace {

constexpr std::string_view kLogTarget = "tovra_finder_core::common::image";
constexpr std::string_view kDecoderLibraries =
    "libjpeg-turbo/libpng/libtiff/libwebp/giflib/libheif/libavif/libjxl/OpenEXR/LibRaw";
constexpr std::string_view kIssueTracker = "https://github.com/corvane/tovra/issues";

// Read for each picture on the general route; atomic, so that loads on several threads may read
// it.
std::atomic<bool> g_hooks_registered{false};

// Each code has three letters, which is_camera_raw_extension relies on.
constexpr std::array<std::string_view, 24> kRawCodes = {
    "ari", "cr3", "cr2", "crw", "dng", "erf", "raf", "3fr", "kdc", "dcs", "dcr", "iiq",
    "mos", "mef", "mrw", "nef", "nrw", "orf", "rw2", "pef", "srw", "arw", "srf", "sr2"};
// The count must match the list: a larger one would leave empty entries at the end, and those
// would match a file without an extension.
constexpr std::array<std::string_view, 7> kHeifFamily = {"hif",   "heif", "heic", "heifs",
                                                         "heics", "avci", "avcs"};

// The text after the last dot of the last component, lower-cased; empty without a dot.
std::string lower_extension(const std::string& path) {
    // Only the file name is searched, so "/a.b/picture" has no extension. "x.tar.GZ" gives "gz",
    // and a name ending in a dot gives an empty text.
    std::string name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    std::string ext = lossy_utf8(std::string_view(name).substr(dot + 1));
    // Extensions of image files are ASCII; other letters are left as they are.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Gives, for example, "No such file or directory (os error 2)".
std::string os_error_text(int error) {
    return std::error_code(error, std::system_category()).message() + " (os error " +
           std::to_string(error) + ")";
}

// Reads from the start, whatever the descriptor's offset.
base::Expected<std::vector<std::uint8_t>, std::string> read_whole_file(int fd, std::uint64_t size) {
    std::vector<std::uint8_t> bytes;
    // The size only saves reallocations. The loop reads to the end of the file, so one that grew
    // or shrank since it was opened is taken as it is now.
    bytes.reserve(static_cast<std::size_t>(size));
    std::uint8_t chunk[1 << 16];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        // A signal broke off the read before any data came; the same offset is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return base::unexpected(os_error_text(errno));
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        at += n;
    }
    return bytes;
}

// JPEG is the one format that makes use of `gray_is_enough`; the other decoders return their usual
// picture. The switch has no default, so a compiler can warn when a new format is left out.
DecodeResult decode_general(Bytes bytes, const std::string& extension, bool gray_is_enough) {
    switch (guess_image_format(bytes, extension, g_hooks_registered.load())) {
        case ImageFormat::Jpeg:
            return decode_jpeg(bytes, gray_is_enough);
        case ImageFormat::Png:
            return decode_png(bytes);
        case ImageFormat::Gif:
            return decode_gif(bytes);
        case ImageFormat::Webp:
            return decode_webp(bytes);
        case ImageFormat::Tiff:
            return decode_tiff(bytes);
        case ImageFormat::Bmp:
            return decode_bmp(bytes);
        case ImageFormat::Tga:
            return decode_tga(bytes);
        case ImageFormat::Farbfeld:
            return decode_farbfeld(bytes);
        case ImageFormat::Qoi:
            return decode_qoi(bytes);
        case ImageFormat::OpenExr:
            return decode_openexr(bytes);
        case ImageFormat::Heif:
            return decode_heif(bytes);
        case ImageFormat::Avif:
            return decode_avif(bytes);
        case ImageFormat::JpegXl:
            return decode_jpegxl(bytes);
        case ImageFormat::Unknown:
            break;
    }
    return base::unexpected(std::string("The image format could not be determined"));
}

std::uint32_t bounded_side(std::uint32_t side, float scale) {
    float scaled = static_cast<float>(side) * scale;
    // The comparison is written as a negation so that NaN becomes 0 as well. The float constant
    // rounds up to 2^32, and converting a value that large to 32 bits would be undefined.
    std::uint32_t value = !(scaled > 0.0f)          ? 0
                          : scaled >= 4294967295.0f ? UINT32_MAX
                                                    : static_cast<std::uint32_t>(scaled);
    // Keeps at least one pixel and never enlarges. `side` must be at least 1, or the clamp's
    // limits would be the wrong way round; the dimension check that runs before apply_bound
    // ensures it.
    return std::clamp<std::uint32_t>(value, 1, side);
}

// Shrinks to the bound keeping the aspect ratio. The result is the gray form: pictures are loaded
// only to be hashed, and hashing works on gray.
Raster apply_bound(Raster image, const SizeBound& bound) {
    // A picture already within the bound is returned untouched, colour included.
    if (image.width <= bound.max_width && image.height <= bound.max_height) {
        return image;
    }
    float scale_w = static_cast<float>(bound.max_width) / static_cast<float>(image.width);
    float scale_h = static_cast<float>(bound.max_height) / static_cast<float>(image.height);
    // The smaller factor makes both sides fit: 4096 x 2048 in a bound of 256 x 256 has factors
    // 0.0625 and 0.125, and becomes 256 x 128. A 4096 x 1 picture would get a height of 0, which
    // bounded_side raises to 1.
    float scale = std::isnan(scale_h) ? scale_w : std::min(scale_w, scale_h);
    std::uint32_t w = bounded_side(image.width, scale), h = bounded_side(image.height, scale);
    Raster gray = to_luma8(image);
    return resize_gray(gray, w, h, bound.filter);
}

// Carries the outcome out of the guarded part of the load: an empty `image` means failure, with
// the reason in `failure`.
struct GuardedResult {
    std::optional<LoadedImage> image;
    std::string failure;
};

}  // namespace

bool is_camera_raw_extension(const std::string& ext) {
    // Keeps the subtraction below from wrapping on short extensions.
    if (ext.size() < 3) {
        return false;
    }
    // Only the last three letters are compared, so a longer extension that ends in one of the
    // codes also takes the raw route. Upper-case input does not match.
    std::string_view last3 = std::string_view(ext).substr(ext.size() - 3);
    return std::find(kRawCodes.begin(), kRawCodes.end(), last3) != kRawCodes.end();
}

std::optional<std::string> check_decoded_dimensions(std::uint32_t width, std::uint32_t height,
                                                    const std::string& path) {
    if (width == 0 || height == 0) {
        return flc("core_image_zero_dimensions", {{"path", path}});
    }
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (std::uint64_t{width} * height > kMaxImagePixels) {
        return flc("core_image_too_large", {{"width", std::to_string(width)},
                                            {"height", std::to_string(height)},
                                            {"max", std::to_string(kMaxImagePixels)}});
    }
    return std::nullopt;
}

void register_image_decoding_hooks() {
    g_hooks_registered.store(true);
}

Raster apply_exif_orientation(Raster image, std::optional<std::uint8_t> orientation) {
    if (!orientation) {
        return image;
    }
    // Values 5 and 7 mirror first and turn second. The order matters, since a mirror and a quarter
    // turn do not commute: swapping them would turn one case into the other. Value 1 means upright
    // already and falls to the default.
    switch (*orientation) {
        case 2:
            return flip_horizontal(image);
        case 3:
            return rotate180(image);
        case 4:
            return flip_vertical(image);
        case 5:
            return rotate270(flip_horizontal(image));
        case 6:
            return rotate90(image);
        case 7:
            return rotate90(flip_horizontal(image));
        case 8:
            return rotate270(image);
        default:
            return image;
    }
}

base::Expected<OpenedImage, std::string> open_image_file(const std::string& path) {
    // Without O_NONBLOCK a FIFO put in a picture's place would hold the open, and the search, for
    // as long as no writer comes.
    // Read to be compared, never used: the picture keeps its access time.
    base::UniqueFd fd(
        base::openWithoutAtime(AT_FDCWD, path.c_str(), O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        return base::unexpected(flc("core_image_open_failed", {{"path", lossy_text(path)},
                                                               {"reason", os_error_text(errno)}}));
    }
    // The checks look at the open descriptor and not at the name, so they hold for the very file
    // that is read later, even if the name is given to another file meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return base::unexpected(flc("core_image_open_failed", {{"path", lossy_text(path)},
                                                               {"reason", os_error_text(errno)}}));
    }
    if (!S_ISREG(st.st_mode)) {
        return base::unexpected(flc("core_image_open_failed", {{"path", lossy_text(path)},
                                                               {"reason", "not a regular file"}}));
    }
    // The "500" in the text is kMaxImageFileSize in MiB (500 x 1024 x 1024 = 524,288,000); change
    // both together.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImageFileSize) {
        return base::unexpected(flc("core_image_file_too_large",
                                    {{"size", std::to_string(st.st_size)}, {"limit", "500"}}));
    }
    return OpenedImage{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

base::Expected<LoadedImage, std::string> get_dynamic_image_from_path(const std::string& path,
                                                                     std::optional<SizeBound> bound,
                                                                     bool gray_is_enough) {
    if (log_enabled(LogLevel::Trace)) {
        log_line(LogLevel::Trace, kLogTarget, "decoding file \"" + lossy_text(path) + "\"");
    }
    // Opened by the name's exact bytes; the texts name it readably.
    auto opened = open_image_file(path);
    if (!opened) {
        return base::unexpected(opened.error());
    }
    return get_dynamic_image_from_fd(*opened, lossy_text(path), bound, gray_is_enough);
}

base::Expected<LoadedImage, std::string> get_dynamic_image_from_fd(const OpenedImage& file,
                                                                   const std::string& path,
                                                                   std::optional<SizeBound> bound,
                                                                   bool gray_is_enough) {
    // The extension selects the raw route, the TGA fallback and the HEIF exception further down,
    // so `path` matters here even though the file is already open.
    std::string extension = lower_extension(path);
    bool raw = is_camera_raw_extension(extension);
    // Declared outside the guarded block because the EXIF reader needs the bytes after decoding.
    // It stays empty for raw files.
    std::vector<std::uint8_t> bytes;
    GuardedResult guarded;
    try {
        base::Expected<Raster, std::string> decoded = base::unexpected(std::string());
        if (raw) {
            // The raw reader opens the file again by its name, which the flag of this
            // descriptor does not cover: the time its reads move is put back.
            struct stat before {};
            const bool known = ::fstat(file.fd.get(), &before) == 0;
            // The descriptor's path leads to the file already checked, whatever its name points to
            // now; `path` is passed along as the name to show.
            decoded = decode_camera_raw("/proc/self/fd/" + std::to_string(file.fd.get()), path);
            if (known)
                base::QuietRead::restoreAccessTime(file.fd.get(), before);
        } else {
            auto read = read_whole_file(file.fd.get(), file.size);
            if (!read) {
                decoded = base::unexpected(read.error());
            } else {
                bytes = std::move(read).value();
                decoded = decode_general(bytes, extension, gray_is_enough);
            }
        }
        if (!decoded) {
            guarded.failure = decoded.error();
        } else {
            Raster image = std::move(decoded).value();
            // Taken before the bound is applied, so the result reports the decoded size and not
            // the shrunken one.
            std::uint32_t w = image.width, h = image.height;
            // Must come before apply_bound, which divides by both sides.
            if (auto refused = check_decoded_dimensions(w, h, path)) {
                guarded.failure = std::move(*refused);
            } else {
                if (bound) {
                    // The bound applies to the picture as stored, before the EXIF turn: for a
                    // picture that gets a quarter turn, `max_width` limits what becomes its
                    // height.
                    image = apply_bound(std::move(image), *bound);
                }
                guarded.image = LoadedImage{std::move(image), w, h};
            }
        }
    } catch (const std::exception&) {
        std::string message = create_crash_message(kDecoderLibraries, path, kIssueTracker);
        log_line(LogLevel::Error, kLogTarget, message);
        return base::unexpected(message);
    }
    if (!guarded.image) {
        // Some libraries end their messages with a line break; the text is one line of a report.
        while (!guarded.failure.empty() &&
               std::isspace(static_cast<unsigned char>(guarded.failure.back()))) {
            guarded.failure.pop_back();
        }
        return base::unexpected(
            flc("core_image_open_failed", {{"path", path}, {"reason", guarded.failure}}));
    }
    LoadedImage result = std::move(*guarded.image);
    bool heif_family =
        std::find(kHeifFamily.begin(), kHeifFamily.end(), extension) != kHeifFamily.end();
    // Raw files have no bytes here to read, and the HEIF family is left as its decoder returned
    // it. The test goes by the extension, so an .avif file, which is not in that list, does pass
    // through the turn.
    if (!raw && !heif_family) {
        std::optional<std::uint8_t> orientation;
        try {
            orientation = read_exif_orientation(bytes);
        } catch (const std::exception&) {
            log_line(LogLevel::Error, kLogTarget,
                     create_crash_message("EXIF reader", path, kIssueTracker));
        }
        // Without an orientation the picture is returned unchanged. The recorded width and height
        // are not swapped: a 4000 x 3000 file with orientation 6 still reports 4000 x 3000.
        result.image = apply_exif_orientation(std::move(result.image), orientation);
    }
    return result;
}

}  // namespace tovra::finder
