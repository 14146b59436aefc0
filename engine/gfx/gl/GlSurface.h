#pragma once
// The OpenGL side of a surface record, shared by the device's creation (the
// back buffer's records) and its surfaces.

#include <GL/glcorearb.h>

#include "gfx/device/DeviceTypes.h"

namespace engine {

// The surface record's OpenGL side: a texture (kept under the record's texture
// id, so that id samples it) or a renderbuffer.
struct GlSurface : SurfaceRecord {
    GLuint texture;
    GLuint renderbuffer;
    GLenum target;
    GLenum internalFormat;
    // A depth-only target's colour surface: nothing to draw into, so no GL
    // object; framebuffers leave its attachment empty.
    bool withoutObject;
};

}  // namespace engine
