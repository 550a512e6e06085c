/*
 * Computes bit hashes of pictures, so that look-alikes differ in few bits. Most algorithms shrink
 * the gray picture to a small grid and compare each cell with the mean, the median or a neighbour;
 * the block variant averages areas of the full picture instead. The outer function makes the gray
 * picture, hashes it and, depending on the mirror mode, adds the hashes of flipped and turned
 * copies. Bit order and grid shape depend on the settings, so only hashes made with the same
 * algorithm, size and filter can be compared.
 */
#include "engine/duplicates/core/tools/similar_images/PerceptualHash.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "engine/duplicates/core/common/image/Resize.h"

namespace tovra::finder {
namespace {

// The hash grid: gray values with four fractional bits. Rounding to whole gray levels would turn
// near-equal neighbours into ties that the faintest re-compression noise flips; a sixteenth of a
// level keeps them apart while a uniform picture still gives exact ties.
struct Grid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> data;
};

Grid to_grid(const Raster& gray, std::uint32_t width, std::uint32_t height, ResizeFilter filter) {
    std::vector<float> values = resample_gray(gray, width, height, filter);
    Grid grid{width, height, std::vector<std::uint16_t>(values.size())};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Gray 255 becomes 4080 and 100.3 becomes 1605. Resampling filters can overshoot the gray
        // range, and without the clamp such values would wrap in 16 bits.
        grid.data[i] =
            static_cast<std::uint16_t>(std::clamp(std::lround(values[i] * 16.0f), 0L, 4080L));
    }
    return grid;
}

