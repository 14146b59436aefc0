#pragma once
// The engine side of a script making up to eight colour buffers and one depth
// buffer the active render targets, with a mip level, a cube face, a depth
// slice and per-buffer load and store actions. The buffers are checked (a
// broken rule raises the runtime's index error and binds nothing), resolved
// to their render-target textures and bound as one set-up; a first colour
// buffer that does not resolve, or one of the back buffer, selects the back
// buffer instead.
//
// Threads: the thread that uses the current device (the main thread).

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "objects/model/InstanceId.h"

namespace engine {

// What a script passes per buffer: the render-target texture that owns it
// (0 = none) and the buffer's device surface.
struct RenderBufferRef {
    InstanceId textureInstanceId;
    SurfaceHandle surface;
};

// Counts above kMaxColorTargets are taken as kMaxColorTargets. Raises (and
// answers false) when the count is below 1; when the depth buffer or its
// surface is missing; when a colour buffer has no texture id or no surface;
// when colour buffers mix the back buffer and textures; and when the colour
// buffers and the depth buffer do.
bool validateRenderTargetArguments(int32_t count, const RenderBufferRef* colors, const RenderBufferRef* depth);

// Validates, then binds the buffers with the given actions (count entries
// each for the colours).
void setRenderTargetsFromScript(int32_t count, const RenderBufferRef* colors, const RenderBufferRef* depth,
                                int32_t mipLevel, int32_t cubeFace, int32_t slice, const uint8_t* colorLoadActions,
                                const uint8_t* colorStoreActions, uint8_t depthLoadAction, uint8_t depthStoreAction);

// Validates, then takes (and clears) the surfaces' pending load and store
// actions and binds with them.
void setRenderTargetsTakingActions(int32_t count, const RenderBufferRef* colors, const RenderBufferRef* depth,
                                   int32_t mipLevel, int32_t cubeFace, int32_t slice);

}  // namespace engine
