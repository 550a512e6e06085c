/*
 * Holds the choices that decide how pictures are hashed and compared, with text names for those
 * that are enums. The hash size, algorithm, filter and mirror mode select the cache file, while
 * similarity and the two exclude flags do not, so searches differing only in these share one
 * cache.
 */
#pragma once

// The settings of one look-alike image search; their names go into the cache file name.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/duplicates/core/common/image/Resize.h"

namespace tovra::finder {

enum class HashAlgorithm : std::uint8_t {
    Mean = 0,
    Median = 1,
    Gradient = 2,
    VertGradient = 3,
    DoubleGradient = 4,
    Blockhash = 5,
};

enum class MirrorMode : std::uint8_t { Off = 0, MirrorFlip = 1, MirrorFlipRotate90 = 2 };

std::string_view hash_algorithm_name(HashAlgorithm algorithm);
std::string_view resize_filter_name(ResizeFilter filter);
std::string_view mirror_mode_name(MirrorMode mode);

// Only make checks hash_size; a value filled in directly keeps whatever size it is given.
struct SimilarImagesParameters {
    std::uint32_t similarity = 0;
    std::uint8_t hash_size = 16;
    HashAlgorithm hash_algorithm = HashAlgorithm::Gradient;
    ResizeFilter resize_filter = ResizeFilter::Triangle;
    bool exclude_same_size = false;
    bool exclude_same_resolution = false;
    MirrorMode mirror_mode = MirrorMode::Off;

    // Stops the program unless hash_size is 8, 16, 32 or 64.
    static SimilarImagesParameters make(std::uint32_t similarity, std::uint8_t hash_size,
                                        HashAlgorithm hash_algorithm, ResizeFilter resize_filter,
                                        bool exclude_same_size, bool exclude_same_resolution,
                                        MirrorMode mirror_mode);

    bool operator==(const SimilarImagesParameters&) const = default;
};

// Raise this when stored hashes or records change meaning: the number is in the file name, so
// older files are then no longer opened.
inline constexpr std::uint32_t kSimilarImagesCacheVersion = 122;

std::string get_similar_images_cache_file(std::uint8_t hash_size, HashAlgorithm hash_algorithm,
                                          ResizeFilter resize_filter, MirrorMode mirror_mode);

}  // namespace tovra::finder
