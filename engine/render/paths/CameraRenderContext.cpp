/*
 * Makes, fills and tears down the context that the passes of one camera render share. Creation
 * allocates the object, takes a reference on the render-node data and installs the context in the
 * holder; preparation then copies the camera's values into it. Preparation has to come before
 * queue building, which reads the matrix, position and sort flag stored here.
 */
#include "render/paths/CameraRenderContext.h"

#include <new>

#include "core/memory/Memory.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderQueueBuilding.h"

namespace engine {

CameraRenderContext::CameraRenderContext(CameraComponent* renderedCamera, RenderNodeData* nodeData,
                                         RenderPathData* holder)
    : camera(renderedCamera), pathData(holder) {
    // The default member initialisers have already run, so renderNodeData is null here and
    // non-null data gets attached.
    attachRenderNodeData(*this, nodeData);
}

void attachRenderNodeData(CameraRenderContext& context, RenderNodeData* nodes) {
    if (context.renderNodeData != nullptr || nodes == nullptr) return;
    // The node and light-list pointers below are borrowed from this data and rely on this one
    // reference, which the destructor gives back.
    nodes->retain();
    context.renderNodeData = nodes;
    context.nodes = nodes->queue.nodes();
    context.lightLists = &nodes->lightLists;
}

CameraRenderContext::~CameraRenderContext() {
    if (renderNodeData != nullptr) renderNodeData->release(kMemFrame);
    renderNodeData = nullptr;
}

CameraRenderContext* createCameraRenderContext(CameraComponent* camera, RenderNodeData* nodes,
                                               RenderPathData* pathData) {
    if (pathData == nullptr) return nullptr;
    void* memory = memAllocate(sizeof(CameraRenderContext), alignof(CameraRenderContext), kMemFrame, 0,
                               ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    CameraRenderContext* context = new (memory) CameraRenderContext(camera, nodes, pathData);
    // The new context is stored without a retain, so the slot owns a reference. The old context
    // loses only the slot's own; jobs that still hold theirs keep it alive.
    if (pathData->currentContext != nullptr) pathData->currentContext->release(kMemFrame);
    pathData->currentContext = context;
    return context;
}

void prepareCameraRenderContext(RenderPathData* pathData, bool suppressCallbackNodes, bool hasReplacement) {
    if (pathData == nullptr) return;
    CameraRenderContext* context = pathData->currentContext;
    if (context != nullptr && context->camera != nullptr) {
        CameraComponent& camera = *context->camera;
        context->worldToCamera = camera.getWorldToCameraMatrix();
        context->cameraPosition = camera.getPosition();
        context->pixelRect = camera.getTargetPixelRect();
        context->orthographicSort = orthographicSortFlag(camera.transparentSortRule, camera.orthographic != 0) ? 1 : 0;
    }
    if (context != nullptr) {
        context->suppressCallbackNodes = suppressCallbackNodes ? 1 : 0;
        context->hasReplacement = hasReplacement ? 1 : 0;
    }
    // Every pass slot of one camera render shares the holder's context: a
    // target an earlier slot left here goes back to the pool, not astray.
    pathData->releaseBuiltinTargets();
}

}  // namespace engine
