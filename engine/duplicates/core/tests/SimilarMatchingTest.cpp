/*
 * Checks how images whose perceptual hashes lie close together are put into groups. Most tests
 * fill images_by_hash by hand, so no image is read, then call find_similar_hashes and look at
 * similar_groups and the counters in information. The call returns true when it was stopped. The
 * remaining checks cover merging groups that share a file, leaving out files of equal size, cache
 * file names and the accepted hash sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

namespace tovra::finder {
namespace {

// Only the path and the size matter to these tests. The size stays at 100 except where files of
// equal size are to be left out.
ImagesEntry image(const std::string& path, std::uint64_t size = 100) {
    return ImagesEntry{path, size, 10, 10, 0, {}, 0};
}

// A two-byte hash with the first `bits` bits set, offset so that hashes are never uniform.
ImageHash hash_with(std::initializer_list<int> set_bits) {
    // Bit 15 is set in every hash, so it never adds to a distance. The arguments are bit
    // positions, not a count: hash_with({0, 1}) gives 0x03, 0x80, two bits away from
    // hash_with({}). Positions must stay below 15 to have an effect and within the two bytes.
    ImageHash h{0x00, 0x80};
    for (int b : set_bits) {
        h[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    }
    return h;
}

std::vector<std::pair<std::string, std::uint32_t>> members(const ImagesGroup& group) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& e : group) {
        out.emplace_back(e.path, e.difference);
    }
    // Sorted by path, so that the expectations do not depend on the order of files inside a group.
    std::sort(out.begin(), out.end());
    return out;
}

// Both exclusion flags are off here, so only the tolerance decides which files end up together.
SimilarImages tool(std::uint32_t similarity) {
    return SimilarImages(SimilarImagesParameters::make(similarity, 8, HashAlgorithm::Gradient,
                                                       ResizeFilter::Triangle, false, false,
                                                       MirrorMode::Off));
}

TEST(SimilarMatchingTest, ToleranceZeroGroupsEqualHashesOnly) {
    auto t = tool(0);
    t.images_by_hash[hash_with({1})] = {image("a"), image("b")};
    // This hash is two bits away from the first, which tolerance 0 must keep apart. A single file
    // under its own hash forms no group.
    t.images_by_hash[hash_with({2})] = {image("c")};
    auto stop = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(t.find_similar_hashes(stop, nullptr));
    ASSERT_EQ(t.similar_groups.size(), 1u);
    EXPECT_EQ(members(t.similar_groups[0]),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"a", 0}, {"b", 0}}));
    // Counts the files beyond the base: two files in one group give 1.
    EXPECT_EQ(t.information.similar_count, 1u);
    EXPECT_TRUE(t.images_by_hash.empty());
}

TEST(SimilarMatchingTest, ChainAttachesOverShortestLinks) {
    // d(A,B) = 1, d(B,C) = 1, d(A,C) = 2: one group with A as base.
    auto t = tool(2);
    t.images_by_hash[hash_with({})] = {image("A")};
    t.images_by_hash[hash_with({0})] = {image("B")};
    t.images_by_hash[hash_with({0, 1})] = {image("C")};
    auto stop = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(t.find_similar_hashes(stop, nullptr));
    ASSERT_EQ(t.similar_groups.size(), 1u);
    // C is listed with 2, its distance from the base A, and not with the 1 that separates it from
    // its neighbour B.
    EXPECT_EQ(members(t.similar_groups[0]),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"A", 0}, {"B", 1}, {"C", 2}}));
    EXPECT_EQ(t.information.group_count, 1u);
    EXPECT_EQ(t.information.similar_count, 2u);
    EXPECT_TRUE(t.hash_tree.empty());
}

TEST(SimilarMatchingTest, SharedHashIsAlwaysABaseAndLonelyHashesFormNothing) {
    auto t = tool(3);
    t.images_by_hash[hash_with({})] = {image("p"), image("q")};
    t.images_by_hash[hash_with({0})] = {image("near")};
    // Seven bits away from the shared hash and eight from "near", both above the tolerance of 3,
    // so "far" stays out of the group and makes none of its own.
    t.images_by_hash[hash_with({3, 4, 5, 6, 7, 9, 10})] = {image("far")};
    auto stop = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(t.find_similar_hashes(stop, nullptr));
    ASSERT_EQ(t.similar_groups.size(), 1u);
    // Files that share the base hash are listed with difference 0, while "near" carries its one
    // differing bit.
    EXPECT_EQ(members(t.similar_groups[0]), (std::vector<std::pair<std::string, std::uint32_t>>{
                                                {"near", 1}, {"p", 0}, {"q", 0}}));
}

TEST(SimilarMatchingTest, StopBeforeMatchingLeavesResultsAlone) {
    auto t = tool(3);
    t.images_by_hash[hash_with({})] = {image("a")};
    t.images_by_hash[hash_with({0})] = {image("b")};
    // The flag is raised before the call. The two hashes differ by one bit and would form a group
    // at tolerance 3, so empty results can only come from the stop.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(t.find_similar_hashes(stop, nullptr));
    EXPECT_TRUE(t.common_data.search_was_stopped);
    EXPECT_TRUE(t.similar_groups.empty());
    EXPECT_EQ(t.information.group_count, 0u);
}

TEST(SimilarMatchingTest, MergeAndExclusions) {
    ImagesEntry x = image("x"), y = image("y"), z = image("z"), w = image("w");
    x.difference = 4;
    ImagesEntry x_closer = x;
    x_closer.difference = 1;
    // x appears in the first two groups and joins them into one of three files. It is kept once,
    // with the smaller of its differences 4 and 1. The third group shares nothing and stays as it
    // is.
    auto merged = merge_overlapping_groups({{x, y}, {z, x_closer}, {w, image("v")}});
    ASSERT_EQ(merged.size(), 2u);
    // Looked up by its length, so the test does not rely on the order of the merged groups.
    auto first = std::find_if(merged.begin(), merged.end(),
                              [](const ImagesGroup& g) { return g.size() == 3; });
    ASSERT_NE(first, merged.end());
    EXPECT_EQ(members(*first),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"x", 1}, {"y", 0}, {"z", 0}}));

    auto t = SimilarImages(SimilarImagesParameters::make(
        0, 8, HashAlgorithm::Gradient, ResizeFilter::Triangle, true, false, MirrorMode::Off));
    // With files of equal size left out, a and b (both 5) count as one and c (6) remains, which
    // leaves a pair. Below, d and e are both 7, so one file is left and that group disappears.
    t.images_by_hash[hash_with({1})] = {image("a", 5), image("b", 5), image("c", 6)};
    t.images_by_hash[hash_with({2})] = {image("d", 7), image("e", 7)};
    auto stop = std::make_shared<std::atomic<bool>>(false);
    t.find_similar_hashes(stop, nullptr);
    ASSERT_EQ(t.similar_groups.size(), 1u);
    EXPECT_EQ(members(t.similar_groups[0]),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"a", 0}, {"c", 0}}));
}

TEST(SimilarMatchingTest, ParametersAndCacheNames) {
    EXPECT_EQ(get_similar_images_cache_file(16, HashAlgorithm::Gradient, ResizeFilter::Triangle,
                                            MirrorMode::Off),
              "cache_similar_images_16_Gradient_Triangle_off_122.bin");
    EXPECT_EQ(get_similar_images_cache_file(8, HashAlgorithm::Blockhash, ResizeFilter::Lanczos3,
                                            MirrorMode::MirrorFlipRotate90),
              "cache_similar_images_8_Blockhash_Lanczos3_mirror_flip_rotate90_122.bin");
    // The four accepted sizes must come through make unchanged; any other, such as the 12 below,
    // ends the process.
    for (std::uint8_t size : {8, 16, 32, 64}) {
        EXPECT_EQ(SimilarImagesParameters::make(0, size, HashAlgorithm::Mean, ResizeFilter::Nearest,
                                                false, false, MirrorMode::Off)
                      .hash_size,
                  size);
    }
    // The expected text is a regular expression, hence the escaped brackets and parentheses.
    EXPECT_DEATH(SimilarImagesParameters::make(0, 12, HashAlgorithm::Mean, ResizeFilter::Nearest,
                                               false, false, MirrorMode::Off),
                 "assertion failed: \\[8, 16, 32, 64\\].contains\\(&hash_size\\)");
}

}  // namespace
}  // namespace tovra::finder
