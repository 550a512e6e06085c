/*
 * Turns the settings of an image search into text and checks them when they are built through
 * make. The three name functions feed get_similar_images_cache_file, so their strings are part of
 * the cache file name, and changing one makes a search look for a different file.
 */
#include "engine/duplicates/core/tools/similar_images/SimilarImagesParameters.h"

#include "engine/duplicates/core/helpers/Fatal.h"

namespace tovra::finder {

std::string_view hash_algorithm_name(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::Mean:
            return "Mean";
        case HashAlgorithm::Median:
            return "Median";
        case HashAlgorithm::Gradient:
            return "Gradient";
        case HashAlgorithm::VertGradient:
            return "VertGradient";
        case HashAlgorithm::DoubleGradient:
            return "DoubleGradient";
        case HashAlgorithm::Blockhash:
            return "Blockhash";
    }
    // Reached only by a value outside the enum. The answer matches the default algorithm in
    // SimilarImagesParameters, as do the fallbacks of the two functions below for their settings.
    return "Gradient";
}

std::string_view resize_filter_name(ResizeFilter filter) {
    switch (filter) {
        case ResizeFilter::Nearest:
            return "Nearest";
        case ResizeFilter::Triangle:
            return "Triangle";
        case ResizeFilter::CatmullRom:
            return "CatmullRom";
        case ResizeFilter::Gaussian:
            return "Gaussian";
        case ResizeFilter::Lanczos3:
            return "Lanczos3";
    }
    return "Triangle";
}

std::string_view mirror_mode_name(MirrorMode mode) {
    switch (mode) {
        case MirrorMode::Off:
            return "off";
        case MirrorMode::MirrorFlip:
            return "mirror_flip";
        case MirrorMode::MirrorFlipRotate90:
            return "mirror_flip_rotate90";
    }
    return "off";
}

SimilarImagesParameters SimilarImagesParameters::make(
    std::uint32_t similarity, std::uint8_t hash_size, HashAlgorithm hash_algorithm,
    ResizeFilter resize_filter, bool exclude_same_size, bool exclude_same_resolution,
    MirrorMode mirror_mode) {
    // The check comes before anything is built, so make never returns another size.
    if (hash_size != 8 && hash_size != 16 && hash_size != 32 && hash_size != 64) {
        fatal_stop("assertion failed: [8, 16, 32, 64].contains(&hash_size)");
    }
    return {similarity,    hash_size,         hash_algorithm,
            resize_filter, exclude_same_size, exclude_same_resolution,
            mirror_mode};
}

// Size 16 with Gradient, Triangle, Off and version 122 gives
// cache_similar_images_16_Gradient_Triangle_off_122.bin.
std::string get_similar_images_cache_file(std::uint8_t hash_size, HashAlgorithm hash_algorithm,
                                          ResizeFilter resize_filter, MirrorMode mirror_mode) {
    std::string name = "cache_similar_images_";
    // to_string writes the digits; appending the uint8_t itself would add a single character with
    // that code.
    name += std::to_string(hash_size);
    name += '_';
    name += hash_algorithm_name(hash_algorithm);
    name += '_';
    name += resize_filter_name(resize_filter);
    name += '_';
    name += mirror_mode_name(mirror_mode);
    name += '_';
    name += std::to_string(kSimilarImagesCacheVersion);
    name += ".bin";
    return name;
}

}  // namespace tovra::finder
