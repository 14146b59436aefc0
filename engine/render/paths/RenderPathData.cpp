/*
 * Stores, looks up and gives back what a camera holds for one render: target textures by kind
 * number, an early queue build and a counted context. Each pointer is nulled as it is given up, so
 * a repeated releaseFrameData, such as the destructor's after an explicit call, finds nothing left
 * to release.
 */
#include "render/paths/RenderPathData.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/RenderQueueBuilding.h"

namespace engine {

namespace {

bool isSlotKind(int32_t kind) { return kind >= 0 && kind < kBuiltinTargetCount; }

}  // namespace

RenderPathData::~RenderPathData() { releaseFrameData(); }

void RenderPathData::setBuiltinTarget(int32_t kind, RenderTargetTexture* texture) {
    // Kind 15 is the last to pass; 16 would index past the array, so it is reported and the
    // texture is not stored.
    if (!isSlotKind(kind)) {
        const StdString text = formatString("built-in target kind %d is not one of the 0..%d slots", kind,
                                            kBuiltinTargetCount - 1);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    builtinTargets[kind] = texture;
}

RenderTargetTexture* RenderPathData::getBuiltinTarget(int32_t kind) const {
    if (kind == kBuiltinTargetActive) return asRenderTargetTexture(getActiveRenderTargetTexture(0));
    return isSlotKind(kind) ? builtinTargets[kind] : nullptr;
}

void RenderPathData::releaseBuiltinTargets() {
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    for (RenderTargetTexture*& texture : builtinTargets) {
        if (texture == nullptr) continue;
        // With no pool the slot is still cleared, just without a release.
        if (pool != nullptr) pool->release(texture);
        texture = nullptr;
    }
}

void RenderPathData::releaseFrameData() {
    // The pool ages its free targets once per frame (releaseUnused from the
    // frame loop); handing the slots back is all a render leaves to it.
    releaseBuiltinTargets();
    // Blocks until the build's jobs have finished, since they write into the memory being freed.
    if (earlyQueues != nullptr) discardCameraQueueBuild(earlyQueues);
    earlyQueues = nullptr;
    if (currentContext != nullptr) {
        CameraRenderContext* context = currentContext;
        // Cleared before the release, so code run by release cannot reach the context through this
        // holder.
        currentContext = nullptr;
        context->release(kMemFrame);
    }
}

}  // namespace engine
