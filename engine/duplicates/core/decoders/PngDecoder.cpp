/*
 * Decodes a PNG held in memory into an 8-bit raster through libpng's simplified API. The header
 * comes first and decides which channels the raster keeps, the memory limit is checked next, and
 * only then are the pixels buffered and read.
 */
#include <png.h>

#include <cstring>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {

DecodeResult decode_png(Bytes bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return base::unexpected(std::string(image.message));
    }
    bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    bool color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    PixelLayout layout = color ? (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8)
                               : (alpha ? PixelLayout::GrayAlpha8 : PixelLayout::Gray8);
    // The header's format may include 16-bit or palette flags. Overwriting it makes libpng convert
    // to plain 8-bit samples, matching the layout chosen above.
    image.format = color ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                         : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    if (auto limit = check_memory_limit(image.width, image.height, bytes_per_pixel(layout))) {
        // After a successful begin, the image owns libpng's read state, so an exit before the
        // finish call must free it.
        png_image_free(&image);
        return base::unexpected(*limit);
    }
    Raster out = Raster::zeroed(image.width, image.height, layout);
    if (!png_image_finish_read(&image, nullptr, out.data.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return base::unexpected(message);
    }
    return out;
}

}  // namespace tovra::finder
