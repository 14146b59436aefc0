// The will-render message reaches the entities of the visible drawables that
// want it, while the renderer registry counts as iterated.

#include <gtest/gtest.h>

#include <vector>

#include "core/log/CallbackHub.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ObjectModelTestHelpers.h"
#include "objects/model/ObjectRegistry.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/culling/CullingResults.h"

namespace engine::test {
namespace {

// Registration, the handler table and make() all use the address of this one object, so
// classDescriptor() has to return it and not a copy.
inline ClassDescriptor gWillRenderListenerDescriptor;

class WillRenderListener final : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gWillRenderListenerDescriptor; }
    int32_t messages = 0;
    bool registryIterated = false;
    // Destroyed by this listener's handler, when set.
    WillRenderListener* victim = nullptr;
};

void registerWillRenderListener() {
    registerTestClass(&gWillRenderListenerDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<WillRenderListener>, "WillRenderListener", 396, sizeof(WillRenderListener),
                      false);
}

// The callback's parameters carry no user pointer, so what it saw has to go into a global. A test
// clears it before use, so that an earlier test's list can't pass for its own.
std::vector<RendererDrawInfo*> gRigidListSeen;

void recordRigidList(RendererDrawInfo** drawInfos, int32_t count, CameraView*, const Matrix4x4*) {
    gRigidListSeen.assign(drawInfos, drawInfos + count);
}

// Links a drawable to the listener that should get its message. The owner is a plain pointer that
// isn't cleared when the component is destroyed, so it must not be followed once a handler has
// destroyed that component.
struct OwnedDrawInfo final : RendererDrawInfo {
    explicit OwnedDrawInfo(EntityComponent* component) : RendererDrawInfo(kRendererKindRigidMesh), owner(component) {}
    EntityComponent* ownerComponent() const override { return owner; }
    EntityComponent* owner;
};

struct WillRenderTest : CameraFixture {
    void SetUp() override {
        static bool added = false;
        // SetUp() runs once for each test, but the static flag lets the registration function be
        // added only once per process.
        if (!added) addClassRegistrationFunction(&registerWillRenderListener);
        added = true;
        CameraFixture::SetUp();
        getMessageDispatchTable().addHandler(
            gWillRenderListenerDescriptor, messages::WillRenderObjectMessage,
            [](ReflectedObject* receiver, int32_t, MessageArgument&) {
                auto* listener = static_cast<WillRenderListener*>(receiver);
                ++listener->messages;
                // The flag has to be sampled inside the handler: it is lowered again before
                // notifyVisibleRenderers() returns to the test.
                listener->registryIterated = getRendererRegistry()->isIterating();
                if (WillRenderListener* victim = listener->victim) {
                    // Cleared before the destroy, so a second message to this listener can't
                    // destroy the same object twice.
                    listener->victim = nullptr;
                    destroyObject(victim);
                }
            },
            nullptr);
        // Has to follow addHandler(), because the bits are built from the handlers in the table.
        // Each entity made later picks them up through refreshInterestBits() in makeListener().
        buildMessageHandlerBits();
    }
    void TearDown() override {
        // Dropping the registry gives the next test a new one, with no state left from this one.
        releaseRendererRegistry();
        CameraFixture::TearDown();
    }

    WillRenderListener* makeListener(const char* name) {
        TransformComponent* transform = node(name);
        build(transform);
        auto* listener = make<WillRenderListener>(gWillRenderListenerDescriptor);
        transform->getEntity()->addComponentRaw(listener);
        // The component was added by the raw call, so the entity's interest bits are brought up to
        // date by hand; they tell which messages its components want.
        transform->getEntity()->refreshInterestBits();
        return listener;
    }
};

