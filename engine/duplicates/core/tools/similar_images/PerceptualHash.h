#pragma once

// Perceptual hashes of a picture: grayscale, shrink to a small grid, one bit per comparison.
// Bit i of a hash is bit (i % 8), least significant first, of byte i / 8.

#include <cstdint>
#include <vector>

#include "engine/duplicates/core/common/image/Raster.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImagesParameters.h"

namespace tovra::finder {

using ImageHash = std::vector<std::uint8_t>;

// The hash of one gray picture.
ImageHash perceptual_hash(const Raster& gray, HashAlgorithm algorithm, std::uint8_t hash_size,
                          ResizeFilter filter);

// The distinct hashes of a picture and of the copies the mirror mode asks for, ascending.
std::vector<ImageHash> image_hashes(const Raster& picture, const SimilarImagesParameters& params);

}  // namespace tovra::finder
