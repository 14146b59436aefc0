// Received state messages applied to a sync component, for each observed kind
// (a transform, and stand-ins for the physics module's rigid body and the
// animation module's component behind services of the fuzzer's own), in
// delta mode (1) and unreliable mode (2), with or without a full state first.
//
// Input: one selector byte (bits 0-1 the kind: 0 transform, 1 rigid body, 2
// animation; bit 2 unreliable mode; bit 3 a whole full state first; bit 4 the
// message is a full state, 128, else an update, 127), then the state bits as
// they follow the view id.
//
// Checks: an update before the first full state (mode 1) changes nothing; a
// message that changes the target or the received baseline leaves a baseline
// of exactly the kind's fields (one cut short is dropped whole).
//
// Seeds: full states and updates buildStateMessage writes for each kind and mode.

#include <cstring>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "net/NetClasses.h"
#include "net/peer/BitStream.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::net::NetSyncComponent;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

ClassDescriptor gBodyDescriptor{};
ClassDescriptor gAnimatedDescriptor{};

class FuzzBody : public ToggleableComponent {
public:
    using ToggleableComponent::ToggleableComponent;
    const ClassDescriptor* classDescriptor() const override { return &gBodyDescriptor; }
    float state[13] = {};
};

class FuzzAnimated : public ToggleableComponent {
public:
    using ToggleableComponent::ToggleableComponent;
    const ClassDescriptor* classDescriptor() const override { return &gAnimatedDescriptor; }
    AnimationStateRecord states[3] = {};
};

void registerFuzzClasses() {
    registerClassRecord(makeClassRegistration(&gBodyDescriptor, ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<FuzzBody>, "FuzzBody", 901, sizeof(FuzzBody),
                                              false));
    registerClassRecord(makeClassRegistration(&gAnimatedDescriptor, ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<FuzzAnimated>, "FuzzAnimated", 902,
                                              sizeof(FuzzAnimated), false));
}

class Physics : public PhysicsModuleInterface {
public:
    void applyRigidBodyState(void* component, const void* state) override {
        std::memcpy(static_cast<FuzzBody*>(static_cast<ReflectedObject*>(component))->state, state, 52);
    }
    void readRigidBodyState(void* component, void* state) override {
        std::memcpy(state, static_cast<FuzzBody*>(static_cast<ReflectedObject*>(component))->state, 52);
    }
    const ClassDescriptor* rigidBodyClass() override { return &gBodyDescriptor; }
};

class Animation : public AnimationServiceInterface {
public:
    static FuzzAnimated* of(void* c) { return static_cast<FuzzAnimated*>(static_cast<ReflectedObject*>(c)); }
    const ClassDescriptor* animationClass() override { return &gAnimatedDescriptor; }
    int32_t countStates(void*) override { return 3; }
    void fillStates(void* c, AnimationStateRecord* records, int32_t count) override {
        std::memcpy(records, of(c)->states, sizeof(AnimationStateRecord) * size_t(count));
    }
    void applyStates(void* c, const AnimationStateRecord* records, int32_t count) override {
        std::memcpy(of(c)->states, records, sizeof(AnimationStateRecord) * size_t(count));
    }
};

Physics gPhysics;
Animation gAnimation;

template <typename T>
T* create(const ClassDescriptor* type) {
    return static_cast<T*>(createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked));
}

// The sender and the receiver of one kind, on an entity with a transform each.
struct Pair {
    GameEntity* entities[2] = {};
    TransformComponent* transforms[2] = {};
    ReflectedObject* observed[2] = {};
    NetSyncComponent* views[2] = {};
};

void prepare() {
    static const bool ready = [] {
        addNetClassRegistrations();
        addClassRegistrationFunction(&registerFuzzClasses);
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        buildMessageHandlerBits();
        setPhysicsModuleInterface(&gPhysics);
        setAnimationService(&gAnimation);
        return true;
    }();
    (void)ready;
}

