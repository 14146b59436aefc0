// The query core's contracts, as culling relies on them, and the module's entries.

#include "drawing/occlusion/OcclusionService.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "OcclusionTestHelpers.h"
#include "app/callbacks/EngineCallbackLists.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Loads data whose static table maps each slot to itself, so an expected visible list is simply 0,
// 1, 2 and so on. The encoded bytes are a member and outlive the call to load. A second load
// replaces them, so a test that loads twice releases the first handle before it does so.
class OcclusionQueries : public OcclusionFixture {
protected:
    uintptr_t load(int32_t staticCount, int32_t gates = 0) {
        OcclusionDataDescription data;
        data.staticTable.resize(static_cast<size_t>(staticCount));
        std::iota(data.staticTable.begin(), data.staticTable.end(), 0);
        data.gateTable.assign(static_cast<size_t>(gates), 0);
        data.cellCount = 6;
        bytes = writeOcclusionData(data);
        return service().loadData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> bytes;
};

TEST_F(OcclusionQueries, PartsMergeIntoEveryStaticIndexInOrderWithOneOrSixParts) {
    const uintptr_t handle = load(1000);
    ASSERT_NE(handle, 0u);
    for (int32_t parts : {1, 6}) {
        // As culling does: the first context writes into the static visible list itself.
        std::vector<int32_t> visible(1000, -1);
        std::vector<void*> contexts;
        for (int32_t p = 0; p < parts; ++p) {
            // A null list makes the context use a list of its own. Part 0 gets the caller's vector
            // instead, so its results are already in place when the merge begins.
            contexts.push_back(service().createQueryContext(handle, p == 0 ? visible.data() : nullptr, kMemDefault));
            EXPECT_NE(service().getContextData(contexts.back()), nullptr);
        }
        // The parts run from last to first, to show that the merged order comes from the part
        // index and not from the order in which the parts finish.
        for (int32_t p = parts - 1; p >= 0; --p) {
            EXPECT_EQ(service().runQueryPart(contexts[p], nullptr, 0, p, parts), 0);
        }
        OcclusionIndexList list{visible.data(), 0};
        service().mergeQueryResults(&list, handle, contexts.data(), parts);
        ASSERT_EQ(list.count, 1000) << parts;
        for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(visible[i], i);
        // The flag matches how the context was created: false for the one that wrote into the
        // vector's memory, true for those that were given no list.
        service().releaseQueryContext(contexts[0], false, kMemDefault);
        for (int32_t p = 1; p < parts; ++p) service().releaseQueryContext(contexts[p], true, kMemDefault);
    }
    service().releaseData(handle);
}

TEST_F(OcclusionQueries, APartWithoutAContextFails) {
    EXPECT_NE(service().runQueryPart(nullptr, nullptr, 0, 0, 1), 0);
    const uintptr_t handle = load(4);
    void* context = service().createQueryContext(handle, nullptr, kMemDefault);
    // Part indices run from 0 to 5 for six parts, so 6 is the first invalid one. Any result other
    // than 0 means failure, and the context still has to be released afterwards.
    EXPECT_NE(service().runQueryPart(context, nullptr, 0, 6, 6), 0) << "part index past the count";
    service().releaseQueryContext(context, true, kMemDefault);
    service().releaseData(handle);
}

// These queries reject nothing, so what matters is that counts, order and neighbouring entries
// survive the calls.
TEST_F(OcclusionQueries, BoxesSpheresAndCastersAllPass) {
    const uintptr_t handle = load(4);
    void* context = service().createQueryContext(handle, nullptr, kMemDefault);
    const void* data = service().getContextData(context);
    // The indices are deliberately unsorted: the list is filtered in place and has to keep its
    // order.
    std::vector<int32_t> indices = {4, 9, 2};
    const std::vector<float> bounds(60, 1.0f);
    int32_t count = 3;
    service().keepVisibleIndices(bounds.data(), data, indices.data(), count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(indices, (std::vector<int32_t>{4, 9, 2}));

    const std::vector<float> spheres(16, 1.0f);
    uint8_t states[4] = {0, 0x10, 0x10, 0};
    // The range 1 to 3 excludes its end, so only states 1 and 2 change. The bit is added to what
    // is there, 0x10 becoming 0x11, and the earlier bit stays.
    service().classifySpheres(data, spheres.data(), 1, 3, states, 0x01, true);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 0x11);
    EXPECT_EQ(states[2], 0x11);
    EXPECT_EQ(states[3], 0);

    void* light = service().createLightContext();
    const float direction[3] = {0, -1, 0};
    const float minima[6] = {}, maxima[6] = {1, 1, 1, 1, 1, 1};
    // The caster test runs on the light context before the chunk is culled with that same context.
    // The six floats in each array describe two boxes.
    service().testShadowCasters(light, context, nullptr, direction, minima, maxima, 2);
    const int32_t candidates[3] = {7, 3, 5};
    int32_t output[3] = {};
    OcclusionCasterChunk chunk{candidates, 3, output};
    // Returns how many candidates were written to the output. All three pass in their given order,
    // so the last output is 5.
    EXPECT_EQ(service().cullCasterChunk(light, chunk, 0), 3);
    EXPECT_EQ(output[2], 5);
    service().cullLights(nullptr, 0, 0);
    service().releaseLightContext(light);
    service().releaseQueryContext(context, true, kMemDefault);
    service().releaseData(handle);
}

// In both cases the result is a null pointer and not an empty array, so there is nothing to free,
// unlike in the next test.
TEST_F(OcclusionQueries, GateBitsNeedGatesAndListedGates) {
    const uintptr_t noGates = load(2, 0);
    EXPECT_EQ(service().buildGateStateBits(noGates), nullptr);
    service().releaseData(noGates);
    // Gates in the data but no loaded scene that lists this data.
    const uintptr_t gates = load(2, 33);
    EXPECT_EQ(service().buildGateStateBits(gates), nullptr);
    service().releaseData(gates);
}

TEST_F(OcclusionQueries, GateBitsCoverWholeWordsAllOpenThenEachFoundGate) {
    OcclusionDataDescription data;
    data.gateTable.assign(33, 0);
    data.gateTable[32] = 1;  // the second listed gate
    // The record's id 1 matches the scene made below. It covers no renderers and two gates
    // starting at 0, so table values 0 and 1 pick the scene's first and second gate.
    auto* asset = makeAsset(data, {record(1, 0, 0, 0, 2)});
    VisibilityGate* first = makeGate(false);
    VisibilityGate* second = makeGate(false);
    SceneEntry* scene = makeScene(asset, 1, {}, {first->getInstanceId(), second->getInstanceId()});
    getSceneList()->setActiveScene(scene);
    uint32_t* bits = service().buildGateStateBits(asset->dataHandle);
    ASSERT_NE(bits, nullptr);
    // 33 gates: two words. Gates 0..31 all name the first gate, which is closed; the last wins its index.
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bits[1] & 1u, 0u);
    EXPECT_EQ(bits[1] >> 1, 0x7FFFFFFFu) << "bits past the gate count stay set";
    EXPECT_EQ(first->gateIndex, 31);
    EXPECT_EQ(second->gateIndex, 32);
    // The caller owns the returned words and frees them under the occlusion memory label.
    memFree(bits, kMemOcclusion);
}

