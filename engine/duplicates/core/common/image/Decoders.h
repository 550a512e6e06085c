#pragma once

// The decoders behind the general image route. Each reads a whole file held in memory, keeps to
// the memory limit before it allocates a picture, and returns its library's error as text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "engine/duplicates/core/common/image/Raster.h"

namespace tovra::finder {

using Bytes = std::span<const std::uint8_t>;
using DecodeResult = base::Expected<Raster, std::string>;

// What a decoder may allocate for one picture (512 MiB).
inline constexpr std::uint64_t kDecoderMemoryLimit = 512ull * 1024 * 1024;

// Fails with the facility's limit text when a width x height picture of `bytes_per_pixel` bytes
// would go over the memory limit; otherwise takes that much from the search's decoding budget
// (DecodeBudget.h), waiting for it when other pictures hold it.
std::optional<std::string> check_memory_limit(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t bytes_per_pixel);

enum class ImageFormat {
    Unknown,
    Jpeg,
    Png,
    Gif,
    Webp,
    Tiff,
    Bmp,
    Tga,
    Farbfeld,
    Qoi,
    OpenExr,
    Heif,
    Avif,
    JpegXl,
};

// From the content's signature; TGA, which has none, from the lower-cased extension.
ImageFormat guess_image_format(Bytes bytes, std::string_view extension, bool hooks_registered);

// With `gray_only` the picture is the decoder's own luma plane, which skips the colour work.
DecodeResult decode_jpeg(Bytes bytes, bool gray_only = false);
DecodeResult decode_png(Bytes bytes);
DecodeResult decode_gif(Bytes bytes);
DecodeResult decode_webp(Bytes bytes);
DecodeResult decode_tiff(Bytes bytes);
DecodeResult decode_bmp(Bytes bytes);
DecodeResult decode_tga(Bytes bytes);
DecodeResult decode_farbfeld(Bytes bytes);
DecodeResult decode_qoi(Bytes bytes);
DecodeResult decode_openexr(Bytes bytes);
DecodeResult decode_heif(Bytes bytes);
DecodeResult decode_avif(Bytes bytes);
DecodeResult decode_jpegxl(Bytes bytes);

}  // namespace tovra::finder
