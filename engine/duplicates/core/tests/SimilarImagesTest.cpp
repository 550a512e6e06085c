/*
 * Runs the whole similar-picture search on generated files in temporary folders. The fixture
 * points the cache at a folder of its own, writes sets of variants of one picture, and starts a
 * fresh tool for every run, so what carries over between runs is the cache on disk. The tests
 * check the resulting groups, the handling of a corrupt file, EXIF rotation, stopping, and the
 * memory held while decoding.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "FinderTestUtil.h"
#include "ImageFixtures.h"
#include "base/tests/TempDir.h"
#include "engine/duplicates/core/common/ConfigCachePath.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/tests/AllocationPeak.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;
using namespace tovra::finder::testing;

// Halves a picture by averaging 2 x 2 blocks.
Raster half(const Raster& rgb) {
    // An odd last row or column is dropped by the integer division. The source must have three
    // bytes per pixel, as the index below assumes.
    Raster out = Raster::blank(rgb.width / 2, rgb.height / 2, PixelLayout::Rgb8);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        sum += rgb.data[((2 * y + dy) * rgb.width + 2 * x + dx) * 3 + c];
                    }
                }
                // Four bytes add up to at most 1020, so the truncated average always fits a byte.
                out.data[(y * out.width + x) * 3 + c] = static_cast<std::uint8_t>(sum / 4);
            }
        }
    }
    return out;
}

class SimilarImagesTest : public ::testing::Test {
  protected:
    // The environment variable is already set at this point, because env_ is a member and is
    // constructed before SetUp runs. The reset comes first so that a path from an earlier test is
    // not kept.
    void SetUp() override {
        register_image_decoding_hooks();
        reset_config_cache_path_for_tests();
        set_config_cache_path("finder");
    }
    void TearDown() override { reset_config_cache_path_for_tests(); }

    // Each base picture with its variants; returns folder name -> base index.
    void make_set(int bases) {
        for (int i = 0; i < bases; ++i) {
            // Each base gets its own first argument. The bases must differ enough not to match at
            // the tested level, or their groups would merge.
            Raster base = make_picture(100 + i, 480, 360);
            fs::path folder = dir_.path() / "set" / ("p" + std::to_string(i));
            fs::create_directories(folder);
            write_jpeg(folder / "base.jpg", base, 90);
            write_jpeg(folder / "small.jpg", half(base), 90);
            write_jpeg(folder / "poor.jpg", base, 50);
            write_png(folder / "copy.png", base);
            // Stored turned a quarter left; EXIF 6 turns it back upright.
            write_jpeg(folder / "turned.jpg", rotate270(base), 90, 6);
        }
    }

    SimilarImages run(std::uint32_t similarity) {
        SimilarImages tool(SimilarImagesParameters::make(similarity, 16, HashAlgorithm::Gradient,
                                                         ResizeFilter::Triangle, false, false,
                                                         MirrorMode::Off));
        // EXPECT rather than ASSERT, since ASSERT_TRUE returns without a value and does not
        // compile in a function that returns the tool.
        EXPECT_TRUE(
            tool.common_data.directories.set_included_paths({dir_.path() / "set"}).errors.empty());
        tool.search(stop_, nullptr);
        return tool;
    }

    base::TempDir cache_;
    // Must stay below cache_, whose path it reads during construction. Destruction runs in
    // reverse, so the variable goes before the folder it names.
    test::ScopedEnv env_{"TOVRA_FINDER_CACHE_DIR", cache_.path().string()};
    base::TempDir dir_;
    StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(SimilarImagesTest, VariantsGroupWithTheirBaseOnly) {
    make_set(6);
    // Lies beside the picture folders: it counts as a found picture but yields an error instead of
    // a hash.
    write_bytes(dir_.path() / "set/broken.jpg", "not a picture");
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reads every hash from the cache
        SCOPED_TRACE(pass);
        auto tool = run(5);  // the command line's default level
        EXPECT_FALSE(tool.common_data.search_was_stopped);
        // Six bases with five files each, plus the broken one: 6 * 5 + 1 = 31.
        EXPECT_EQ(tool.information.images_found, 31u);
        ASSERT_EQ(tool.common_data.messages.errors.size(), 1u);
        EXPECT_NE(plain(tool.common_data.messages.errors[0]).find("broken.jpg"), std::string::npos);
        // Sets of sets make the comparison independent of the order of groups and of files within
        // them. The folder is part of each name because every base uses the same file names.
        std::set<std::set<std::string>> groups;
        for (const auto& group : tool.similar_groups) {
            std::set<std::string> names;
            for (const auto& e : group) {
                const fs::path path(e.path);
                names.insert(path.parent_path().filename().string() + "/" +
                             path.filename().string());
            }
            groups.insert(names);
        }
        std::set<std::set<std::string>> expected;
        for (int i = 0; i < 6; ++i) {
            std::string p = "p" + std::to_string(i) + "/";
            expected.insert({p + "base.jpg", p + "small.jpg", p + "poor.jpg", p + "copy.png",
                             p + "turned.jpg"});
        }
        // Equality covers both directions: a variant left out and a file of another base drawn in
        // would each fail.
        EXPECT_EQ(groups, expected);
    }
    // The corrupt file never reaches the cache, so it is tried (and fails) again above.
    auto tool = run(5);
    EXPECT_EQ(tool.common_data.messages.errors.size(), 1u);
}

TEST_F(SimilarImagesTest, TurnedJpegKeepsUprightSizeAndStopEndsEarly) {
    make_set(1);
    ImagesEntry entry{dir_.path() / "set/p0/turned.jpg", 1, 0, 0, 0, {}, 0};
    auto hashed = hash_one_image(
        entry, SimilarImagesParameters::make(5, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle,
                                             false, false, MirrorMode::Off));
    ASSERT_TRUE(hashed) << hashed.error();
    // The file stores 360 x 480 pixels; the size reported is the one after the EXIF turn.
    EXPECT_EQ(hashed->width, 480u);
    EXPECT_EQ(hashed->height, 360u);
    // Without mirroring there is one orientation to hash.
    EXPECT_EQ(hashed->hashes.size(), 1u);

    // The flag is raised before the search begins, and run() hands the same shared flag to the
    // tool.
    stop_->store(true);
    auto tool = run(5);
    EXPECT_TRUE(tool.common_data.search_was_stopped);
    EXPECT_TRUE(tool.similar_groups.empty());
}

// Many large pictures hashed on every thread at once: the search holds no more decoded pictures
// than its budget allows, here one.
TEST_F(SimilarImagesTest, DecodedPicturesStayWithinTheSearchBudget) {
    if (!AllocationPeak::available())
        GTEST_SKIP() << "allocations are counted through the address sanitizer";
    constexpr std::uint32_t kWidth = 1600, kHeight = 1200;
    Raster blocks = Raster::blank(kWidth, kHeight, PixelLayout::Rgb8);
    // i / 3 is the pixel number, so its three channels are equal. Columns form stripes 100 pixels
    // wide with values 0, 80 and 160, and every 8 rows add 1. The sum reaches 160 + 149 = 309 and
    // wraps in the cast to a byte: 309 becomes 53.
    for (std::size_t i = 0; i < blocks.data.size(); ++i)
        blocks.data[i] =
            static_cast<std::uint8_t>((i / 3 % kWidth / 100 % 3) * 80 + i / 3 / kWidth / 8);
    fs::create_directories(dir_.path() / "set");
    for (int i = 0; i < 8; ++i)
        write_png(dir_.path() / "set" / ("copy" + std::to_string(i) + ".png"), blocks);
    // 1600 * 1200 * 3 = 5,760,000 bytes. A gray copy at one byte per pixel adds a third, 7,680,000
    // together, which leaves room below the limit of 8,640,000.
    const std::size_t picture = std::size_t{kWidth} * kHeight * 3;

    SimilarImages tool(SimilarImagesParameters::make(
        5, 16, HashAlgorithm::Gradient, ResizeFilter::Triangle, false, false, MirrorMode::Off));
    // The budget holds pictures decoded in this process.
    tool.confined_decoding.reset();
    tool.decode_memory_budget = picture;
    ASSERT_TRUE(
        tool.common_data.directories.set_included_paths({dir_.path() / "set"}).errors.empty());
    // Created right before the search, so that writing the files and the blocks picture, itself as
    // large as the budget, stay out of the measurement.
    AllocationPeak peak;
    tool.search(stop_, nullptr);
    // One picture with its gray copy, and small change; two pictures would be twice that.
    EXPECT_LT(peak.bytes(), picture * 3 / 2);
    // The grouping is checked too, since a search that skipped pictures would also stay within the
    // limit.
    ASSERT_EQ(tool.similar_groups.size(), 1u);
    EXPECT_EQ(tool.similar_groups[0].size(), 8u);
}

}  // namespace
}  // namespace tovra::finder
