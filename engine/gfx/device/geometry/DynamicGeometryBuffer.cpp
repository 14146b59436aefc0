/*
 * Keeps one process-wide resolver pointer and forwards declaration lookups to it; the pointer is a
 * plain global without a lock, so install it before other threads resolve.
 */
#include "gfx/device/geometry/DynamicGeometryBuffer.h"

namespace engine {

namespace {
VertexDeclarationResolver gResolver = nullptr;
}

void setVertexDeclarationResolver(VertexDeclarationResolver resolver) { gResolver = resolver; }

DeviceVertexDeclaration* resolveVertexDeclaration(const VertexLayout& layout, uint32_t requestedMask,
                                                  uint32_t* presentMask) {
    if (gResolver == nullptr) {
        if (presentMask != nullptr) *presentMask = 0;
        return nullptr;
    }
    return gResolver(layout, requestedMask, presentMask);
}

}  // namespace engine
