/*
 * Keeps renderers in step with the scene's renderer registry, along with their bounds, materials,
 * shader overrides and sort order. Changes in visibility or activity queue a renderer on a pending
 * list; processPendingRenderers empties it and lets each one add, update or remove its own
 * registry entry. Leaving the scene takes effect at once, while entering waits for that pass. A
 * further list links renderers from constructor to destructor for whole-set walks. Animation
 * binders and message handlers reach the same setters from outside. The lists are plain globals
 * without locks here, so callers must not touch them from several threads at once.
 */
#include "renderers/RendererBase.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/settings/SceneTextureHooks.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "math/Bounds.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/PropertyBinder.h"
#include "objects/model/PropertyBindingTable.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/DetailLevelGroup.h"
#include "renderers/MaterialSlotBinder.h"

namespace engine {

namespace {

// Besides describing the class, this is what the hooks and binders below test objects against
// before casting them.
ClassDescriptor gRendererBaseDescriptor{};

// Sentinels: next is the head, previous the tail.
RendererListNode gPending{&gPending, &gPending, nullptr};
// Renderers queued while a pass was running; they wait for a pass that includes deferred ones.
RendererListNode gDeferred{&gDeferred, &gDeferred, nullptr};
// Holds renderers from construction to destruction, registered in the scene or not.
RendererListNode gLive{&gLive, &gLive, nullptr};

// Shared by combined renderers whose root transform cannot be resolved; null until first needed.
TransformComponent* gFallbackTransform = nullptr;
GameEntity* gFallbackEntity = nullptr;

// The two flag words differ in one bit, 64 (125 - 61), which is dropped when the scene's objects
// are destroyed.
constexpr uint32_t kFallbackEntityFlags = 125;
constexpr uint32_t kFallbackEntityReleasedFlags = 61;
// Entity aux-flag bit of static objects.
constexpr uint32_t kEntityStaticBit = 1u << 4;

// The lists are circular, so an empty one is a sentinel that points to itself.
bool listEmpty(const RendererListNode& sentinel) { return sentinel.next == &sentinel; }

// Passing a sentinel as the position appends at the tail. The node must not be in a list already:
// its old neighbours are not repaired.
void insertBefore(RendererListNode& position, RendererListNode& node) {
    node.next = &position;
    node.previous = position.previous;
    position.previous->next = &node;
    position.previous = &node;
}

// Moves every node of `from` (in order) to the front of `to`.
void spliceToFront(RendererListNode& from, RendererListNode& to) {
    // Without this test an empty list would splice its own sentinel into the other list.
    if (listEmpty(from)) return;
    RendererListNode* first = from.next;
    RendererListNode* last = from.previous;
    last->next = to.next;
    to.next->previous = last;
    to.next = first;
    first->previous = &to;
    // Self-linked again, so the emptied list can take new nodes straight away.
    from.next = &from;
    from.previous = &from;
}

int32_t countList(const RendererListNode& sentinel) {
    int32_t count = 0;
    for (const RendererListNode* node = sentinel.next; node != &sentinel; node = node->next) ++count;
    return count;
}

TagLayerManager* tagLayerManager() {
    ReflectedObject* object = getTagLayerManager();
    return object != nullptr ? static_cast<TagLayerManager*>(object) : nullptr;
}

void onRendererTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<RendererBase*>(receiver)->markTransformAndBoundsDirty();
}

void onRendererLayerChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    auto* renderer = static_cast<RendererBase*>(receiver);
    // A renderer outside the registry needs nothing now: updateRegistryEntry reads the layer when
    // it is added.
    if (renderer->registryIndex() != -1) {
        getRendererRegistry()->entry(renderer->registryIndex()).layer = renderer->getLayer();
    }
}

// The pointers stay set here; shutdownRendererBaseClass clears them.
void releaseFallbackTransformEntity() {
    if (gFallbackEntity != nullptr) gFallbackEntity->setAuxFlags(kFallbackEntityReleasedFlags);
}

// The per-scene texture settings reach every renderer's index word through these.
const ClassDescriptor* rendererClassHook() { return &gRendererBaseDescriptor; }
// Adapts a visitor of plain objects to forEachRenderer, whose callback takes a RendererBase. The
// lambda captures nothing, so visitor and context travel in a struct on this stack frame, which
// lasts because the walk ends before the function returns.
void forEachRendererHook(void (*visit)(ReflectedObject* renderer, void* context), void* context) {
    struct Forward {
        void (*visit)(ReflectedObject*, void*);
        void* context;
    } forward{visit, context};
    forEachRenderer(
        [](RendererBase* renderer, void* data) {
            auto* f = static_cast<Forward*>(data);
            f->visit(renderer, f->context);
        },
        &forward);
}
// Checks the class before the cast, so it takes an object of any class and answers null for
// non-renderers. The pointer leads into the renderer and is valid only as long as that lives.
uint32_t* rendererTextureIndexWordHook(ReflectedObject* object) {
    if (object == nullptr || !object->isDerivedFrom(gRendererBaseDescriptor)) return nullptr;
    return &static_cast<RendererBase*>(object)->renderData.lightmapIndexWord;
}

