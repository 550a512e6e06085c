#include "engine/duplicates/core/tools/similar_images/PerceptualHash.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tovra::finder {
namespace {

struct Kernel {
    float support;
    float (*weight)(float);
};

float sinc(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    float a = x * std::numbers::pi_v<float>;
    return std::sin(a) / a;
}

Kernel kernel_of(ResizeFilter filter) {
    switch (filter) {
        case ResizeFilter::Nearest:
            break;
        case ResizeFilter::Triangle:
            return {1.0f, [](float x) { return std::max(0.0f, 1.0f - std::fabs(x)); }};
        case ResizeFilter::CatmullRom:
            return {2.0f, [](float x) {
                        // Cubic with B = 0, C = 0.5.
                        float a = std::fabs(x);
                        if (a < 1.0f) {
                            return 1.5f * a * a * a - 2.5f * a * a + 1.0f;
                        }
                        if (a < 2.0f) {
                            return -0.5f * a * a * a + 2.5f * a * a - 4.0f * a + 2.0f;
                        }
                        return 0.0f;
                    }};
        case ResizeFilter::Gaussian:
            return {3.0f, [](float x) {
                        constexpr float sigma = 0.5f;
                        return std::exp(-x * x / (2 * sigma * sigma)) /
                               std::sqrt(2 * std::numbers::pi_v<float> * sigma * sigma);
                    }};
        case ResizeFilter::Lanczos3:
            return {3.0f,
                    [](float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }};
    }
    return {0.0f, nullptr};
}

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // concatenated, `stride` per output
    std::size_t stride = 0;
};

Taps make_taps(std::uint32_t src, std::uint32_t dst, ResizeFilter filter) {
    Taps taps;
    taps.start.resize(dst);
    taps.count.resize(dst);
    float ratio = static_cast<float>(src) / static_cast<float>(dst);
    if (filter == ResizeFilter::Nearest) {
        taps.stride = 1;
        taps.weights.assign(dst, 1.0f);
        for (std::uint32_t x = 0; x < dst; ++x) {
            auto s = static_cast<std::uint32_t>((static_cast<float>(x) + 0.5f) * ratio);
            taps.start[x] = std::min(s, src - 1);
            taps.count[x] = 1;
        }
        return taps;
    }
    Kernel kernel = kernel_of(filter);
    float scale = std::max(ratio, 1.0f);
    float support = kernel.support * scale;
    taps.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 2;
    taps.weights.assign(taps.stride * dst, 0.0f);
    for (std::uint32_t x = 0; x < dst; ++x) {
        float centre = (static_cast<float>(x) + 0.5f) * ratio;
        auto left = static_cast<std::int64_t>(std::floor(centre - support));
        auto right = static_cast<std::int64_t>(std::ceil(centre + support));
        left = std::clamp<std::int64_t>(left, 0, src - 1);
        right = std::clamp<std::int64_t>(right, left + 1, src);
        right = std::min<std::int64_t>(right, left + static_cast<std::int64_t>(taps.stride));
        float* w = &taps.weights[x * taps.stride];
        float sum = 0.0f;
        for (std::int64_t i = left; i < right; ++i) {
            float v = kernel.weight((static_cast<float>(i) + 0.5f - centre) / scale);
            w[i - left] = v;
            sum += v;
        }
        if (sum != 0.0f) {
            for (std::int64_t i = 0; i < right - left; ++i) {
                w[i] /= sum;
            }
        }
        taps.start[x] = static_cast<std::uint32_t>(left);
        taps.count[x] = static_cast<std::uint32_t>(right - left);
    }
    return taps;
}

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Separable resampling: a horizontal pass into floats, then a vertical one.
std::vector<float> resample(const Raster& gray, std::uint32_t width, std::uint32_t height,
                            ResizeFilter filter) {
    Taps h = make_taps(gray.width, width, filter);
    Taps v = make_taps(gray.height, height, filter);
    std::vector<float> mid(static_cast<std::size_t>(width) * gray.height);
    for (std::uint32_t y = 0; y < gray.height; ++y) {
        const std::uint8_t* row = gray.data.data() + static_cast<std::size_t>(y) * gray.width;
        float* out = mid.data() + static_cast<std::size_t>(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* w = &h.weights[x * h.stride];
            const std::uint8_t* s = row + h.start[x];
            float acc = 0.0f;
            for (std::uint32_t i = 0; i < h.count[x]; ++i) {
                acc += w[i] * s[i];
            }
            out[x] = acc;
        }
    }
    std::vector<float> out(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const float* w = &v.weights[y * v.stride];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc = 0.0f;
            for (std::uint32_t i = 0; i < v.count[y]; ++i) {
                acc += w[i] * mid[static_cast<std::size_t>(v.start[y] + i) * width + x];
            }
            out[static_cast<std::size_t>(y) * width + x] = acc;
        }
    }
    return out;
}

