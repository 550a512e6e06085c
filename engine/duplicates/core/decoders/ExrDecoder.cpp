/*
 * Decodes an OpenEXR picture from memory into a raster of 32-bit float RGBA. OpenEXR pulls its
 * input through a small stream class over the bytes, and reads half-float pixels into a temporary
 * array that is then widened into the raster. The library reports failure by throwing, as the
 * stream does when it runs out of bytes; the decoder turns these exceptions into error results.
 */
#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {
namespace {

class MemoryStream final : public Imf::IStream {
  public:
    explicit MemoryStream(Bytes bytes) : Imf::IStream("image"), bytes_(bytes) {}
    // Returns false when the read ends exactly at the last byte, although the bytes were
    // delivered; only asking for more throws. With 10 bytes and the position at 6, reading 4
    // succeeds and returns false, reading 5 throws.
    bool read(char c[], int n) override {
        if (n < 0 || at_ + static_cast<std::uint64_t>(n) > bytes_.size()) {
            throw std::runtime_error("unexpected end of file");
        }
        std::memcpy(c, bytes_.data() + at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::uint64_t>(n);
        return at_ < bytes_.size();
    }
    std::uint64_t tellg() override { return at_; }
    void seekg(std::uint64_t pos) override { at_ = pos; }

  private:
    Bytes bytes_;
    std::uint64_t at_ = 0;
};

}  // namespace

DecodeResult decode_openexr(Bytes bytes) {
    static std::once_flag limits_once;
    std::call_once(limits_once, [] {
        // The library's own guard against headers that claim absurd sizes; one picture per thread.
        Imf::Header::setMaxImageSize(65535, 65535);
        Imf::Header::setMaxTileSize(8192, 8192);
        Imf::setGlobalThreadCount(0);
    });
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 0);
        Imath::Box2i window = file.dataWindow();
        // Both corners of the data window are inclusive, so x from 0 to 99 is 100 wide. The sum is
        // done in 64 bits because the corners may be far apart, negative ones included.
        std::int64_t w = std::int64_t{window.max.x} - window.min.x + 1;
        std::int64_t h = std::int64_t{window.max.y} - window.min.y + 1;
        if (w <= 0 || h <= 0) {
            return base::unexpected(std::string("OpenEXR: empty data window"));
        }
        // Half-float pixels while reading, then 32-bit floats in the picture.
        if (auto limit = check_memory_limit(w, h, 8 + 16)) {
            return base::unexpected(*limit);
        }
        // Lines the file does not hold (a damaged or partial file) stay black, not whatever
        // the allocator left there.
        Imf::Array2D<Imf::Rgba> pixels(h, w);
        std::fill_n(&pixels[0][0], static_cast<std::size_t>(w * h),
                    Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f));
        // OpenEXR addresses a pixel as base + x + y * w in window coordinates, so the base is
        // shifted back by the window's corner. For a corner at (10, 20) and w = 100 the shift is
        // 2010, and that corner lands on pixels[0][0].
        file.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * w, 1,
                            static_cast<std::size_t>(w));
        file.readPixels(window.min.y, window.max.y);
        Raster out = Raster::zeroed(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                    PixelLayout::Rgba32F);
        auto* d = reinterpret_cast<float*>(out.data.data());
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                const Imf::Rgba& p = pixels[y][x];
                *d++ = p.r;
                *d++ = p.g;
                *d++ = p.b;
                *d++ = p.a;
            }
        }
        return out;
    } catch (const std::exception& e) {
        return base::unexpected(std::string("OpenEXR: ") + e.what());
    }
}

}  // namespace tovra::finder