// The animation module's float view of a renderer: receivesShadows.
constexpr int32_t kRendererFloatBindingKind = 26;
constexpr const char* kReceivesShadowsProperty = "receivesShadows";
// Animated values inside this band around zero switch shadows off.
constexpr float kReceivesShadowsOnAbove = 0.001f;
constexpr float kReceivesShadowsOnBelow = -0.001f;

// The target's class is checked on each access, so a binding to another kind of object reads and
// writes nothing.
RendererBase* boundRenderer(const PropertyBinding* binding) {
    auto* object = static_cast<ReflectedObject*>(binding->target);
    return object != nullptr && object->isDerivedFrom(gRendererBaseDescriptor) ? static_cast<RendererBase*>(object)
                                                                              : nullptr;
}

// Exposes one on/off setting as a float. Binding stores the property's name id, valueType checks
// that id, and the accessors look up the renderer from the binding's target each time.
class RendererFloatBinder final : public PropertyBinder {
public:
    bool bind(const char* path, bool flag, PropertyBinding* binding) override {
        if (flag || path == nullptr || std::strcmp(path, kReceivesShadowsProperty) != 0) return false;
        binding->nameId = PropertyBindingTable::propertyNameId(kReceivesShadowsProperty);
        return true;
    }
    int32_t valueType(PropertyBinding* binding) override {
        // A name id other than the one bind stores gets -1 instead of a type.
        if (binding->nameId != PropertyBindingTable::propertyNameId(kReceivesShadowsProperty)) return -1;
        binding->index = 0;
        return kPrimitiveFloat;
    }
    // Reads 1 or 0; a missing renderer reads as 0, like shadows off.
    float getFloat(const PropertyBinding* binding) override {
        const RendererBase* renderer = boundRenderer(binding);
        return renderer != nullptr && renderer->receivesShadows() ? 1.0f : 0.0f;
    }
    void setFloat(const PropertyBinding* binding, float value) override {
        if (RendererBase* renderer = boundRenderer(binding)) {
            // For example 0.5 and -1 switch shadows on, while 0.0005 lies inside the band and
            // switches them off.
            renderer->setReceivesShadows(value > kReceivesShadowsOnAbove || value < kReceivesShadowsOnBelow);
        }
    }
    const char* nameForPath(const char* path) override {
        // Answers an empty string, not null, for a path it does not know.
        return path != nullptr && std::strcmp(path, kReceivesShadowsProperty) == 0 ? kReceivesShadowsProperty : "";
    }
    const char* propertyName() override { return kReceivesShadowsProperty; }
};

// Shader values of the renderer's own property table as animatable floats:
// "material.<name>" a float, "material.<name>.x" (y, z, w) a vector
// component, "material.<name>.r" (g, b, a) a colour component. The binding
// word keeps the name's 28-bit hash, the component in bits 28-29 and the kind
// in bits 30-31 (0 vector, 1 colour, 2 float); the resolved id goes in `index`.
constexpr int32_t kMaterialPropertyBindingKind = 22;
constexpr const char kMaterialPropertyPrefix[] = "material.";
constexpr uint32_t kValueKindVector = 0;
constexpr uint32_t kValueKindColor = 1;
constexpr uint32_t kValueKindFloat = 2;

