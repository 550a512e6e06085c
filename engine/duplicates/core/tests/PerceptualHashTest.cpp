#include <gtest/gtest.h>

#include "engine/duplicates/core/common/image/Resize.h"
#include "engine/duplicates/core/tests/AllocationPeak.h"
#include "engine/duplicates/core/tools/similar_images/PerceptualHash.h"

namespace tovra::finder {
namespace {

Raster gray(std::uint32_t w, std::uint32_t h, auto value) {
    Raster r = Raster::blank(w, h, PixelLayout::Gray8);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            r.data[y * w + x] = static_cast<std::uint8_t>(value(x, y));
        }
    }
    return r;
}

TEST(PerceptualHashTest, LengthsPerAlgorithmAndSize) {
    Raster picture = gray(100, 80, [](auto x, auto y) { return (x * 7 + y * 3) % 256; });
    struct Case {
        HashAlgorithm algorithm;
        std::size_t bytes[4];
    };
    const Case cases[] = {
        {HashAlgorithm::Mean, {8, 32, 128, 512}},
        {HashAlgorithm::Median, {8, 32, 128, 512}},
        {HashAlgorithm::Gradient, {8, 32, 128, 512}},
        {HashAlgorithm::VertGradient, {8, 32, 128, 512}},
        {HashAlgorithm::DoubleGradient, {5, 18, 68, 264}},
        {HashAlgorithm::Blockhash, {8, 32, 128, 512}},
    };
    const std::uint8_t sizes[] = {8, 16, 32, 64};
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(
                perceptual_hash(picture, c.algorithm, sizes[i], ResizeFilter::Triangle).size(),
                c.bytes[i])
                << static_cast<int>(c.algorithm) << " " << int{sizes[i]};
        }
    }
}

