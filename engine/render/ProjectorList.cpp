/*
 * Connects projectors to the camera manager through two installed entry points: the list hooks
 * forward adds and removes to the manager, and the node source later walks the manager's ordered
 * list for the current camera. Each call looks the manager up afresh and does nothing while there
 * is none, so the hooks can be installed without one.
 */
#include "render/ProjectorList.h"

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "lighting/lights/ProjectorComponent.h"
#include "lighting/lights/ProjectorNodes.h"
#include "objects/model/TypedResolve.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"

namespace engine {

namespace {

void addToList(int32_t renderQueue, InstanceId projector) {
    if (CameraManager* manager = getCameraManager()) manager->addProjector(renderQueue, projector);
}

void removeFromList(InstanceId projector) {
    if (CameraManager* manager = getCameraManager()) manager->removeProjector(projector);
}

}  // namespace

void installProjectorList() {
    ProjectorListHooks hooks;
    hooks.add = &addToList;
    hooks.remove = &removeFromList;
    installProjectorListHooks(hooks);
    installProjectorNodeSource(&appendProjectorNodes);
}

void uninstallProjectorList() {
    installProjectorListHooks(ProjectorListHooks{});
    installProjectorNodeSource(nullptr);
}

int32_t appendProjectorNodes(RenderItemQueue& queue) {
    CameraManager* manager = getCameraManager();
    CameraComponent* camera = manager != nullptr ? manager->getCurrentCamera() : nullptr;
    if (camera == nullptr) return 0;
    // Filled once and shared by the whole walk; of the replacement shader, only its presence is
    // passed on.
    ProjectorCameraFilter filter;
    filter.cullingMask = camera->cullingMask;
    filter.replacementShader = camera->getReplacementShader() != nullptr;
    int32_t added = 0;
    GrowableBlockBuffer blocks(&queue.blockPool());
    // Ids, not references, across the additions: a node's set-up may not
    // change the list, but a projector that went away is skipped.
    for (const auto& [renderQueue, id] : manager->projectorOrder()) {
        ProjectorComponent* projector = resolveInstanceIdAs<ProjectorComponent>(id);
        if (projector == nullptr) continue;
        // Counts just the projectors that got a node, so the result can be smaller than the list.
        if (addProjectorRenderNode(*projector, renderQueue, queue, blocks, filter)) ++added;
    }
    return added;
}

}  // namespace engine