// Three steps share one binding: bind packs hash, component and kind into nameId, valueType turns
// the hash into an id in index, and the accessors use both. valueType therefore has to run before
// getFloat or setFloat.
class MaterialPropertyBinder final : public PropertyBinder {
public:
    bool bind(const char* path, bool flag, PropertyBinding* binding) override {
        const size_t prefix = sizeof(kMaterialPropertyPrefix) - 1;
        if (flag || path == nullptr || std::strncmp(path, kMaterialPropertyPrefix, prefix) != 0) return false;
        std::string name(path + prefix);
        uint32_t kind = kValueKindFloat;
        uint32_t component = 0;
        const size_t dot = name.rfind('.');
        // A suffix counts as a component only if exactly one character follows the last dot. In
        // "_Color.g" the dot is at 6 and the size is 8, so 6 + 2 matches.
        if (dot != std::string::npos && dot + 2 == name.size()) {
            static const char kVector[] = "xyzw";
            static const char kColor[] = "rgba";
            const char* inVector = std::strchr(kVector, name[dot + 1]);
            const char* inColor = std::strchr(kColor, name[dot + 1]);
            // The two letter sets do not overlap, so the letter alone decides between vector and
            // colour. With another letter, as in "_Value.q", the whole name including the dot
            // stays a float property.
            if (inVector != nullptr || inColor != nullptr) {
                kind = inVector != nullptr ? kValueKindVector : kValueKindColor;
                component = static_cast<uint32_t>(inVector != nullptr ? inVector - kVector : inColor - kColor);
                // The hash must cover the bare name: "_Color.g" is cut to "_Color", with component
                // 1 and kind colour.
                name.resize(dot);
            }
        }
        // Refuses "material." and also "material..x", whose name is empty once the suffix is cut.
        if (name.empty()) return false;
        // The mask keeps the hash out of the top four bits. For ".g" the component adds 0x10000000
        // and the colour kind 0x40000000, so the word starts with hex digit 5.
        const uint32_t word = (propertyNameHash(name.c_str()) & kPropertyNameHashMask) | (component << 28) | (kind << 30);
        binding->nameId = static_cast<int32_t>(word);
        return true;
    }
    int32_t valueType(PropertyBinding* binding) override {
        // Kind 2 sets bit 31, which makes the stored id negative. Going back to unsigned before
        // any shift keeps the sign from spreading into the kind bits.
        const uint32_t word = static_cast<uint32_t>(binding->nameId);
        binding->index = propertyIdForNameHash(word & kPropertyNameHashMask);
        return kPrimitiveFloat;
    }
    float getFloat(const PropertyBinding* binding) override {
        const RendererBase* renderer = boundRenderer(binding);
        const PropertyTable* table = renderer != nullptr ? renderer->propertyOverrides() : nullptr;
        // No table of its own, or a name without an id, reads as 0; the material's value is not
        // consulted.
        if (table == nullptr || binding->index == kNoPropertyId) return 0.0f;
        const uint32_t word = static_cast<uint32_t>(binding->nameId);
        const uint32_t kind = word >> 30;
        if (kind == kValueKindFloat) {
            const int32_t position = table->findEntry(kPropertyFloat, binding->index);
            return position >= 0 ? table->getFloatAt(position) : 0.0f;
        }
        // Vectors and colours are stored alike, so both are looked up as vectors.
        const int32_t position = table->findEntry(kPropertyVector, binding->index);
        if (position < 0) return 0.0f;
        const Vector4 value = table->getVectorAt(position);
        const float components[4] = {value.x, value.y, value.z, value.w};
        return components[(word >> 28) & 3u];
    }
    void setFloat(const PropertyBinding* binding, float value) override {
        RendererBase* renderer = boundRenderer(binding);
        if (renderer == nullptr || binding->index == kNoPropertyId) return;
        const uint32_t word = static_cast<uint32_t>(binding->nameId);
        const uint32_t kind = word >> 30;
        // Two bits can hold 3, a kind bind does not produce; leaving here avoids making a table
        // for it.
        if (kind > kValueKindFloat) return;
        // Taken only after the checks, so a binding that cannot write leaves the renderer's table
        // alone.
        PropertyTable* table = renderer->getWritablePropertyOverrides();
        if (kind == kValueKindFloat) {
            table->setFloat(binding->index, value, 0);
        } else {
            // Only one component is written per call; animating a whole colour takes four
            // bindings.
            table->setVectorComponent(binding->index, static_cast<int32_t>((word >> 28) & 3u), value, Vector4{},
                                      kind == kValueKindColor ? kPropertyFlagColor : 0);
        }
        // setPropertyOverrides compares hashes to decide whether a copy is needed, so the hash has
        // to follow each write.
        table->computeHash();
    }
};

RendererFloatBinder* gFloatBinder = nullptr;
MaterialPropertyBinder* gPropertyBinder = nullptr;
MaterialSlotBinder* gSlotBinder = nullptr;

}  // namespace

