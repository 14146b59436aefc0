#pragma once
// The node data of dynamic-geometry render nodes (lines, trails): the
// per-frame allocation that holds the renderer's 24-byte line vertices, the
// byte offset of its first vertex there and its vertex count. Builders keep
// their own fields after these.

#include <cstdint>

#include "gfx/device/geometry/DynamicGeometryBuffer.h"

namespace engine {

struct GeometryNodeData {
    GeometryChunk allocation;
    uint32_t vertexByteOffset = 0;
    uint32_t vertexCount = 0;
};

}  // namespace engine
