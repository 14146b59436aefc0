/*
 * Checks that each service slot has storage of its own: installing an object in one slot must be
 * visible through that slot's getter and through no other. Each slot is described by a Slot record
 * of plain functions that install a fake, clear it and query the getter, so that one loop can
 * handle interfaces of unrelated types. makeSlot builds the records from a getter and setter pair,
 * and the single test installs the slots one at a time and looks at the whole list after each. The
 * slots are process-wide, so the test needs them empty at the start and leaves them empty.
 */
#include "core/services/ServiceSlots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine;

// One interface object per slot type, only compared by address.
template <typename Interface>
struct Fake final : Interface {};

// Fake<> can only be instantiated for an interface without pure virtual functions. The interfaces
// below have functions to implement, so each gets a fake of its own. The test calls none of these
// bodies, so what they return does not matter.
struct FakeMeshModule final : MeshModuleInterface {
    void registerPropertyBinder(int32_t, int32_t, PropertyBinder*) override {}
};
struct FakeRecordProvider final : RecordProviderInterface {
    int32_t recordCount(const void*) override { return 0; }
};

struct FakeDeformationConsumer final : DeformationConsumerInterface {
    void receiveDeformedVertices(int32_t, const void*, const void*, const void*, uint32_t, int32_t) override {}
};
struct FakePhysicsModule final : PhysicsModuleInterface {
    void applyRigidBodyState(void*, const void*) override {}
    void readRigidBodyState(void*, void*) override {}
};
struct FakePhysicsQuery final : PhysicsQueryInterface {
    bool raycast(const float*, const float*, float, uint32_t, int32_t, PhysicsRaycastHit*) override { return false; }
};
struct FakeRenderPreparation final : RenderPreparationService {
    void prepareFrame() override {}
};
struct FakeFramePacing final : FramePacingHookInterface {
    bool allowsPacing() override { return true; }
    bool allowsPacingFallback() override { return true; }
};
struct FakeQualityListener final : QualityListenerInterface {
    void onSceneLoaded(int32_t) override {}
    void onSceneDataChanged(const char*) override {}
};
struct FakeRenderExtension final : RenderExtensionInterface {
    void onRendererIndicesShifted(int32_t, int32_t, int32_t, int32_t) override {}
    void onAddedRenderersShifted(LoadIntegrationQueue*, int32_t, int32_t) override {}
};
struct FakeGraphicsExtension final : GraphicsExtensionInterface {
    uintptr_t createHandle(int32_t, const uint8_t*, uint32_t) override { return 0; }
    void releaseHandleA(uintptr_t) override {}
    void releaseHandleB(uintptr_t) override {}
};
struct FakeStereoDisplay final : StereoDisplayInterface {
    void onPresentationSettingsChanged() override {}
};
// This slot holds a function and not an object, so the function's address plays the part of the
// fake.
void fakeBoneMatrices(void*) {}

// Plain function pointers hide the interface type, so that slots of different types fit in one
// vector. They carry no data, which is why each function must know its fake object without being
// told.
struct Slot {
    const char* name;
    void (*install)();       // stores this slot's fake object
    void (*clear)();         // stores null
    bool (*holdsFake)();     // the getter returns the fake object
    bool (*isEmpty)();
};

// The getter and setter are template arguments and not function arguments, so the lambdas can use
// them without a capture. A lambda with a capture would not convert to the function pointers in
// Slot.
template <typename Interface, typename Object, Interface* (*Get)(), void (*Set)(Interface*)>
Slot makeSlot(const char* name) {
    // Static, so the lambdas can reach it without a capture and it outlives the Slot. Each
    // combination of template arguments has its own object: reserved B and C share an interface
    // and a fake type, but their getters and setters differ, so their objects do too. Mixing up
    // those two slots would therefore show as a wrong address.
    static Object object;
    return Slot{name, [] { Set(&object); }, [] { Set(nullptr); }, [] { return Get() == &object; },
                [] { return Get() == nullptr; }};
}

