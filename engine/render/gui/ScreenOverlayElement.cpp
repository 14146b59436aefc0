/*
 * Draws the running overlay elements for a camera and finds the one under a screen point. Elements
 * queue their id in the registry as they start and stop; renderCameraOverlayGui checks the
 * camera's entity for a running layer and calls renderElements, which has collectDrawOrder apply
 * the queue, sort and filter before each element renders. hitTest reads the same registry but
 * leaves the queue alone, so it sees the set as of the last applied changes. Elements are passed
 * around as instance ids and resolved right before use, since a render may destroy objects.
 */
#include "render/gui/ScreenOverlayElement.h"

#include <algorithm>
#include <cfloat>

#include "app/display/DisplaySizeAccess.h"
#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/camera/CameraComponent.h"
#include "render/gui/OverlayElementRegistry.h"

namespace engine {

namespace {

ClassDescriptor gElementDescriptor{};
ClassDescriptor gLayerDescriptor{};

// The viewport's upper bound takes points a rounding step past 1.
constexpr float kViewportTolerance = 1.0e-5f;
// Layer 2 is never hit.
constexpr uint32_t kUnhitLayerBit = 1u << 2;

// Null when the id no longer resolves or names an object of another class, which makes the cast
// below valid; callers skip a null.
ScreenOverlayElement* resolveElement(InstanceId id) {
    ReflectedObject* object = resolveInstanceId(id);
    if (object == nullptr || !object->isDerivedFrom(*ScreenOverlayElement::staticDescriptor())) return nullptr;
    return static_cast<ScreenOverlayElement*>(object);
}

}  // namespace

// ---- Elements ----

ClassDescriptor* ScreenOverlayElement::staticDescriptor() { return &gElementDescriptor; }
const ClassDescriptor* ScreenOverlayElement::classDescriptor() const { return &gElementDescriptor; }

// Registered without a factory, since the pure virtual methods leave nothing to instantiate;
// concrete elements name this descriptor as their base.
void ScreenOverlayElement::registerClass() {
    ClassRegistration record =
        makeClassRegistration(&gElementDescriptor, ToggleableComponent::staticDescriptor(), nullptr,
                              kClassNameScreenOverlayElement, kClassIdScreenOverlayElement,
                              sizeof(ScreenOverlayElement), true);
    registerClassRecord(record);
}

void registerScreenOverlayElementClass() { ScreenOverlayElement::registerClass(); }

void ScreenOverlayElement::startRunning() {
    ToggleableComponent::startRunning();
    // The registry can be null before the layer class's start-up hook and after its teardown hook;
    // the request is then dropped.
    if (OverlayElementRegistry* registry = getOverlayElementRegistry()) registry->queueAdd(getInstanceId());
}

void ScreenOverlayElement::stopRunning() {
    ToggleableComponent::stopRunning();
    if (OverlayElementRegistry* registry = getOverlayElementRegistry()) registry->queueRemove(getInstanceId());
}

float ScreenOverlayElement::localDepth() const {
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    return transform != nullptr ? transform->getLocalPosition().z : 0.0f;
}

// The mask keeps the shift within 0 to 31, as shifting a 32-bit value by 32 or more is undefined.
// Layer 5 gives 32; without an entity the result is 0, which passes no culling mask.
uint32_t ScreenOverlayElement::layerBit() const {
    GameEntity* entity = getEntity();
    return entity != nullptr ? 1u << (entity->getLayer() & 31) : 0u;
}

// Has to stay a strict comparison: with <=, equal depths would each come before the other, which
// the sort does not allow.
bool compareGuiElementOrder(const ScreenOverlayElement* a, const ScreenOverlayElement* b) {
    return a->localDepth() < b->localDepth();
}

// ---- The layer ----

ClassDescriptor* ScreenOverlayLayer::staticDescriptor() { return &gLayerDescriptor; }
const ClassDescriptor* ScreenOverlayLayer::classDescriptor() const { return &gLayerDescriptor; }

void ScreenOverlayLayer::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gLayerDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<ScreenOverlayLayer>,
        kClassNameScreenOverlayLayer, kClassIdScreenOverlayLayer, sizeof(ScreenOverlayLayer), false);
    // Ties the registry's lifetime to this class, so it exists between the class's start-up and
    // shut-down.
    record.startupHook = &createOverlayElementRegistry;
    record.shutdownHook = &destroyOverlayElementRegistry;
    registerClassRecord(record);
}

void registerScreenOverlayLayerClass() { ScreenOverlayLayer::registerClass(); }

