/*
 * Checks that equal vertex layouts share one cached object, whether its entry is still pending or
 * already published, and that threads missing together do not make duplicates. A counting subclass
 * supplies fake objects and records creations and releases, so the tests can judge the cache by
 * these totals.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gfx/device/geometry/VertexLayoutObjectCache.h"

namespace engine::test {
namespace {

class CountingCache final : public VertexLayoutObjectCache {
public:
    // Clearing has to happen here: once the base destructor runs, a virtual call no longer reaches
    // this class's releaseObject, and the released vector is gone.
    ~CountingCache() override { clear(); }
    std::atomic<int> created{0};
    std::vector<void*> released;

protected:
    void* createObject(const VertexLayout& layout) override {
        ++created;
        // Adding 1 keeps offset 0 from giving a null pointer; offset 4 gives 5 and offset 8 gives
        // 9, so different layouts are told apart.
        return reinterpret_cast<void*>(uintptr_t(layout.channels[0].offset) + 1);
    }
    void releaseObject(void* object) override { released.push_back(object); }
};

VertexLayout layoutWithOffset(uint8_t offset) {
    VertexLayout layout;
    layout.channels[0].offset = offset;
    layout.channels[0].dimension = 3;
    return layout;
}

TEST(VertexLayoutObjectCache, ALayoutGetsOneObjectBeforeAndAfterPublishing) {
    CountingCache cache;
    void* first = cache.get(layoutWithOffset(4));
    EXPECT_EQ(cache.get(layoutWithOffset(4)), first);
    EXPECT_EQ(cache.pendingCount(), 1u);
    cache.publish();
    EXPECT_EQ(cache.publishedCount(), 1u);
    EXPECT_EQ(cache.pendingCount(), 0u);
    EXPECT_EQ(cache.get(layoutWithOffset(4)), first);
    EXPECT_NE(cache.get(layoutWithOffset(8)), first);
    EXPECT_EQ(cache.created.load(), 2);
    cache.clear();
    EXPECT_EQ(cache.released.size(), 2u);
    EXPECT_EQ(cache.publishedCount() + cache.pendingCount(), 0u);
}

TEST(VertexLayoutObjectCache, ThreadsMissingTogetherShareOneObject) {
    CountingCache cache;
    cache.get(layoutWithOffset(1));
    cache.publish();
    std::vector<std::thread> threads;
    std::vector<void*> seen(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                cache.get(layoutWithOffset(1));  // published: no lock
                seen[size_t(t)] = cache.get(layoutWithOffset(uint8_t(2 + i % 8)));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Offset 1 was made before the threads started, and 2 + i % 8 covers offsets 2 to 9: 1 + 8 = 9
    // objects, however the threads interleave.
    EXPECT_EQ(cache.created.load(), 9);
}

}  // namespace
}  // namespace engine::test
