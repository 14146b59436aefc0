#pragma once
// The instanced draw of a run of mesh render nodes whose pass declares
// instance arrays: the nodes' matrices, fades and block values go to instance
// tables, and each mesh or submesh of the run is one instanced draw.

#include <cstdint>

#include "drawing/nodes/RenderNode.h"

namespace engine {

class InstancedPropertyLayout;

// The instanced draw of a run of mesh nodes: per run of compatible nodes one
// instance table (matrices, inverses, fades and the block values the layout
// lists), per mesh or submesh within it one draw whose record carries the
// instance count and first slot.
void drawInstancedRenderers(const InstancedPropertyLayout& layout, const RenderNode* nodes,
                            const RenderNodeRunEntry* run, int32_t count, const uint32_t* passChannels);

// The batcher a run of mesh nodes carries when its pass draws instanced: the
// whole run goes to drawInstancedRenderers with the layout (which must outlive the run's draw).
inline InstancingBatcher meshInstancingBatcher(const InstancedPropertyLayout& layout) {
    return InstancingBatcher{&drawInstancedRenderers, &layout};
}

}  // namespace engine
