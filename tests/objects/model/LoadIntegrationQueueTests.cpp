/*
 * Checks which of the buckets 0 to 13 a class goes to when its objects are queued after loading,
 * and in what order the queue prepares and finishes them. Probe classes registered under engine
 * names and ids log each preparePass and finishSetup together with the restriction flags and load
 * context in force, and the tests compare that log with takeEvents. A fake script runtime supplies
 * a bucket override and the order keys of scripts. The fixture raises its flag before the base
 * set-up, so that the probes get registered, and empties the queue-class slots afterwards.
 */
#include "objects/model/LoadIntegrationQueue.h"

#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/transform/RectLayoutTransform.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

// Classes registered under the names and ids of the engine classes the queue
// sorts by, so the table can be checked before those classes exist, and a
// logging class below the rect transform.
inline ClassDescriptor gMaterialDescriptor, gDerivedMaterialDescriptor, gShaderDescriptor, gTextureDescriptor,
    gFlatTextureDescriptor, gScriptDescriptor, gRectTransformDescriptor;

// The descriptor is a template argument, so probes over the same base are still distinct types,
// each with its own descriptor. The logged name is the registered one: a FlatTextureProbe writes
// "FlatTexture".
template <typename Base, ClassDescriptor* Descriptor>
class Probe : public Base {
public:
    using Base::Base;
    const ClassDescriptor* classDescriptor() const override { return Descriptor; }
    void preparePass() override { logEvent("prepare " + std::string(Descriptor->name)); }
    // Logs without calling the base. The two thread words are read here, inside the call, because
    // the queue changes them around a bucket and puts them back afterwards.
    void finishSetup(int32_t mode) override {
        logEvent("finish " + std::string(Descriptor->name) + " " + std::to_string(mode) + " restriction " +
                 std::to_string(getObjectRestrictionFlags()) + " context " + std::to_string(getThreadLoadContext()));
    }
};

using MaterialProbe = Probe<NamedAsset, &gMaterialDescriptor>;
using DerivedMaterialProbe = Probe<NamedAsset, &gDerivedMaterialDescriptor>;
using ShaderProbe = Probe<NamedAsset, &gShaderDescriptor>;
using TextureProbe = Probe<NamedAsset, &gTextureDescriptor>;
using FlatTextureProbe = Probe<NamedAsset, &gFlatTextureDescriptor>;
using ScriptProbe = Probe<ToggleableComponent, &gScriptDescriptor>;
using RectTransformProbe = Probe<RectLayoutTransform, &gRectTransformDescriptor>;
constexpr ClassId kRectTransformProbeId = 362;

bool& queueClassesWanted() {
    static bool wanted = false;
    return wanted;
}

void registerQueueTestClasses() {
    // These classes take the names and ids of engine classes, so they may be registered just for
    // this fixture's tests.
    if (!queueClassesWanted()) return;
    registerTestClass(&gMaterialDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<MaterialProbe>,
                      kClassNameMaterialAsset, kClassIdMaterialAsset, sizeof(MaterialProbe), false);
    // The base is the material probe's descriptor, which makes this class a descendant. The bucket
    // test relies on that: the material itself goes to 5, its descendant to 7.
    registerTestClass(&gDerivedMaterialDescriptor, &gMaterialDescriptor, &createObjectFactory<DerivedMaterialProbe>,
                      kClassNameGeneratedMaterial, kClassIdGeneratedMaterial, sizeof(DerivedMaterialProbe), false);
    registerTestClass(&gShaderDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<ShaderProbe>,
                      kClassNameShaderAsset, kClassIdShaderAsset, sizeof(ShaderProbe), false);
    registerTestClass(&gTextureDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<TextureProbe>,
                      kClassNameTextureBase, kClassIdTextureBase, sizeof(TextureProbe), false);
    registerTestClass(&gFlatTextureDescriptor, &gTextureDescriptor, &createObjectFactory<FlatTextureProbe>,
                      kClassNameFlatTexture, kClassIdFlatTexture, sizeof(FlatTextureProbe), false);
    registerTestClass(&gScriptDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<ScriptProbe>,
                      kClassNameScriptComponent, kClassIdScriptComponent, sizeof(ScriptProbe), false);
    registerTestClass(&gRectTransformDescriptor, RectLayoutTransform::staticDescriptor(),
                      &createObjectFactory<RectTransformProbe>, "RectTransformProbe", kRectTransformProbeId,
                      sizeof(RectTransformProbe), false);
}

