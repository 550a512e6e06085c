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

}  // namespace tovra::finder
