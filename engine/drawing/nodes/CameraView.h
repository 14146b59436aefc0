#pragma once
// What renderers read of the camera they are drawn for: its matrices, its
// world position and a counter that changes whenever any of them does (line
// geometry caches compare it). The camera component implements it; the
// camera manager names the camera being rendered.
//
// Threads: the main thread and the render jobs of the camera's pass, which
// read it while the camera does not change.

#include <atomic>
#include <cstdint>

#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

class CameraView {
public:
    virtual const Matrix4x4& getWorldToCameraMatrix() const = 0;
    // Projection x world-to-camera.
    virtual const Matrix4x4& getWorldToClipMatrix() const = 0;
    virtual Vector3 getWorldPosition() const = 0;
    virtual uint32_t getChangeCounter() const = 0;

protected:
    ~CameraView() = default;
};

// The camera being rendered; null outside a camera's passes.
CameraView* getRenderingCamera();
void setRenderingCamera(CameraView* camera);

}  // namespace engine
