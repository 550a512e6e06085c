#pragma once

// Writes test pictures in every format the look-alike search reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/duplicates/core/common/image/Raster.h"

namespace tovra::finder::testing {

// A smooth, busy RGB picture that differs clearly from those of other seeds.
Raster make_picture(std::uint32_t seed, std::uint32_t width, std::uint32_t height);

// Mean absolute difference of two same-size RGB8 pictures, per sample.
double mean_difference(const Raster& a, const Raster& b);
Raster to_rgb8(const Raster& image);

void write_jpeg(const std::filesystem::path& path, const Raster& rgb, int quality,
                std::optional<std::uint8_t> exif_orientation = std::nullopt);
void write_png(const std::filesystem::path& path, const Raster& rgb);
void write_tiff(const std::filesystem::path& path, const Raster& rgb);
void write_webp(const std::filesystem::path& path, const Raster& rgb);
void write_gif(const std::filesystem::path& path, const Raster& rgb);
void write_bmp(const std::filesystem::path& path, const Raster& rgb);
void write_tga(const std::filesystem::path& path, const Raster& rgb, bool rle);
void write_farbfeld(const std::filesystem::path& path, const Raster& rgb);
void write_qoi(const std::filesystem::path& path, const Raster& rgb);
void write_exr(const std::filesystem::path& path, const Raster& rgb);
// False when the library has no encoder for the format on this machine.
bool write_heif(const std::filesystem::path& path, const Raster& rgb);
bool write_avif(const std::filesystem::path& path, const Raster& rgb,
                std::optional<std::uint8_t> exif_orientation = std::nullopt);
bool write_jxl(const std::filesystem::path& path, const Raster& rgb);
void write_dng(const std::filesystem::path& path, const Raster& rgb);

void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tovra::finder::testing

namespace tovra::finder::testing {

// The text without the Unicode isolation marks the localizer puts around placeables.
std::string plain(std::string text);

}  // namespace tovra::finder::testing

namespace tovra::finder::testing {

// An 8-bit run-length coded BMP of a gray picture (palette = the 256 gray levels).
void write_bmp_rle8(const std::filesystem::path& path, const Raster& gray);

}  // namespace tovra::finder::testing
