#pragma once
// The colour and depth buffers that scripts hold as value records: the
// instance id of the render texture that owns the buffer (0 for the
// display) and the device's surface. A record is only a script's word for a
// surface: before any call reads or writes through its surface pointer, the
// pointer is checked against the surfaces its owner actually has (the
// display's back-buffer surfaces for id 0, the texture's colour, resolve and
// depth surfaces otherwise). A null or foreign surface, or an id that names
// no live render texture, raises the invalid-argument exception.
//
// Threads: the thread of the calling script (the main thread).

#include <cstdint>

#include "gfx/device/DeviceTypes.h"

namespace engine {

struct ScriptRenderBufferRecord {
    int32_t instanceId;
    SurfaceHandle surface;
};

// The record's surface when its owner has it; otherwise raises (naming
// `what`) and gives null.
SurfaceHandle checkedRenderBufferSurface(const ScriptRenderBufferRecord* record, const char* what);

// The checks before script buffers become render targets: 1 to 8 colour
// buffers (more are cut to 8, fewer raise), a depth buffer, every record
// owned, all colour buffers of the display or all of render textures, and
// the depth buffer of the same kind. False after a raise.
bool validateScriptRenderBuffers(int32_t count, const ScriptRenderBufferRecord* colors,
                                 const ScriptRenderBufferRecord* depth);

}  // namespace engine
