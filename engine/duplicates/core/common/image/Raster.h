#pragma once

// A decoded picture in the pixel layout its decoder produced, with the whole-picture turns and
// flips that orientation and mirror handling need.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovra::finder {

enum class PixelLayout : std::uint8_t {
    Gray8,
    GrayAlpha8,
    Rgb8,
    Rgba8,
    Gray16,
    GrayAlpha16,
    Rgb16,
    Rgba16,
    Rgb32F,
    Rgba32F,
};

std::size_t bytes_per_pixel(PixelLayout layout);

// Leaves new bytes uninitialised: the turns, flips and resizes write every byte of their
// pictures. Decoders take Raster::zeroed instead.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this),
                                                            p, std::forward<Args>(args)...);
    }
};

using PixelBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

struct Raster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb8;
    // Rows top to bottom, pixels left to right, samples in native byte order, no padding.
    PixelBytes data;

    static Raster blank(std::uint32_t width, std::uint32_t height, PixelLayout layout);
    // For a decoder to write into: a damaged file can leave parts of it unwritten, and those must
    // read the same in every decode of the file, not whatever that memory held before.
    static Raster zeroed(std::uint32_t width, std::uint32_t height, PixelLayout layout);
    std::size_t row_bytes() const { return width * bytes_per_pixel(layout); }
    bool operator==(const Raster&) const = default;
};

Raster flip_horizontal(const Raster& image);
Raster flip_vertical(const Raster& image);
// Clockwise quarter turns.
Raster rotate90(const Raster& image);
Raster rotate180(const Raster& image);
Raster rotate270(const Raster& image);

// What transparent pixels are composited over: a mid grey, which neither dark nor light content
// can vanish into (over white, a white logo on transparency hashed as a blank picture).
inline constexpr float kTransparencyBackdrop = 128.0f;

// 8-bit luma (Rec. 601 weights). A picture with alpha is composited over kTransparencyBackdrop
// first: its content may lie in the alpha channel alone (a logo on transparency), and a fixed
// background keeps such pictures apart and like their own flattened copies.
Raster to_luma8(const Raster& image);

}  // namespace tovra::finder