// On a picture already at grid size every filter reproduces it, so the bits can be checked.
TEST(PerceptualHashTest, BitOrderLeastSignificantFirst) {
    // Gradient, 8: a 9 x 8 grid; only row 0 rises left to right, and only up to column 3.
    Raster rows = gray(9, 8, [](auto x, auto y) { return y == 0 && x <= 3 ? 10 * x : 200 - x; });
    for (auto filter : {ResizeFilter::Nearest, ResizeFilter::Triangle, ResizeFilter::CatmullRom,
                        ResizeFilter::Gaussian, ResizeFilter::Lanczos3}) {
        ImageHash h = perceptual_hash(rows, HashAlgorithm::Gradient, 8, filter);
        if (filter == ResizeFilter::Gaussian) {
            continue;  // a Gaussian blurs even at scale 1
        }
        EXPECT_EQ(h, (ImageHash{0b0000'1111, 0, 0, 0, 0, 0, 0, 0})) << static_cast<int>(filter);
    }
    // VertGradient, 8: an 8 x 9 grid; column 1 rises top to bottom: bits 8..15.
    Raster cols = gray(8, 9, [](auto x, auto y) { return x == 1 ? 20 * y : 200 - y; });
    EXPECT_EQ(perceptual_hash(cols, HashAlgorithm::VertGradient, 8, ResizeFilter::Triangle),
              (ImageHash{0, 0xFF, 0, 0, 0, 0, 0, 0}));
    // Mean, 8: the pixel values are their indices; the mean is 31.5, so the upper half is set.
    Raster ramp = gray(8, 8, [](auto x, auto y) { return y * 8 + x; });
    EXPECT_EQ(perceptual_hash(ramp, HashAlgorithm::Mean, 8, ResizeFilter::Nearest),
              (ImageHash{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Median: (31 + 32) / 2 as well. Shifting one value moves the mean but not the median.
    EXPECT_EQ(perceptual_hash(ramp, HashAlgorithm::Median, 8, ResizeFilter::Nearest),
              (ImageHash{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    Raster skewed = gray(8, 8, [](auto x, auto y) { return y == 7 && x == 7 ? 255 : y * 8 + x; });
    EXPECT_EQ(perceptual_hash(skewed, HashAlgorithm::Median, 8, ResizeFilter::Nearest),
              (ImageHash{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(perceptual_hash(skewed, HashAlgorithm::Mean, 8, ResizeFilter::Nearest),
              (ImageHash{0, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF}));
    // DoubleGradient, 8: a 5 x 5 grid rising to the right and downward: all 40 bits set.
    Raster both = gray(5, 5, [](auto x, auto y) { return 10 * x + 50 * y; });
    EXPECT_EQ(perceptual_hash(both, HashAlgorithm::DoubleGradient, 8, ResizeFilter::Triangle),
              (ImageHash{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(PerceptualHashTest, UniformPictureGivesZeroGradientAndMirrorsCountOnce) {
    Raster flat = gray(50, 40, [](auto, auto) { return 77; });
    SimilarImagesParameters params = SimilarImagesParameters::make(
        0, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle, false, false, MirrorMode::Off);
    auto hashes = image_hashes(flat, params);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0], ImageHash(32, 0));

    Raster busy = gray(64, 48, [](auto x, auto y) { return (x * x + 3 * y) % 251; });
    params.mirror_mode = MirrorMode::MirrorFlip;
    auto three = image_hashes(busy, params);
    EXPECT_LE(three.size(), 3u);
    EXPECT_TRUE(std::is_sorted(three.begin(), three.end()));
    params.mirror_mode = MirrorMode::MirrorFlipRotate90;
    EXPECT_LE(image_hashes(busy, params).size(), 8u);
    EXPECT_GT(image_hashes(busy, params).size(), three.size());
    // Symmetric left to right: the mirrored copy adds nothing.
    // A tent in the upper half, a valley in the lower: flipping upside down changes the hash.
    Raster symmetric = gray(64, 48, [](auto x, auto y) {
        int tent = x < 32 ? x : 63 - x;
        return y < 24 ? tent * 4 : 124 - tent * 4;
    });
    params.mirror_mode = MirrorMode::MirrorFlip;
    EXPECT_EQ(image_hashes(symmetric, params).size(), 2u);
}

// A picture a million pixels tall or wide is resampled with memory for the small output and
// weight tables of bounded size, not in proportion to the long side.
TEST(PerceptualHashTest, ResamplingMemoryFollowsTheOutputNotTheInput) {
    if (!testing::AllocationPeak::available())
        GTEST_SKIP() << "allocations are counted through the address sanitizer";
    constexpr std::uint32_t kLong = 1'000'000;
    Raster tall = gray(1, kLong, [](auto, auto y) { return (y / 1000) % 2 ? 200 : 30; });
    Raster wide = gray(kLong, 1, [](auto x, auto) { return (x / 1000) % 2 ? 200 : 30; });
    for (auto filter : {ResizeFilter::Triangle, ResizeFilter::Lanczos3}) {
        for (const Raster* picture : {&tall, &wide}) {
            testing::AllocationPeak peak;
            std::vector<float> values = resample_gray(*picture, 17, 16, filter);
            EXPECT_LT(peak.bytes(), std::size_t{2} << 20) << picture->width;
            ASSERT_EQ(values.size(), 17u * 16u);
            // Every output pixel averages dozens of stripes of each shade.
            EXPECT_NEAR(values[5 * 17 + 8], 115.0f, 2.0f);
        }
    }
}

// A logo drawn only in the alpha channel hashes as it looks over a mid grey, whatever its colour:
// over white, a white logo on transparency hashed as a blank picture and never matched anything.
TEST(PerceptualHashTest, TransparentPicturesHashAsTheyLookOverGrey) {
    auto logo = [](std::uint32_t seed, std::uint8_t colour) {
        Raster r = Raster::blank(64, 48, PixelLayout::Rgba8);
        for (std::uint32_t i = 0; i < 64u * 48u; ++i) {
            std::uint32_t x = i % 64, y = i / 64;
            r.data[4 * i] = r.data[4 * i + 1] = r.data[4 * i + 2] = colour;
            r.data[4 * i + 3] = static_cast<std::uint8_t>((x * seed + y * 5) % 256);
        }
        return r;
    };
    auto hash = [](const Raster& r) {
        return image_hashes(
            r, SimilarImagesParameters::make(0, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle,
                                             false, false, MirrorMode::Off));
    };
    for (std::uint8_t colour : {0, 255}) {
        SCOPED_TRACE(int{colour});
        Raster a = logo(3, colour), b = logo(11, colour);
        Raster flat_a = gray(64, 48, [&](auto x, auto y) {
            float alpha = a.data[4 * (y * 64 + x) + 3] / 255.0f;
            return static_cast<std::uint8_t>(colour * alpha + 128.0f * (1.0f - alpha) + 0.5f);
        });
        ASSERT_EQ(hash(a).size(), 1u);
        EXPECT_NE(hash(a)[0], ImageHash(32, 0)) << "hashed as a blank picture";
        EXPECT_NE(hash(a), hash(b));
        EXPECT_EQ(hash(a), hash(flat_a));
    }
}

}  // namespace
}  // namespace tovra::finder
