/*
 * Checks how a variant is picked for a requested keyword set, created on first use, cached,
 * excluded after a failure and retired. The fixture collects descriptions, build turns them into
 * one set, and the tests drive getProgram and compare its result, status and cached count with the
 * compile counter of the fake device. A device scope is opened before programs are made, and
 * descriptions have to be added before build. The set is released ahead of the descriptions it was
 * built from, while sets created directly in a test are released there.
 */
#include "gfx/device/shaders/ProgramVariantSet.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gfx/device/programs/ProgramTestSupport.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ProgramDescription.h"

namespace engine::test {
namespace {

KeywordSet setOf(std::initializer_list<int32_t> bits) {
    KeywordSet set;
    for (int32_t bit : bits) set.enable(bit);
    return set;
}

// The expected indices fit a score of one point for each shared keyword less sixteen for each
// keyword the request lacks. For request {1, 2}, {1} and {2} score 1 and {1, 2, 3} scores 2 - 16 =
// -14, so index 0 wins as the first of the tied pair. With an empty request, {1} and {2} both
// score -16 and index 0 is still returned: a negative score does not rule a candidate out.
TEST(BestVariantIndexTest, ScoresPenaliseUnrequestedKeywordsSixteenfoldAndTiesKeepTheFirst) {
    struct Case {
        KeywordSet requested;
        std::vector<KeywordSet> candidates;
        std::vector<KeywordSet> excluded;
        // Index into candidates, or -1 when there are none or each of them is excluded.
        int32_t best;
    };
    const Case cases[] = {
        {setOf({3}), {setOf({}), setOf({3}), setOf({3, 4})}, {}, 1},
        {setOf({}), {setOf({1}), setOf({2})}, {}, 0},
        {setOf({1, 2}), {setOf({1}), setOf({2}), setOf({1, 2, 3})}, {}, 0},
        {setOf({3}), {setOf({}), setOf({3})}, {setOf({3})}, 0},
        {setOf({3}), {setOf({3}), setOf({4})}, {setOf({3}), setOf({4})}, -1},
        {setOf({200}), {}, {}, -1},
        {setOf({255, 0}), {setOf({0}), setOf({255, 0})}, {}, 1},
    };
    for (const Case& c : cases) {
        DynamicArray<KeywordSet> candidates(kMemDefault);
        for (const KeywordSet& s : c.candidates) candidates.push_back(s);
        DynamicArray<KeywordSet> excluded(kMemDefault);
        for (const KeywordSet& s : c.excluded) excluded.push_back(s);
        // The pointer difference prints the index of the failing case.
        EXPECT_EQ(bestVariantIndex(c.requested, candidates, &excluded), c.best) << (&c - cases);
    }
}

// Owns the descriptions and the one set made by build. In these tests programAt(i) matches the
// i-th description call, which is how the expected program is named.
class ProgramVariantSetTest : public ProgramRegistriesTest {
protected:
    // A variant of the keywords; failing bytecode makes its device program invalid.
    ProgramDescription* description(std::initializer_list<int32_t> bits, bool failing = false) {
        ProgramDescription* d = new ProgramDescription();
        d->keywords = setOf(bits);
        d->bytecode.push_back(failing ? kFailingBytecode : 1);
        descriptions.push_back(d);
        return d;
    }
    // Call this once per test: a second call would overwrite set, and TearDown releases just the
    // pointer held there.
    ProgramVariantSet* build(int32_t serializedValue = 0) {
        DynamicArray<ProgramDescription*> list(kMemDefault);
        for (ProgramDescription* d : descriptions) list.push_back(d);
        set = buildStageVariantSet(list, 1, serializedValue, nullptr, &shader);
        return set;
    }
    // Runs after the test body, so a device scope declared there has already ended. A test that
    // never calls build leaves set null, hence the check.
    void TearDown() override {
        if (set != nullptr) set->releaseDefault();
        for (ProgramDescription* d : descriptions) delete d;
        ProgramRegistriesTest::TearDown();
    }

