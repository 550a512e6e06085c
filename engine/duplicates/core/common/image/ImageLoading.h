#pragma once

// Turns one image file into an upright picture for the look-alike search, within fixed limits;
// every failure, a crash inside a decoder included, becomes one error text for that file.

#include <cstdint>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Fd.h"
#include "engine/duplicates/core/common/image/Raster.h"
#include "engine/duplicates/core/common/image/Resize.h"

namespace tovra::finder {

inline constexpr std::uint64_t kMaxImageFileSize = 524'288'000;  // 500 MiB
inline constexpr std::uint64_t kMaxImagePixels = 2'000'000'000;

struct LoadedImage {
    Raster image;
    // As decoded: before the EXIF turn for general files, after it for camera-raw files.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct SizeBound {
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
    ResizeFilter filter = ResizeFilter::Triangle;
};

// A picture file opened for decoding, and its size when opened.
struct OpenedImage {
    base::UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens a picture without blocking (a FIFO in a picture's place must not hold the search) and
// takes regular files only, within kMaxImageFileSize; the refusal is the error text for the file.
base::Expected<OpenedImage, std::string> open_image_file(const std::string& path);

// Makes HEIF, AVIF and JPEG XL files recognisable to the general route. Call once, before loading.
void register_image_decoding_hooks();

// With `gray_is_enough` a decoder may return the picture's gray form when that is cheaper (the
// look-alike search hashes gray pictures only).
base::Expected<LoadedImage, std::string> get_dynamic_image_from_path(
    const std::string& path, std::optional<SizeBound> bound = std::nullopt,
    bool gray_is_enough = false);

// The same for a file opened by open_image_file; `path` names it in texts and gives the extension.
base::Expected<LoadedImage, std::string> get_dynamic_image_from_fd(
    const OpenedImage& file, const std::string& path, std::optional<SizeBound> bound = std::nullopt,
    bool gray_is_enough = false);

// EXIF orientation values 1 to 8; anything else leaves the picture as it is.
Raster apply_exif_orientation(Raster image, std::optional<std::uint8_t> orientation);

// The refusal text for a decoded picture with no pixels or with more than kMaxImagePixels.
std::optional<std::string> check_decoded_dimensions(std::uint32_t width, std::uint32_t height,
                                                    const std::string& path);

// True for the lower-cased extensions of the camera-raw route.
bool is_camera_raw_extension(const std::string& lower_extension);

}  // namespace tovra::finder