// The hash grid: gray values with four fractional bits. Rounding to whole gray levels would turn
// near-equal neighbours into ties that the faintest re-compression noise flips; a sixteenth of a
// level keeps them apart while a uniform picture still gives exact ties.
struct Grid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> data;
};

Grid to_grid(const Raster& gray, std::uint32_t width, std::uint32_t height, ResizeFilter filter) {
    std::vector<float> values = resample(gray, width, height, filter);
    Grid grid{width, height, std::vector<std::uint16_t>(values.size())};
    for (std::size_t i = 0; i < values.size(); ++i) {
        grid.data[i] =
            static_cast<std::uint16_t>(std::clamp(std::lround(values[i] * 16.0f), 0L, 4080L));
    }
    return grid;
}

void set_bit(ImageHash& hash, std::size_t bit) {
    hash[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

ImageHash mean_or_median(const Grid& grid, bool median) {
    const auto& v = grid.data;
    std::uint32_t threshold;
    if (median) {
        auto sorted = v;
        std::sort(sorted.begin(), sorted.end());
        std::size_t n = sorted.size();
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
    ImageHash hash(means.size() / 8, 0);
    for (std::size_t i = 0; i < means.size(); ++i) {
        if (means[i] > median) {
            set_bit(hash, i);
        }
    }
    return hash;
}

}  // namespace

Raster resize_gray(const Raster& gray, std::uint32_t width, std::uint32_t height,
                   ResizeFilter filter) {
    std::vector<float> values = resample(gray, width, height, filter);
    Raster out = Raster::blank(width, height, PixelLayout::Gray8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        out.data[i] = to_byte(values[i]);
    }
    return out;
}

ImageHash perceptual_hash(const Raster& gray, HashAlgorithm algorithm, std::uint8_t hash_size,
                          ResizeFilter filter) {
    std::uint32_t n = hash_size;
    std::size_t bit = 0;
    switch (algorithm) {
        case HashAlgorithm::Mean:
        case HashAlgorithm::Median:
            return mean_or_median(to_grid(gray, n, n, filter), algorithm == HashAlgorithm::Median);
        case HashAlgorithm::Gradient: {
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
    std::set<ImageHash> hashes{hash(gray)};
    if (params.mirror_mode != MirrorMode::Off) {
        Raster mirrored = flip_horizontal(gray);
        hashes.insert(hash(mirrored));
        hashes.insert(hash(flip_vertical(gray)));
        if (params.mirror_mode == MirrorMode::MirrorFlipRotate90) {
            hashes.insert(hash(rotate90(gray)));
            hashes.insert(hash(rotate180(gray)));
            hashes.insert(hash(rotate270(gray)));
            hashes.insert(hash(rotate90(mirrored)));
            hashes.insert(hash(rotate270(mirrored)));
        }
    }
    return {hashes.begin(), hashes.end()};
}

}  // namespace tovra::finder
