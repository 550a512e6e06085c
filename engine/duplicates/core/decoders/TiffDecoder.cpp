#include <tiffio.h>

#include <cstdarg>
#include <cstring>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {
namespace {

// libtiff reads through these callbacks from the file held in memory.
struct MemoryFile {
    Bytes bytes;
    toff_t at = 0;
    std::string error;
};

tsize_t read_cb(thandle_t h, tdata_t data, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->at >= f->bytes.size()) {
        return 0;
    }
    auto n = std::min<toff_t>(static_cast<toff_t>(size), f->bytes.size() - f->at);
    std::memcpy(data, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t write_cb(thandle_t, tdata_t, tsize_t) {
    return 0;
}
toff_t seek_cb(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->bytes.size() : 0;
    f->at = base + off;
    return f->at;
}
int close_cb(thandle_t) {
    return 0;
}
toff_t size_cb(thandle_t h) {
    return static_cast<MemoryFile*>(h)->bytes.size();
}
int map_cb(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void unmap_cb(thandle_t, tdata_t, toff_t) {}

int error_cb(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = std::string(module ? module : "TIFF") + ": " + text;
    }
    return 1;
}
int warning_cb(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

}  // namespace

DecodeResult decode_tiff(Bytes bytes) {
    MemoryFile file{bytes, 0, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDecoderMemoryLimit));
    TIFFOpenOptionsSetErrorHandlerExtR(options, error_cb, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warning_cb, &file);
    TIFF* tiff = TIFFClientOpenExt("image", "rm", &file, read_cb, write_cb, seek_cb, close_cb,
                                   size_cb, map_cb, unmap_cb, options);
    TIFFOpenOptionsFree(options);
    auto failure = [&](const char* fallback) {
        return base::unexpected(file.error.empty() ? std::string(fallback) : file.error);
    };
    if (tiff == nullptr) {
        return failure("TIFF: cannot read the file header");
    }
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (auto limit = check_memory_limit(width, height, 4)) {
        TIFFClose(tiff);
        return base::unexpected(*limit);
    }
    Raster out = Raster::zeroed(width, height, PixelLayout::Rgba8);
    // The generic RGBA reader covers every photometric, bit depth and compression libtiff knows.
    // Asking for the stored orientation keeps the rows as stored: the orientation tag is applied
    // once, by the loader's EXIF step.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // Stop at the first damaged strip or tile: read on, libtiff leaves its rows unwritten and
    // still answers success.
    int ok =
        width == 0 || height == 0 ||
        TIFFReadRGBAImageOriented(
            tiff, width, height, reinterpret_cast<std::uint32_t*>(out.data.data()), orientation, 1);
    TIFFClose(tiff);
    if (!ok) {
        return failure("TIFF: cannot decode the picture");
    }
    // Pixels come as ABGR words; on a little-endian machine their bytes are R, G, B, A already.
    return out;
}

}  // namespace tovra::finder
