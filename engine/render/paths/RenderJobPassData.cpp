/*
 * Builds and tears down the pass data of one render job in frame memory. The constructor's retain
 * is matched by the destructor's release, so the render context cannot go away while such a record
 * still points at it.
 */
#include "render/paths/RenderJobPassData.h"

#include <new>

#include "core/memory/Memory.h"
#include "render/paths/CameraRenderContext.h"

namespace engine {

RenderJobPassData::RenderJobPassData(const ShaderPassContext& source, CameraRenderContext* renderContext)
    : context(renderContext) {
    passContext.copyFrom(source);
    passContext.applyStencilState = 0;
    passContext.strictVariants = 0;
    if (context != nullptr) context->retain();
}

RenderJobPassData::~RenderJobPassData() {
    if (context != nullptr) context->release(kMemFrame);
    context = nullptr;
}

RenderJobPassData* createRenderJobPassData(const ShaderPassContext& passContext, CameraRenderContext* context) {
    void* memory = memAllocate(sizeof(RenderJobPassData), alignof(RenderJobPassData), kMemFrame, 0, ENGINE_MEM_SITE);
    // Leaving before the placement new means that no reference on the context was taken.
    if (memory == nullptr) return nullptr;
    return new (memory) RenderJobPassData(passContext, context);
}

}  // namespace engine
