/*
 * Decodes a camera raw file with LibRaw. A full-size embedded JPEG is taken when there is one,
 * which spares developing the sensor data; otherwise the file is unpacked, developed and copied
 * out as an RGB bitmap. Both routes end at the same orientation step.
 */
#include "engine/duplicates/core/common/image/RawDecoder.h"

#include <libraw/libraw.h>

#include <cstring>
#include <memory>

#include "engine/duplicates/core/common/Diagnostics.h"
#include "engine/duplicates/core/common/image/Decoders.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {
namespace {

constexpr std::string_view kLogTarget = "tovra_finder_core::common::image";

// LibRaw's flip code as an EXIF orientation.
std::optional<std::uint8_t> orientation_of_flip(int flip) {
    // LibRaw's 3 is a half turn, 5 a quarter turn counterclockwise (EXIF 8) and 6 a quarter turn
    // clockwise (EXIF 6). Other codes, 0 included, give no orientation.
    switch (flip) {
        case 3:
            return 3;
        case 5:
            return 8;
        case 6:
            return 6;
        default:
            return std::nullopt;
    }
}

// The embedded picture when it is a JPEG at least as large as the sensor picture.
std::optional<Raster> full_size_embedded(LibRaw& raw) {
    // No failure in this function is an error for the caller: an empty result only sends it on to
    // developing the sensor data.
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    const auto& thumb = raw.imgdata.thumbnail;
    const auto& sizes = raw.imgdata.sizes;
    // Long side is compared with long and short with short, so a preview stored turned still
    // counts. For a 6000x4000 sensor picture, a 4000x6000 JPEG passes and a 1620x1080 one does
    // not.
    std::uint32_t big = std::max(sizes.width, sizes.height);
    std::uint32_t small = std::min(sizes.width, sizes.height);
    if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || thumb.thumb == nullptr ||
        std::max(thumb.twidth, thumb.theight) < big ||
        std::min(thumb.twidth, thumb.theight) < small) {
        return std::nullopt;
    }
    auto decoded =
        decode_jpeg(Bytes(reinterpret_cast<const std::uint8_t*>(thumb.thumb), thumb.tlength));
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded).value();
}

}  // namespace

base::Expected<Raster, std::string> decode_camera_raw(const std::string& path,
                                                      const std::string& shown_path) {
    // The LibRaw object is large, so it is kept off the stack. The option stops LibRaw from
    // installing its default callback, which prints data errors to stderr.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    // The library's own cap on what one raw file may make it allocate.
    raw->imgdata.params.max_raw_memory_mb = kDecoderMemoryLimit / (1024 * 1024);
    // The orientation is applied below, once, from the raw metadata.
    raw->imgdata.params.user_flip = 0;
    if (int rc = raw->open_file(path.c_str()); rc != LIBRAW_SUCCESS) {
        return base::unexpected("Cannot create raw source from path " + shown_path + ": " +
                                libraw_strerror(rc));
    }
    Timer timer("camera raw decoding");
    timer.checkpoint("Got decoder");
    // Must be read before dcraw_process(), which replaces this field with the user_flip of 0 set
    // above.
    int flip = raw->imgdata.sizes.flip;
    Raster picture;
    if (auto embedded = full_size_embedded(*raw)) {
        picture = std::move(*embedded);
    } else {
        // LibRaw needs this order: unpack() loads the sensor data, dcraw_process() develops it,
        // and dcraw_make_mem_image() hands over a copy.
        if (int rc = raw->unpack(); rc != LIBRAW_SUCCESS) {
            return base::unexpected(std::string(libraw_strerror(rc)));
        }
        if (int rc = raw->dcraw_process(); rc != LIBRAW_SUCCESS) {
            return base::unexpected(std::string(libraw_strerror(rc)));
        }
        int rc = LIBRAW_SUCCESS;
        // LibRaw allocates this bitmap, so it has to be released by dcraw_clear_mem, on the error
        // return below as well.
        std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(
            raw->dcraw_make_mem_image(&rc), LibRaw::dcraw_clear_mem);
        if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 ||
            (image->bits != 8 && image->bits != 16)) {
            return base::unexpected(
                std::string("Failed to convert the developed raw image into a raster image"));
        }
        picture = Raster::zeroed(image->width, image->height,
                                 image->bits == 8 ? PixelLayout::Rgb8 : PixelLayout::Rgb16);
        // LibRaw packs the rows without padding, so one block copy is enough: 100x50 pixels take
        // 15000 bytes at 8 bits and 30000 at 16.
        std::memcpy(picture.data.data(), image->data, picture.data.size());
    }
    timer.checkpoint("Decoded image");
    picture = apply_exif_orientation(std::move(picture), orientation_of_flip(flip));
    if (log_enabled(LogLevel::Trace)) {
        log_line(LogLevel::Trace, kLogTarget, timer.report("Everything", false));
    }
    return picture;
}

}  // namespace tovra::finder
