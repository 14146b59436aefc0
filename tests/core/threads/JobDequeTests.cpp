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

TEST_F(DequeFixture, StealHalfTakesTheOldestHalfAndTheOwnerKeepsTheNewest) {
    struct Case {
        int entries;
        uint32_t most;
        uint32_t taken;
    };
    const uint32_t cap = JobDeque::kMostStolen;
    const Case cases[] = {
        {1, cap, 1}, {2, cap, 1}, {3, cap, 2}, {5, 2, 2},          {9, 1, 1},
        {int(cap) * 2, cap, cap}, {int(cap) * 2 + 1, cap, cap},     {int(cap) * 5, cap * 4, cap},
    };
    uintptr_t out[4 * JobDeque::kMostStolen];
    for (const Case& c : cases) {
        for (int i = 0; i < c.entries; ++i) ASSERT_TRUE(deque.push(entry(i)));
        ASSERT_EQ(deque.stealHalf(out, c.most), c.taken) << c.entries << " entries, most " << c.most;
        for (uint32_t i = 0; i < c.taken; ++i) EXPECT_EQ(out[i], entry(int(i))) << "oldest first";
        // The owner's pops cross from the far side of the top to the near one in newest-first order.
        for (int i = c.entries - 1; i >= int(c.taken); --i) ASSERT_EQ(deque.pop(), entry(i)) << c.entries;
        EXPECT_EQ(deque.pop(), 0u);
        EXPECT_EQ(deque.stealHalf(out, c.most), 0u);
    }
    // A near pop puts the entries it does not keep back: thieves and the owner find them again.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(deque.push(entry(i)));
    EXPECT_EQ(deque.pop(), entry(5));
    EXPECT_EQ(deque.stealHalf(out, cap), 3u);
    EXPECT_EQ(out[0], entry(0));
    EXPECT_EQ(out[2], entry(2));
    EXPECT_EQ(deque.pop(), entry(4));
    EXPECT_EQ(deque.steal(), entry(3));
    EXPECT_TRUE(deque.looksEmpty());
}

TEST_F(DequeFixture, AnAnnouncedEntryCountsForSleepersBeforeThievesSeeIt) {
    EXPECT_FALSE(deque.isAnnouncingOrNonEmpty());
    ASSERT_TRUE(deque.announce());
    EXPECT_TRUE(deque.isAnnouncingOrNonEmpty()) << "a thread about to sleep must not miss the entry on its way";
    EXPECT_TRUE(deque.looksEmpty()) << "idle thieves do not read the announcement";
    EXPECT_EQ(deque.steal(), 0u);
    deque.publishAnnounced(entry(0));
    EXPECT_TRUE(deque.isAnnouncingOrNonEmpty());
    EXPECT_EQ(deque.steal(), entry(0));
    EXPECT_FALSE(deque.isAnnouncingOrNonEmpty()) << "the announcement ends with the publication";

    // Announced pushes keep their place among plain ones.
    ASSERT_TRUE(deque.push(entry(1)));
    ASSERT_TRUE(deque.announce());
    deque.publishAnnounced(entry(2));
    ASSERT_TRUE(deque.push(entry(3)));
    EXPECT_EQ(deque.steal(), entry(1));
    EXPECT_EQ(deque.pop(), entry(3));
    EXPECT_EQ(deque.pop(), entry(2));
    EXPECT_FALSE(deque.isAnnouncingOrNonEmpty());
}

TEST_F(DequeFixture, AFullDequeRefusesAnAnnouncementAndAnnouncesNothing) {
    const int total = static_cast<int>(JobDeque::kLargestCapacity);
    // The announcements themselves grow the ring.
    for (int i = 0; i < total; ++i) {
        ASSERT_TRUE(deque.announce()) << i;
        deque.publishAnnounced(entry(i));
    }
    EXPECT_FALSE(deque.announce());
    for (int i = total - 1; i >= 0; --i) ASSERT_EQ(deque.pop(), entry(i));
    EXPECT_FALSE(deque.isAnnouncingOrNonEmpty()) << "the refused announcement left nothing behind";
}

