/*
 * Checks the render targets a script asks for and makes them active. Validation demands that the
 * colour buffers and the depth buffer all belong to the screen or all to textures, and raises an
 * index error otherwise. setRenderTargetsFromScript then either goes back to the screen or fills a
 * setup record, while setRenderTargetsTakingActions first collects the load and store actions
 * waiting on the surfaces and passes them to it.
 */
#include "gfx/meshes/script/RenderTargetScriptSelection.h"

#include <algorithm>
#include <cstring>

#include "core/text/Format.h"
#include "gfx/meshes/script/ScriptBindingServices.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {
namespace {

// A missing surface counts as not being the screen's, so callers test for null separately.
bool isBackBuffer(const RenderBufferRef& buffer) { return buffer.surface != nullptr && buffer.surface->builtIn != 0; }

// The result is false in every case, so a check can raise and fail in one return statement;
// without script services it fails silently.
bool raise(const char* text) {
    if (ScriptBindingServices* services = getScriptBindingServices()) services->raiseScriptIndexError(text);
    return false;
}

RenderTargetTexture* resolveTarget(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id, true);
    // The type is tested before the cast, so an id naming another kind of object gives null, just
    // as id 0 does.
    if (object == nullptr || !object->isDerivedFrom(*RenderTargetTexture::staticDescriptor())) return nullptr;
    return static_cast<RenderTargetTexture*>(object);
}

}  // namespace

bool validateRenderTargetArguments(int32_t count, const RenderBufferRef* colors, const RenderBufferRef* depth) {
    if (count < 1) return raise(formatString("%d colour buffers cannot be render targets; 1 to %d can", count,
                                             kMaxColorTargets).c_str());
    // Larger counts are cut to the limit. The count is passed by value, so both callers repeat
    // this to keep their fixed arrays in bounds.
    count = std::min(count, kMaxColorTargets);
    if (depth == nullptr || depth->surface == nullptr) return raise("The depth buffer of the render targets is missing");
    if (colors == nullptr) return raise("The colour buffers of the render targets are missing");
    const bool firstOnBackBuffer = isBackBuffer(colors[0]);
    const bool depthOnBackBuffer = isBackBuffer(*depth);
    for (int32_t i = 0; i < count; ++i) {
        const RenderBufferRef& color = colors[i];
        // The display's buffers belong to no texture: id 0 names them.
        if (color.surface == nullptr || (color.textureInstanceId == 0 && !isBackBuffer(color))) {
            return raise(formatString("Colour buffer %d of the render targets is missing", i).c_str());
        }
        const bool onBackBuffer = isBackBuffer(color);
        // Comparing each buffer with the first, and then with the depth buffer, is enough to prove
        // that they all agree.
        if (onBackBuffer != firstOnBackBuffer) {
            return raise("Colour buffers of the screen and of render textures cannot be render targets together");
        }
        if (onBackBuffer != depthOnBackBuffer) {
            return raise(onBackBuffer ? "A colour buffer of the screen cannot go with the depth buffer of a render texture"
                                      : "A colour buffer of a render texture cannot go with the depth buffer of the screen");
        }
    }
    return true;
}

void setRenderTargetsFromScript(int32_t count, const RenderBufferRef* colors, const RenderBufferRef* depth,
                                int32_t mipLevel, int32_t cubeFace, int32_t slice, const uint8_t* colorLoadActions,
                                const uint8_t* colorStoreActions, uint8_t depthLoadAction, uint8_t depthStoreAction) {
    if (!validateRenderTargetArguments(count, colors, depth)) return;
    count = std::min(count, kMaxColorTargets);
    RenderTargetTexture* textures[kMaxColorTargets] = {};
    for (int32_t i = 0; i < count; ++i) textures[i] = resolveTarget(colors[i].textureInstanceId);
    // The screen is selected as a whole: depth, mip level, face, slice and actions are not used on
    // this path. A first texture that does not resolve ends here too.
    if (textures[0] == nullptr || isBackBuffer(colors[0])) {
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        return;
    }
    RenderTargetSetup setup;
    // Zeroing leaves the colour slots from count upwards with null surfaces and action 0, the same
    // action that a null action array gives.
    std::memset(&setup, 0, sizeof(setup));
    setup.colorCount = count;
    for (int32_t i = 0; i < count; ++i) {
        setup.colors[i] = colors[i].surface;
        setup.colorLoadActions[i] = colorLoadActions != nullptr ? colorLoadActions[i] : 0;
        setup.colorStoreActions[i] = colorStoreActions != nullptr ? colorStoreActions[i] : 0;
    }
    setup.depth = depth->surface;
    setup.mipLevel = mipLevel;
    setup.cubeFace = cubeFace;
    setup.slice = slice;
    setup.depthLoadAction = depthLoadAction;
    setup.depthStoreAction = depthStoreAction;
    setRenderTargetsFromSetup(setup, textures, 0);
}

void setRenderTargetsTakingActions(int32_t count, const RenderBufferRef* colors, const RenderBufferRef* depth,
                                   int32_t mipLevel, int32_t cubeFace, int32_t slice) {
    // Checked before anything is taken, so a refused call leaves the pending actions in place and
    // the surface pointers below are known not to be null.
    if (!validateRenderTargetArguments(count, colors, depth)) return;
    count = std::min(count, kMaxColorTargets);
    uint8_t loads[kMaxColorTargets] = {};
    uint8_t stores[kMaxColorTargets] = {};
    for (int32_t i = 0; i < count; ++i) {
        SurfaceRecord& surface = *colors[i].surface;
        loads[i] = surface.pendingLoadAction;
        stores[i] = surface.pendingStoreAction;
        // Pending actions serve one call only. A surface listed twice gives them to its first
        // slot, and the second slot reads 0.
        surface.pendingLoadAction = 0;
        surface.pendingStoreAction = 0;
    }
    SurfaceRecord& depthSurface = *depth->surface;
    const uint8_t depthLoad = depthSurface.pendingLoadAction;
    const uint8_t depthStore = depthSurface.pendingStoreAction;
    depthSurface.pendingLoadAction = 0;
    depthSurface.pendingStoreAction = 0;
    setRenderTargetsFromScript(count, colors, depth, mipLevel, cubeFace, slice, loads, stores, depthLoad, depthStore);
}

}  // namespace engine
