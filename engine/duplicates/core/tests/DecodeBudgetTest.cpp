#include "engine/duplicates/core/common/image/DecodeBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tovra::finder {
namespace {

// Pictures on many threads take shares; what is held at once never passes the budget, except by
// one picture larger than all of it, which then holds it alone.
TEST(DecodeBudgetTest, PicturesWaitForTheirShare) {
    DecodeBudget budget(100);
    std::atomic<std::uint64_t> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                DecodeBudgetScope scope(&budget);
                take_decode_memory(t == 0 && i % 10 == 0 ? 150 : 40);
                std::uint64_t now = budget.held();
                std::uint64_t seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(most.load(), 150u);
    EXPECT_EQ(budget.held(), 0u);
}

// A picture that already holds a share takes more without waiting, so two half-decoded pictures
// never wait on each other.
TEST(DecodeBudgetTest, MoreForAPictureThatHoldsAShareIsNotAWait) {
    DecodeBudget budget(100);
    DecodeBudgetScope first(&budget);
    take_decode_memory(60);
    std::thread other([&] {
        DecodeBudgetScope scope(&budget);
        take_decode_memory(30);
        take_decode_memory(50);  // over the budget, but this picture holds a share already
    });
    other.join();
    EXPECT_EQ(budget.held(), 60u);
    {
        DecodeBudgetScope none(nullptr);
        take_decode_memory(1000);  // no budget: nothing to take from
    }
    EXPECT_EQ(budget.held(), 60u);
}

}  // namespace
}  // namespace tovra::finder
