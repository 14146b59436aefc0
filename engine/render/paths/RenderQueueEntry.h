#pragma once
// One drawn material slot of a culled render node: what every render path
// sorts and draws. The camera's render entry builds the opaque and the
// transparent list of these; the orders in RenderQueueOrder.h sort them.

#include <cstdint>

namespace engine {

class ShaderAsset;

struct RenderQueueEntry {
    // The replacement shader when one is set, else the material's shader.
    ShaderAsset* shader = nullptr;
    // The material's instance id as its shared render data holds it.
    uint32_t materialId = 0;
    uint32_t nodeIndex = 0;
    // The slot's render queue, low 16 bits; the orders compare it signed.
    uint16_t renderQueue = 0;
    uint16_t subMesh = 0;
    // The replacement sub-shader, or kUnchosenSubShader (the path chooses).
    uint16_t subShader = 0xFFFFu;
    uint16_t materialSlot = 0;
    // Larger is nearer.
    float distanceKey = 0.0f;
    // Distance along the view axis.
    float viewDepth = 0.0f;
    // (node geometry key << 16) | sub-mesh.
    uint32_t batchKey = 0;
};

constexpr uint16_t kUnchosenSubShader = 0xFFFFu;

}  // namespace engine
