/*
 * Keeps a layout rectangle and the transform's local position in step. A layout change goes
 * through applyRect, where updateRect derives the rect from the parent's, moves the local position
 * onto the pivot point and stores the rect relative to that point; a changed rect then travels
 * down to the rect children. A move from elsewhere arrives as a transform message, and
 * onTransformChanged turns it into a new anchored position. rectDirty marks a stored rect that is
 * out of date, refreshed on demand with dirty parents first. The class hooks install the message
 * handler, the cloning service and the local-z binder.
 */
#include "objects/transform/RectLayoutTransform.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/PropertyBinder.h"
#include "objects/model/PropertyBindingTable.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/SpriteServices.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformChangeDispatcher.h"

namespace engine {

namespace {

ClassDescriptor gRectLayoutTransformDescriptor;

constexpr float kDefaultAnchor = 0.5f;
constexpr float kDefaultSize = 100.0f;
// The set-up modes that apply the rect without announcing a move: after load (bits 0 and 1), by code (bit 2), activated (bit 3).
constexpr int32_t kQuietSetupModes = 0xD;
// The set-up mode the property binder runs after it moved the object.
constexpr int32_t kSetupAfterAnimation = 16;
constexpr const char* kSecondName = "Transform";

// What the mesh module binds by kind.
constexpr int32_t kRectPositionBindingKind = 28;
constexpr const char* kRectPositionPropertyName = "localPosition.z";

int32_t propertyKey(const char* name) { return PropertyBindingTable::propertyNameId(name); }

// The binding's target is untyped, so the class check gives null for a target of another class;
// getFloat then reads 0 and setFloat does nothing.
RectLayoutTransform* boundRect(const PropertyBinding* binding) {
    return asRectLayoutTransform(static_cast<ReflectedObject*>(binding->target));
}

// The local position z of rect transforms as an animatable float.
class RectPositionBinder final : public PropertyBinder {
public:
    bool bind(const char* path, bool flag, PropertyBinding* binding) override {
        if (flag || path == nullptr || std::strcmp(path, kRectPositionPropertyName) != 0) return false;
        binding->nameId = propertyKey(kRectPositionPropertyName);
        return true;
    }
    // A binding whose nameId was not set by bind answers -1.
    int32_t valueType(PropertyBinding* binding) override {
        if (binding->nameId != propertyKey(kRectPositionPropertyName)) return -1;
        binding->index = 0;
        return kPrimitiveFloat;
    }
    float getFloat(const PropertyBinding* binding) override {
        const RectLayoutTransform* rect = boundRect(binding);
        return rect != nullptr ? rect->currentLocalPosition().z : 0.0f;
    }
    // An unchanged z returns before the set-up, which would otherwise run on each write. Mode 16
    // shares no bit with kQuietSetupModes, so finishSetup applies the rect with notices on.
    void setFloat(const PropertyBinding* binding, float value) override {
        RectLayoutTransform* rect = boundRect(binding);
        if (rect == nullptr) return;
        Vector3 position = rect->currentLocalPosition();
        if (position.z == value) return;
        position.z = value;
        rect->moveLocalPosition(position);
        rect->finishSetup(kSetupAfterAnimation);
    }
    const char* nameForPath(const char* path) override {
        return path != nullptr && std::strcmp(path, kRectPositionPropertyName) == 0 ? kRectPositionPropertyName : "";
    }
    const char* propertyName() override { return kRectPositionPropertyName; }
};

// Cloning keeps a rect's placement through these; the caller picked the
// transforms by class id, so one that is no rect object is left alone.
class RectPlacementKeeper final : public RectPlacementServices {
public:
    RectPlacement savePlacement(TransformComponent& transform) override {
        if (RectLayoutTransform* rect = asRectLayoutTransform(&transform)) return rect->savePlacement();
        return RectPlacement{transform.getWorldPosition(), Vector2::zero()};
    }
    void restorePlacement(TransformComponent& transform, const RectPlacement& placement, bool notify) override {
        if (RectLayoutTransform* rect = asRectLayoutTransform(&transform)) {
            rect->restorePlacement(placement.worldPosition, placement.size, notify);
        }
    }
};

RectPlacementKeeper gRectPlacementKeeper;
// Null until initializeClass creates it and again after shutdownClass; without a mesh module it
// stays null.
RectPositionBinder* gRectPositionBinder;

// The cast is unchecked because the handler is registered under this class's descriptor; the
// integer argument carries the change flags.
void handleTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument& argument) {
    static_cast<RectLayoutTransform*>(receiver)->onTransformChanged(static_cast<uint32_t>(argument.integer()));
}

// Compares bit patterns, so the tolerance scales with the value: near 100 one step is about
// 0.0000076, and ten steps about 0.000076. Around zero it is tiny, and values of opposite sign
// must compare equal outright.
bool floatNearlyEqual(float a, float b, int32_t maxUlps) {
    uint32_t bitsA;
    uint32_t bitsB;
    std::memcpy(&bitsA, &a, sizeof a);
    std::memcpy(&bitsB, &b, sizeof b);
    if ((bitsA ^ bitsB) & 0x80000000u) return a == b;
    const int64_t distance = static_cast<int64_t>(bitsA & 0x7fffffffu) - static_cast<int64_t>(bitsB & 0x7fffffffu);
    return (distance < 0 ? -distance : distance) <= maxUlps;
}

}  // namespace

