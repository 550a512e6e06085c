/*
 * Decodes a still WebP held in memory into RGB, or RGBA when the header announces alpha. Animated
 * and oversized pictures are turned away from the header alone, before a pixel buffer is
 * allocated.
 */
#include <webp/decode.h>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {

DecodeResult decode_webp(Bytes bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return base::unexpected(std::string("WebP: invalid or unsupported bitstream"));
    }
    if (features.has_animation) {
        return base::unexpected(std::string("WebP: animated pictures are not supported"));
    }
    PixelLayout layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (auto limit = check_memory_limit(features.width, features.height, bytes_per_pixel(layout))) {
        return base::unexpected(*limit);
    }
    Raster out = Raster::zeroed(features.width, features.height, layout);
    // libwebp writes straight into the raster and returns null on failure. It is given the buffer
    // size and the row stride, so it can refuse a buffer that is too small for the picture.
    auto* ok = features.has_alpha
                   ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.data.data(),
                                        out.data.size(), static_cast<int>(out.row_bytes()))
                   : WebPDecodeRGBInto(bytes.data(), bytes.size(), out.data.data(), out.data.size(),
                                       static_cast<int>(out.row_bytes()));
    if (ok == nullptr) {
        return base::unexpected(std::string("WebP: the picture data is corrupt"));
    }
    return out;
}

}  // namespace tovra::finder