    FakeProgramSource shader;
    std::vector<ProgramDescription*> descriptions;
    ProgramVariantSet* set = nullptr;
};

TEST_F(ProgramVariantSetTest, TheFirstProgramIsCreatedAtOnceAndTheRestOnFirstUse) {
    ProgramDeviceScope device(2);
    description({});
    description({3});
    description({3, 4});
    build();
    EXPECT_TRUE(set->isUsable());
    EXPECT_EQ(device->compiles.load(), 1);
    EXPECT_NE(set->programAt(0)->deviceProgram(), nullptr);
    // The program object exists from the start, but its device program stays null until getProgram
    // chooses it.
    EXPECT_EQ(set->programAt(1)->deviceProgram(), nullptr);

    int32_t status = -1;
    // For {3} the candidates score 0, 1 and 1 - 16 = -15, so index 1 is chosen and its creation
    // raises the compile count from 1 to 2. The {3, 4} variant stays uncompiled.
    GpuProgram* chosen = set->getProgram(setOf({3}), nullptr, &status);
    EXPECT_EQ(status, kProgramStatusFine);
    EXPECT_EQ(chosen, set->programAt(1));
    EXPECT_NE(chosen->deviceProgram(), nullptr);
    EXPECT_EQ(device->compiles.load(), 2);
    // A hit is served from the cache.
    EXPECT_EQ(set->getProgram(setOf({3}), nullptr, &status), chosen);
    EXPECT_EQ(set->cachedCount(), 1);
    EXPECT_EQ(device->compiles.load(), 2);
}

TEST_F(ProgramVariantSetTest, AFailingVariantIsExcludedUncachedAndTheNextCallTakesTheNextBest) {
    ProgramDeviceScope device(2);
    description({});
    description({3}, true);
    build();
    KeywordSet failed;
    int32_t status = -1;
    // The failed program is still returned, so a caller has to look at the status and not just at
    // the pointer.
    GpuProgram* first = set->getProgram(setOf({3}), &failed, &status);
    EXPECT_EQ(status, kProgramStatusFailed);
    EXPECT_EQ(first, set->programAt(1));
    EXPECT_EQ(failed, setOf({3}));
    // A cached failure would answer the next request too, and the fallback below would never be
    // reached.
    EXPECT_EQ(set->cachedCount(), 0);

    // The same request now skips the excluded {3} and settles for the empty variant, which scores
    // 0.
    GpuProgram* next = set->getProgram(setOf({3}), &failed, &status);
    EXPECT_EQ(status, kProgramStatusFine);
    EXPECT_EQ(next, set->programAt(0));
    EXPECT_EQ(set->cachedCount(), 1);
}

TEST_F(ProgramVariantSetTest, NothingLeftIsCachedAsNullAndAnEmptyUnserializedSetAnswersAtOnce) {
    ProgramDeviceScope device(2);
    // Offered without a device program, so both fail only when chosen.
    ProgramVariantSet* failing = ProgramVariantSet::create(0, 0, 2);
    for (int32_t bit : {5, 6}) failing->addProgram(createGpuProgram(*description({bit}, true), nullptr, &shader));
    int32_t status = -1;
    KeywordSet failed;
    // {5} wins with 1 against -16 for {6} and fails. The second call has just {6} left, takes it
    // in spite of its score, and that fails as well.
    failing->getProgram(setOf({5}), &failed, &status);
    EXPECT_EQ(status, kProgramStatusFailed);
    failing->getProgram(setOf({5}), &failed, &status);
    EXPECT_EQ(status, kProgramStatusFailed);
    EXPECT_EQ(failed, setOf({6}));
    // With both variants excluded the answer is null with a fine status. Null is stored as a real
    // cache entry, so the count becomes 1 and the repeated request gets the same answer.
    EXPECT_EQ(failing->getProgram(setOf({5}), &failed, &status), nullptr);
    EXPECT_EQ(status, kProgramStatusFine);
    EXPECT_EQ(failing->cachedCount(), 1);
    EXPECT_EQ(failing->getProgram(setOf({5}), &failed, &status), nullptr);
    failing->releaseDefault();

    ProgramVariantSet* empty = buildStageVariantSet(DynamicArray<ProgramDescription*>(kMemDefault), 0, -1, nullptr,
                                                    &shader);
    EXPECT_FALSE(empty->isUsable());
    // No cache entry is added here, unlike the null answer of the exhausted set above.
    EXPECT_EQ(empty->getProgram(setOf({1}), nullptr, &status), nullptr);
    EXPECT_EQ(empty->cachedCount(), 0);
    empty->releaseDefault();
}

TEST_F(ProgramVariantSetTest, AddProgramDropsInvalidDeviceProgramsExceptOnTheNullDevice) {
    for (int32_t kind : {2, kNullRendererKind}) {
        ProgramDeviceScope device(kind);
        ProgramDescription d;
        d.keywords = setOf({7});
        d.bytecode.push_back(kFailingBytecode);
        GpuProgram* program = createGpuProgram(d, nullptr, &shader);
        ASSERT_NE(program, nullptr);
        // Creation runs before the program is offered, so addProgram already sees the outcome. In
        // the previous test the programs were offered uncreated and failed later, when chosen.
        program->ensureCreated();
        ProgramVariantSet* target = ProgramVariantSet::create(0, 0, 1);
        target->addProgram(program);
        DynamicArray<KeywordSet> excluded(kMemDefault);
        target->copyExcluded(excluded);
        // Kind 2 drops the program and records its keywords as excluded, while the null renderer
        // keeps it. Either way the set remembers that something was offered.
        EXPECT_EQ(target->programCount(), kind == 2 ? 0 : 1) << kind;
        EXPECT_EQ(excluded.size(), kind == 2 ? 1 : 0) << kind;
        EXPECT_TRUE(target->offered);
        target->releaseDefault();
    }
}

TEST_F(ProgramVariantSetTest, TheSetOfAllKeywordsBypassesTheCache) {
    ProgramDeviceScope device;
    description({});
    build();
    KeywordSet all;
    // Filling whole words sets each bit of the request, so it equals the all-ones pattern exactly.
    for (uint32_t& word : all.words) word = 0xFFFFFFFFu;
    int32_t status = -1;
    EXPECT_EQ(set->getProgram(all, nullptr, &status), set->programAt(0));
    EXPECT_EQ(set->getProgram(all, nullptr, &status), set->programAt(0));
    EXPECT_EQ(set->cachedCount(), 0);
}

TEST_F(ProgramVariantSetTest, RemovedProgramsLeaveTheCacheAndStayAliveUntilTakenBack) {
    ProgramDeviceScope device;
    description({});
    description({1});
    description({2});
    build();
    int32_t status = 0;
    GpuProgram* one = set->getProgram(setOf({1}), nullptr, &status);
    ASSERT_EQ(one, set->programAt(1));
    DynamicArray<KeywordSet> list(kMemDefault);
    list.push_back(setOf({1}));
    EXPECT_TRUE(set->hasProgramIn(list));
    set->removePrograms(list);
    EXPECT_FALSE(set->hasProgramIn(list));
    EXPECT_EQ(set->programCount(), 2);
    EXPECT_EQ(set->cachedCount(), 0);
    // A render thread may still hold it: its state is intact until handed back.
    EXPECT_EQ(one->keywords, setOf({1}));
    // With {1} gone, the empty variant scores 0 and {2} scores -16, so the request falls back to a
    // different program.
    EXPECT_NE(set->getProgram(setOf({1}), nullptr, &status), one);
    DynamicArray<GpuProgram*> retired(kMemDefault);
    // Ownership passes to the caller here, which is why the loop below deletes the programs.
    set->takeRetiredPrograms(retired);
    ASSERT_EQ(retired.size(), 1);
    EXPECT_EQ(retired[0], one);
    for (GpuProgram* program : retired) deleteGpuProgram(program);
}

// Each variant has a single keyword, so a request for one bit has exactly one best match, at the
// index equal to that bit.
TEST_F(ProgramVariantSetTest, ManyThreadsGetTheSameChoiceAndCreateEachProgramOnce) {
    ProgramDeviceScope device;
    for (int32_t bit = 0; bit < 16; ++bit) description({bit});
    build();
    std::vector<std::thread> threads;
    std::atomic<int32_t> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each worker sets the current device itself before its first request.
            setCurrentGraphicsDevice(device.get());
            for (int round = 0; round < 200; ++round) {
                // Adding t shifts the starting bit, so thread 3 begins at 3 and different programs
                // are first requested at the same time. 200 rounds pass over the 16 bits more than
                // twelve times.
                const int32_t bit = (round + t) % 16;
                int32_t status = -1;
                GpuProgram* program = set->getProgram(setOf({bit}), nullptr, &status);
                if (program != set->programAt(bit) || status != 0 || program->deviceProgram() == nullptr) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(set->cachedCount(), 16);
    // Compiles less releases counts the live device programs. A duplicate compile from a race is
    // accepted if its result was released, but 16 must remain.
    EXPECT_EQ(device->compiles.load() - device->releases.load(), 16);
}

}  // namespace
}  // namespace engine::test