TEST_F(WillRenderTest, OnlyFlaggedVisibleDrawablesSendItAndTheRegistryCountsAsIterated) {
    WillRenderListener* wanted = makeListener("wanted");
    WillRenderListener* unflagged = makeListener("unflagged");
    WillRenderListener* hidden = makeListener("hidden");
    OwnedDrawInfo drawInfos[3] = {OwnedDrawInfo(wanted), OwnedDrawInfo(unflagged), OwnedDrawInfo(hidden)};
    RegistryEntry nodes[3];
    AABB bounds[3] = {};
    for (int32_t i = 0; i < 3; ++i) nodes[i].drawInfo = &drawInfos[i];
    nodes[0].flags = kRegistryEntryWantsWillRender;
    // Node 2 is flagged but left out of the visible indices, while node 1 is visible but not
    // flagged. Node 0 alone meets both conditions, so exactly one message is expected.
    nodes[2].flags = kRegistryEntryWantsWillRender;

    CullingResults results;
    results.init();
    results.parameters.inputs[kCullingDynamicList] = CullingInputList{bounds, nodes, 3};
    VisibleList& list = results.visible[kCullingDynamicList];
    list.allocate(3);
    list.indices[0] = 1;
    list.indices[1] = 0;  // node 2 is not visible
    list.count = 2;
    // Scheduling comes first: it turns the visible list into the willRender and perKind results
    // that the next call takes.
    scheduleVisibleRendererBuckets(results);
    notifyVisibleRenderers(results, results.willRender, results.perKind, nullptr);

    EXPECT_EQ(wanted->messages, 1);
    EXPECT_TRUE(wanted->registryIterated);
    EXPECT_EQ(unflagged->messages, 0);
    EXPECT_EQ(hidden->messages, 0);
    EXPECT_FALSE(getRendererRegistry()->isIterating()) << "the flag is lowered afterwards";
    results.release();
}

// A handler may destroy another listed drawable's owner: that drawable gets
// no message and leaves the per-kind list before its callbacks run.
TEST_F(WillRenderTest, AnOwnerDestroyedByAnEarlierHandlerIsSkippedAndLeavesThePerKindList) {
    WillRenderListener* first = makeListener("first");
    WillRenderListener* second = makeListener("second");
    WillRenderListener* third = makeListener("third");
    // The victim is the next in the list, so it is destroyed after the lists are built but before
    // its own turn. The third listener shows that the walk goes on past the gap.
    first->victim = second;
    OwnedDrawInfo drawInfos[3] = {OwnedDrawInfo(first), OwnedDrawInfo(second), OwnedDrawInfo(third)};
    RegistryEntry nodes[3];
    AABB bounds[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        nodes[i].drawInfo = &drawInfos[i];
        nodes[i].flags = kRegistryEntryWantsWillRender;
    }

    // The hub outlives the test, so the callback is removed again at the end; otherwise later
    // tests would still call it.
    getCallbackHub().rendererList(kRendererKindRigidMesh).add(&recordRigidList);
    gRigidListSeen.clear();
    CullingResults results;
    results.init();
    results.parameters.inputs[kCullingDynamicList] = CullingInputList{bounds, nodes, 3};
    VisibleList& list = results.visible[kCullingDynamicList];
    list.allocate(3);
    // The identity order matters: index 0 has to be handled before index 1 for the destroy to come
    // in time.
    for (int32_t i = 0; i < 3; ++i) list.indices[i] = i;
    list.count = 3;
    scheduleVisibleRendererBuckets(results);
    notifyVisibleRenderers(results, results.willRender, results.perKind, nullptr);

    EXPECT_EQ(first->messages, 1);
    EXPECT_EQ(third->messages, 1);
    // Compares addresses and order: entry 1 is gone, and entries 0 and 2 have closed up without
    // changing places.
    EXPECT_EQ(gRigidListSeen, (std::vector<RendererDrawInfo*>{&drawInfos[0], &drawInfos[2]}));
    getCallbackHub().rendererList(kRendererKindRigidMesh).remove(&recordRigidList);
    results.release();
}

}  // namespace
}  // namespace engine::test
