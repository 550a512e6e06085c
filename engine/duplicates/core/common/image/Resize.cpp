#include "engine/duplicates/core/common/image/Resize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

}  // namespace

// Separable resampling: a horizontal pass into floats, then a vertical one.
std::vector<float> resample_gray(const Raster& gray, std::uint32_t width, std::uint32_t height,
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

Raster resize_gray(const Raster& gray, std::uint32_t width, std::uint32_t height,
                   ResizeFilter filter) {
    std::vector<float> values = resample_gray(gray, width, height, filter);
    Raster out = Raster::blank(width, height, PixelLayout::Gray8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        out.data[i] = to_byte(values[i]);
    }
    return out;
}

}  // namespace tovra::finder
