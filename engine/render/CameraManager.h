#pragma once
// The engine-wide list of cameras: running cameras join it and leave it when
// they stop. Each frame the cameras with a target texture render first, in
// depth order, then, display by display, the on-screen cameras of that
// display. Changes made while a render loop walks the lists (a camera enabled
// from a render callback, a new depth or target texture) wait for the end of
// that loop and are applied removals first.
//
// Lists hold instance ids, never pointers: a destroyed camera leaves an id
// that no longer resolves and is skipped.
//
// Threads: the main thread; no lock. Memory: kMemManagers; one per process,
// made by startCameraManager and freed by freeCameraManager (the render loop's
// module entries, render/RenderLoop.h, call both).

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "gfx/device/DeviceTypes.h"
#include "objects/model/InstanceId.h"

namespace engine {

class CameraComponent;

// A node of the manager's notification list, embedded in its owner (the
// script side's components). linkNotification puts it at the head, moving it
// out of any list it is in; the owner unlinks it before it goes. Both may
// happen from inside a notification.
struct CameraNotificationNode {
    CameraNotificationNode* previous = nullptr;
    CameraNotificationNode* next = nullptr;
    void (*notify)(CameraNotificationNode* node) = nullptr;
    void* owner = nullptr;

    bool isLinked() const { return next != nullptr; }
    // Nothing for a node in no list.
    void unlink();
};

class CameraManager {
public:
    using DisplayActiveQuery = bool (*)(int32_t display);
    using AfterCameraCallback = void (*)();

    // The camera being set up or rendered; null when none is or it is gone.
    CameraComponent* getCurrentCamera() const;
    void setCurrentCamera(CameraComponent* camera);

    // Into the off-screen list when its target texture resolves, else the
    // on-screen list, after the cameras of equal or lower depth.
    void addCamera(CameraComponent* camera);
    // Removing the current camera makes the first on-screen camera current (or none).
    void removeCamera(CameraComponent* camera);
    void applyPendingChanges();

    // Culls and renders every off-screen camera.
    void renderOffscreenCameras();
    // Culls and renders the on-screen cameras of one display while that
    // display is active; the callback runs after each of them.
    void renderCamerasForDisplay(int32_t display, AfterCameraCallback callback);
    // A frame without rendering: the registry's dirty bounds, the queued draws dropped.
    void endFrameWithoutRendering();
    // The frame-end handler: the registry's transient group and the queued draws dropped.
    void onFrameEnd();
    void storePreviousMatrices();
    bool anyCameraWantsMotionVectors() const;
    void onTargetSurfacesReleased(InstanceId texture, SurfaceHandle color, SurfaceHandle depth);
    void onTargetTextureDestroyed(InstanceId texture);
    void addProjector(int32_t renderQueue, InstanceId projector);
    void removeProjector(InstanceId projector);

    void linkNotification(CameraNotificationNode* node);
    // Each node's notify once, in list order, after each camera's attached
    // passes. Nodes unlinked during the walk are skipped; nodes linked during it
    // wait for the next walk.
    void runNotifications();
    int32_t notificationCount() const;

    CameraManager();
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Null: every display counts as active.
    void setDisplayActiveQuery(DisplayActiveQuery query) { displayActive_ = query; }

    const DynamicArray<InstanceId>& onScreenCameras() const { return onScreen_; }
    const DynamicArray<InstanceId>& offScreenCameras() const { return offScreen_; }
    int32_t onScreenCameraCount() const { return onScreen_.size(); }
    int32_t pendingChangeCount() const { return pendingAdditions_.size() + pendingRemovals_.size(); }
    bool isRendering() const { return rendering_ != 0; }
    // Off-screen passes (renderOffscreenCameras calls) since the manager was made.
    int32_t preparedFrameCount() const { return preparedFrames_; }
    using ProjectorOrder = std::multimap<int32_t, InstanceId, std::less<int32_t>,
                                         LabelAllocator<std::pair<const int32_t, InstanceId>, kMemManagers>>;
    const ProjectorOrder& projectorOrder() const { return projectors_; }

private:
    void renderOneCamera(CameraComponent* camera);
    template <typename Visit>
    void forEachCamera(const DynamicArray<InstanceId>& list, Visit&& visit) const;

    InstanceId currentCamera_ = 0;
    DynamicArray<InstanceId> onScreen_ = DynamicArray<InstanceId>(kMemManagers);
    DynamicArray<InstanceId> offScreen_ = DynamicArray<InstanceId>(kMemManagers);
    DynamicArray<InstanceId> pendingAdditions_ = DynamicArray<InstanceId>(kMemManagers);
    DynamicArray<InstanceId> pendingRemovals_ = DynamicArray<InstanceId>(kMemManagers);
    uint8_t rendering_ = 0;
    ProjectorOrder projectors_;
    DisplayActiveQuery displayActive_ = nullptr;
    int32_t preparedFrames_ = 0;
    // Circular, with this sentinel as its head.
    CameraNotificationNode notifications_;
};

// Null until startCameraManager and after freeCameraManager.
CameraManager* getCameraManager();

// Makes the camera manager (a manager already made stays), installs its
// answers to the camera queries (gfx/textures/CameraQueries.h) and registers
// its frame-end handler on the hub's frame-end list.
void startCameraManager();
// Removes the frame-end handler and the queries; the manager stays.
void stopCameraManager();
// Destroys the camera manager (none made: nothing happens).
void freeCameraManager();

}  // namespace engine
