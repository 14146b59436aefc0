/*
 * Keeps the process's cameras in depth order and renders them, those with a target texture in one
 * loop and the others display by display. Cameras are held by instance id and resolved at each
 * use, so one that is gone is skipped. While a loop runs, rendering_ makes addCamera and
 * removeCamera queue their changes, and applyPendingChanges carries them out afterwards. The
 * frame-end callback and the queries from the texture code reach the same manager and do without
 * it when there is none. The manager also holds a ring of notification nodes and the projectors by
 * render queue.
 */
#include "render/CameraManager.h"

#include <new>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/PixelRect.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "objects/model/ObjectRegistry.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingTypes.h"

namespace engine {

namespace {

// Set by startCameraManager and cleared only by freeCameraManager; stopping leaves it in place.
CameraManager* processManager = nullptr;

void endFrameForCameras() {
    if (processManager != nullptr) processManager->onFrameEnd();
}

// Callers must accept null, since the lists may still hold ids of cameras that no longer exist.
CameraComponent* resolveCamera(InstanceId id) {
    return id != 0 ? asCameraComponent(resolveInstanceId(id)) : nullptr;
}

// Keeps the order of the rest, which the depth-sorted lists need. The first match is enough,
// because an id is cleared from a list before it is put there.
bool removeId(DynamicArray<InstanceId>& list, InstanceId id) {
    for (int32_t i = 0; i < list.size(); ++i) {
        if (list[i] == id) {
            list.erase(list.begin() + i);
            return true;
        }
    }
    return false;
}

// What the texture code below the renderer asks of the cameras, answered by
// the process's manager: the current camera's rectangles and grab format, and
// the render-target notices passed on to the cameras.
class ManagerCameraQueries final : public CameraQueries {
public:
    // Asked at every target bind: the camera's rounding is kept while its
    // target size and viewport stay.
    bool currentCameraPixelRect(bool renderingOnly, int32_t out[4]) override {
        CameraComponent* camera = processManager != nullptr ? processManager->getCurrentCamera() : nullptr;
        if (camera == nullptr || (renderingOnly && !camera->isRendering())) return false;
        camera->roundedViewport(out);
        return true;
    }
    // On false, out is left untouched.
    bool currentCameraTargetPixelRect(int32_t out[4]) override {
        const CameraComponent* camera = current();
        if (camera == nullptr) return false;
        const FloatRect rect = camera->getTargetPixelRect();
        const float values[4] = {rect.x, rect.y, rect.width, rect.height};
        roundRectToPixels(values, out);
        return true;
    }
    bool currentCameraWantsHdrGrabs() override {
        const CameraComponent* camera = current();
        return camera != nullptr && camera->highRangeActive != 0;
    }
    // One surface at a time: the cameras compare it with their colour and
    // their depth buffers alike.
    void onRenderSurfaceDestroyed(SurfaceRecord* surface, TextureBase* texture) override {
        if (processManager == nullptr) return;
        processManager->onTargetSurfacesReleased(texture != nullptr ? texture->getInstanceId() : 0, surface, surface);
    }
    void onRenderTextureDestroyed(TextureBase* texture) override {
        if (processManager == nullptr || texture == nullptr) return;
        processManager->onTargetTextureDestroyed(texture->getInstanceId());
    }

private:
    static const CameraComponent* current() {
        return processManager != nullptr ? processManager->getCurrentCamera() : nullptr;
    }
};

// Holds no state of its own: each query looks the manager up anew, so it may stay installed across
// a free and a new start.
ManagerCameraQueries processQueries;

// A camera culled and rendered for the frame: its results live for this call only.
void cullAndRenderForFrame(CameraComponent* camera) {
    CullingResults results;
    results.init();
    if (camera->isRunning()) camera->cullForFrame(results, 0);
    // Asked a second time, so a camera that stopped running during its culling is not rendered
    // with the results.
    if (camera->isRunning()) {
        camera->updateVelocity();
        camera->renderForFrame(results, getShaderPassContext(), kCameraRenderSetTarget);
    }
    results.release();
}

}  // namespace

// Walks by index and resolves each id again: a camera's handlers may change the lists.
template <typename Visit>
void CameraManager::forEachCamera(const DynamicArray<InstanceId>& list, Visit&& visit) const {
    for (int32_t i = 0; i < list.size(); ++i) {
        if (CameraComponent* camera = resolveCamera(list[i])) visit(camera);
    }
}

namespace {

// The head is part of the ring and points at itself when empty, so linking and unlinking need no
// case for the ends.
void makeEmptyRing(CameraNotificationNode& head) {
    head.previous = &head;
    head.next = &head;
}

void insertBefore(CameraNotificationNode& position, CameraNotificationNode* node) {
    node->previous = position.previous;
    node->next = &position;
    position.previous->next = node;
    position.previous = node;
}

}  // namespace

void CameraNotificationNode::unlink() {
    // A null next marks a node that is in no ring, so unlinking twice does nothing.
    if (next == nullptr) return;
    previous->next = next;
    next->previous = previous;
    previous = nullptr;
    next = nullptr;
}

CameraManager::CameraManager() { makeEmptyRing(notifications_); }

// The nodes are detached, not freed: the manager does not own them. Their links become null, so a
// later unlink by the owner does not reach into the destroyed head.
CameraManager::~CameraManager() {
    while (notifications_.next != &notifications_) notifications_.next->unlink();
}

void CameraManager::linkNotification(CameraNotificationNode* node) {
    if (node == nullptr) return;
    // A node linked already is moved to the front instead of being listed twice. The front is read
    // after this, as the node itself may have been first.
    node->unlink();
    insertBefore(*notifications_.next, node);
}

int32_t CameraManager::notificationCount() const {
    int32_t count = 0;
    for (const CameraNotificationNode* node = notifications_.next; node != &notifications_; node = node->next) ++count;
    return count;
}

void CameraManager::runNotifications() {
    // Without this return, the local head would take over links to the manager's own head and the
    // walk would treat that as a node.
    if (notifications_.next == &notifications_) return;
    // The whole list moves to a local head; each node goes back before its
    // notification, so whatever a notification unlinks or links leaves the
    // walk intact.
    CameraNotificationNode pending;
    // Only the first and last nodes point at the old head, so redirecting these links moves the
    // whole ring.
    pending.next = notifications_.next;
    pending.previous = notifications_.previous;
    pending.next->previous = &pending;
    pending.previous->next = &pending;
    makeEmptyRing(notifications_);
    while (pending.next != &pending) {
        CameraNotificationNode* node = pending.next;
        node->unlink();
        // Going back at the tail keeps the order for the next run. A node that a notification
        // links goes to the front of the manager's ring and waits for the next run, even if it was
        // still pending in this one.
        insertBefore(notifications_, node);
        // Nothing reads the node after this call, so a notification may unlink and free its own
        // node.
        if (node->notify != nullptr) node->notify(node);
    }
}

CameraComponent* CameraManager::getCurrentCamera() const { return resolveCamera(currentCamera_); }

void CameraManager::setCurrentCamera(CameraComponent* camera) {
    currentCamera_ = camera != nullptr ? camera->getInstanceId() : 0;
}

// The list and the position are chosen from the target texture and depth at the time of the call.
// A camera whose target or depth changes later keeps its old place until it is added again.
void CameraManager::addCamera(CameraComponent* camera) {
    const InstanceId id = camera->getInstanceId();
    if (rendering_) {
        // The latest request wins: an add cancels a queued removal and a removal cancels a queued
        // add, so an id is in at most one pending list.
        removeId(pendingRemovals_, id);
        removeId(pendingAdditions_, id);
        pendingAdditions_.push_back(id);
        return;
    }
    removeId(pendingAdditions_, id);
    removeId(pendingRemovals_, id);
    removeId(onScreen_, id);
    removeId(offScreen_, id);
    DynamicArray<InstanceId>& list = camera->getTargetTexture() != nullptr ? offScreen_ : onScreen_;
    for (int32_t i = 0; i < list.size(); ++i) {
        const CameraComponent* other = resolveCamera(list[i]);
        // Strictly greater, so a camera goes behind those of equal depth: with depths 0, 1, 1, 2
        // listed, a new one of depth 1 lands at index 3, before the 2.
        if (other != nullptr && other->depth > camera->depth) {
            list.insert(list.begin() + i, id);
            return;
        }
    }
    list.push_back(id);
}

void CameraManager::removeCamera(CameraComponent* camera) {
    const InstanceId id = camera->getInstanceId();
    removeId(pendingAdditions_, id);
    removeId(pendingRemovals_, id);
    // Taking the id out now would shift the list under the running loop, which walks by index, and
    // the next camera would be skipped.
    if (rendering_) {
        pendingRemovals_.push_back(id);
    } else {
        removeId(onScreen_, id);
        removeId(offScreen_, id);
    }
    if (currentCamera_ == id) {
        // While a loop runs the removed camera is still listed: it does not stay current.
        currentCamera_ = 0;
        // The first other on-screen camera takes over, or none if there is no other; off-screen
        // cameras are not considered.
        for (InstanceId other : onScreen_) {
            if (other != id) {
                currentCamera_ = other;
                break;
            }
        }
    }
}

void CameraManager::applyPendingChanges() {
    // Removals first; each pass works on a copy, as removing and adding edit the pending lists.
    DynamicArray<InstanceId> removals(kMemManagers);
    // Swapping empties the member list, so the calls below do not edit the list being walked.
    removals.swap(pendingRemovals_);
    for (InstanceId id : removals) {
        if (CameraComponent* camera = resolveCamera(id)) {
            removeCamera(camera);
        } else {
            // The camera is gone and cannot be passed to removeCamera, but its id still has to
            // leave the lists.
            removeId(onScreen_, id);
            removeId(offScreen_, id);
        }
    }
    DynamicArray<InstanceId> additions(kMemManagers);
    additions.swap(pendingAdditions_);
    for (InstanceId id : additions) {
        // An addition whose camera was destroyed in the meantime is dropped.
        if (CameraComponent* camera = resolveCamera(id)) addCamera(camera);
    }
}

void CameraManager::renderOffscreenCameras() {
    ++preparedFrames_;
    // From here until the flag is cleared, adds and removals only queue, so the indices of the
    // loop stay valid.
    rendering_ = 1;
    for (int32_t i = 0; i < offScreen_.size(); ++i) {
        CameraComponent* camera = resolveCamera(offScreen_[i]);
        // Set to 0 for an id that no longer resolves, so the previous camera does not stay
        // current.
        currentCamera_ = camera != nullptr ? offScreen_[i] : 0;
        if (camera == nullptr) continue;
        cullAndRenderForFrame(camera);
        camera->clearQueuedDraws(0);
    }
    // The probes capture after the cameras that render into textures and before any display camera.
    if (CubemapCaptureProbeManager* probes = getCubemapCaptureProbeManager()) probes->update();
    // Must be cleared before the changes are applied: with the flag still set, addCamera and
    // removeCamera would only queue them again.
    rendering_ = 0;
    applyPendingChanges();
}

void CameraManager::renderCamerasForDisplay(int32_t display, AfterCameraCallback callback) {
    if (display < 0) {
        reportError("Cameras were asked to render for a negative display index", 0, __FILE__, __LINE__, kReportError,
                    0);
        return;
    }
    rendering_ = 1;
    for (int32_t i = 0; i < onScreen_.size(); ++i) {
        // Asked before each camera, so a display that goes inactive midway ends the loop; the
        // queued changes are still applied below. Without a displayActive_ function, every display
        // counts as active.
        if (displayActive_ != nullptr && !displayActive_(display)) break;
        CameraComponent* camera = resolveCamera(onScreen_[i]);
        if (camera == nullptr || camera->displayIndex != display) continue;
        // Comes before culling, so the camera culls against the rebuilt registry. Pending removals
        // are processed only after its rendering and before the callback.
        if (RendererRegistry* registry = getRendererRegistry()) registry->rebuildIfRequested();
        currentCamera_ = onScreen_[i];
        cullAndRenderForFrame(camera);
        camera->clearQueuedDraws(0);
        if (RendererRegistry* registry = getRendererRegistry()) registry->processPendingRemovals();
        if (callback != nullptr) callback();
    }
    rendering_ = 0;
    applyPendingChanges();
}

// Brings the dirty bounds up to date, then drops the draws queued on the cameras, which would
// otherwise be left over because no render loop cleared them.
void CameraManager::endFrameWithoutRendering() {
    if (RendererRegistry* registry = getRendererRegistry()) registry->updateDirtyBounds();
    forEachCamera(offScreen_, [](CameraComponent* camera) { camera->clearQueuedDraws(0); });
    forEachCamera(onScreen_, [](CameraComponent* camera) { camera->clearQueuedDraws(0); });
}

// Clears the queued draws even after a rendered frame, which covers cameras the loops passed over,
// such as those of a display that was not rendered.
void CameraManager::onFrameEnd() {
    if (RendererRegistry* registry = getRendererRegistry()) registry->clearTransientGroup();
    forEachCamera(offScreen_, [](CameraComponent* camera) { camera->clearQueuedDraws(0); });
    forEachCamera(onScreen_, [](CameraComponent* camera) { camera->clearQueuedDraws(0); });
}

void CameraManager::storePreviousMatrices() {
    forEachCamera(onScreen_, [](CameraComponent* camera) { camera->storePreviousWorldToClip(); });
    forEachCamera(offScreen_, [](CameraComponent* camera) { camera->storePreviousWorldToClip(); });
}

bool CameraManager::anyCameraWantsMotionVectors() const {
    for (const DynamicArray<InstanceId>* list : {&onScreen_, &offScreen_}) {
        for (InstanceId id : *list) {
            const CameraComponent* camera = resolveCamera(id);
            // A camera that is not running does not count, even with the request bit set.
            if (camera != nullptr && camera->isRunning() && (camera->depthTextureRequest & kCameraMotionVectors) != 0)
                return true;
        }
    }
    return false;
}

void CameraManager::onTargetSurfacesReleased(InstanceId texture, SurfaceHandle color, SurfaceHandle depth) {
    forEachCamera(offScreen_, [&](CameraComponent* camera) { camera->onTargetSurfacesReleased(texture, color, depth); });
    forEachCamera(onScreen_, [&](CameraComponent* camera) { camera->onTargetSurfacesReleased(texture, color, depth); });
}

void CameraManager::onTargetTextureDestroyed(InstanceId texture) {
    // Only the off-screen list is walked, since addCamera puts cameras with a target texture
    // there.
    forEachCamera(offScreen_, [&](CameraComponent* camera) { camera->onTargetTextureDestroyed(texture); });
}

void CameraManager::addProjector(int32_t renderQueue, InstanceId projector) {
    projectors_.emplace(renderQueue, projector);
}

void CameraManager::removeProjector(InstanceId projector) {
    // The key is the render queue, so the projector has to be searched for among the values, and
    // it is removed from each queue it was added under. Erasing hands back the next iterator, as
    // the erased one is no longer valid.
    for (auto it = projectors_.begin(); it != projectors_.end();) {
        it = it->second == projector ? projectors_.erase(it) : std::next(it);
    }
}

CameraManager* getCameraManager() { return processManager; }

// May be called again: an existing manager is kept with its cameras, and the frame-end callback is
// registered only once.
void startCameraManager() {
    if (processManager == nullptr) {
        void* memory = memAllocate(sizeof(CameraManager), alignof(CameraManager), kMemManagers, 0, ENGINE_MEM_SITE);
        processManager = new (memory) CameraManager();
    }
    installCameraQueries(&processQueries);
    CallbackList& frameEnd = getCallbackHub().frameEnded();
    if (!frameEnd.isRegisteredWithoutUserData(&endFrameForCameras)) frameEnd.add(&endFrameForCameras);
}

void stopCameraManager() {
    getCallbackHub().frameEnded().remove(&endFrameForCameras);
    // Queries that someone else has installed since then are left in place.
    if (getCameraQueries() == &processQueries) installCameraQueries(nullptr);
}

// The manager was built by placement new in a block from memAllocate, so the destructor is called
// by hand and the block goes back under the same label.
void freeCameraManager() {
    if (processManager == nullptr) return;
    processManager->~CameraManager();
    memFree(processManager, kMemManagers);
    processManager = nullptr;
}

}  // namespace engine
