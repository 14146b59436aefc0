#pragma once
// What one render job of a pass reads: a private copy of the pass context
// (its two flags cleared), a counted reference to the camera's render context
// so that the context outlives the job, the depth-stencil state, the shadow
// flag and the job's entry range. The forward path's jobs add the trailing
// node and render-queue range of their chunk.
//
// Threads: made on the thread that renders the camera; read by one job; the
// last release may run on any thread. Counts are atomic. Memory: kMemFrame.

#include <cstdint>

#include "gfx/device/ShaderPassContext.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class CameraRenderContext;

class RenderJobPassData : public RefCountedData {
public:
    // Copies the pass context with both flags cleared and takes one reference
    // on the render context (which may be null).
    RenderJobPassData(const ShaderPassContext& passContext, CameraRenderContext* context);
    // Gives the render context's reference back; the pass context's table
    // frees its storage with it.
    ~RenderJobPassData() override;
    RenderJobPassData(const RenderJobPassData&) = delete;
    RenderJobPassData& operator=(const RenderJobPassData&) = delete;

    // The last release destroys the data (kMemFrame).
    void releaseData() { release(kMemFrame); }

    uint32_t word = 0;
    ShaderPassContext passContext;
    CameraRenderContext* context = nullptr;
    const void* depthStencilState = nullptr;
    uint8_t shadows = 0;
    int32_t firstIndex = 0;
    int32_t endIndex = 0;
    // Forward jobs: the next trailing node, the render-queue range of the chunk
    // and whether the chunk is the last.
    int32_t trailingNodeIndex = 0;
    int32_t firstRenderQueue = 0;
    int32_t lastRenderQueue = 0;
    uint8_t lastChunk = 0;
};

// Allocated with kMemFrame; null when the allocation fails.
RenderJobPassData* createRenderJobPassData(const ShaderPassContext& passContext, CameraRenderContext* context);

}  // namespace engine