// Only with the animation module: the binders are its to call.
void createRendererBinders() {
    MeshModuleInterface* module = getMeshModuleInterface();
    // The float binder is assigned last, so a non-null pointer means all three exist and a
    // repeated call does nothing.
    if (module == nullptr || gFloatBinder != nullptr) return;
    // Built with placement new in labelled memory, so destroyRendererBinders has to call the
    // destructor and then free with the same label.
    void* block = memAllocateSimple(sizeof(MaterialSlotBinder), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    gSlotBinder = new (block) MaterialSlotBinder();
    module->registerPropertyBinder(kClassIdRendererBase, kMaterialSlotBindingKind, gSlotBinder);
    block = memAllocateSimple(sizeof(MaterialPropertyBinder), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    gPropertyBinder = new (block) MaterialPropertyBinder();
    module->registerPropertyBinder(kClassIdRendererBase, kMaterialPropertyBindingKind, gPropertyBinder);
    block = memAllocateSimple(sizeof(RendererFloatBinder), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    gFloatBinder = new (block) RendererFloatBinder();
    module->registerPropertyBinder(kClassIdRendererBase, kRendererFloatBindingKind, gFloatBinder);
}

// Each pointer is tested and cleared on its own, so a second call is harmless and the binders can
// be created again later.
void destroyRendererBinders() {
    if (gSlotBinder != nullptr) {
        gSlotBinder->~MaterialSlotBinder();
        memFree(gSlotBinder, kMemPropertyBinding);
        gSlotBinder = nullptr;
    }
    if (gPropertyBinder != nullptr) {
        gPropertyBinder->~MaterialPropertyBinder();
        memFree(gPropertyBinder, kMemPropertyBinding);
        gPropertyBinder = nullptr;
    }
    if (gFloatBinder == nullptr) return;
    gFloatBinder->~RendererFloatBinder();
    memFree(gFloatBinder, kMemPropertyBinding);
    gFloatBinder = nullptr;
}

namespace {

// Startup hook of the class. The hub callback and the texture hooks set here are taken back by
// shutdownRendererBaseClass, so an addition here usually needs its counterpart there.
void initRendererBaseClass() {
    MessageDispatchTable& table = getMessageDispatchTable();
    table.addHandler(gRendererBaseDescriptor, messages::TransformChangedMessage, &onRendererTransformChanged,
                     primitiveTypeDescriptor(kPrimitiveInt));
    // Layer messages carry no argument that is used; the handler reads the layer back from the
    // renderer.
    table.addHandler(gRendererBaseDescriptor, messages::LayerChangedMessage, &onRendererLayerChanged, nullptr);
    // What an entity sends when its layer (or tag) is set.
    table.addHandler(gRendererBaseDescriptor, messages::LayerTagChangedMessage, &onRendererLayerChanged, nullptr);
    createRendererBinders();
    getCallbackHub().destroyingSceneObjects().add(&releaseFallbackTransformEntity);
    SceneTextureHooks& hooks = sceneTextureHooks();
    hooks.rendererClass = &rendererClassHook;
    hooks.forEachRenderer = &forEachRendererHook;
    hooks.rendererTextureIndexWord = &rendererTextureIndexWordHook;
}

void createFallbackTransform() {
    if (gFallbackTransform != nullptr) return;
    auto* entity = static_cast<GameEntity*>(
        createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    auto* transform = static_cast<TransformComponent*>(
        createObjectOfClass(TransformComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // The globals stay null when either object is missing, so the next request tries again.
    if (entity == nullptr || transform == nullptr) return;
    // Defaults are set before finishSetup, which works from the fields as they stand.
    entity->resetToDefaults();
    transform->resetToDefaults();
    entity->finishSetup(4);
    transform->finishSetup(4);
    entity->setName("RendererFallbackTransform");
    entity->addComponentRaw(transform);
    entity->setAuxFlags(kFallbackEntityFlags);
    // Published last, once the entity and its transform are set up and joined.
    gFallbackEntity = entity;
    gFallbackTransform = transform;
}

// Drops the fallback pointers without destroying the objects here. Clearing them also lets a later
// startup create a new pair.
void shutdownRendererBaseClass() {
    gFallbackTransform = nullptr;
    gFallbackEntity = nullptr;
    destroyRendererBinders();
    getCallbackHub().destroyingSceneObjects().remove(&releaseFallbackTransformEntity);
    SceneTextureHooks& hooks = sceneTextureHooks();
    hooks.rendererClass = nullptr;
    hooks.forEachRenderer = nullptr;
    hooks.rendererTextureIndexWord = nullptr;
}

}  // namespace

RendererBase::RendererBase(int32_t rendererKind, MemoryLabel label, int32_t mode)
    : EntityComponent(label, mode), RendererDrawInfo(rendererKind), materials_(label) {
    uint32_t& flags = renderData.renderFlags;
    // Keeps the kind bits and clears the rest, so the defaults below are set on known zeros.
    flags &= kRenderFlagKindMask;
    // Defaults: shadow caster, motion vector, reflection probe and light probe fields at 1, and
    // shadows received.
    flags |= (1u << kRenderFlagShadowCasterShift) | kRenderFlagReceivesShadows |
             (1u << kRenderFlagMotionVectorShift) | (1u << kRenderFlagReflectionProbeShift) |
             (1u << kRenderFlagLightProbeShift);
    // The list walks reach the renderer through this pointer, so it must be set before the node
    // enters a list.
    pendingNode_.owner = this;
    liveNode_.owner = this;
    // Inserts ahead of the current first node, so the newest renderer leads the list. When the
    // list is empty, next is the sentinel itself and the same call works.
    insertBefore(*gLive.next, liveNode_);
}

RendererBase::~RendererBase() {
    // The lists hold raw pointers into this object, so both nodes must be out before its memory
    // goes.
    pendingNode_.unlink();
    liveNode_.unlink();
    releasePropertyOverrides();
}

ClassDescriptor* RendererBase::staticDescriptor() { return &gRendererBaseDescriptor; }
const ClassDescriptor* RendererBase::classDescriptor() const { return &gRendererBaseDescriptor; }

void registerRendererBaseClass() {
    ClassRegistration record =
        makeClassRegistration(&gRendererBaseDescriptor, EntityComponent::staticDescriptor(), nullptr,
                              kClassNameRendererBase, kClassIdRendererBase, sizeof(RendererBase), true);
    // The hooks have to be in the record before it is registered on the last line.
    record.startupHook = &initRendererBaseClass;
    record.shutdownHook = &shutdownRendererBaseClass;
    registerClassRecord(record);
}

TransformComponent* getFallbackTransform() {
    // Made on first use: a process whose combined renderers keep their roots never makes it.
    if (gFallbackTransform == nullptr) createFallbackTransform();
    // Still null if creation failed; the matrix getters then use identity.
    return gFallbackTransform;
}

// ---- Component life ----

void RendererBase::prepareForDestruction() {
    pendingNode_.unlink();
    // The group must forget this renderer while it is still whole, hence before the base class's
    // part.
    if (detailLevelGroup_ != nullptr) detailLevelGroup_->removeRenderer(this);
    EntityComponent::prepareForDestruction();
}

void RendererBase::finishSetup(int32_t mode) {
    EntityComponent::finishSetup(mode);
    // With bit 0 of the mode clear, the stored visibility is applied again to compare the wanted
    // state with the registry.
    if ((mode & 1) == 0) setVisible(visible_ != 0);
    // Passes for bits 0, 2 or 3, so mode 4 gets here and mode 2 does not. The order is looked up
    // afresh from the group id, since the manager holds the current ordering.
    if ((mode & 0xd) != 0) {
        if (TagLayerManager* manager = tagLayerManager()) {
            drawGroupOrder_ = static_cast<int16_t>(manager->getDrawGroupOrder(drawGroupId_));
        }
    }
    GameEntity* entity = getEntity();
    // Queues even a disabled renderer, as the pass itself decides on registration; with an
    // inactive entity it takes the renderer off the queue instead.
    queueForUpdate(entity != nullptr && entity->isActiveWithParents());
    // Comes after the group order above was refreshed, so that the key is built from the current
    // value.
    recomputeSortKey();
}

void RendererBase::resetToDefaults() {
    EntityComponent::resetToDefaults();
    resetMaterials();
}

void RendererBase::deactivate(int32_t mode) {
    EntityComponent::deactivate(mode);
    // Takes effect now and not at the next pass; the queued refresh is dropped along with it.
    removeFromScene();
    pendingNode_.unlink();
}

void RendererBase::checkConsistency() {
    ensureListedByEntity();
    const int32_t count = materials_.size();
    // The combined range may not claim more submeshes than there are materials: with 3 materials a
    // count of 5 becomes 3.
    if (renderData.combinedSubmeshCount > count) renderData.combinedSubmeshCount = static_cast<uint16_t>(count);
}

// ---- Scene membership ----

bool RendererBase::wantsRegistration() {
    // All four conditions must hold; a parent that is switched off keeps the renderer out as well.
    GameEntity* entity = getEntity();
    return enabled_ != 0 && visible_ != 0 && entity != nullptr && entity->isActiveWithParents();
}

// The result says whether the renderer belongs in the scene, not what was asked: a request to show
// a disabled renderer returns false.
bool RendererBase::setVisible(bool request) {
    visible_ = request ? 1 : 0;
    const bool want = wantsRegistration();
    // Wanted and actual state agree, so nothing changes. A renderer hidden again before its queued
    // refresh also ends here; the pass then finds it unwanted and adds nothing.
    if (want == (registryIndex_ != -1)) return want;
    if (want) {
        // The registry index is still -1 on return; the next pending pass assigns it.
        queueForUpdate(true);
        return true;
    }
    removeFromScene();
    pendingNode_.unlink();
    raiseObjectEvent(1);
    return false;
}

void RendererBase::setEnabled(bool enabled) {
    enabled_ = enabled ? 1 : 0;
    // Passes the stored visibility back in, so that the new enabled state is weighed by the same
    // rules.
    setVisible(visible_ != 0);
}

void RendererBase::addToScene() {
    // An index of -1 means unregistered; the test keeps one renderer from taking two entries.
    if (registryIndex_ == -1) registryIndex_ = getRendererRegistry()->add(this);
}

void RendererBase::removeFromScene() {
    if (registryIndex_ == -1) return;
    getRendererRegistry()->remove(registryIndex_);
    // Cleared before the callback, so code that reacts to the renderer becoming invisible already
    // sees it as unregistered.
    registryIndex_ = -1;
    if (isVisibleNow()) onBecameInvisible();
}

void RendererBase::refreshSceneRegistration() {
    if (wantsRegistration()) {
        addToScene();
        // Needs the index that addToScene has just assigned; for a renderer already registered
        // this rewrites its entry.
        updateRegistryEntry();
    } else {
        removeFromScene();
    }
}

void RendererBase::queueForUpdate(bool queue) {
    if (!queue) {
        pendingNode_.unlink();
        return;
    }
    // A renderer already queued keeps its place, and repeated requests cost one refresh.
    if (pendingNode_.isLinked() || gPending.previous == &pendingNode_) return;
    insertBefore(gPending, pendingNode_);
}

void processPendingRenderers(bool includeDeferred) {
    // Deferred renderers go to the front, and since the walk starts at the tail they are refreshed
    // after the newer ones.
    if (includeDeferred) spliceToFront(gDeferred, gPending);
    // The pass walks its own list from the tail (the most recently queued
    // first); renderers queued during the pass land on the emptied pending list.
    RendererListNode walk{&walk, &walk, nullptr};
    spliceToFront(gPending, walk);
    // Runs until the local list is empty, so no node is left linked to a sentinel on this stack
    // frame.
    while (!listEmpty(walk)) {
        RendererListNode* node = walk.previous;
        // Unlinked before the refresh, so the renderer can queue itself again from inside it.
        node->unlink();
        // The next renderer's object is fetched while this one refreshes.
        if (walk.previous != &walk) __builtin_prefetch(walk.previous->owner);
        node->owner->refreshSceneRegistration();
    }
    // What was queued during the pass waits for the next full pass.
    spliceToFront(gPending, gDeferred);
}

int32_t pendingRendererCount() { return countList(gPending); }
int32_t deferredRendererCount() { return countList(gDeferred); }

void forEachRenderer(void (*visit)(RendererBase* renderer, void* context), void* context) {
    for (RendererListNode* node = gLive.next; node != &gLive;) {
        // Read before the visit, so the visitor may destroy the renderer it is given, though not
        // the one after it. Renderers created meanwhile join at the head and are not visited in
        // this walk.
        RendererListNode* next = node->next;
        visit(node->owner, context);
        node = next;
    }
}

void RendererBase::markDirtyInScene() {
    // For changes of shape or materials: the cached matrix stays valid, so transformDirty is left
    // alone.
    boundsDirty = 1;
    if (registryIndex_ != -1) getRendererRegistry()->markEntryDirty(registryIndex_);
}

// For moves: both the cached matrix and the bounds are out of date. The flags are set even when
// unregistered, so the change is not lost before the renderer enters the registry.
void RendererBase::markTransformAndBoundsDirty() {
    transformDirty = 1;
    boundsDirty = 1;
    if (registryIndex_ != -1) getRendererRegistry()->markEntryDirty(registryIndex_);
}

void RendererBase::updateRegistryEntry() {
    if (registryIndex_ == -1) return;
    RendererRegistry* registry = getRendererRegistry();
    const AABB& bounds = getWorldBounds();
    // The registry keeps its own copy of the bounds, so a later change reaches it only through
    // another update.
    registry->bounds(registryIndex_) = bounds;
    RegistryEntry& entry = registry->entry(registryIndex_);
    // Cleared once the fresh bounds are stored; the entry now matches the renderer.
    entry.flags &= static_cast<uint8_t>(~kRegistryEntryDirty);
    GameEntity* entity = getEntity();
    const bool isStatic = entity != nullptr && (entity->getAuxFlags() & kEntityStaticBit) != 0;
    // Clears the static bit and sets it again from the entity, leaving the entry's other flags as
    // they were.
    entry.flags = static_cast<uint8_t>((entry.flags & ~kRegistryEntryStatic) | (isStatic ? kRegistryEntryStatic : 0));
    entry.layer = getLayer();
    updateRegistryDetailLevel();
}

void RendererBase::updateRegistryDetailLevel() {
    if (registryIndex_ == -1) return;
    RegistryEntry& entry = getRendererRegistry()->entry(registryIndex_);
    entry.slot = 0;
    if (detailLevelGroup_ != nullptr) {
        // Set to 0 with or without a group; the group index and mask are what differ between the
        // two branches.
        entry.lodManagerIndex = 0;
        entry.lodGroupIndex = static_cast<uint16_t>(detailLevelGroup_->managerIndex());
        entry.lodMask = detailLevelGroup_->lodMaskForRenderer(this);
    } else {
        entry.lodManagerIndex = 0;
        entry.lodGroupIndex = 0;
        entry.lodMask = 0;
    }
}

// Refreshes the one static bit without recomputing bounds, layer or detail level.
void RendererBase::updateRegistryStaticFlag() {
    if (registryIndex_ == -1) return;
    RegistryEntry& entry = getRendererRegistry()->entry(registryIndex_);
    GameEntity* entity = getEntity();
    const bool isStatic = entity != nullptr && (entity->getAuxFlags() & kEntityStaticBit) != 0;
    entry.flags = static_cast<uint8_t>((entry.flags & ~kRegistryEntryStatic) | (isStatic ? kRegistryEntryStatic : 0));
}

// ---- Transforms ----

TransformComponent* RendererBase::getRenderTransform() const {
    // A combined renderer's geometry belongs to its root transform, not to its own entity. The
    // root is kept as an instance id and resolved on each call, so a root that is gone or of
    // another class leads to the shared fallback.
    if (renderData.combinedSubmeshCount != 0) {
        ReflectedObject* root = combinedRootTransform_.instanceId != 0
                                    ? resolveInstanceId(combinedRootTransform_.instanceId)
                                    : nullptr;
        if (root != nullptr && root->isDerivedFrom(*TransformComponent::staticDescriptor())) {
            return static_cast<TransformComponent*>(root);
        }
        return getFallbackTransform();
    }
    GameEntity* entity = getEntity();
    // Null without an entity; callers have to be ready for that.
    return entity != nullptr ? entity->getTransform() : nullptr;
}

void RendererBase::getWorldToLocal(Matrix4x4& out) const {
    const TransformComponent* transform = getRenderTransform();
    out = transform != nullptr ? transform->computeWorldToLocal() : Matrix4x4::identity();
}

void RendererBase::getLocalToWorld(Matrix4x4& out) const {
    const TransformComponent* transform = getRenderTransform();
    out = transform != nullptr ? transform->computeLocalToWorld() : Matrix4x4::identity();
}

void RendererBase::setCombinedSubmeshRange(uint16_t first, uint16_t count) {
    renderData.combinedFirstSubmesh = first;
    renderData.combinedSubmeshCount = count;
}

void RendererBase::clearCombinedSubmeshRange() {
    renderData.combinedFirstSubmesh = 0;
    renderData.combinedSubmeshCount = 0;
    markDirtyInScene();
}

void RendererBase::updateBounds() {
    // The matrix is recomputed only after a move; otherwise the cached one is used again.
    if (transformDirty != 0) {
        const TransformComponent* transform = getRenderTransform();
        if (transform != nullptr) {
            renderData.transformTypeFlags = static_cast<uint32_t>(transform->getWorldTransformType());
            renderData.localToWorld = transform->computeLocalToWorld();
        } else {
            renderData.transformTypeFlags = 0;
            renderData.localToWorld.setIdentity();
        }
    }
    // Local bounds have to be current before the next line, which derives the world box from them
    // and the matrix refreshed above.
    if (boundsDirty != 0) updateLocalBounds();
    transformAABB(renderData.localBounds, renderData.localToWorld, renderData.worldBounds);
}

// ---- Materials and shader values ----

void RendererBase::setMaterialCount(int32_t count) {
    if (count < 0) count = 0;
    if (count == materials_.size()) return;
    // Added slots start with an empty reference; shrinking drops the ones at the end.
    materials_.resize(count, ObjectReference{});
    // Keeps the rule that the combined range does not exceed the material count, as
    // checkConsistency does.
    if (renderData.combinedSubmeshCount > count) renderData.combinedSubmeshCount = static_cast<uint16_t>(count);
    markDirtyInScene();
}

MaterialAsset* RendererBase::getOwnMaterialAt(int32_t index, bool quiet) {
    MaterialAsset* current = nullptr;
    // A bad index, an empty slot and a reference that no longer resolves all leave current null,
    // and instantiateFor then gets no source material.
    if (index >= 0 && index < materials_.size() && materials_[index].instanceId != 0) {
        ReflectedObject* object = resolveInstanceId(materials_[index].instanceId);
        if (object != nullptr && object->isDerivedFrom(*MaterialAsset::staticDescriptor())) {
            current = static_cast<MaterialAsset*>(object);
        }
    }
    MaterialAsset* own = MaterialAsset::instantiateFor(current, this, quiet);
    // Stored only if a different material came back. The slot list grows to fit: index 4 with 2
    // slots makes 5, the new ones in between empty. For a negative index the material is returned
    // but not stored.
    if (own != current && index >= 0) {
        setMaterialCount(std::max(materials_.size(), index + 1));
        materials_[index] = ObjectReference{own != nullptr ? own->getInstanceId() : 0};
    }
    return own;
}

PropertyTable* RendererBase::getWritablePropertyOverrides() {
    // The call may return another table than it was given, so the result is stored back; callers
    // should use it in place of a pointer they took earlier.
    renderData.propertyOverrides = makeWritablePropertyTable(renderData.propertyOverrides, getMemoryLabel());
    return renderData.propertyOverrides;
}

void RendererBase::setPropertyOverrides(const PropertyTable& source) {
    PropertyTable* table = renderData.propertyOverrides;
    // Both hashes equal is taken as the same content, which saves the copy. This relies on writers
    // calling computeHash after a change.
    if (table != nullptr && table->valueHash == source.valueHash && table->layoutHash == source.layoutHash) return;
    getWritablePropertyOverrides()->copyFrom(source);
}

void RendererBase::releasePropertyOverrides() {
    if (renderData.propertyOverrides == nullptr) return;
    renderData.propertyOverrides->release(kMemShaderRuntime);
    // Cleared so that a second release, such as the one in the destructor, does nothing.
    renderData.propertyOverrides = nullptr;
}

// ---- Sorting and lighting ----

void RendererBase::setDrawGroupId(int32_t id) {
    if (id == drawGroupId_) return;
    TagLayerManager* manager = tagLayerManager();
    // Without a manager no id can be confirmed, so the change is refused and reported as for an
    // unknown id.
    if (manager == nullptr || !manager->isDrawGroupId(id)) {
        reportError("The draw group does not exist; the renderer keeps its group", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    drawGroupId_ = id;
    // The order is cached beside the id, so it has to be fetched again whenever the id changes and
    // before the key is rebuilt.
    drawGroupOrder_ = static_cast<int16_t>(manager->getDrawGroupOrder(id));
    recomputeSortKey();
}

void RendererBase::setDrawGroupByName(const EngineString& name) {
    TagLayerManager* manager = tagLayerManager();
    // Without a manager -1 is passed on, and setDrawGroupId handles it like any other id.
    setDrawGroupId(manager != nullptr ? manager->findDrawGroupId(name) : -1);
}

EngineString RendererBase::getDrawGroupName() const {
    TagLayerManager* manager = tagLayerManager();
    const char* name = manager != nullptr ? manager->getDrawGroupName(drawGroupId_) : nullptr;
    return EngineString(name != nullptr ? name : "");
}

void RendererBase::setOrderInGroup(int16_t order) {
    if (order == orderInGroup_) return;
    orderInGroup_ = order;
    recomputeSortKey();
}

void RendererBase::setMotionVectorMode(int32_t mode) {
    // The mode occupies two bits: higher bits are cut off, so 5 is stored as 1 and cannot spill
    // into neighbouring flags.
    renderData.renderFlags = (renderData.renderFlags & ~kRenderFlagMotionVectorMask) |
                             ((static_cast<uint32_t>(mode) & 3u) << kRenderFlagMotionVectorShift);
}

void RendererBase::setShadowCasterMode(int32_t mode) {
    // Same two-bit packing as the motion vector mode, at its own shift.
    renderData.renderFlags = (renderData.renderFlags & ~kRenderFlagShadowCasterMask) |
                             ((static_cast<uint32_t>(mode) & 3u) << kRenderFlagShadowCasterShift);
}

void RendererBase::setReceivesShadows(bool receives) {
    renderData.renderFlags =
        receives ? (renderData.renderFlags | kRenderFlagReceivesShadows) : (renderData.renderFlags & ~kRenderFlagReceivesShadows);
}

// ---- The draw info ----

void RendererBase::onBecameVisible() {
    // The base class's state is updated first, so listeners to the event and the message already
    // find it visible.
    RendererDrawInfo::onBecameVisible();
    raiseObjectEvent(0);
    MessageArgument none = MessageArgument::none();
    sendMessageToEntity(messages::BecameVisibleMessage, none);
}

void RendererBase::onBecameInvisible() {
    RendererDrawInfo::onBecameInvisible();
    // The message goes out before the event here, the reverse of onBecameVisible.
    MessageArgument none = MessageArgument::none();
    sendMessageToEntity(messages::BecameInvisibleMessage, none);
    raiseObjectEvent(1);
}

int32_t RendererBase::getLayer() const {
    GameEntity* entity = getEntity();
    // A renderer without an entity counts as being on layer 0.
    return entity != nullptr ? entity->getLayer() : 0;
}

void RendererBase::getMaterialReference(ObjectReference& out, int32_t index) const {
    out = index >= 0 && index < materials_.size() ? materials_[index] : ObjectReference{};
}

const ObjectReference* RendererBase::getMaterialReference(int32_t index) const {
    // One shared empty reference answers for bad indices, so the pointer is not null. A pointer to
    // a real slot must not be kept across a change of the material count.
    static const ObjectReference empty{};
    return index >= 0 && index < materials_.size() ? &materials_[index] : &empty;
}

// Reads the number in a name such as "slots[12]" with prefix "slots", giving 12. The name only has
// to begin with the prefix; a missing bracket or a different beginning gives -1.
int32_t parseBracketIndex(const char* name, const char* prefix) {
    if (name == nullptr || prefix == nullptr) return -1;
    const char* open = std::strchr(name, '[');
    const char* close = std::strchr(name, ']');
    if (open == nullptr || close == nullptr) return -1;
    if (std::strncmp(name, prefix, std::strlen(prefix)) != 0) return -1;
    // Digits past what 32 bits hold name no slot: refused, never wrapped.
    int64_t value = 0;
    for (const char* at = open + 1; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        // Tested after each digit, so the 64-bit value stays far from its own limit: 2147483647 is
        // accepted, 2147483648 gives -1.
        if (value > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(value);
}

}  // namespace engine