// The script runtime's class-index table and order keys.
class FakeScriptRuntime : public RecordingScriptRuntime {
public:
    // Overrides the bucket of a single class index. With the defaults it answers
    // kNoIntegrationBucket for whatever index is asked, so installing the fake changes no bucket
    // until a test sets both fields.
    int32_t integrationBucketForClass(int32_t classIndex) override {
        return classIndex == bucketClassIndex ? bucket : kNoIntegrationBucket;
    }
    // An id without a key counts as 0, which sorts after negative keys and before positive ones.
    int32_t integrationOrderKey(InstanceId id, const ClassDescriptor*) override {
        auto found = keys.find(id);
        return found != keys.end() ? found->second : 0;
    }
    int32_t bucketClassIndex = -1;
    int32_t bucket = kNoIntegrationBucket;
    std::map<InstanceId, int32_t> keys;
};

class LoadIntegrationQueueTest : public EntityFixture {
protected:
    void SetUp() override {
        // Static, so the registration function is added once per process and not again for each
        // test.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerQueueTestClasses);
            added = true;
        }
        queueClassesWanted() = true;
        EntityFixture::SetUp();
    }
    void TearDown() override {
        // The slots are set through a free function and belong to no queue object, so a class left
        // in one would still steer buckets in the next test. -1 marks a slot as empty.
        for (int32_t slot = 0; slot < kQueueClassCount; ++slot) {
            setLoadIntegrationQueueClass(LoadIntegrationQueueClass(slot), -1);
        }
        EntityFixture::TearDown();
        queueClassesWanted() = false;
    }

    // The id must belong to a registered class, since the lookup result is dereferenced directly.
    int32_t bucketOf(ClassId id) { return LoadIntegrationQueue::bucketForClass(*findClassById(id)); }
};

TEST_F(LoadIntegrationQueueTest, ClassesGoToTheirBuckets) {
    // Test classes take the six slots. TestCircle and TestBox both derive from TestShape in slot
    // E, yet they land in 6 and 12 and not in 10, so an exact match on A or B goes before descent
    // from E.
    setLoadIntegrationQueueClass(kQueueClassA, kTestCircleId);
    setLoadIntegrationQueueClass(kQueueClassB, kTestBoxId);
    setLoadIntegrationQueueClass(kQueueClassC, kTestLabelId);
    setLoadIntegrationQueueClass(kQueueClassD, kTestCatchAllId);
    setLoadIntegrationQueueClass(kQueueClassE, kTestShapeId);
    setLoadIntegrationQueueClass(kQueueClassF, kTestToggleId);
    // Between them the rows reach each bucket from 0 to 13, so a shifted bucket number shows up in
    // at least one row.
    const std::pair<ClassId, int32_t> rows[] = {
        {kClassIdTransformComponent, 2},
        {kTestTransformId, 2},
        {kClassIdRectLayoutTransform, 2},
        {kClassIdScriptComponent, 13},
        {kClassIdGameEntity, 1},
        {kTestCircleId, 6},      // A, exactly
        {kTestBoxId, 12},        // B, exactly
        {kTestLabelId, 9},       // C
        {kTestCatchAllId, 9},    // D
        {kTestRoundBoxId, 10},   // derived from E (and from B, which counts only exactly)
        {kTestToggleId, 8},      // F
        {kTestRecorderId, 11},
        {kClassIdEntityComponent, 11},
        {kTestGlobalManagerId, 0},
        {kClassIdScheduledCallManager, 0},
        {kClassIdMaterialAsset, 5},
        {kClassIdGeneratedMaterial, 7},  // derived from the material class: not exactly it
        {kClassIdShaderAsset, 4},
        {kClassIdTextureBase, 3},
        {kClassIdFlatTexture, 3},
    };
    for (const auto& [id, bucket] : rows) EXPECT_EQ(bucketOf(id), bucket) << getClassNameForId(id);

    // With the slots empty, TestCircle drops from 6 to 7, the bucket that also takes the derived
    // material, and TestToggle drops from 8 to 11, with the plain components.
    for (int32_t slot = 0; slot < kQueueClassCount; ++slot) {
        setLoadIntegrationQueueClass(LoadIntegrationQueueClass(slot), -1);
    }
    EXPECT_EQ(bucketOf(kTestCircleId), 7) << "empty queue-class slots match nothing";
    EXPECT_EQ(bucketOf(kTestToggleId), 11);

    FakeScriptRuntime scripts;
    // The runtime's table is asked by class index and not by class id, so the index is read from
    // the registered descriptor. The material has another index and still falls through to its own
    // bucket 5.
    scripts.bucketClassIndex = findClassById(kTestLabelId)->classIndex;
    scripts.bucket = 12;
    installScriptRuntimeServices(&scripts);
    EXPECT_EQ(bucketOf(kTestLabelId), 12) << "the script runtime's table comes first";
    EXPECT_EQ(bucketOf(kClassIdMaterialAsset), 5);
}

