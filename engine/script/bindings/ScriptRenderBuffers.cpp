/*
 * Checks render buffers that scripts pass as plain records before their surfaces are used. The
 * ownership test compares the record's pointer with the surfaces its owner has now, and the
 * single-record check turns a mismatch into a raise. The check of a whole target set runs that on
 * each record and then compares their kinds.
 */
#include "script/bindings/ScriptRenderBuffers.h"

#include <algorithm>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptExceptions.h"

namespace engine {

namespace {

// Only pointer values are compared; the surface is not read here, since a stale record may point
// to one that is gone.
bool ownedBy(int32_t instanceId, SurfaceHandle surface) {
    if (surface == nullptr) return false;
    if (instanceId == 0) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        if (device == nullptr) return false;
        SurfaceHandle color = nullptr;
        SurfaceHandle depth = nullptr;
        device->getBackBufferColorSurface(&color);
        device->getBackBufferDepthSurface(&depth);
        return surface == color || surface == depth;
    }
    ReflectedObject* object = resolveInstanceId(instanceId, true);
    // The id may name an object of another class, so the type is tested before the cast.
    if (object == nullptr || !object->isDerivedFrom(*RenderTargetTexture::staticDescriptor())) return false;
    const auto& texture = static_cast<const RenderTargetTexture&>(*object);
    return surface == texture.colorSurface() || surface == texture.resolveSurface() ||
           surface == texture.depthSurface();
}

}  // namespace

SurfaceHandle checkedRenderBufferSurface(const ScriptRenderBufferRecord* record, const char* what) {
    if (record == nullptr || record->surface == nullptr) {
        raiseScriptInvalidArgumentError("The %s names no buffer", what);
        return nullptr;
    }
    if (!ownedBy(record->instanceId, record->surface)) {
        if (record->instanceId == 0) {
            raiseScriptInvalidArgumentError("The %s is not a buffer of the display", what);
        } else {
            raiseScriptInvalidArgumentError("The %s is not a buffer of the render texture it names (id %d)", what,
                                            record->instanceId);
        }
        return nullptr;
    }
    return record->surface;
}

bool validateScriptRenderBuffers(int32_t count, const ScriptRenderBufferRecord* colors,
                                 const ScriptRenderBufferRecord* depth) {
    if (count < 1 || colors == nullptr) {
        raiseScriptInvalidArgumentError("Render targets need at least one colour buffer");
        return false;
    }
    // Extra colour buffers are dropped without a raise and are not checked: of 10 records, the
    // first 8 are looked at.
    count = std::min(count, kMaxColorTargets);
    if (depth == nullptr) {
        raiseScriptInvalidArgumentError("The depth buffer of the render targets is missing");
        return false;
    }
    if (checkedRenderBufferSurface(depth, "depth buffer") == nullptr) return false;
    // Reading through the surface pointer is allowed only after the ownership check above has
    // passed; the loop keeps the same order.
    const bool depthOfDisplay = depth->surface->builtIn != 0;
    bool firstOfDisplay = false;
    for (int32_t i = 0; i < count; ++i) {
        if (checkedRenderBufferSurface(&colors[i], "colour buffer") == nullptr) return false;
        const bool ofDisplay = colors[i].surface->builtIn != 0;
        // The first colour buffer sets the kind the others must match. With a texture, a display
        // buffer and a texture depth buffer, index 1 raises the colour message before the depth
        // test is reached.
        if (i == 0) firstOfDisplay = ofDisplay;
        if (ofDisplay != firstOfDisplay) {
            raiseScriptInvalidArgumentError("Colour buffers of the display and of render textures cannot be render targets together");
            return false;
        }
        if (ofDisplay != depthOfDisplay) {
            raiseScriptInvalidArgumentError(
                ofDisplay ? "A colour buffer of the display cannot go with the depth buffer of a render texture"
                          : "A colour buffer of a render texture cannot go with the depth buffer of the display");
            return false;
        }
    }
    return true;
}

}  // namespace engine
