#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/threads/internal/JobDeque.h"

namespace engine {
namespace {

// Entries are nonzero words; these tests use small even numbers.
uintptr_t entry(int i) { return uintptr_t(i + 1) * 2; }

struct DequeFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(deque.init()); }
    void TearDown() override { deque.release(); }
    JobDeque deque;
};

TEST_F(DequeFixture, OwnerTakesTheNewestAndThievesTheOldest) {
    EXPECT_EQ(deque.pop(), 0u);
    EXPECT_EQ(deque.steal(), 0u);
    EXPECT_TRUE(deque.looksEmpty());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(deque.push(entry(i)));
    EXPECT_FALSE(deque.looksEmpty());
    EXPECT_EQ(deque.pop(), entry(3));
    EXPECT_EQ(deque.steal(), entry(0));
    EXPECT_EQ(deque.steal(), entry(1));
    EXPECT_EQ(deque.pop(), entry(2));
    EXPECT_EQ(deque.pop(), 0u);
    EXPECT_EQ(deque.steal(), 0u);

    // The last entry taken by a thief: the owner finds the deque empty and goes on using it.
    ASSERT_TRUE(deque.push(entry(7)));
    EXPECT_EQ(deque.steal(), entry(7));
    EXPECT_EQ(deque.pop(), 0u);
    ASSERT_TRUE(deque.push(entry(8)));
    EXPECT_EQ(deque.pop(), entry(8));
}

TEST_F(DequeFixture, GrowsUpToItsLargestCapacityAndKeepsTheOrder) {
    const int total = static_cast<int>(JobDeque::kLargestCapacity);
    for (int i = 0; i < total; ++i) ASSERT_TRUE(deque.push(entry(i))) << i;
    EXPECT_FALSE(deque.push(entry(total))) << "a full deque refuses: the caller uses the shared structures";
    EXPECT_EQ(deque.steal(), entry(0));
    EXPECT_TRUE(deque.push(entry(total))) << "one slot came free";
    for (int i = total; i >= 1; --i) ASSERT_EQ(deque.pop(), entry(i));
    EXPECT_EQ(deque.pop(), 0u);
}

TEST(JobDequeStress, EveryEntryIsTakenExactlyOnce) {
    constexpr int kEntries = 200000;
    constexpr int kThieves = 3;
    JobDeque deque;
    ASSERT_TRUE(deque.init());
    auto taken = std::make_unique<std::atomic<int>[]>(kEntries);
    std::atomic<bool> done{false};
    std::atomic<int> count{0};
    auto take = [&](uintptr_t value) {
        if (!value) return;
        taken[value / 2 - 1].fetch_add(1);
        count.fetch_add(1);
    };
    std::vector<std::thread> thieves;
    for (int t = 0; t < kThieves; ++t) {
        thieves.emplace_back([&] {
            while (!done.load()) take(deque.steal());
        });
    }
    // The owner pushes in bursts and pops some back, so that it races the thieves for the last entries.
    for (int i = 0; i < kEntries;) {
        for (int k = 0; k < 1 + i % 7 && i < kEntries; ++k, ++i) {
            // Slow thieves may leave it full: then the owner takes some back first.
            while (!deque.push(entry(i))) take(deque.pop());
        }
        for (int k = 0; k < i % 3; ++k) take(deque.pop());
    }
    while (uintptr_t value = deque.pop()) take(value);
    while (count.load() < kEntries && !deque.looksEmpty()) std::this_thread::yield();
    done = true;
    for (auto& thief : thieves) thief.join();
    EXPECT_EQ(count.load(), kEntries);
    int wrong = 0;
    for (int i = 0; i < kEntries; ++i) wrong += taken[i].load() != 1;
    EXPECT_EQ(wrong, 0);
    deque.release();
}

}  // namespace
}  // namespace engine