Pair makePair(int kind, int32_t mode) {
    prepare();
    Pair pair;
    for (int side = 0; side < 2; ++side) {
        GameEntity* entity = create<GameEntity>(GameEntity::staticDescriptor());
        auto* transform = create<TransformComponent>(TransformComponent::staticDescriptor());
        transform->resetToDefaults();
        entity->addComponentRaw(transform);
        transform->rebuildHierarchy();
        ReflectedObject* observed = transform;
        if (kind == 1) {
            auto* body = create<FuzzBody>(&gBodyDescriptor);
            for (int i = 0; i < 13; ++i) body->state[i] = float(i + side);
            entity->addComponentRaw(body);
            observed = body;
        } else if (kind == 2) {
            auto* animated = create<FuzzAnimated>(&gAnimatedDescriptor);
            for (int i = 0; i < 3; ++i) animated->states[i] = AnimationStateRecord{uint8_t(i & 1), {}, float(i), 0.5f};
            entity->addComponentRaw(animated);
            observed = animated;
        } else {
            transform->setLocalPositionRotationScale(Vector3(1.0f + float(side), 2, 3), Quaternion(0, 0, 0, 1),
                                                     Vector3(1, 1, 1));
        }
        auto* view = create<NetSyncComponent>(NetSyncComponent::staticDescriptor());
        entity->addComponentRaw(view);
        view->setSyncMode(mode);
        view->setObserved(observed);
        pair.entities[side] = entity;
        pair.transforms[side] = transform;
        pair.observed[side] = observed;
        pair.views[side] = view;
    }
    return pair;
}

// Each object goes by itself: an entity's destruction leaves its components.
void release(Pair& pair) {
    for (int side = 0; side < 2; ++side) {
        destroyObjectIgnoringFiles(pair.views[side]);
        if (pair.observed[side] != pair.transforms[side]) destroyObjectIgnoringFiles(pair.observed[side]);
        destroyObjectIgnoringFiles(pair.transforms[side]);
        destroyObjectIgnoringFiles(pair.entities[side]);
    }
}

// The observed values of a kind as bytes, to tell whether anything changed.
std::vector<uint8_t> valuesOf(int kind, ReflectedObject* observed) {
    std::vector<uint8_t> out;
    auto add = [&](const void* bytes, size_t size) {
        const auto* at = static_cast<const uint8_t*>(bytes);
        out.insert(out.end(), at, at + size);
    };
    if (kind == 1) {
        add(static_cast<FuzzBody*>(observed)->state, 52);
    } else if (kind == 2) {
        add(static_cast<FuzzAnimated*>(observed)->states, sizeof(FuzzAnimated::states));
    } else {
        auto* t = static_cast<TransformComponent*>(observed);
        const Vector3 p = t->getLocalPosition(), s = t->getLocalScale();
        const Quaternion r = t->getLocalRotation();
        add(&p, sizeof p), add(&r, sizeof r), add(&s, sizeof s);
    }
    return out;
}

// A message of the sender's, as its state bits after the view id.
std::vector<uint8_t> stateBits(NetSyncComponent& sender, uint8_t id, net::StateBaseline* next,
                               const net::StateBaseline* old, uint32_t* bitCount) {
    net::BitStream stream;
    sender.buildStateMessage(stream, next, old != nullptr ? old->data() : nullptr,
                             old != nullptr ? int32_t(old->size()) : 0, id);
    const uint32_t skip = 8 + 64 + 8 + 16;  // 27, the time, the id and a small scene id
    net::BitStream out;
    stream.SetReadOffset(skip);
    out.Write(stream);
    *bitCount = out.GetNumberOfBitsUsed();
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
}

}  // namespace

