#pragma once

// Resampling of 8-bit gray pictures with the filters a look-alike search can choose.

#include <cstdint>
#include <vector>

#include "engine/duplicates/core/common/image/Raster.h"

namespace tovra::finder {

enum class ResizeFilter : std::uint8_t {
    Nearest = 0,
    Triangle = 1,
    CatmullRom = 2,
    Gaussian = 3,
    Lanczos3 = 4,
};

// The gray picture resampled to width x height, as unrounded values; the filter is widened when
// shrinking.
std::vector<float> resample_gray(const Raster& gray, std::uint32_t width, std::uint32_t height,
                                 ResizeFilter filter);

// The same, rounded to an 8-bit gray picture.
Raster resize_gray(const Raster& gray, std::uint32_t width, std::uint32_t height,
                   ResizeFilter filter);

}  // namespace tovra::finder
