#pragma once
// Screen overlay elements and the layer that draws them. An element is a
// component that draws in the pixel space of every camera whose entity holds
// a running ScreenOverlayLayer and whose culling mask holds the element's
// layer; its transform places it (x, y in viewport units, the scale as its
// size in viewport units) and its local z orders it. Elements enter the
// registry when they start running and leave it when they stop, both at the
// next render.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Vector3.h"
#include "objects/model/InstanceId.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ValueRecords.h"

namespace engine {

class CameraComponent;
struct ShaderPassContext;

// What a camera hands the overlay for one render.
struct OverlayRenderArgs {
    FloatRect cameraRect;  // the camera's pixel rectangle
    uint32_t cullingMask = 0xffffffffu;
    ShaderPassContext* context = nullptr;
};

// The base of overlay elements (class 133, abstract, no fields).
class ScreenOverlayElement : public ToggleableComponent {
public:
    ScreenOverlayElement(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    virtual void render(const OverlayRenderArgs& args, ShaderPassContext& context) = 0;
    // The element's rectangle in the pixels of a camera rectangle.
    virtual void getScreenRect(FloatRect& out, const FloatRect& cameraRect) const = 0;

    // Queue {add, id} / {remove, id} in the registry.
    void startRunning() override;
    void stopRunning() override;

    // The transform's local z, 0 without a transform.
    float localDepth() const;
    // 1 << the entity's layer, 0 without an entity.
    uint32_t layerBit() const;
};

// True when a draws before b: the smaller local z first.
bool compareGuiElementOrder(const ScreenOverlayElement* a, const ScreenOverlayElement* b);

// A marker on a camera's entity: while it runs, that camera draws the
// overlay elements (class 92, no fields). Its class hooks create and destroy
// the element registry.
class ScreenOverlayLayer final : public ToggleableComponent {
public:
    ScreenOverlayLayer(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // Applies the registry's pending changes, then draws every element whose
    // layer is in the mask, ordered by compareGuiElementOrder (ties: ascending
    // id), with the device's sRGB write off (restored afterwards).
    static void renderElements(const OverlayRenderArgs& args);
    // The first step of renderElements: applies the pending changes and lists
    // the ids of the elements to draw, in drawing order.
    static void collectDrawOrder(uint32_t cullingMask, DynamicArray<InstanceId>& order);
    // The topmost element (largest local z, ties: the lower id) under the
    // screen point for the camera on the layer's entity; null outside the
    // viewport, without a camera or display, or over no element. Layer 2 is
    // never hit.
    static ScreenOverlayElement* hitTest(const ScreenOverlayLayer& layer, const Vector3& screenPoint);
};

// The camera hook (CameraHooks::overlayGui): draws the elements over the
// rectangle when the camera's entity holds a running overlay layer.
void renderCameraOverlayGui(CameraComponent* camera, const FloatRect& rect, uint32_t cullingMask,
                            ShaderPassContext& context);

void registerScreenOverlayElementClass();
void registerScreenOverlayLayerClass();

}  // namespace engine