void set_bit(ImageHash& hash, std::size_t bit) {
    // Bits fill each byte from the lowest up: bit 10 sets the value 4 in byte 1. The hash must
    // already be long enough.
    hash[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

ImageHash mean_or_median(const Grid& grid, bool median) {
    const auto& v = grid.data;
    std::uint32_t threshold;
    if (median) {
        auto sorted = v;
        std::sort(sorted.begin(), sorted.end());
        std::size_t n = sorted.size();
        // For an even count the two middle values are averaged in whole numbers: 5 and 8 give 6.
        threshold = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2u;
    } else {
        std::uint64_t sum = 0;
        for (auto x : v) {
            sum += x;
        }
        threshold = static_cast<std::uint32_t>(sum / v.size());
    }
    ImageHash hash((v.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Equality counts as set, so a uniform picture gives all ones here, while the strict
        // comparisons of the other algorithms give all zeros.
        if (v[i] >= threshold) {
            set_bit(hash, i);
        }
    }
    return hash;
}

// Rows from the top, left to right: set when the left pixel is darker than its right neighbour.
void row_gradient(const Grid& grid, ImageHash& hash, std::size_t& bit) {
    for (std::uint32_t y = 0; y < grid.height; ++y) {
        const std::uint16_t* row = grid.data.data() + static_cast<std::size_t>(y) * grid.width;
        for (std::uint32_t x = 0; x + 1 < grid.width; ++x, ++bit) {
            if (row[x] < row[x + 1]) {
                set_bit(hash, bit);
            }
        }
    }
}

// Columns from the left, top to bottom: set when the upper pixel is darker than the one below.
void column_gradient(const Grid& grid, ImageHash& hash, std::size_t& bit) {
    for (std::uint32_t x = 0; x < grid.width; ++x) {
        for (std::uint32_t y = 0; y + 1 < grid.height; ++y, ++bit) {
            std::size_t at = static_cast<std::size_t>(y) * grid.width + x;
            if (grid.data[at] < grid.data[at + grid.width]) {
                set_bit(hash, bit);
            }
        }
    }
}

// Mean of each block of an n x n grid over the whole picture, against the median block mean.
ImageHash blockhash(const Raster& gray, std::uint32_t n) {
    // Spreads the remainder over the blocks: length 10 with n = 4 gives the edges 0, 2, 5, 7, 10.
    // The product is taken in 64 bits so that it cannot overflow.
    auto edges = [n](std::uint32_t length) {
        std::vector<std::uint32_t> e(n + 1);
        for (std::uint32_t i = 0; i <= n; ++i) {
            e[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) * length / n);
        }
        return e;
    };
    auto xs = edges(gray.width), ys = edges(gray.height);
    std::vector<double> means(static_cast<std::size_t>(n) * n);
    for (std::uint32_t by = 0; by < n; ++by) {
        std::uint32_t y0 = std::min(ys[by], gray.height - 1);
        // In a picture with fewer rows than blocks, neighbouring edges can coincide; the block is
        // then widened to one row, which also keeps the division below from being by zero. Columns
        // work the same way. Both picture sides must be non-zero.
        std::uint32_t y1 = std::max(ys[by + 1], y0 + 1);
        for (std::uint32_t bx = 0; bx < n; ++bx) {
            std::uint32_t x0 = std::min(xs[bx], gray.width - 1);
            std::uint32_t x1 = std::max(xs[bx + 1], x0 + 1);
            std::uint64_t sum = 0;
            for (std::uint32_t y = y0; y < y1; ++y) {
                const std::uint8_t* row =
                    gray.data.data() + static_cast<std::size_t>(y) * gray.width;
                for (std::uint32_t x = x0; x < x1; ++x) {
                    sum += row[x];
                }
            }
            means[static_cast<std::size_t>(by) * n + bx] =
                static_cast<double>(sum) / (static_cast<double>(x1 - x0) * (y1 - y0));
        }
    }
    auto sorted = means;
    std::sort(sorted.begin(), sorted.end());
    double median = (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2.0;
    // There is no rounding up, so n * n has to be a multiple of 8: n = 8 gives 64 means in 8
    // bytes.
    ImageHash hash(means.size() / 8, 0);
    for (std::size_t i = 0; i < means.size(); ++i) {
        if (means[i] > median) {
            set_bit(hash, i);
        }
    }
    return hash;
}

}  // namespace

ImageHash perceptual_hash(const Raster& gray, HashAlgorithm algorithm, std::uint8_t hash_size,
                          ResizeFilter filter) {
    std::uint32_t n = hash_size;
    std::size_t bit = 0;
    switch (algorithm) {
        case HashAlgorithm::Mean:
        case HashAlgorithm::Median:
            return mean_or_median(to_grid(gray, n, n, filter), algorithm == HashAlgorithm::Median);
        case HashAlgorithm::Gradient: {
            // The grid is one column wider than n, as n + 1 pixels give n comparisons: n = 8 uses
            // 9 x 8 cells for 64 bits. The vertical variant adds a row instead.
            ImageHash hash(n * n / 8, 0);
            row_gradient(to_grid(gray, n + 1, n, filter), hash, bit);
            return hash;
        }
        case HashAlgorithm::VertGradient: {
            ImageHash hash(n * n / 8, 0);
            column_gradient(to_grid(gray, n, n + 1, filter), hash, bit);
            return hash;
        }
        case HashAlgorithm::DoubleGradient: {
            // For n = 8 the side is 5: 4 * 5 = 20 row bits and 20 column bits, 40 in all or 5
            // bytes. The shared bit counter makes the column bits follow the row bits.
            std::uint32_t side = n / 2 + 1;
            ImageHash hash((2 * (n / 2) * side + 7) / 8, 0);
            Grid grid = to_grid(gray, side, side, filter);
            row_gradient(grid, hash, bit);
            column_gradient(grid, hash, bit);
            return hash;
        }
        case HashAlgorithm::Blockhash:
            return blockhash(gray, n);
    }
    return {};
}

std::vector<ImageHash> image_hashes(const Raster& picture, const SimilarImagesParameters& params) {
    // Turning and flipping commute with grayscale and with the symmetric filters, so the copies
    // are made of the small gray picture.
    Raster gray = picture.layout == PixelLayout::Gray8 ? picture : to_luma8(picture);
    auto hash = [&](const Raster& g) {
        return perceptual_hash(g, params.hash_algorithm, params.hash_size, params.resize_filter);
    };
    // A set, because symmetric pictures give the same hash for several copies; it also returns the
    // hashes in ascending order.
    std::set<ImageHash> hashes{hash(gray)};
    if (params.mirror_mode != MirrorMode::Off) {
        Raster mirrored = flip_horizontal(gray);
        hashes.insert(hash(mirrored));
        hashes.insert(hash(flip_vertical(gray)));
        if (params.mirror_mode == MirrorMode::MirrorFlipRotate90) {
            hashes.insert(hash(rotate90(gray)));
            hashes.insert(hash(rotate180(gray)));
            hashes.insert(hash(rotate270(gray)));
            // With these two, all eight orientations are covered; the mirrored copy turned by 180
            // degrees is the vertical flip hashed above.
            hashes.insert(hash(rotate90(mirrored)));
            hashes.insert(hash(rotate270(mirrored)));
        }
    }
    return {hashes.begin(), hashes.end()};
}

}  // namespace tovra::finder