// The handshake the announcement serves: an owner announces, fences and reads
// whether a thread sleeps; that thread counts itself asleep, fences and looks
// at the deque. At least one of the two must see the other, every round.
TEST(JobDequeHandshake, AnOwnerOrASleeperAlwaysSeesTheOther) {
    constexpr int kRounds = 20000;
    JobDeque deque;
    ASSERT_TRUE(deque.init());
    std::atomic<int> round{0};
    std::atomic<int> asleep{-1};
    std::atomic<int> sleeperSawWork{-1};
    std::atomic<int> ownerSawSleeper{-1};
    std::atomic<int> sleeperDone{-1};
    std::thread sleeper([&] {
        for (int r = 0; r < kRounds; ++r) {
            while (round.load(std::memory_order_acquire) != r) std::this_thread::yield();
            asleep.store(r, std::memory_order_relaxed);
            storeLoadFence();
            if (deque.isAnnouncingOrNonEmpty()) sleeperSawWork.store(r, std::memory_order_relaxed);
            sleeperDone.store(r, std::memory_order_release);
        }
    });
    int missed = 0;
    for (int r = 0; r < kRounds; ++r) {
        round.store(r, std::memory_order_release);
        ASSERT_TRUE(deque.announce());
        storeLoadFence();
        if (asleep.load(std::memory_order_relaxed) == r) ownerSawSleeper.store(r, std::memory_order_relaxed);
        deque.publishAnnounced(entry(r));
        while (sleeperDone.load(std::memory_order_acquire) != r) std::this_thread::yield();
        missed += ownerSawSleeper.load(std::memory_order_relaxed) != r &&
                  sleeperSawWork.load(std::memory_order_relaxed) != r;
        ASSERT_EQ(deque.pop(), entry(r));
    }
    sleeper.join();
    EXPECT_EQ(missed, 0);
    deque.release();
}

// Thieves that take one entry or half of them at a time, against an owner
// whose deque swings between near the top and far from it.
void expectEveryEntryTakenOnce(bool stealHalves, int longestBurst, int extraPops) {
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
        thieves.emplace_back([&, t] {
            uintptr_t out[JobDeque::kMostStolen];
            // Thieves ask for different most counts, up to the deque's own limit.
            const uint32_t most = t == 0 ? 2 : JobDeque::kMostStolen;
            while (!done.load()) {
                if (!stealHalves) {
                    take(deque.steal());
                    continue;
                }
                uint32_t n = deque.stealHalf(out, most);
                for (uint32_t i = 0; i < n; ++i) take(out[i]);
            }
        });
    }
    // The owner pushes in bursts and pops some back, so that it races the thieves for the last entries.
    for (int i = 0; i < kEntries;) {
        for (int k = 0; k < 1 + i % longestBurst && i < kEntries; ++k, ++i) {
            // Slow thieves may leave it full: then the owner takes some back first.
            // Every third entry goes in as an announced push.
            if (i % 3 == 0) {
                while (!deque.announce()) take(deque.pop());
                deque.publishAnnounced(entry(i));
                continue;
            }
            while (!deque.push(entry(i))) take(deque.pop());
        }
        for (int k = 0; k < i % 3 + (extraPops ? i % extraPops : 0); ++k) take(deque.pop());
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

TEST(JobDequeStress, EveryEntryIsTakenExactlyOnce) {
    expectEveryEntryTakenOnce(false, 7, 0);
    expectEveryEntryTakenOnce(false, 61, 31);
}

TEST(JobDequeStress, EveryEntryIsTakenExactlyOnceByThievesTakingHalves) {
    expectEveryEntryTakenOnce(true, 7, 0);
    expectEveryEntryTakenOnce(true, 61, 31);
}

}  // namespace
}  // namespace engine
