/*
 * Follows renderers through the scene registry and checks the state they keep there: sort keys,
 * materials, lightmap indices, shader values and the animation binders that write to them. A new
 * renderer is first queued, and processPendingRenderers then enters it into the registry, where
 * its index can change when another entry is removed. The registry and the pending queue are
 * shared by the renderers of a test, so the order of calls decides the indices expected. The
 * binder tests install a recording module before the binders are created and take both back in
 * reverse order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/PropertyBinder.h"
#include "renderers/MaterialSlotBinder.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

using RendererBaseTest = RendererTest;

TEST_F(RendererBaseTest, NewRendererStartsUnregisteredWithItsDefaults) {
    auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    // Group 0 and order 0 are each stored with 0x8000 added, which gives 0x8000 in both halves of
    // the key.
    EXPECT_EQ(renderer->renderData.sortKey, 0x80008000u);
    // 0xFFFF is the stored form of no lightmap; getLightmapIndex turns it into -1.
    EXPECT_EQ(renderer->renderData.lightmapIndex(), 0xFFFF);
    EXPECT_EQ(renderer->renderData.secondLightmapIndex(), 0xFFFF);
    EXPECT_EQ(renderer->registryIndex(), -1);
    const uint32_t expected = (1u << 6) | (1u << 8) | (1u << 10) | (1u << 14) | (1u << 16) | 1u;
    // The whole flag word is compared, so a change to any default bit fails here, even one without
    // an accessor.
    EXPECT_EQ(renderer->renderData.renderFlags, expected);
    EXPECT_EQ(renderer->transformDirty, 1);
    EXPECT_EQ(renderer->boundsDirty, 1);
}

// The key holds group + 0x8000 in the high half and order + 0x8000 in the low half, so plain
// unsigned comparison sorts negative values first. Group 0 with order -1 gives 0x8000 and 0x7FFF.
// The highest order of group -32768 gives 0x0000FFFF, still below any key of the next group.
TEST_F(RendererBaseTest, SortKeysOrderByGroupThenByOrderInGroup) {
    struct Case {
        int32_t groupOrder;
        int32_t order;
        uint32_t key;
    } cases[] = {{0, 0, 0x80008000u}, {0, -1, 0x80007FFFu}, {-1, 0, 0x7FFF8000u}, {-32768, 32767, 0x0000FFFFu}};
    for (const Case& c : cases) EXPECT_EQ(makeSortKey(c.groupOrder, c.order), c.key) << c.groupOrder << " " << c.order;
    RigidMeshRenderer* renderer = registeredRenderer("sorted");
    renderer->setOrderInGroup(-1);
    EXPECT_EQ(renderer->renderData.sortKey, 0x80007FFFu);
    EXPECT_LT(renderer->renderData.sortKey, makeSortKey(0, 0));
}

TEST_F(RendererBaseTest, BecomingVisibleOnlyQueuesAndBecomingInvisibleRemovesAtOnce) {
    GameEntity* entity = entityNamed("lazy");
    RigidMeshRenderer* renderer = addRenderer(entity);
    // Adding the component has only queued the renderer; the registry stays empty until the pass
    // below runs.
    EXPECT_EQ(registry().rendererCount(), 0);
    EXPECT_TRUE(renderer->isQueued());
    processPendingRenderers(false);
    ASSERT_EQ(registry().rendererCount(), 1);
    EXPECT_EQ(renderer->registryIndex(), 0);
    EXPECT_EQ(registry().entry(0).drawInfo, static_cast<RendererDrawInfo*>(renderer));

    // Marks the renderer as seen by a camera, so that the removal below has a visible state to
    // end.
    renderer->onBecameVisible();
    EXPECT_TRUE(renderer->isVisibleNow());
    // Hiding does not wait for a pass: the entry is gone and the index is -1 as soon as the call
    // returns, and nothing is left in the queue.
    EXPECT_FALSE(renderer->setVisible(false));
    EXPECT_EQ(registry().rendererCount(), 0);
    EXPECT_EQ(renderer->registryIndex(), -1);
    EXPECT_FALSE(renderer->isVisibleNow()) << "removal tells the renderer it became invisible";
    EXPECT_FALSE(renderer->isQueued());
}

// The queue runs from newest to oldest and holds a renderer at most once. addRenderer has already
// queued both, so the three calls below leave the count at 2, and queueing the first again does
// not move it ahead of the second.
TEST_F(RendererBaseTest, PendingRenderersAreRefreshedNewestFirstAndOnce) {
    GameEntity* entity = entityNamed("queue");
    RigidMeshRenderer* first = addRenderer(entity);
    RigidMeshRenderer* second = addRenderer(entity);
    first->queueForUpdate(true);
    second->queueForUpdate(true);
    first->queueForUpdate(true);
    EXPECT_EQ(pendingRendererCount(), 2);
    processPendingRenderers(false);
    EXPECT_EQ(pendingRendererCount(), 0);
    EXPECT_EQ(second->registryIndex(), 0) << "the most recently queued joins first";
    EXPECT_EQ(first->registryIndex(), 1);
}

// Queues another renderer while it is refreshed.
class RequeueingRenderer final : public RendererBase {
public:
    RequeueingRenderer() : RendererBase(kRendererKindGeneratedGeometry, kMemDefault, 0) {}
    // The class has no descriptor of its own, so it answers with the one of its base.
    const ClassDescriptor* classDescriptor() const override { return RendererBase::staticDescriptor(); }
    void updateLocalBounds() override {}
    // Replaces the real registration, so this renderer never enters the registry. Queueing from in
    // here happens while the pass is running, which is the case under test.
    void refreshSceneRegistration() override {
        ++refreshes;
        if (requeue) queueForUpdate(true);
    }
    int32_t refreshes = 0;
    bool requeue = true;
};

// A renderer queued during a pass goes to a deferred list, so a renderer that queues itself on
// each refresh cannot keep the pass running for ever. A pass called with false leaves that list
// alone; one called with true works through it.
TEST_F(RendererBaseTest, RendererQueuedDuringThePassWaitsForTheNextFullPass) {
    RequeueingRenderer renderer;
    renderer.queueForUpdate(true);
    processPendingRenderers(false);
    EXPECT_EQ(renderer.refreshes, 1);
    EXPECT_EQ(deferredRendererCount(), 1);
    processPendingRenderers(false);
    EXPECT_EQ(renderer.refreshes, 1) << "a pass without the deferred list leaves it waiting";
    // Switched off before the last pass; otherwise the refresh would defer the renderer again and
    // the deferred count would not come down to 0.
    renderer.requeue = false;
    processPendingRenderers(true);
    EXPECT_EQ(renderer.refreshes, 2);
    EXPECT_EQ(deferredRendererCount(), 0);
    EXPECT_EQ(pendingRendererCount(), 0);
}

// Cutting the material count also cuts the combined range: with 0 materials the range of 3
// submeshes drops to 0. Setting the same count again must change nothing, neither the dirty list
// nor the bounds flag.
TEST_F(RendererBaseTest, MaterialCountCutsTheCombinedRangeAndMarksTheEntryDirtyOnce) {
    RigidMeshRenderer* renderer = registeredRenderer("materials");
    registry().flushChangedEntries();
    renderer->setMaterialCount(3);
    renderer->setCombinedSubmeshRange(1, 3);
    // Empties the dirty list after the setup, so that its size below counts just the one call
    // being tested.
    registry().flushChangedEntries();
    ASSERT_TRUE(registry().dirtyList().empty());
    renderer->setMaterialCount(0);
    EXPECT_EQ(renderer->renderData.combinedSubmeshCount, 0);
    EXPECT_EQ(registry().dirtyList().size(), 1);
    registry().flushChangedEntries();
    // Cleared by hand, so that a repeated call which wrongly marked the bounds would be seen.
    renderer->boundsDirty = 0;
    renderer->setMaterialCount(0);
    EXPECT_TRUE(registry().dirtyList().empty());
    EXPECT_EQ(renderer->boundsDirty, 0);
}

// Inside a combined range the slot is added to the first submesh and clamped to the range: first
// 4, count 2, slot 7 gives 4 + 1 = 5. A count of 0 means no range, so nothing is clamped and slot
// 7 gives 4 + 7 = 11.
TEST_F(RendererBaseTest, MaterialSlotsMapToSubmeshesInsideAndOutsideACombinedMesh) {
    auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    struct Case {
        uint16_t first;
        uint16_t count;
        int32_t slot;
        int32_t submesh;
    } cases[] = {{4, 2, 0, 4}, {4, 2, 1, 5}, {4, 2, 7, 5}, {4, 0, 7, 11}, {0, 0, 2, 2}};
    for (const Case& c : cases) {
        renderer->setCombinedSubmeshRange(c.first, c.count);
        EXPECT_EQ(renderer->getSubmeshForMaterial(c.slot), c.submesh) << c.first << " " << c.count << " " << c.slot;
    }
}

// The rows build on each other, since the renderer and the report list are kept between them.
// 70000 does not fit in 16 bits, so it is reported and stored as 0xFFFF; it counts as unchanged
// because the -1 before it had left the same value. 65535 equals the stored none and raises no
// further report.
TEST_F(RendererBaseTest, LightmapIndicesStoreNoneForMinusOneAndOutOfRangeValues) {
    auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    ReportRecorder reports;
    struct Case {
        int32_t value;
        int32_t which;
        uint16_t stored;
        bool changed;
        size_t reports;
    } cases[] = {{5, 0, 5, true, 0}, {-1, 0, 0xFFFF, true, 0}, {70000, 0, 0xFFFF, false, 1},
                 {0xFFFE, 1, 0xFFFE, true, 1}, {65535, 1, 0xFFFF, true, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(renderer->setLightmapIndex(c.value, c.which), c.changed) << c.value;
        const uint16_t stored =
            c.which == 0 ? renderer->renderData.lightmapIndex() : renderer->renderData.secondLightmapIndex();
        EXPECT_EQ(stored, c.stored) << c.value;
        EXPECT_EQ(reports.entries.size(), c.reports) << c.value;
    }
    EXPECT_NE(reports.entries[0].text.find("65535"), std::string::npos);
    EXPECT_EQ(renderer->getLightmapIndex(0), -1);
    renderer->setLightmapIndex(0xFFFE, 0);
    // 0xFFFE is the largest real index and reads back as 65534, so the stored value is widened as
    // unsigned and only 0xFFFF turns into -1.
    EXPECT_EQ(renderer->getLightmapIndex(0), 65534);
}

// While a combined range is set, the renderer is placed by the combined root and not by its own
// entity. If the root is gone the fallback transform takes over, so callers still get a transform;
// clearing the range returns to the entity's own.
TEST_F(RendererBaseTest, CombinedRendererWithoutItsRootIsPlacedByTheFallbackTransform) {
    ASSERT_NE(getFallbackTransform(), nullptr);
    GameEntity* root = entityNamed("root");
    GameEntity* entity = entityNamed("combined");
    RigidMeshRenderer* renderer = addRenderer(entity);
    renderer->setMaterialCount(2);
    renderer->setCombinedSubmeshRange(0, 2);
    // The root is kept as an instance id, so after its destruction the lookup finds nothing and no
    // stale pointer is followed.
    renderer->setCombinedRootTransform(ObjectReference{root->getTransform()->getInstanceId()});
    EXPECT_EQ(renderer->getRenderTransform(), root->getTransform());
    destroyObjectIgnoringFiles(root->getTransform());
    EXPECT_EQ(renderer->getRenderTransform(), getFallbackTransform());
    renderer->clearCombinedSubmeshRange();
    EXPECT_EQ(renderer->getRenderTransform(), entity->getTransform());
}

TEST_F(RendererBaseTest, ShaderValuesAreCopiedOnWriteSoANodeKeepsItsCopy) {
    RigidMeshRenderer* renderer = registeredRenderer("values");
    PropertyTable* table = renderer->getWritablePropertyOverrides();
    ASSERT_NE(table, nullptr);
    table->setFloat(7, 1.0f, 0);
    EXPECT_EQ(renderer->getWritablePropertyOverrides(), table) << "a table held once is written in place";

    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    RenderNodeFillRequest request{renderer, 0.0f, 0, nullptr};
    RendererDrawInfo& info = *renderer;
    // The qualified name switches off virtual dispatch, so the node is filled by the
    // RendererDrawInfo version even if the renderer overrides it.
    info.RendererDrawInfo::addRenderNode(queue, request);
    ASSERT_EQ(queue.node(0).renderData.propertyOverrides, table);
    // One reference belongs to the renderer and one to the node, which is what makes the next
    // write go into a copy.
    EXPECT_EQ(table->referenceCount(), 2);

    PropertyTable* written = renderer->getWritablePropertyOverrides();
    EXPECT_NE(written, table);
    written->setFloat(7, 2.0f, 0);
    const PropertyTable* nodeTable = queue.node(0).renderData.propertyOverrides;
    EXPECT_EQ(nodeTable->getFloatAt(nodeTable->findEntry(kPropertyFloat, 7)), 1.0f);
    // The renderer let go of the old table when it took the copy, so the node is the last holder
    // and still reads 1.0.
    EXPECT_EQ(nodeTable->referenceCount(), 1);
    queue.clear();
}

// Text after the closing bracket is accepted, but a missing bracket or another prefix gives -1.
// Numbers above 2147483647 are refused and not wrapped: 4294967299 is 2^32 + 3 and would otherwise
// come out as slot 3.
TEST_F(RendererBaseTest, BracketIndicesAreReadAfterThePrefix) {
    struct Case {
        const char* name;
        int32_t index;
    } cases[] = {{"materials[3]", 3},           {"materials[12].x", 12},      {"materials3]", -1},
                 {"materials[3", -1},           {"other[3]", -1},             {"materials[2147483647]", 2147483647},
                 {"materials[2147483648]", -1}, {"materials[4294967299]", -1}, {"materials[99999999999999]", -1}};
    for (const Case& c : cases) EXPECT_EQ(parseBracketIndex(c.name, "materials"), c.index) << c.name;
}

// Removal fills the gap with the last entry, so no other entry moves: c goes from index 2 to 0 and
// b stays at 1. The moved renderer must learn its new index, or its later calls would address the
// wrong entry.
TEST_F(RendererBaseTest, RemovalMovesTheLastEntryAndTellsItsRenderer) {
    RigidMeshRenderer* a = registeredRenderer("a");
    RigidMeshRenderer* b = registeredRenderer("b");
    RigidMeshRenderer* c = registeredRenderer("c");
    ASSERT_EQ(c->registryIndex(), 2);
    // Puts index 2 on the dirty list before the move. With two entries left that index is past the
    // end, so it has to be rewritten to 0.
    c->markDirtyInScene();
    a->setVisible(false);
    EXPECT_EQ(c->registryIndex(), 0);
    EXPECT_EQ(b->registryIndex(), 1);
    EXPECT_EQ(registry().entry(0).drawInfo, static_cast<RendererDrawInfo*>(c));
    ASSERT_FALSE(registry().dirtyList().empty());
    for (int32_t index : registry().dirtyList()) EXPECT_LT(index, registry().rendererCount());
    EXPECT_NE(std::find(registry().dirtyList().begin(), registry().dirtyList().end(), 0), registry().dirtyList().end())
        << "the moved entry stays dirty under its new index";
}

// Adding an entry during a walk would change the list under the walker, so the registry refuses
// and reports it. The refusal does not last: queued again after endIteration, the renderer joins
// at index 0.
TEST_F(RendererBaseTest, RegistryRefusesRenderersWhileItIsWalked) {
    GameEntity* entity = entityNamed("walked");
    RigidMeshRenderer* renderer = addRenderer(entity);
    ReportRecorder reports;
    registry().beginIteration();
    processPendingRenderers(false);
    registry().endIteration();
    EXPECT_EQ(renderer->registryIndex(), -1);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_NE(reports.entries[0].text.find("walked"), std::string::npos) << "the report names the entity";
    renderer->queueForUpdate(true);
    processPendingRenderers(false);
    EXPECT_EQ(renderer->registryIndex(), 0);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// The animation module's stand-in: keeps the binders handed to it.
struct RecordingModule final : MeshModuleInterface {
    void registerPropertyBinder(int32_t classId, int32_t kind, PropertyBinder* binder) override {
        // Keeps the bare pointer without owning it; destroyRendererBinders ends the binder's life
        // in TearDown.
        registered.push_back({classId, kind, binder});
    }
    struct Entry {
        int32_t classId;
        int32_t kind;
        PropertyBinder* binder;
    };
    std::vector<Entry> registered;
};

// The renderer base's binders handed to a recording module, taken back after each test.
class RendererBinderTest : public RendererBaseTest {
protected:
    // The module has to be in place before createRendererBinders, which hands its binders to the
    // module set at that moment.
    void SetUp() override {
        RendererBaseTest::SetUp();
        setMeshModuleInterface(&module);
        createRendererBinders();
    }
    void TearDown() override {
        destroyRendererBinders();
        setMeshModuleInterface(nullptr);
        RendererBaseTest::TearDown();
    }
    // The binder registered under the renderer base's class and this binding id.
    PropertyBinder* binderOf(int32_t kind) const {
        // Returns null when nothing matches, so callers assert on the result before using it.
        for (const RecordingModule::Entry& entry : module.registered)
            if (entry.classId == kClassIdRendererBase && entry.kind == kind) return entry.binder;
        return nullptr;
    }
    RecordingModule module;
};

TEST_F(RendererBinderTest, MaterialSlotsShaderValuesAndReceivesShadowsAreRegisteredInThatOrder) {
    std::vector<std::pair<int32_t, int32_t>> registered;
    for (const RecordingModule::Entry& entry : module.registered) registered.emplace_back(entry.classId, entry.kind);
    EXPECT_EQ(registered, (std::vector<std::pair<int32_t, int32_t>>{{25, 21}, {25, 22}, {25, 26}}));
    // A second call finds the binders already made; without that check the module would hold six
    // entries.
    createRendererBinders();
    EXPECT_EQ(module.registered.size(), 3u) << "made once";
}

TEST_F(RendererBinderTest, AnimatedMaterialSlotsSwapMaterialsInsideTheMaterialCount) {
    auto* binder = static_cast<MaterialSlotBinder*>(binderOf(kMaterialSlotBindingKind));
    ASSERT_NE(binder, nullptr);

    struct Bind {
        const char* path;
        bool flag;
        int32_t slot;  // -1: refused
    };
    // A path is accepted only with the flag set, the exact prefix and an index that fits.
    // 4294967297 is 2^32 + 1 and would reach slot 1 if it wrapped.
    for (const Bind& b : {Bind{"materials[1]", true, 1}, Bind{"materials[1]", false, -1}, Bind{"materials", true, -1},
                          Bind{"sharedMaterials[1]", true, -1}, Bind{"materials[4294967297]", true, -1}}) {
        PropertyBinding binding;
        EXPECT_EQ(binder->bind(b.path, b.flag, &binding), b.slot >= 0) << b.path << " " << b.flag;
        if (b.slot < 0) continue;
        int32_t slot = -1;
        EXPECT_EQ(binder->getValueKind(binding, &slot), 21) << "the material class";
        EXPECT_EQ(slot, b.slot);
        EXPECT_EQ(binder->valueType(&binding), 21);
    }

    RigidMeshRenderer* renderer = registeredRenderer("swapped");
    renderer->setMaterialCount(2);
    renderer->setMaterialAt(ObjectReference{41}, 1);
    struct Slot {
        const char* path;
        InstanceId before;
        InstanceId after;  // what the slot reads after setting 77
    };
    // Slot 1 starts with 41 and slot 0 is empty; both take 77. Slot 2 is past the count of 2, so
    // it reads 0 and the write is dropped.
    for (const Slot& c : {Slot{"materials[1]", 41, 77}, Slot{"materials[0]", 0, 77}, Slot{"materials[2]", 0, 0}}) {
        PropertyBinding binding;
        ASSERT_TRUE(binder->bind(c.path, true, &binding));
        // Binding resolves the path alone; the object to act on is set separately before values
        // are read or written.
        binding.target = renderer;
        EXPECT_EQ(binder->getValue(binding), c.before) << c.path;
        binder->setValue(binding, 77);
        EXPECT_EQ(binder->getValue(binding), c.after) << c.path;
    }
    EXPECT_EQ(renderer->getMaterialCount(), 2) << "a slot past the count adds none";
    EXPECT_EQ(renderer->getMaterialReference(1)->instanceId, 77);
}

// Values very close to zero on either side count as off, and others, negative ones included, as
// on. Reading gives back 1 or 0 and not the value written: -0.5 reads as 1. The rows alternate, so
// a setter that did nothing would fail by the second row.
TEST_F(RendererBinderTest, AnimatedReceivesShadowsSwitchesOffInsideTheBandAroundZero) {
    PropertyBinder* binder = binderOf(26);
    ASSERT_NE(binder, nullptr);
    auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    PropertyBinding binding;
    EXPECT_FALSE(binder->bind("receivesShadows", true, &binding));
    ASSERT_TRUE(binder->bind("receivesShadows", false, &binding));
    EXPECT_EQ(binder->valueType(&binding), kPrimitiveFloat);
    binding.target = renderer;
    struct Case {
        float value;
        bool receives;
    } cases[] = {{0.0005f, false}, {1.0f, true}, {-0.0005f, false}, {-0.5f, true}, {0.0f, false}};
    for (const Case& c : cases) {
        binder->setFloat(&binding, c.value);
        EXPECT_EQ(renderer->receivesShadows(), c.receives) << c.value;
        EXPECT_EQ(binder->getFloat(&binding), c.receives ? 1.0f : 0.0f) << c.value;
    }
}

TEST_F(RendererBinderTest, AnimatedShaderValuesGoIntoTheRenderersOwnTableCopyOnWrite) {
    // The registry has to exist before names are turned into ids, and it is destroyed after the
    // last bind.
    createPropertyNameRegistry();
    const PropertyNameId glow = propertyIdOf("_Glow");
    const PropertyNameId tint = propertyIdOf("_Tint");
    PropertyBinder* binder = binderOf(22);
    ASSERT_NE(binder, nullptr);
    RigidMeshRenderer* renderer = registeredRenderer("animated");

    PropertyBinding glowBinding;
    ASSERT_TRUE(binder->bind("material._Glow", false, &glowBinding));
    EXPECT_EQ(binder->valueType(&glowBinding), kPrimitiveFloat);
    EXPECT_EQ(glowBinding.index, glow);
    glowBinding.target = renderer;
    binder->setFloat(&glowBinding, 0.75f);
    ASSERT_NE(renderer->propertyOverrides(), nullptr);
    EXPECT_EQ(binder->getFloat(&glowBinding), 0.75f);

    // A node holds the table: the next animated value goes into a copy.
    PropertyTable* held = renderer->propertyOverrides();
    held->retain();
    PropertyBinding tintBinding;
    // The suffix selects one component of a vector property, so the value is looked up as a vector
    // entry and not as a float.
    ASSERT_TRUE(binder->bind("material._Tint.g", false, &tintBinding));
    binder->valueType(&tintBinding);
    tintBinding.target = renderer;
    binder->setFloat(&tintBinding, 0.5f);
    EXPECT_NE(renderer->propertyOverrides(), held);
    EXPECT_EQ(binder->getFloat(&tintBinding), 0.5f);
    // A negative result means the table has no such entry.
    EXPECT_LT(held->findEntry(kPropertyVector, tint), 0) << "the held table never sees the change";
    // Pairs with the retain above; until here the test's own reference keeps the old table alive
    // for the check.
    held->release(kMemShaderRuntime);

    PropertyBinding unknown;
    EXPECT_FALSE(binder->bind("other._Glow", false, &unknown));
    EXPECT_FALSE(binder->bind("material._Glow", true, &unknown));
    destroyPropertyNameRegistry();
}

}  // namespace
}  // namespace engine::test
