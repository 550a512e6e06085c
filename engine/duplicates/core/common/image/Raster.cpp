/*
 * Gives the byte size of each pixel layout, allocates pictures, turns and flips them, and reduces
 * them to 8-bit gray. The turns and flips treat a pixel as an opaque block of bytes, so they work
 * alike for integer and float layouts and keep the layout of their input. They return a new
 * picture and leave the source untouched. The gray conversion brings samples to a 0 to 255 float
 * scale first, then weights the colours and, where the layout has alpha, blends the result with
 * the backdrop.
 */
#include "engine/duplicates/core/common/image/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovra::finder {

std::size_t bytes_per_pixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray8:
            return 1;
        case PixelLayout::GrayAlpha8:
            return 2;
        case PixelLayout::Rgb8:
            return 3;
        case PixelLayout::Rgba8:
            return 4;
        case PixelLayout::Gray16:
            return 2;
        case PixelLayout::GrayAlpha16:
            return 4;
        case PixelLayout::Rgb16:
            return 6;
        case PixelLayout::Rgba16:
            return 8;
        case PixelLayout::Rgb32F:
            return 12;
        case PixelLayout::Rgba32F:
            return 16;
    }
    return 1;
}

Raster Raster::blank(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Raster r{width, height, layout, {}};
    // The cast widens the product before it is formed: 65536 x 65536 would wrap to 0 in 32 bits.
    r.data.resize(static_cast<std::size_t>(width) * height * bytes_per_pixel(layout));
    return r;
}

Raster Raster::zeroed(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Raster r{width, height, layout, {}};
    // The explicit 0 matters: a plain resize would go through the allocator's default construction
    // and leave the bytes unset.
    r.data.assign(static_cast<std::size_t>(width) * height * bytes_per_pixel(layout), 0);
    return r;
}

namespace {

// Builds a picture of the given size whose pixel (x, y) is the source pixel `from(x, y)`.
template <typename From>
Raster remap(const Raster& image, std::uint32_t width, std::uint32_t height, From from) {
    // The output is filled strictly in order, so dst only moves forward. `from` must return a
    // position inside the source, since nothing here checks it.
    Raster out = Raster::blank(width, height, image.layout);
    std::size_t bpp = bytes_per_pixel(image.layout);
    std::size_t src_row = image.row_bytes();
    std::uint8_t* dst = out.data.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto [sx, sy] = from(x, y);
            std::memcpy(dst, image.data.data() + sy * src_row + sx * bpp, bpp);
            dst += bpp;
        }
    }
    return out;
}

}  // namespace

Raster flip_horizontal(const Raster& image) {
    std::size_t w = image.width;
    return remap(image, image.width, image.height, [w](std::size_t x, std::size_t y) {
        return std::pair{w - 1 - x, y};
    });
}

Raster flip_vertical(const Raster& image) {
    std::size_t h = image.height;
    std::size_t row = image.row_bytes();
    Raster out = Raster::blank(image.width, image.height, image.layout);
    // Rows are contiguous and unpadded, so each one moves as a single copy.
    for (std::size_t y = 0; y < h; ++y) {
        std::memcpy(out.data.data() + y * row, image.data.data() + (h - 1 - y) * row, row);
    }
    return out;
}

Raster rotate90(const Raster& image) {
    std::size_t h = image.height;
    // Width and height swap. For a 3 x 2 source the output is 2 x 3, and its pixel (0, 0) reads
    // source (0, 1), the bottom left corner.
    return remap(image, image.height, image.width, [h](std::size_t x, std::size_t y) {
        return std::pair{y, h - 1 - x};
    });
}

Raster rotate180(const Raster& image) {
    std::size_t w = image.width, h = image.height;
    return remap(image, image.width, image.height, [w, h](std::size_t x, std::size_t y) {
        return std::pair{w - 1 - x, h - 1 - y};
    });
}

Raster rotate270(const Raster& image) {
    std::size_t w = image.width;
    // Output pixel (0, 0) reads source (w - 1, 0), the top right corner.
    return remap(image, image.height, image.width, [w](std::size_t x, std::size_t y) {
        return std::pair{w - 1 - y, x};
    });
}

namespace {

// Adding 0.5 makes the truncating cast round to nearest: pure red gives 76.245 + 0.5, stored as
// 76.
std::uint8_t luma(float r, float g, float b) {
    float v = 0.299f * r + 0.587f * g + 0.114f * b + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// The samples lie in a byte buffer, so they are copied out rather than read through a cast
// pointer.
std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Maps 0..1 to 0..255, so 0.5 becomes 127.5. Values outside the range are clamped, and NaN or
// infinity becomes 0.
float load_f(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255.0f : 0.0f;
}

}  // namespace

Raster to_luma8(const Raster& image) {
    Raster out = Raster::blank(image.width, image.height, PixelLayout::Gray8);
    std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    const std::uint8_t* s = image.data.data();
    std::uint8_t* d = out.data.data();
    std::size_t bpp = bytes_per_pixel(image.layout);
    constexpr float k16 = 255.0f / 65535.0f;
    // Straight alpha from 0 to 1 composites the pixel over mid grey.
    auto over_backdrop = [](float value, float alpha) {
        alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
        // Value 200 at alpha 0.5 gives 100 + 64 + 0.5, stored as 164.
        float v = value * alpha + kTransparencyBackdrop * (1.0f - alpha) + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    for (std::size_t i = 0; i < count; ++i, s += bpp) {
        switch (image.layout) {
            case PixelLayout::Gray8:
                d[i] = s[0];
                break;
            case PixelLayout::GrayAlpha8:
                d[i] = over_backdrop(s[0], s[1] / 255.0f);
                break;
            case PixelLayout::Rgb8:
                d[i] = luma(s[0], s[1], s[2]);
                break;
            case PixelLayout::Rgba8:
                // The luma is rounded to a byte before blending, here and in the other colour
                // layouts with alpha.
                d[i] = over_backdrop(luma(s[0], s[1], s[2]), s[3] / 255.0f);
                break;
            case PixelLayout::Gray16:
                d[i] = static_cast<std::uint8_t>(std::lround(load16(s) * k16));
                break;
            case PixelLayout::GrayAlpha16:
                d[i] = over_backdrop(load16(s) * k16, load16(s + 2) / 65535.0f);
                break;
            case PixelLayout::Rgb16:
                d[i] = luma(load16(s) * k16, load16(s + 2) * k16, load16(s + 4) * k16);
                break;
            case PixelLayout::Rgba16:
                d[i] =
                    over_backdrop(luma(load16(s) * k16, load16(s + 2) * k16, load16(s + 4) * k16),
                                  load16(s + 6) / 65535.0f);
                break;
            case PixelLayout::Rgb32F:
                d[i] = luma(load_f(s), load_f(s + 4), load_f(s + 8));
                break;
            case PixelLayout::Rgba32F:
                // load_f scales alpha to 0..255 like a colour, so it is divided back to 0..1.
                d[i] = over_backdrop(luma(load_f(s), load_f(s + 4), load_f(s + 8)),
                                     load_f(s + 12) / 255.0f);
                break;
        }
    }
    return out;
}

}  // namespace tovra::finder
