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

// The weights of one axis. Each output position reads `count` source positions from `start`; a
// weight is the kernel at the source position's distance, divided by the sum over the window.
// Weights are kept in a table only while it is small: along a side of millions of pixels the
// table would grow with the input, so they are computed again where they are used.
class Taps {
  public:
    Taps(std::uint32_t src, std::uint32_t dst, ResizeFilter filter)
        : start_(dst), count_(dst), sum_(dst, 1.0f) {
        ratio_ = static_cast<float>(src) / static_cast<float>(dst);
        if (filter == ResizeFilter::Nearest) {
            for (std::uint32_t x = 0; x < dst; ++x) {
                auto s = static_cast<std::uint32_t>((static_cast<float>(x) + 0.5f) * ratio_);
                start_[x] = std::min(s, src - 1);
                count_[x] = 1;
            }
            return;
        }
        kernel_ = kernel_of(filter);
        scale_ = std::max(ratio_, 1.0f);
        float support = kernel_.support * scale_;
        std::size_t stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 2;
        for (std::uint32_t x = 0; x < dst; ++x) {
            float centre = (static_cast<float>(x) + 0.5f) * ratio_;
            auto left = static_cast<std::int64_t>(std::floor(centre - support));
            auto right = static_cast<std::int64_t>(std::ceil(centre + support));
            left = std::clamp<std::int64_t>(left, 0, src - 1);
            right = std::clamp<std::int64_t>(right, left + 1, src);
            right = std::min<std::int64_t>(right, left + static_cast<std::int64_t>(stride));
            start_[x] = static_cast<std::uint32_t>(left);
            count_[x] = static_cast<std::uint32_t>(right - left);
            float sum = 0.0f;
            for (std::uint32_t i = 0; i < count_[x]; ++i) {
                sum += raw(x, i);
            }
            sum_[x] = sum;
        }
        if (stride * dst <= kMaxTable) {
            table_.resize(stride * dst);
            stride_ = stride;
            for (std::uint32_t x = 0; x < dst; ++x) {
                for (std::uint32_t i = 0; i < count_[x]; ++i) {
                    table_[x * stride + i] = computed(x, i);
                }
            }
        }
    }

    std::uint32_t start(std::uint32_t x) const { return start_[x]; }
    std::uint32_t count(std::uint32_t x) const { return count_[x]; }
    float weight(std::uint32_t x, std::uint32_t i) const {
        return kernel_.weight == nullptr ? 1.0f
               : stride_ != 0            ? table_[x * stride_ + i]
                                         : computed(x, i);
    }

  private:
    static constexpr std::size_t kMaxTable = std::size_t{1} << 18;

    float raw(std::uint32_t x, std::uint32_t i) const {
        float centre = (static_cast<float>(x) + 0.5f) * ratio_;
        return kernel_.weight((static_cast<float>(start_[x] + i) + 0.5f - centre) / scale_);
    }
    float computed(std::uint32_t x, std::uint32_t i) const {
        float v = raw(x, i);
        return sum_[x] != 0.0f ? v / sum_[x] : v;
    }

    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> count_;
    std::vector<float> sum_;
    std::vector<float> table_;
    std::size_t stride_ = 0;
    Kernel kernel_{0.0f, nullptr};
    float ratio_ = 1.0f;
    float scale_ = 1.0f;
};

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Pictures taller than this many rows are first averaged in bands of whole rows down to at most
// this many: every source row costs the same work whatever its width, and a picture of millions
// of rows one pixel wide would take many seconds. No photograph is this tall, so hashes of real
// pictures are unchanged.
constexpr std::uint32_t kMaxRows = 65536;

}  // namespace

// Separable resampling in one pass over the source rows: each row is filtered horizontally into
// one row of output width and added, weighted, to the output rows that read it. Memory is the
// output and a row of it, whatever the source's height or width.
std::vector<float> resample_gray(const Raster& gray, std::uint32_t width, std::uint32_t height,
                                 ResizeFilter filter) {
    const std::uint32_t band = (gray.height + kMaxRows - 1) / kMaxRows;  // 1 for photographs
    const std::uint32_t rows = (gray.height + band - 1) / band;
    Taps h(gray.width, width, filter);
    Taps v(rows, height, filter);
    std::vector<float> row(width);
    std::vector<float> mean(band > 1 ? gray.width : 0);
    std::vector<float> out(static_cast<std::size_t>(width) * height, 0.0f);
    auto filter_row = [&](const auto* src) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* s = src + h.start(x);
            std::uint32_t n = h.count(x);
            float acc = 0.0f;
            for (std::uint32_t i = 0; i < n; ++i) {
                acc += h.weight(x, i) * s[i];
            }
            row[x] = acc;
        }
    };
    std::uint32_t first_open = 0;  // output rows before it read no further source row
    for (std::uint32_t y = 0; y < rows; ++y) {
        while (first_open < height && v.start(first_open) + v.count(first_open) <= y) {
            ++first_open;
        }
        if (first_open == height) {
            break;
        }
        if (v.start(first_open) > y) {
            continue;  // no output row reads this source row
        }
        const std::uint8_t* src =
            gray.data.data() + static_cast<std::size_t>(y) * band * gray.width;
        if (band == 1) {
            filter_row(src);
        } else {
            std::uint32_t count = std::min(band, gray.height - y * band);
            std::fill(mean.begin(), mean.end(), 0.0f);
            for (std::uint32_t k = 0; k < count; ++k, src += gray.width) {
                for (std::uint32_t x = 0; x < gray.width; ++x) {
                    mean[x] += src[x];
                }
            }
            for (float& m : mean) {
                m /= static_cast<float>(count);
            }
            filter_row(mean.data());
        }
        for (std::uint32_t j = first_open; j < height && v.start(j) <= y; ++j) {
            if (y >= v.start(j) + v.count(j)) {
                continue;
            }
            float w = v.weight(j, y - v.start(j));
            float* o = out.data() + static_cast<std::size_t>(j) * width;
            const float* r = row.data();
            for (std::uint32_t x = 0; x < width; ++x) {
                o[x] += w * r[x];
            }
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
