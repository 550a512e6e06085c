#include "engine/analyze/ExtentCredits.h"

#include <gtest/gtest.h>

namespace tovra::analyze {
namespace {

// Claimants in walk order: each is told how many of its bytes an earlier one holds, across
// several earlier ranges, partial overlaps, touching ranges and devices that never mix; what
// stays is the union.
TEST(RangeLedger, EachByteGoesToTheFirstClaimant) {
    struct Claim {
        SharedRanges ranges;
        std::uint64_t covered;
    };
    const Claim claims[] = {
        {{{1, 100, 200}}, 0},
        {{{1, 300, 400}}, 0},
        {{{1, 150, 350}}, 50 + 50},                // the end of one and the start of the next
        {{{1, 50, 100}, {1, 400, 450}}, 0},        // touching both ends, overlapping nothing
        {{{2, 100, 200}}, 0},                      // same offsets on another device
        {{{1, 0, 500}, {2, 150, 160}}, 400 + 10},  // everything at once
        {{}, 0},
    };
    RangeLedger ledger;
    for (const Claim& c : claims)
        EXPECT_EQ(ledger.claim(c.ranges), c.covered);
    RangeLedger asked;
    asked.claim({{1, 100, 200}});
    asked.claim({{1, 300, 400}});
    EXPECT_EQ(asked.held({{1, 0, 1000}, {2, 0, 1000}}), 200u);
    EXPECT_EQ(asked.held({{1, 0, 1000}}), 200u);  // asking claims nothing
    EXPECT_EQ(ledger.take(), (SharedRanges{{1, 0, 500}, {2, 100, 200}}));
    EXPECT_EQ(ledger.take(), SharedRanges{});
}

TEST(RangeLedger, FileDataIsCutAtItsLengthAndRepeatsAreCountedOnce) {
    struct stat st {};
    st.st_dev = 7;
    st.st_size = 10000;
    platform::ExtentMap map;
    map.ok = true;
    // physical, length, logical: a block mapped twice within the file, and a last block whose
    // slack lies past the end.
    map.shared = {{40960, 4096, 0}, {40960, 4096, 4096}, {81920, 4096, 8192}};
    const FileSharedData data = sharedDataOf(st, map);
    EXPECT_EQ(data.ranges, (SharedRanges{{7, 40960, 45056}, {7, 81920, 81920 + 1808}}));
    EXPECT_EQ(data.repeated, 4096u);
    map.ok = false;
    EXPECT_EQ(sharedDataOf(st, map).ranges, SharedRanges{});
}

}  // namespace
}  // namespace tovra::analyze