// A plain test without the fixture, because the fixture installs the service itself. Installing
// again keeps the same object, and removing again with none installed does nothing.
TEST(OcclusionModule, InstallsOnceAndRemovesItsService) {
    installOcclusionService();
    OcclusionServiceInterface* installed = getOcclusionService();
    ASSERT_NE(installed, nullptr);
    installOcclusionService();
    EXPECT_EQ(getOcclusionService(), installed);
    removeOcclusionService();
    EXPECT_EQ(getOcclusionService(), nullptr);
    removeOcclusionService();
}

TEST(OcclusionModule, TheRoutineAddsAnEntryToEachOfTheThreeLists) {
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    // The lists may already hold entries from elsewhere, so the test compares growth and not
    // absolute sizes.
    const uint32_t before[3] = {lists->initializationList.size(), lists->bindingStartupList.size(),
                                lists->shutdownList.size()};
    registerOcclusionCallbacks();
    EXPECT_EQ(lists->initializationList.size(), before[0] + 1);
    EXPECT_EQ(lists->bindingStartupList.size(), before[1] + 1);
    EXPECT_EQ(lists->shutdownList.size(), before[2] + 1);
    // Running the initialization list installs the service and running the shutdown list removes
    // it. The binding startup entry is only counted, not run.
    lists->initializationList.invokeAllWithoutArgs();
    EXPECT_NE(getOcclusionService(), nullptr);
    lists->shutdownList.invokeAllWithoutArgs();
    EXPECT_EQ(getOcclusionService(), nullptr);
    // Drops the shared lists, so the entries added here do not stay behind for later tests.
    EngineCallbackLists::releaseInstance();
}

}  // namespace
}  // namespace engine::test
