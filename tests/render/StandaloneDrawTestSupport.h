#pragma once
// What the one-frame draw tests share: a one-node render queue with its block
// writer, into which a request builds its node.

#include <cstdint>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"

namespace engine::test {

struct OneNodeQueue {
    // The request's node index (0), or -1 when it makes none.
    // Each node goes into a block of its own: a cleared queue has handed its
    // blocks back, the writer's current one with them.
    int32_t addNode(RendererDrawInfo& draw) {
        queue.resize(1);
        blocks.init(&queue.blockPool());
        RenderNodeFillRequest request;
        request.drawInfo = &draw;
        request.blockBuffer = &blocks;
        return draw.addRenderNode(queue, request);
    }
    RenderItemQueue queue{kMemRenderRecords};
    GrowableBlockBuffer blocks;
};

}  // namespace engine::test
