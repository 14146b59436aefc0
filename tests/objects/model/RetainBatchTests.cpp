#include "objects/model/RefCountedData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "core/memory/Memory.h"

namespace engine::test {
namespace {

// A counted record that notes its destruction and may hold one other.
class Counted final : public RefCountedData {
public:
    Counted(int32_t* destroyed, Counted* held = nullptr) : destroyed_(destroyed), held_(held) {}
    static Counted* make(int32_t* destroyed, Counted* held = nullptr) {
        void* memory = memAllocate(sizeof(Counted), alignof(Counted), kMemRefCountedData, 0, ENGINE_MEM_SITE);
        return new (memory) Counted(destroyed, held);
    }

private:
    ~Counted() override {
        ++*destroyed_;
        if (held_ != nullptr) held_->releaseDefault();
    }
    int32_t* destroyed_;
    Counted* held_;
};

// What a batch does with one object: the count other threads see while it
// is alive, the count its own thread sees, and the count once it is gone.
TEST(RetainBatch, HoldsReferencesBackUntilItGoes) {
    struct Case {
        const char* name;
        int32_t retains;
        int32_t releases;  // after the retains
        int32_t seenElsewhere;
        int32_t seenHere;
        int32_t after;  // 0: destroyed when the batch went
    };
    const Case cases[] = {
        {"retains only", 3, 0, 1, 4, 4},
        {"retains given back", 3, 3, 1, 1, 1},
        {"more released than taken", 1, 2, 1, 0, 0},
        {"nothing", 0, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t destroyed = 0;
        Counted* object = Counted::make(&destroyed);
        {
            RetainBatch batch;
            for (int32_t i = 0; i < c.retains; ++i) object->retain();
            for (int32_t i = 0; i < c.releases; ++i) object->releaseDefault();
            int32_t elsewhere = -1;
            std::thread([&] { elsewhere = object->referenceCount(); }).join();
            EXPECT_EQ(elsewhere, c.seenElsewhere);
            EXPECT_EQ(object->referenceCount(), c.seenHere);
            EXPECT_EQ(destroyed, 0);
        }
        EXPECT_EQ(RetainBatch::current(), nullptr);
        if (c.after == 0) {
            EXPECT_EQ(destroyed, 1);
            continue;
        }
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(object->referenceCount(), c.after);
        for (int32_t i = 0; i < c.after; ++i) object->releaseDefault();
        EXPECT_EQ(destroyed, 1);
    }
}

// More objects than the batch has room for, an inner batch, and an object
// whose destruction gives up the last reference to another: every count
// ends where the same calls without batches leave it.
TEST(RetainBatch, OverflowNestingAndCascadingReleasesEndAsWithoutBatches) {
    int32_t destroyed = 0;
    std::vector<Counted*> objects;
    for (int32_t i = 0; i < 20; ++i) objects.push_back(Counted::make(&destroyed));
    Counted* inner = Counted::make(&destroyed);
    Counted* outer = Counted::make(&destroyed, inner);
    {
        RetainBatch batch;
        for (int32_t round = 0; round < 3; ++round)
            for (Counted* object : objects) object->retain();
        {
            // Adds to the outer batch, which still holds references to
            // some of these objects: nothing is destroyed here.
            RetainBatch nested;
            EXPECT_EQ(RetainBatch::current(), &batch);
            for (Counted* object : objects) object->releaseDefault();
            outer->releaseDefault();
        }
        EXPECT_EQ(RetainBatch::current(), &batch);
        EXPECT_EQ(destroyed, 0);
    }
    // The outer object and the one it held went with the batch.
    EXPECT_EQ(destroyed, 2);
    for (Counted* object : objects) {
        EXPECT_EQ(object->referenceCount(), 3);
        for (int32_t i = 0; i < 3; ++i) object->releaseDefault();
    }
    EXPECT_EQ(destroyed, 22);
}

// Threads that each take and give back thousands of references to the same
// few objects inside their own batches: the counts end where they started.
TEST(RetainBatch, BatchesOnSeveralThreadsAddUp) {
    int32_t destroyed = 0;
    Counted* shared[3] = {Counted::make(&destroyed), Counted::make(&destroyed), Counted::make(&destroyed)};
    std::vector<std::thread> threads;
    std::atomic<int32_t> taken{0};
    for (int32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            {
                RetainBatch batch;
                for (int32_t i = 0; i < 5000; ++i) shared[i % 3]->retain();
            }
            taken.fetch_add(1);
            RetainBatch batch;
            for (int32_t i = 0; i < 5000; ++i) shared[i % 3]->releaseDefault();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(taken.load(), 4);
    for (Counted* object : shared) {
        EXPECT_EQ(object->referenceCount(), 1);
        object->releaseDefault();
    }
    EXPECT_EQ(destroyed, 3);
}

// A held batch gathers on another thread what that thread gives up, past
// its slots too, and applies nothing there: the objects whose last
// references it holds are destroyed where it is flushed. The thread's own
// batch is back after the detach.
TEST(RetainBatch, AHeldBatchAppliesOnlyWhereItIsFlushed) {
    int32_t destroyed = 0;
    std::vector<Counted*> objects;
    for (int32_t i = 0; i < 20; ++i) objects.push_back(Counted::make(&destroyed));
    RetainBatch held(RetainBatch::kHeld);
    EXPECT_EQ(RetainBatch::current(), nullptr) << "made, not attached";
    std::thread([&] {
        RetainBatch own;
        held.attach();
        EXPECT_EQ(RetainBatch::current(), &held);
        for (int32_t round = 0; round < 2; ++round)
            for (Counted* object : objects) object->retain();
        for (int32_t round = 0; round < 3; ++round)
            for (Counted* object : objects) object->releaseDefault();
        EXPECT_EQ(objects[0]->referenceCount(), 0) << "the gathered changes count on the attached thread";
        held.detach();
        EXPECT_EQ(RetainBatch::current(), &own);
    }).join();
    EXPECT_EQ(destroyed, 0);
    for (Counted* object : objects) EXPECT_EQ(object->referenceCount(), 1) << "nothing applied yet";
    held.flush();
    EXPECT_EQ(destroyed, 20);
}

// Many references taken in one step count as that many single retains, with
// and without a batch, and a count below 1 takes none.
TEST(RetainBatch, RetainManyCountsAsThatManyRetains) {
    struct Case {
        const char* name;
        bool batched;
        int32_t count;
    };
    const Case cases[] = {
        {"three, no batch", false, 3},
        {"three, batched", true, 3},
        {"one, batched", true, 1},
        {"none", true, 0},
        {"negative", false, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t destroyed = 0;
        Counted* object = Counted::make(&destroyed);
        const int32_t taken = c.count > 0 ? c.count : 0;
        {
            std::optional<RetainBatch> batch;
            if (c.batched) batch.emplace();
            object->retainMany(c.count);
            EXPECT_EQ(object->referenceCount(), 1 + taken);
            // Given back one at a time, as a batch writer does.
            for (int32_t i = 0; i < taken; ++i) object->releaseDefault();
            EXPECT_EQ(object->referenceCount(), 1);
        }
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(object->referenceCount(), 1);
        object->releaseDefault();
        EXPECT_EQ(destroyed, 1);
    }
}

}  // namespace
}  // namespace engine::test
