#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {

// The primary picture, turned and mirrored as the container says.
DecodeResult decode_heif(Bytes bytes) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                   heif_context_free);
    // Refuses pictures wider or higher than this before anything is allocated.
    heif_context_set_maximum_image_size_limit(context.get(), 65535);
    // The tiles of a grid are decoded one after the other on this thread. Decoded side by side,
    // tiles of a damaged grid that overlap are written in whichever order their threads finish,
    // and copies of one file decode to different pictures. The search decodes pictures side by
    // side already.
    heif_context_set_max_decoding_threads(context.get(), 0);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                                  bytes.size(), nullptr);
    if (error.code != heif_error_Ok) {
        return base::unexpected(std::string("HEIF: ") + error.message);
    }
    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    if (error.code != heif_error_Ok) {
        return base::unexpected(std::string("HEIF: ") + error.message);
    }
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        raw_handle, heif_image_handle_release);
    bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    // The handle's size is the picture after cropping; the decoder first builds the whole coded
    // picture (every tile of a grid), which the "ispe" size tells. Counted: the decoded planes (at
    // full chroma resolution, the worst case), the converted interleaved picture and our copy.
    std::uint64_t w =
        static_cast<std::uint64_t>(std::max({heif_image_handle_get_width(handle.get()),
                                             heif_image_handle_get_ispe_width(handle.get()), 0}));
    std::uint64_t h =
        static_cast<std::uint64_t>(std::max({heif_image_handle_get_height(handle.get()),
                                             heif_image_handle_get_ispe_height(handle.get()), 0}));
    std::uint64_t bpp = alpha ? 4 : 3;
    std::uint64_t sample = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? 2 : 1;
    if (auto limit = check_memory_limit(w, h, bpp * sample + 2 * bpp)) {
        return base::unexpected(*limit);
    }
    // Strict: a picture the file cannot fill (a grid with a missing or short tile) is an error,
    // not a plane with bytes nobody wrote.
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    options->strict_decoding = 1;
    heif_image* raw_image = nullptr;
    error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    if (error.code != heif_error_Ok) {
        return base::unexpected(std::string("HEIF: ") + error.message);
    }
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, heif_image_release);
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return base::unexpected(std::string("HEIF: the decoder returned no picture"));
    }
    Raster out = Raster::zeroed(width, height, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.data.data() + y * out.row_bytes(),
                    pixels + static_cast<std::ptrdiff_t>(y) * stride, out.row_bytes());
    }
    return out;
}

}  // namespace tovra::finder