void ScreenOverlayLayer::collectDrawOrder(uint32_t cullingMask, DynamicArray<InstanceId>& order) {
    order.clear();
    OverlayElementRegistry* registry = getOverlayElementRegistry();
    if (registry == nullptr) return;
    // Has to come before the walk: requests queued by elements during the last render take effect
    // here, while no one is iterating over the ids.
    registry->applyPendingChanges();
    if (registry->ids().size() == 0) return;
    DynamicArray<ScreenOverlayElement*> elements(kMemFrame);
    for (InstanceId id : registry->ids()) {
        if (ScreenOverlayElement* element = resolveElement(id)) elements.push_back(element);
    }
    // The ids arrive in ascending order and a stable sort keeps that order among equal depths: ids
    // 4 (z 1), 7 (z 0) and 9 (z 1) come out as 7, 4, 9.
    std::stable_sort(elements.begin(), elements.end(), &compareGuiElementOrder);
    for (ScreenOverlayElement* element : elements) {
        if ((element->layerBit() & cullingMask) != 0) order.push_back(element->getInstanceId());
    }
}

void ScreenOverlayLayer::renderElements(const OverlayRenderArgs& args) {
    DynamicArray<InstanceId> order(kMemFrame);
    collectDrawOrder(args.cullingMask, order);
    // The pending changes have been applied by this point, even when nothing is drawn.
    if (order.size() == 0 || args.context == nullptr) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Read before it is switched off, so that the line after the loop can put back the caller's
    // setting.
    const bool srgbWrite = device != nullptr && device->getSrgbWrite();
    if (device != nullptr) device->setSrgbWrite(false);
    // Held by id: an element that a render before it destroyed is skipped, not read.
    for (InstanceId id : order) {
        if (ScreenOverlayElement* element = resolveElement(id)) element->render(args, *args.context);
    }
    if (device != nullptr) device->setSrgbWrite(srgbWrite);
}

ScreenOverlayElement* ScreenOverlayLayer::hitTest(const ScreenOverlayLayer& layer, const Vector3& screenPoint) {
    GameEntity* entity = layer.getEntity();
    OverlayElementRegistry* registry = getOverlayElementRegistry();
    DisplaySizeAccess* display = getDisplaySizeAccess();
    if (entity == nullptr || registry == nullptr || display == nullptr) return nullptr;
    auto* camera = static_cast<CameraComponent*>(entity->queryComponent(*CameraComponent::staticDescriptor()));
    if (camera == nullptr) return nullptr;
    const Vector3 viewport =
        camera->screenToViewportPoint(Vector3(screenPoint.x, screenPoint.y, camera->getNearClipPlane()));
    const float upper = 1.0f + kViewportTolerance;
    // Written as a negated conjunction so that a NaN coordinate also counts as outside. The
    // tolerance applies to the upper bound only; the lower bound is exactly 0.
    if (!(viewport.x >= 0.0f && viewport.x < upper && viewport.y >= 0.0f && viewport.y < upper)) return nullptr;
    const float px = viewport.x * float(display->displayWidth());
    const float py = viewport.y * float(display->displayHeight());
    const FloatRect cameraRect = camera->computePixelRect();
    // Starts from the camera's own culling mask, so an element this camera does not draw cannot be
    // hit through it.
    const uint32_t mask = camera->cullingMask & ~kUnhitLayerBit;
    ScreenOverlayElement* best = nullptr;
    // Below any ordinary depth, so the first element under the point is taken even when its z is
    // negative.
    float bestDepth = -FLT_MAX;
    for (InstanceId id : registry->ids()) {
        ScreenOverlayElement* element = resolveElement(id);
        if (element == nullptr || (element->layerBit() & mask) == 0) continue;
        FloatRect rect;
        element->getScreenRect(rect, cameraRect);
        if (!(px >= rect.x && px < rect.x + rect.width && py >= rect.y && py < rect.y + rect.height)) continue;
        const float depth = element->localDepth();
        // Strictly greater, so on equal depth the element met first stays, and the ids ascend: of
        // ids 4 and 9 at the same z, 4 is returned.
        if (depth > bestDepth) {
            best = element;
            bestDepth = depth;
        }
    }
    return best;
}

void renderCameraOverlayGui(CameraComponent* camera, const FloatRect& rect, uint32_t cullingMask,
                            ShaderPassContext& context) {
    GameEntity* entity = camera != nullptr ? camera->getEntity() : nullptr;
    if (entity == nullptr) return;
    bool layerRuns = false;
    // Stops at the first running layer, so an entity with several of them still draws the elements
    // once.
    for (int32_t i = 0; i < entity->componentCount() && !layerRuns; ++i) {
        EntityComponent* component = entity->componentAt(i);
        layerRuns = component != nullptr && component->isDerivedFrom(*ScreenOverlayLayer::staticDescriptor()) &&
                    static_cast<ScreenOverlayLayer*>(component)->running();
    }
    if (!layerRuns) return;
    ScreenOverlayLayer::renderElements(OverlayRenderArgs{rect, cullingMask, &context});
}

}  // namespace engine