bool vector2NearlyEqual(const Vector2& a, const Vector2& b, int32_t maxUlps) {
    return floatNearlyEqual(a.x, b.x, maxUlps) && floatNearlyEqual(a.y, b.y, maxUlps);
}

RectLayoutTransform* asRectLayoutTransform(ReflectedObject* object) {
    if (object == nullptr || !object->isDerivedFrom(gRectLayoutTransformDescriptor)) return nullptr;
    return static_cast<RectLayoutTransform*>(object);
}

RectLayoutTransform::RectLayoutTransform(MemoryLabel label, int32_t mode)
    : TransformComponent(label, mode),
      anchorMin(kDefaultAnchor, kDefaultAnchor),
      anchorMax(kDefaultAnchor, kDefaultAnchor),
      anchoredPosition(0.0f, 0.0f),
      sizeDelta(kDefaultSize, kDefaultSize),
      pivot(kDefaultAnchor, kDefaultAnchor) {}

RectLayoutTransform::~RectLayoutTransform() = default;

ClassDescriptor* RectLayoutTransform::staticDescriptor() { return &gRectLayoutTransformDescriptor; }
const ClassDescriptor* RectLayoutTransform::classDescriptor() const { return &gRectLayoutTransformDescriptor; }

// The placement service and the handler are installed before the mesh module is looked up, so
// cloning and layout work without one. An existing binder is kept, so a second run registers no
// other.
void RectLayoutTransform::initializeClass() {
    registerFieldRenames();
    installRectPlacementServices(&gRectPlacementKeeper);
    getMessageDispatchTable().addHandler(gRectLayoutTransformDescriptor, messages::TransformChangedMessage,
                                         &handleTransformChanged, primitiveTypeDescriptor(kPrimitiveInt));
    MeshModuleInterface* meshModule = getMeshModuleInterface();
    if (meshModule == nullptr || gRectPositionBinder != nullptr) return;
    void* block = memAllocateSimple(sizeof(RectPositionBinder), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return;
    gRectPositionBinder = new (block) RectPositionBinder();
    meshModule->registerPropertyBinder(kClassIdRectLayoutTransform, kRectPositionBindingKind, gRectPositionBinder);
}

void RectLayoutTransform::shutdownClass() {
    installRectPlacementServices(nullptr);
    if (gRectPositionBinder == nullptr) return;
    // The binder was built by placement new in a labelled block, so it is destroyed by hand and
    // freed under the same label.
    gRectPositionBinder->~RectPositionBinder();
    memFree(gRectPositionBinder, kMemPropertyBinding);
    gRectPositionBinder = nullptr;
}

void RectLayoutTransform::resetToDefaults() {
    TransformComponent::resetToDefaults();
    const Vector2 half = Vector2::one() * 0.5f;
    anchorMin = half;
    anchorMax = half;
    pivot = half;
    anchoredPosition = Vector2::zero();
    sizeDelta = Vector2::one() * kDefaultSize;
    // rect_ still holds the old rectangle here; the flag makes the next reader derive it again.
    rectDirty = 1;
}

// The base set-up runs first, then the rect is applied, quietly for a mode such as 4 (4 & 0xD is
// not 0) and with notices for 0 or 16. The pending flag can be dropped because applyRect has just
// put the local position on the pivot point.
void RectLayoutTransform::finishSetup(int32_t mode) {
    TransformComponent::finishSetup(mode);
    applyRect((mode & kQuietSetupModes) == 0);
    positionFromRectPending = 0;
    notifyScript();
}

Vector3 RectLayoutTransform::currentLocalPosition() const {
    return hierarchy() != nullptr ? getLocalPosition() : storedPosition;
}

void RectLayoutTransform::moveLocalPosition(const Vector3& position) {
    if (hierarchy() != nullptr) {
        setLocalPositionDeferred(position);
    } else {
        storedPosition = position;
    }
}

// Refreshing a dirty parent asks for that parent's own parent rect in turn, so a chain of dirty
// ancestors is brought up to date from the top down.
RectValues RectLayoutTransform::parentRect() {
    RectLayoutTransform* parent = asRectLayoutTransform(getParent());
    if (parent == nullptr) return RectValues{0, 0, 0, 0};
    if (parent->rectDirty) parent->applyRect(false);
    return parent->rect_;
}

Vector2 RectLayoutTransform::pivotPointOf(const RectValues& r) const {
    const float offsetX = r.width * pivot.x;
    const float offsetY = r.height * pivot.y;
    return {r.x + offsetX, r.y + offsetY};
}

// Every step is a float operation of its own, so the results do not depend on
// how the compiler would keep intermediate values.
RectValues RectLayoutTransform::computeRectInParent() {
    const RectValues p = parentRect();
    const float spanMinX = p.width * anchorMin.x;
    const float spanMinY = p.height * anchorMin.y;
    const float spanMaxX = p.width * anchorMax.x;
    const float spanMaxY = p.height * anchorMax.y;
    const float minX = p.x + spanMinX;
    const float minY = p.y + spanMinY;
    const float maxX = p.x + spanMaxX;
    const float maxY = p.y + spanMaxY;
    const float pivotOffsetX = sizeDelta.x * pivot.x;
    const float pivotOffsetY = sizeDelta.y * pivot.y;
    const float anchoredX = minX + anchoredPosition.x;
    const float anchoredY = minY + anchoredPosition.y;
    const float spanX = maxX - minX;
    const float spanY = maxY - minY;
    return RectValues{anchoredX - pivotOffsetX, anchoredY - pivotOffsetY, spanX + sizeDelta.x, spanY + sizeDelta.y};
}

uint32_t RectLayoutTransform::updateRect() {
    uint32_t bits = 0;
    RectValues r = computeRectInParent();
    const Vector2 pivotPoint = pivotPointOf(r);
    const Vector3 local = currentLocalPosition();
    if (local.x != pivotPoint.x || local.y != pivotPoint.y) {
        moveLocalPosition({pivotPoint.x, pivotPoint.y, local.z});
        bits |= kRectMovedPosition;
    }
    r = computeRectInParent();
    // Stored with the pivot as origin, which is this transform's own local space and so the space
    // its children are laid out in. A width of 100 with pivot 0.5 gives x -50 wherever the object
    // stands.
    const RectValues own{-r.width * pivot.x, -r.height * pivot.y, r.width, r.height};
    if (own != rect_) {
        rect_ = own;
        bits |= kRectChanged;
    }
    // Cleared before applyRect visits the children, whose parentRect would otherwise start this
    // update again.
    rectDirty = 0;
    return bits;
}

void RectLayoutTransform::applyRect(bool notify, const RectValues* given) {
    uint32_t bits = 0;
    // A given rect replaces only rect_: the local position, the layout values and rectDirty stay
    // as they are.
    if (given != nullptr) {
        if (*given != rect_) {
            rect_ = *given;
            bits = kRectChanged;
        }
    } else {
        bits = updateRect();
    }
    // The Internal flag makes onTransformChanged ignore this notice, so the layout's own move is
    // not added to the anchored position. Without a hierarchy only storedPosition changed and
    // nothing is announced.
    if ((bits & kRectMovedPosition) && notify && hierarchy() != nullptr) {
        notifyChanged(kTransformChangedPosition | kTransformChangedInternal);
    }
    // A move without a new size or pivot leaves the pivot-relative rect equal, so the children
    // need no update and the walk stops here.
    if ((bits & kRectChanged) == 0) return;
    for (int32_t i = 0; i < childCount(); ++i) {
        if (RectLayoutTransform* child = asRectLayoutTransform(childAt(i))) child->applyRect(notify);
    }
    if (!notify) return;
    // Sent after the child loop, so the rect children already have their new rects when this
    // entity's components hear of it.
    if (GameEntity* entity = getEntity()) {
        MessageArgument argument = MessageArgument::none();
        sendMessageToComponents(*entity, messages::RectChangedMessage, argument);
    }
}

RectValues RectLayoutTransform::getRect() {
    if (rectDirty) applyRect(false);
    return rect_;
}

// The anchored position is kept, so the rectangle shifts around it. With both anchors together and
// a size of 100, going from pivot 0.5 to 0 moves the rect's left edge from -50 to 0 relative to
// the object, which stays put.
void RectLayoutTransform::setPivot(const Vector2& p) {
    if (vector2NearlyEqual(p, pivot, kRectNearlyEqualUlps)) return;
    pivot = p;
    applyRect(true);
}

void RectLayoutTransform::onTransformChanged(uint32_t flags) {
    // Under a new parent the layout values win: they are kept and the local position is derived
    // from them, even if the position flag is set too.
    if (flags & kTransformChangedParent) {
        applyRect(true);
        return;
    }
    if ((flags & kTransformChangedPosition) == 0 ||
        (flags & (kTransformChangedInternal | kTransformChangedSiblingOrder)) != 0) {
        return;
    }
    // Here the layout wins over the position, so the object goes to the pivot point before the
    // difference below is taken.
    if (positionFromRectPending) {
        const Vector2 pivotPoint = pivotPointOf(computeRectInParent());
        moveLocalPosition({pivotPoint.x, pivotPoint.y, currentLocalPosition().z});
        positionFromRectPending = 0;
    }
    const Vector2 pivotPoint = pivotPointOf(computeRectInParent());
    const Vector3 local = currentLocalPosition();
    // The distance from the pivot point is added to the anchored position. With anchored x 10,
    // pivot point -40 and a move to -33, it becomes 10 - 33 + 40 = 17, which puts the pivot point
    // at -33 as well.
    const Vector2 candidate = anchoredPosition + Vector2(local.x, local.y) - pivotPoint;
    if (vector2NearlyEqual(candidate, anchoredPosition, kRectNearlyEqualUlps)) return;
    anchoredPosition = candidate;
    applyRect(true);
}

void RectLayoutTransform::notifyScript() {
    if (!hasGlobalManager(kScriptManagerSlot)) return;
    if (ScriptRuntimeServices* services = getScriptRuntimeServices()) services->notifyRectTransform(this);
}

void RectLayoutTransform::onSubtreeRequest(int32_t value) {
    if (value == 1) {
        MessageArgument argument = MessageArgument::none();
        sendMessageToSubtree(messages::RectSubtreeMessage, argument);
    }
    notifyScript();
}

RectPlacement RectLayoutTransform::savePlacement() {
    // Must come before the world position is read, since applying the rect can move the object.
    if (rectDirty) applyRect(false);
    return RectPlacement{getWorldPosition(), Vector2(rect_.width, rect_.height)};
}

void RectLayoutTransform::restorePlacement(const Vector3& savedWorld, const Vector2& savedSize, bool notify) {
    const RectValues r = computeRectInParent();
    // The width is the anchor span plus sizeDelta, so adding the difference gives the saved size
    // under the current parent. With span 200 and sizeDelta 100, a saved width of 250 makes
    // sizeDelta 50.
    sizeDelta += savedSize - Vector2(r.width, r.height);
    // Puts the object on its current pivot point, so the world offset below is measured from where
    // the layout places it.
    updateRect();
    const Vector3 delta = savedWorld - getWorldPosition();
    const TransformComponent* frame = getParent() != nullptr ? getParent() : this;
    const Matrix4x4 m = frame->computeWorldToLocal();
    // The offset is a difference of two points, so the matrix's translation is left out. Under an
    // unrotated parent scaled by 2, a world offset of 10 adds 5. Only x and y are corrected; local
    // z stays.
    anchoredPosition += Vector2(m.get(0, 0) * delta.x + m.get(0, 1) * delta.y + m.get(0, 2) * delta.z,
                                m.get(1, 0) * delta.x + m.get(1, 1) * delta.y + m.get(1, 2) * delta.z);
    applyRect(notify);
}

void RectLayoutTransform::setNativeSize() {
    GameEntity* entity = getEntity();
    const ClassDescriptor* rendererClass = findClassById(kClassIdSpriteQuadRenderer);
    if (entity == nullptr || rendererClass == nullptr) return;
    EntityComponent* renderer = entity->queryComponent(*rendererClass);
    if (renderer == nullptr) return;
    SpriteServices* sprites = getSpriteServices();
    ReflectedObject* sprite = sprites != nullptr ? sprites->rendererSprite(renderer) : nullptr;
    Vector2 wanted = Vector2::one();
    if (sprite != nullptr) {
        const SpriteMeasures measures = sprites->spriteMeasures(sprite);
        // A sprite of 64 by 32 pixels at 16 pixels per unit gives 4 by 2; without a sprite the
        // size is 1 by 1.
        wanted = Vector2(measures.width, measures.height) / measures.pixelsPerUnit;
    }
    if (!vector2NearlyEqual(wanted, sizeDelta, kRectNearlyEqualUlps)) {
        sizeDelta = wanted;
        applyRect(true);
    }
    // Guards the divisions by the size below; without a sprite the pivot is left alone.
    if (sprite == nullptr || wanted.x == 0.0f || wanted.y == 0.0f) return;
    const SpriteBounds bounds = sprites->computeSpriteBounds(sprite, 0.0f, 0.0f, 0, 0);
    // Measures from the sprite's lower edge to its origin as a fraction of the size: extent 2,
    // center 1 and width 4 give (2 - 1) / 4 = 0.25.
    setPivot(Vector2((bounds.extent[0] - bounds.center[0]) / wanted.x, (bounds.extent[1] - bounds.center[1]) / wanted.y));
}

// The record names TransformComponent as the base class; the handler, placement service and binder
// are set up only when the start-up hook runs.
void registerRectLayoutTransformClass() {
    ClassRegistration record = makeClassRegistration(
        &gRectLayoutTransformDescriptor, TransformComponent::staticDescriptor(),
        &createObjectFactory<RectLayoutTransform>, kClassNameRectLayoutTransform, kClassIdRectLayoutTransform,
        sizeof(RectLayoutTransform), false);
    record.secondName = kSecondName;
    record.extraFlag = 1;
    record.startupHook = &RectLayoutTransform::initializeClass;
    record.shutdownHook = &RectLayoutTransform::shutdownClass;
    registerClassRecord(record);
}

}  // namespace engine
