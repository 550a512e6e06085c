#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "engine/duplicates/core/common/bk_tree/BkTree.h"
#include "engine/duplicates/core/tools/similar_images/Hamming.h"

namespace tovra::finder {
namespace {

using Tree = BKTree<Hamming>;
using Key = std::vector<std::uint8_t>;

std::vector<std::pair<std::uint32_t, Key>> all_results(const Tree& tree, const Key& query,
                                                       std::uint32_t tolerance) {
    std::vector<std::pair<std::uint32_t, Key>> out;
    auto find = tree.find(query, tolerance);
    std::uint32_t d;
    const Key* key;
    while (find.next(d, key)) {
        out.emplace_back(d, *key);
    }
    return out;
}

TEST(BkTreeTest, HammingCountsDifferingBits) {
    Key a(13, 0x00), b(13, 0x00);
    b[0] = 0xFF;
    b[9] = 0x81;
    b[12] = 0x10;
    EXPECT_EQ(hamming_distance(a, b), 11u);
    EXPECT_EQ(hamming_distance(b, b), 0u);
    EXPECT_EQ(hamming_distance(Key(512, 0x00), Key(512, 0xFF)), 4096u);
}

TEST(BkTreeTest, SmallTreesAndOrder) {
    Tree tree;
    EXPECT_TRUE(all_results(tree, {0}, 100).empty());

    Key a{0x00}, b{0x01};
    tree.add(a);
    tree.add(b);
    tree.add(a);
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_EQ(all_results(tree, a, 0), (std::vector<std::pair<std::uint32_t, Key>>{{0, a}}));

    // Keys at distance 1, 2 and 3 from the root hang below it; a search with tolerance 3 yields
    // the root, then its children in descending edge distance.
    Tree t2;
    t2.add({0x00});
    t2.add({0x01});
    t2.add({0x03});
    t2.add({0x07});
    t2.add({0x03});  // equal to a key below the root: dropped at the end of its descent
    EXPECT_EQ(t2.size(), 4u);
    auto results = all_results(t2, {0x00}, 3);
    std::vector<std::pair<std::uint32_t, Key>> expected{
        {0, {0x00}}, {3, {0x07}}, {2, {0x03}}, {1, {0x01}}};
    EXPECT_EQ(results, expected);
    // Both bounds of the child window are inclusive, and a node exactly at the tolerance counts.
    // Query 0x01 sits at 1 from the root: window [0, 2] reaches 0x03 over its edge of 2.
    std::vector<std::pair<std::uint32_t, Key>> upper{{1, {0x00}}, {1, {0x03}}, {0, {0x01}}};
    EXPECT_EQ(all_results(t2, {0x01}, 1), upper);
    // Query 0x0F sits at 4 from the root: window [3, 5] reaches 0x07 over its edge of 3.
    std::vector<std::pair<std::uint32_t, Key>> lower{{1, {0x07}}};
    EXPECT_EQ(all_results(t2, {0x0F}, 1), lower);
    // The widest tolerance saturates instead of wrapping.
    EXPECT_EQ(all_results(t2, {0xF0}, UINT32_MAX).size(), 4u);
}

TEST(BkTreeTest, EqualsBruteForceOnRandomHashes) {
    std::mt19937_64 random(42);
    std::vector<Key> keys;
    std::set<Key> distinct;
    // 8-byte hashes, drawn near a few centres so that small tolerances find something.
    std::vector<std::uint64_t> centres(200);
    for (auto& c : centres) {
        c = random();
    }
    for (int i = 0; i < 100'000; ++i) {
        std::uint64_t value = centres[random() % centres.size()];
        int flips = static_cast<int>(random() % 24);
        for (int f = 0; f < flips; ++f) {
            value ^= 1ULL << (random() % 64);
        }
        Key key(8);
        for (int b = 0; b < 8; ++b) {
            key[b] = static_cast<std::uint8_t>(value >> (8 * b));
        }
        keys.push_back(key);
        distinct.insert(key);
    }
    Tree tree;
    for (const auto& key : keys) {
        tree.add(key);
    }
    ASSERT_EQ(tree.size(), distinct.size());

    std::vector<Key> stored(distinct.begin(), distinct.end());
    for (std::uint32_t tolerance : {2u, 5u, 15u}) {
        for (int q = 0; q < 100; ++q) {
            const Key& query = keys[random() % keys.size()];
            std::vector<std::pair<std::uint32_t, Key>> brute;
            for (const auto& key : stored) {
                auto d = hamming_distance(query, key);
                if (d <= tolerance) {
                    brute.emplace_back(d, key);
                }
            }
            auto found = all_results(tree, query, tolerance);
            std::sort(found.begin(), found.end());
            std::sort(brute.begin(), brute.end());
            ASSERT_EQ(found, brute) << "tolerance " << tolerance;
        }
    }
}

}  // namespace
}  // namespace tovra::finder