TEST_F(LoadIntegrationQueueTest, PreparationRunsForEntitiesAndTransformsFirstThenBucketByBucket) {
    auto* manager = make<TestGlobalManager>(gTestGlobalManagerDescriptor);
    auto* rect = make<RectTransformProbe>(gRectTransformDescriptor);
    auto* material = make<MaterialProbe>(gMaterialDescriptor);
    auto* script = make<ScriptProbe>(gScriptDescriptor);
    auto* texture = make<FlatTextureProbe>(gFlatTextureDescriptor);
    (void)manager;
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemScratch);
    // Added in the reverse of the expected order: the four go to buckets 13, 5, 3 and 2, while the
    // log must show 2, 3, 5, 13. Insertion order alone could not pass.
    for (ReflectedObject* object : std::initializer_list<ReflectedObject*>{script, material, texture, rect}) {
        queue.add(object);
    }
    EXPECT_EQ(queue.bucket(2).size(), 1);
    EXPECT_EQ(queue.bucket(2)[0].type, &gRectTransformDescriptor);
    EXPECT_EQ(queue.bucket(2)[0].instanceId, rect->getInstanceId());
    // A non-zero context lets the test tell clearing from restoring: the log lines must show
    // context 0 during set-up, and the 7 must be back once process returns.
    setThreadLoadContext(7);
    queue.process(kSetupActivated, true);
    EXPECT_EQ(getThreadLoadContext(), 7u) << "restored after each bucket";
    setThreadLoadContext(0);
    // The mode 8 in each line is kSetupActivated, passed through unchanged. Since process was
    // asked to prepare, a bucket's prepare line comes right before its finish line; the tests that
    // pass false get no prepare lines from process.
    EXPECT_EQ(takeEvents(), (Events{"prepare RectTransformProbe", "finish RectTransformProbe 8 restriction 0 context 0",
                                    "prepare FlatTexture", "finish FlatTexture 8 restriction 0 context 0",
                                    "prepare MaterialAsset", "finish MaterialAsset 8 restriction 0 context 0",
                                    "prepare ScriptComponent", "finish ScriptComponent 8 restriction 0 context 0"}));
    // A bucket can still be read after freeing; it is then empty.
    queue.freeBuckets();
    EXPECT_EQ(queue.bucket(2).size(), 0);
}

TEST_F(LoadIntegrationQueueTest, EntriesWhoseObjectIsGoneOrHasNoIdAreSkipped) {
    auto* gone = make<MaterialProbe>(gMaterialDescriptor);
    auto* kept = make<MaterialProbe>(gMaterialDescriptor);
    // Created registered first and unregistered below, which is how an object comes to be queued
    // with id 0.
    auto* unregistered = static_cast<MaterialProbe*>(
        createObjectOfClass(&gMaterialDescriptor, 0, kTestObjectLabel, kCreateRegisterLocked));
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemScratch);
    queue.add(gone);
    queue.add(kept);
    lockObjectRegistry();
    unregistered->unregisterInstance();
    unlockObjectRegistry();
    queue.add(unregistered);  // queued with id 0
    // Destroyed after it was queued, so its entry outlives the object. Three entries go in and one
    // finish line comes out, the one for kept.
    destroyObject(gone);
    queue.process(0, false);
    EXPECT_EQ(takeEvents(), (Events{"finish MaterialAsset 0 restriction 0 context 0"}));
    // No longer in the map, so the fixture's tear-down would not find this object; it has to be
    // freed by hand.
    unregistered->deleteUnregisteredObject();
}

