#include "objects/model/InstanceIdIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "objects/model/ObjectModelTestHelpers.h"
#include "objects/model/ObjectRegistry.h"

namespace engine::test {
namespace {

ReflectedObject* fakeObject(uintptr_t n) { return reinterpret_cast<ReflectedObject*>(n * 16); }

// Random inserts, replacements and erases against a plain map, over a small id
// range so that the index grows past its first line array; ids in the steps
// the registry hands them out, ids that differ only in their high bits (a home
// line that dropped those bits would pile them into one), ids drawn from all
// 32 bits, whose home lines collide as chance has it, and ids in steps of a
// Fibonacci number, which the golden-ratio hash piles onto a few home lines,
// so that lines fill, entries spill over many lines and past the array's end,
// and erasing the farthest of a home shortens its spill. Ids spread by the
// hash keep their spills short.
TEST(InstanceIdIndex, MatchesAPlainMapThroughChurn) {
    struct Case {
        const char* label;
        int32_t idRange;
        int32_t operations;
        int eraseOneIn;
        int32_t step;  // the ids are multiples of it; 0: the ids are drawn from all 32 bits
        uint32_t longestSpill;  // bound on the lines a look-up reads past the home one
    };
    constexpr uint32_t kNoBound = UINT32_MAX;  // ids piled up on purpose
    const Case cases[] = {
        {"below the first line array", 300, 20000, 2, 1, 8},
        {"growing several times", 20000, 60000, 4, 1, 8},
        {"mostly erasing", 5000, 40000, 1, 1, 8},
        {"in the registry's steps", 20000, 60000, 4, 2, 8},
        {"apart by a large power of two", 1000, 30000, 3, 1 << 20, 8},
        {"colliding at random, below the first line array", 500, 40000, 2, 0, 8},
        {"colliding at random, growing", 6000, 60000, 3, 0, 8},
        {"piled onto a few home lines", 20000, 60000, 3, 1597, kNoBound},
        {"piled onto one home line each way", 985, 30000, 2, 2178309, kNoBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstanceIdIndex index;
        std::unordered_map<InstanceId, ReflectedObject*> reference;
        std::mt19937 random(11);
        // Position n of the range stands for the id n * step, or for a random one.
        std::vector<InstanceId> idAt;
        for (int32_t n = -c.idRange; n <= c.idRange; ++n) {
            InstanceId id = c.step != 0 ? n * c.step : static_cast<InstanceId>(random());
            idAt.push_back(id);
        }
        std::uniform_int_distribution<size_t> pickId(0, idAt.size() - 1);
        uint32_t longestProbe = 0;
        for (int32_t step = 0; step < c.operations; ++step) {
            const InstanceId id = idAt[pickId(random)];
            if (id == 0) continue;
            if (random() % (c.eraseOneIn + 1) == 0) {
                index.insert(id, fakeObject(uintptr_t(step) + 1));
                reference[id] = fakeObject(uintptr_t(step) + 1);
            } else {
                index.erase(id);
                reference.erase(id);
            }
            if (step % 997 == 0) {
                for (InstanceId probe : idAt) {
                    auto found = reference.find(probe);
                    ASSERT_EQ(index.find(probe), found != reference.end() ? found->second : nullptr) << probe;
                }
                longestProbe = std::max(longestProbe, index.longestProbe());
            }
        }
        EXPECT_LE(longestProbe, c.longestSpill);
        EXPECT_EQ(index.size(), reference.size());
        EXPECT_LE(uint64_t(index.size()) * 2, index.slotCount());
        for (const auto& [id, object] : reference) EXPECT_EQ(index.find(id), object) << id;
        index.clear();
        EXPECT_EQ(index.size(), 0u);
        for (const auto& entry : reference) EXPECT_EQ(index.find(entry.first), nullptr);
    }
}

// Ids that the hash piles onto one home line spill over many lines; as they
// go, in any order, the ones left stay found and the home's spill shrinks
// back to nothing once the last has gone.
TEST(InstanceIdIndex, SpillShrinksAsPiledEntriesGo) {
    InstanceIdIndex index;
    std::vector<InstanceId> ids;
    for (InstanceId n = 1; n <= 400; ++n) ids.push_back(n * 2178309);
    for (InstanceId id : ids) index.insert(id, fakeObject(uintptr_t(id)));
    const uint32_t piled = index.longestProbe();
    EXPECT_GE(piled, 400 / InstanceIdIndex::kSlotsPerLine / 2);
    std::mt19937 random(3);
    std::shuffle(ids.begin(), ids.end(), random);
    const std::vector<InstanceId> kept(ids.begin(), ids.begin() + 8);
    for (size_t i = kept.size(); i < ids.size(); ++i) {
        index.erase(ids[i]);
        ASSERT_EQ(index.find(ids[i]), nullptr) << ids[i];
    }
    for (InstanceId id : kept) EXPECT_EQ(index.find(id), fakeObject(uintptr_t(id))) << id;
    for (InstanceId id : kept) index.erase(id);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.longestProbe(), 0u);
    index.clear();
}

TEST(InstanceIdIndex, EmptyIndexAndIdZeroHoldNothing) {
    InstanceIdIndex index;
    EXPECT_EQ(index.find(0), nullptr);
    EXPECT_EQ(index.find(-4), nullptr);
    index.erase(-4);  // nothing to erase, nothing allocated
    index.insert(0, fakeObject(1));
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(0), nullptr);
    index.insert(-4, fakeObject(2));
    index.erase(0);
    EXPECT_EQ(index.find(-4), fakeObject(2));
    index.clear();
}

using InstanceIdIndexRegistryTest = ObjectModelFixture;

// The registry keeps its index equal to the map: every object the map lists
// resolves to itself, and every destroyed object's id resolves to nothing.
TEST_F(InstanceIdIndexRegistryTest, ResolutionFollowsTheMapThroughCreationAndDestruction) {
    std::mt19937 random(5);
    std::vector<ReflectedObject*> live;
    std::vector<InstanceId> gone;
    for (int round = 0; round < 3000; ++round) {
        if (live.empty() || random() % 3 != 0) {
            live.push_back(create<TestBox>(gTestBoxDescriptor));
        } else {
            const size_t at = random() % live.size();
            gone.push_back(live[at]->getInstanceId());
            destroyObject(live[at]);
            live[at] = live.back();
            live.pop_back();
        }
    }
    EXPECT_EQ(instanceIdMapSize(), gInstanceIdIndex.size());
    DynamicArray<ReflectedObject*> listed;
    collectObjectsOfType(ReflectedObject::staticDescriptor(), listed, false);
    ASSERT_EQ(listed.size(), static_cast<int32_t>(live.size()));
    for (ReflectedObject* object : listed) EXPECT_EQ(resolveInstanceId(object->getInstanceId()), object);
    for (InstanceId id : gone) EXPECT_EQ(resolveInstanceId(id), nullptr) << id;
    for (ReflectedObject* object : live) destroyObject(object);
    EXPECT_EQ(gInstanceIdIndex.size(), 0u);
}

}  // namespace
}  // namespace engine::test
