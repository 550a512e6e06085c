#pragma once

// The EXIF Orientation (tag 274) of an image file, from whichever container holds the EXIF block.

#include <cstdint>
#include <optional>
#include <span>

namespace tovra::finder {

// 1 to 8, or none when the file's bytes hold no usable tag.
std::optional<std::uint8_t> read_exif_orientation(std::span<const std::uint8_t> file_bytes);

// Orientation from a bare TIFF-structured EXIF block ("II*\0" or "MM\0*" first).
std::optional<std::uint8_t> orientation_from_tiff_block(std::span<const std::uint8_t> tiff);

// Whether the file's EXIF names the camera that took it (Make or Model) or the moment it was
// taken (DateTimeOriginal): what a camera writes and a conversion or a screenshot seldom keeps.
// JPEG, PNG, WebP and TIFF-based files (camera raw among them); the first bytes of the file do.
bool has_camera_exif(std::span<const std::uint8_t> file_bytes);

}  // namespace tovra::finder