TEST_F(LoadIntegrationQueueTest, ScriptComponentsRunInScriptOrderWithLargerIdsFirstOnTies) {
    FakeScriptRuntime scripts;
    installScriptRuntimeServices(&scripts);
    ScriptProbe* probes[4];
    // The loop variable is a reference to the array element, so the assignment fills the array.
    // Creation order matters, because each new id is lower than the one before.
    for (ScriptProbe*& probe : probes) probe = make<ScriptProbe>(gScriptDescriptor);
    // The keys 5, -1, 5, 0 give the order probes[1], probes[3], then the tie between probes[0] and
    // probes[2].
    scripts.keys[probes[0]->getInstanceId()] = 5;
    scripts.keys[probes[1]->getInstanceId()] = -1;
    scripts.keys[probes[2]->getInstanceId()] = 5;
    scripts.keys[probes[3]->getInstanceId()] = 0;
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemScratch);
    for (ScriptProbe* probe : probes) queue.add(probe);
    queue.process(0, false);
    std::vector<InstanceId> order;
    // The order is read from the bucket, which process leaves sorted and filled. The log could not
    // show it, as the four probes write identical lines.
    for (const auto& entry : queue.bucket(13)) order.push_back(entry.instanceId);
    // Ids fall as objects are made: probes[0] has the largest of the two with key 5.
    EXPECT_EQ(order, (std::vector<InstanceId>{probes[1]->getInstanceId(), probes[3]->getInstanceId(),
                                              probes[0]->getInstanceId(), probes[2]->getInstanceId()}));
}

TEST_F(LoadIntegrationQueueTest, SortedProcessingRunsByIdWithTheEntityBucketRestricted) {
    FakeScriptRuntime scripts;
    // Sends the shader probes to bucket 1, where entities go, so that logging objects can stand in
    // for entities. Without the override they would go to bucket 4.
    scripts.bucketClassIndex = gShaderDescriptor.classIndex;
    scripts.bucket = 1;
    installScriptRuntimeServices(&scripts);
    auto* first = make<ShaderProbe>(gShaderDescriptor);
    auto* second = make<ShaderProbe>(gShaderDescriptor);
    auto* material = make<MaterialProbe>(gMaterialDescriptor);
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemScratch);
    // Room is not set aside in each bucket alike: bucket 0 must stay without storage, while bucket
    // 13 gets space for at least the four entries asked for.
    queue.reserve(4);
    EXPECT_EQ(queue.bucket(0).capacity(), 0u);
    EXPECT_GE(queue.bucket(13).capacity(), 4u);
    // The material is added first but must finish last, because bucket 1 is worked through before
    // bucket 5.
    queue.add(material);
    queue.add(first);
    queue.add(second);
    setObjectRestrictionFlags(1);
    queue.processSorted();
    // The caller's word must come back unchanged. During the entity bucket it is 1 | 4 = 5, as the
    // two shader lines show, and by the material's turn it is 1 again.
    EXPECT_EQ(getObjectRestrictionFlags(), 1u);
    setObjectRestrictionFlags(0);
    // Ids step down as objects are made, so second has the lower id and moves to the front
    // although it was added after first.
    EXPECT_EQ(queue.bucket(1)[0].object, second) << "ascending ids";
    // The entity bucket is repaired before any set-up (the material's bucket
    // is not); bit 2 joins the word for the entity bucket; bit 0 stays in force.
    EXPECT_EQ(takeEvents(), (Events{"prepare ShaderAsset", "prepare ShaderAsset",
                                    "finish ShaderAsset 3 restriction 5 context 0",
                                    "finish ShaderAsset 3 restriction 5 context 0",
                                    "finish MaterialAsset 3 restriction 1 context 0"}));
}

}  // namespace
}  // namespace engine::test
