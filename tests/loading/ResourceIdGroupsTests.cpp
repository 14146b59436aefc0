/*
 * Checks path lookup, dependency collection and loading through ResourceIdGroups, plus its
 * retrieval from the global manager slot. Tests fill the path map and group list directly through
 * the fixture, then sort the groups before anything searches them by id. Collected ids come back
 * as a plain vector, while load requests are read from the recording file manager, so most
 * expectations compare exact id sequences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loading/LoadingTestHelpers.h"
#include "loading/ResourceIdGroups.h"

namespace engine::test {
namespace {

class ResourceIdGroupsTest : public LoadingObjectsFixture {
protected:
    void SetUp() override {
        LoadingObjectsFixture::SetUp();
        groups = make<ResourceIdGroups>();
        installObjectFileManager(&files);
    }

    // The key goes in exactly as written, past any lower-casing, so a test can store a key with
    // capitals.
    void addPath(const char* path, InstanceId id) { groups->resourcePaths().insert({StdString(path), ObjectReference{id}}); }

    // Groups are appended in call order, so a test must call sortGroups() before it collects or
    // loads.
    void addGroup(InstanceId id, std::vector<InstanceId> dependencies) {
        ResourceDependencyGroup& group = groups->dependencyGroups().emplace_back();
        group.object.instanceId = id;
        for (InstanceId dependency : dependencies) group.dependencies.push_back(ObjectReference{dependency});
    }

    // Ids in start count as already listed and stay at the front of the result.
    std::vector<InstanceId> collect(InstanceId id, std::vector<InstanceId> start = {}) const {
        DynamicArray<InstanceId> list(kMemDefault);
        for (InstanceId held : start) list.push_back(held);
        groups->collectWithDependencies(id, list);
        return std::vector<InstanceId>(list.begin(), list.end());
    }

    ResourceIdGroups* groups = nullptr;
    RecordingObjectFileManager files;
};

TEST_F(ResourceIdGroupsTest, FindByPathLowerCasesTheQueryAndKeepsEqualPathsInStoredOrder) {
    addPath("textures/rock", 11);
    addPath("Textures/Upper", 13);
    addPath("textures/rock", 15);
    addPath("textures/rock", 9);
    std::vector<InstanceId> found;
    // The query becomes textures/rock. The three equal keys come back as inserted, 11, 15, 9,
    // rather than by id, and 13 is not among them.
    for (auto [it, end] = groups->findByPath("Textures/ROCK"); it != end; ++it) found.push_back(it->second.instanceId);
    EXPECT_EQ(found, (std::vector<InstanceId>{11, 15, 9}));
    auto [first, last] = groups->findByPath("Textures/Upper");
    EXPECT_TRUE(first == last) << "a stored key with capitals is never found";
    auto [none, noneEnd] = groups->findByPath("textures/sand");
    EXPECT_TRUE(none == noneEnd);
}

TEST_F(ResourceIdGroupsTest, CollectingAddsTheTreeOnceAndNothingForAListedId) {
    addGroup(2, {4, 6});
    addGroup(4, {6, 8, 2});
    addGroup(8, {8});
    groups->sortGroups();
    // From 2 the walk takes 4, then 6 and 8 below it. The link from 4 back to 2 and the second
    // mention of 6 add nothing.
    EXPECT_EQ(collect(2), (std::vector<InstanceId>{2, 4, 6, 8}));
    EXPECT_EQ(collect(8), (std::vector<InstanceId>{8}));
    EXPECT_EQ(collect(10), (std::vector<InstanceId>{10})) << "an id without a group adds itself";
    // Listed already: nothing, not even its missing dependencies.
    EXPECT_EQ(collect(4, {4}), (std::vector<InstanceId>{4}));
}

TEST_F(ResourceIdGroupsTest, AMillionLinkChainIsWalkedWithoutRecursion) {
    // 1 -> 2 -> ... -> 1,000,000 -> 1: as deep as data may make it.
    constexpr InstanceId kLinks = 1000000;
    groups->dependencyGroups().reserve(kLinks);
    // The last link names 1 again, so the walk ends only because listed ids are skipped.
    for (InstanceId id = 1; id <= kLinks; ++id) addGroup(id, {id == kLinks ? 1 : id + 1});
    groups->sortGroups();
    const std::vector<InstanceId> listed = collect(1);
    ASSERT_EQ(listed.size(), size_t(kLinks));
    EXPECT_EQ(listed.front(), 1);
    // Ids start at 1 and indexes at 0, so index 500000 holds id 500001.
    EXPECT_EQ(listed[500000], 500001) << "depth-first order along the chain";
    EXPECT_EQ(listed.back(), kLinks);
    groups->loadWithDependencies(1);
    // Ids 2 to 1,000,000 give 999,999 requests, and the last link's reference to 1 gives one more.
    EXPECT_EQ(files.loads.size(), size_t(kLinks)) << "each link resolved once, the first back to the start too";
}

TEST_F(ResourceIdGroupsTest, LoadingBringsScriptAssetsAnywhereInTheTreeFirstAndNeverTheObject) {
    const ClassDescriptor* script = getUnknownClassDescriptor(kClassIdScriptAsset);
    const ClassDescriptor* mesh = &gTestMeshDescriptor;
    // 2 -> {4 mesh, 6 script}; 4 -> {8 script, 10 mesh}; 10 -> {4} closes a cycle.
    addGroup(10, {4});
    addGroup(4, {8, 10});
    addGroup(2, {4, 6});
    groups->sortGroups();
    files.classes = {{2, mesh}, {4, mesh}, {6, script}, {8, script}, {10, mesh}};
    groups->loadWithDependencies(2);
    // Scripts cannot be made here, so the second pass asks for them again; 4 is
    // live by the time 10 names it.
    EXPECT_EQ(files.loads, (std::vector<InstanceId>{8, 6, 4, 8, 10, 6}));
}

TEST_F(ResourceIdGroupsTest, ALiveScriptAssetCountsByItsClassAndAnIdWithoutAGroupLoadsNothing) {
    EXPECT_FALSE(isScriptAssetId(4));
    // With no live object for id 4, the answer comes from the class the file manager reports,
    // which is why it changes here.
    files.classes = {{4, getUnknownClassDescriptor(kClassIdScriptAsset)}};
    EXPECT_TRUE(isScriptAssetId(4));
    ReflectedObject* live = make<TestMesh>(&gTestMeshDescriptor);
    EXPECT_FALSE(isScriptAssetId(live->getInstanceId()));
    groups->loadWithDependencies(4);
    EXPECT_TRUE(files.loads.empty());
}

TEST_F(ResourceIdGroupsTest, TheManagerIsReachedThroughSlotTwelve) {
    EXPECT_EQ(getResourceIdGroups(), nullptr);
    setGlobalManager(12, groups);
    EXPECT_EQ(getResourceIdGroups(), groups);
    // The getter checks the class of what the slot holds, so a filled slot can still give null.
    setGlobalManager(12, make<TestMesh>(&gTestMeshDescriptor));
    EXPECT_EQ(getResourceIdGroups(), nullptr) << "another class in the slot is not taken for it";
}

}  // namespace
}  // namespace engine::test