void writeFuzzSeeds() {
    for (int kind = 0; kind < 3; ++kind) {
        for (int unreliable = 0; unreliable < 2; ++unreliable) {
            Pair pair = makePair(kind, unreliable ? 2 : 1);
            NetSyncComponent& sender = *pair.views[0];
            sender.setViewId(net::NetworkViewId::makeScene(3));
            net::StateBaseline first, second;
            uint32_t bits = 0;
            for (int withFull = 0; withFull < 2; ++withFull) {
                const uint8_t selector = uint8_t(kind | unreliable << 2 | withFull << 3 | 1 << 4);
                std::vector<uint8_t> seed{selector};
                const std::vector<uint8_t> full = stateBits(sender, 128, unreliable ? nullptr : &first, nullptr, &bits);
                seed.insert(seed.end(), full.begin(), full.end());
                fuzz::addSeed(("full-state-kind" + std::to_string(kind) + "-mode" + std::to_string(unreliable + 1) +
                               (withFull ? "-after-full" : ""))
                                  .c_str(),
                              seed.data(), seed.size());
            }
            // An update after a change, against the first state's baseline.
            if (kind == 1) static_cast<FuzzBody*>(pair.observed[0])->state[2] = 7.5f;
            else if (kind == 2) static_cast<FuzzAnimated*>(pair.observed[0])->states[1].flag ^= 1;
            else pair.transforms[0]->setLocalPositionRotationScale(Vector3(4, 2, 3), Quaternion(0, 0, 0, 1), Vector3(2, 2, 2));
            std::vector<uint8_t> seed{uint8_t(kind | unreliable << 2 | 1 << 3)};
            const std::vector<uint8_t> update =
                stateBits(sender, 127, unreliable ? nullptr : &second, unreliable ? nullptr : &first, &bits);
            seed.insert(seed.end(), update.begin(), update.end());
            fuzz::addSeed(("update-kind" + std::to_string(kind) + "-mode" + std::to_string(unreliable + 1)).c_str(),
                          seed.data(), seed.size());
            release(pair);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const int kind = (selector & 3) % 3;
    const int32_t mode = (selector & 4) != 0 ? 2 : 1;
    const bool fullFirst = (selector & 8) != 0;
    const uint8_t id = (selector & 16) != 0 ? 128 : 127;
    Pair pair = makePair(kind, mode);
    NetSyncComponent& sender = *pair.views[0];
    NetSyncComponent& receiver = *pair.views[1];
    if (fullFirst) {
        net::StateBaseline baseline;
        uint32_t bits = 0;
        std::vector<uint8_t> full = stateBits(sender, 128, mode == 1 ? &baseline : nullptr, nullptr, &bits);
        net::BitStream stream(full.data(), uint32_t(full.size()), false);
        receiver.applyStateMessage(stream, net::StateMessageInfo{}, 128);
        FUZZ_CHECK(receiver.initialStateReceived());
    }
    const std::vector<uint8_t> valuesBefore = valuesOf(kind, pair.observed[1]);
    const std::vector<uint8_t> baselineBefore = receiver.receivedBaseline().bytes();
    const bool wasReceived = receiver.initialStateReceived();
    net::BitStream stream(data + 1, uint32_t(size - 1), false);
    receiver.applyStateMessage(stream, net::StateMessageInfo{}, id);
    const bool valuesChanged = valuesOf(kind, pair.observed[1]) != valuesBefore;
    const bool baselineChanged = receiver.receivedBaseline().bytes() != baselineBefore;
    if (mode == 1 && id == 127 && !wasReceived) {
        // An update before any full state is refused whole.
        FUZZ_CHECK(!valuesChanged && !baselineChanged);
    }
    if (mode == 1 && (valuesChanged || baselineChanged)) {
        // Applied: the new baseline holds every field of the kind, never part of them.
        static const size_t kBaselineSize[3] = {40, 52, 27};
        FUZZ_CHECK(receiver.receivedBaseline().size() == kBaselineSize[kind]);
    }
    release(pair);
    return 0;
}