// A new slot with a getter and a setter belongs in this list, otherwise the test neither installs
// it nor notices when another setter writes to it. The name only serves the failure messages. The
// bone-matrix entry is written by hand because makeSlot works with interface pointers, not with a
// function pointer.
std::vector<Slot> slotsWithGetterAndSetter() {
    return {
        makeSlot<MeshModuleInterface, FakeMeshModule, getMeshModuleInterface, setMeshModuleInterface>("mesh module"),
        makeSlot<RecordProviderInterface, FakeRecordProvider, getRecordProviderInterface, setRecordProviderInterface>(
            "record provider"),
        makeSlot<PauseListenerInterface, Fake<PauseListenerInterface>, getPauseListenerInterface,
                 setPauseListenerInterface>("pause listener"),
        makeSlot<SkinningHookInterface, Fake<SkinningHookInterface>, getSkinningHookInterface,
                 setSkinningHookInterface>("skinning hook"),
        makeSlot<FramePacingHookInterface, FakeFramePacing, getFramePacingHookInterface,
                 setFramePacingHookInterface>("frame pacing hook"),
        makeSlot<QualityListenerInterface, FakeQualityListener, getQualityListenerInterface,
                 setQualityListenerInterface>("quality listener"),
        makeSlot<ScriptTypeProviderInterface, Fake<ScriptTypeProviderInterface>, getScriptTypeProviderInterface,
                 setScriptTypeProviderInterface>("script type provider"),
        makeSlot<FrameStepHookInterface, Fake<FrameStepHookInterface>, getFrameStepHookInterface,
                 setFrameStepHookInterface>("frame step hook"),
        makeSlot<GraphicsExtensionInterface, FakeGraphicsExtension, getGraphicsExtensionInterface,
                 setGraphicsExtensionInterface>("graphics extension"),
        makeSlot<SecondPhysicsQueryInterface, Fake<SecondPhysicsQueryInterface>, getSecondPhysicsQueryInterface,
                 setSecondPhysicsQueryInterface>("second physics query"),
        makeSlot<PhysicsQueryInterface, FakePhysicsQuery, getPhysicsQueryInterface,
                 setPhysicsQueryInterface>("physics query"),
        makeSlot<RenderExtensionInterface, FakeRenderExtension, getRenderExtensionInterface,
                 setRenderExtensionInterface>("render extension"),
        makeSlot<ReservedServiceInterface, Fake<ReservedServiceInterface>, getReservedServiceB, setReservedServiceB>(
            "reserved B"),
        makeSlot<ShutdownHookInterface, Fake<ShutdownHookInterface>, getShutdownHookInterface,
                 setShutdownHookInterface>("shutdown hook"),
        makeSlot<OcclusionServiceInterface, Fake<OcclusionServiceInterface>, getOcclusionService,
                 setOcclusionService>("occlusion service"),
        makeSlot<ReservedServiceInterface, Fake<ReservedServiceInterface>, getReservedServiceC, setReservedServiceC>(
            "reserved C"),
        makeSlot<StereoDisplayInterface, FakeStereoDisplay, getStereoDisplayInterface,
                 setStereoDisplayInterface>("stereo display"),
        makeSlot<DeformationConsumerInterface, FakeDeformationConsumer, getDeformationConsumerInterface,
                 setDeformationConsumerInterface>("deformation consumer"),
        makeSlot<PhysicsModuleInterface, FakePhysicsModule, getPhysicsModuleInterface, setPhysicsModuleInterface>(
            "physics module"),
        makeSlot<RenderPreparationService, FakeRenderPreparation, getRenderPreparationService,
                 setRenderPreparationService>("render preparation"),
        Slot{"bone-matrix function", [] { setModuleBoneMatrixFunction(&fakeBoneMatrices); },
             [] { setModuleBoneMatrixFunction(nullptr); },
             [] { return getModuleBoneMatrixFunction() == &fakeBoneMatrices; },
             [] { return getModuleBoneMatrixFunction() == nullptr; }},
    };
}

TEST(ServiceSlots, EachSetterFillsOnlyItsOwnSlotAndNullEmptiesIt) {
    std::vector<Slot> slots = slotsWithGetterAndSetter();
    // Relies on nothing in the process having filled a slot before. A slot left full by an earlier
    // test would fail here and again in the loop below.
    for (const Slot& slot : slots) EXPECT_TRUE(slot.isEmpty()) << slot.name << " starts empty";
    // The background policy is only watched through its getter. It is checked here and once more
    // at the end, to show that no setter in between has left something in it.
    EXPECT_EQ(getBackgroundPolicyInterface(), nullptr);

    Fake<ReservedServiceInterface> reservedA;
    setReservedServiceA(&reservedA);  // has no getter; it must not leak into B or C
    // For each of the 21 slots, the inner loop looks at all 21: the one just filled must hold its
    // fake and the other 20 must be empty. Two slots that shared storage would fail when either of
    // them is installed, and the message names both.
    for (const Slot& installed : slots) {
        installed.install();
        for (const Slot& other : slots) {
            // Both loop variables are references into the same vector, so equal addresses mean the
            // same slot. Copies would never compare equal.
            if (&other == &installed) EXPECT_TRUE(other.holdsFake()) << other.name;
            else EXPECT_TRUE(other.isEmpty()) << other.name << " after installing " << installed.name;
        }
        // Cleared before the next slot is installed, since the next round expects everything but
        // its own slot to be empty.
        installed.clear();
        EXPECT_TRUE(installed.isEmpty()) << installed.name;
    }
    // reservedA is a local object, so its slot must be emptied before the test returns, or it
    // would keep a pointer to a destroyed object.
    setReservedServiceA(nullptr);
    EXPECT_EQ(getBackgroundPolicyInterface(), nullptr);
}

}  // namespace
