/*
 * Decodes one AVIF picture from memory into an 8-bit RGB or RGBA raster through libavif. Parsing
 * comes first because it yields the size, which is checked against the memory limit before the
 * pixels are decoded. The decoded YUV planes are then converted straight into the raster's own
 * buffer.
 */
#include <avif/avif.h>

#include <memory>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {

DecodeResult decode_avif(Bytes bytes) {
    std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(),
                                                                 avifDecoderDestroy);
    if (!decoder) {
        return base::unexpected(std::string("AVIF: cannot create a decoder"));
    }
    // The search already runs one picture per thread.
    decoder->maxThreads = 1;
    decoder->imageCountLimit = 1;
    // libavif counts this limit in pixels, so the byte limit is divided by the four bytes of an
    // RGBA pixel. The library's own limit stays when it is smaller.
    decoder->imageSizeLimit =
        std::min<std::uint32_t>(decoder->imageSizeLimit, kDecoderMemoryLimit / 4);
    decoder->ignoreXMP = AVIF_TRUE;
    avifResult result = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
    if (result == AVIF_RESULT_OK) {
        result = avifDecoderParse(decoder.get());
    }
    if (result == AVIF_RESULT_OK) {
        const avifImage* info = decoder->image;
        if (auto limit = check_memory_limit(info->width, info->height, 4)) {
            return base::unexpected(*limit);
        }
        result = avifDecoderNextImage(decoder.get());
    }
    if (result != AVIF_RESULT_OK) {
        return base::unexpected(std::string("AVIF: ") + avifResultToString(result));
    }
    const avifImage* image = decoder->image;
    bool alpha = image->alphaPlane != nullptr;
    Raster out =
        Raster::zeroed(image->width, image->height, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    avifRGBImage rgb;
    // Fills in size and conversion defaults from the image, so it must run before the overrides
    // below. Depth 8 then brings 10- and 12-bit pictures down to bytes.
    avifRGBImageSetDefaults(&rgb, image);
    rgb.depth = 8;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.pixels = out.data.data();
    rgb.rowBytes = static_cast<std::uint32_t>(out.row_bytes());
    result = avifImageYUVToRGB(image, &rgb);
    if (result != AVIF_RESULT_OK) {
        return base::unexpected(std::string("AVIF: ") + avifResultToString(result));
    }
    return out;
}

}  // namespace tovra::finder
