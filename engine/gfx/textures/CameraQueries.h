#pragma once
// What code below the renderer asks of the cameras: the current camera's
// pixel rectangles and grab format, and the notices that a render surface or a render texture
// is about to go. The renderer installs the answers once it has cameras; until
// then there is no current camera and nobody to notify.
//
// Declared where it is first called (the texture library), declarations only
// with the slot inline; the renderer above fills it, and the lighting calls
// through it too.
// Threads: the thread that renders (the main thread). The slot does not own the queries.

#include <atomic>
#include <cstdint>

namespace engine {

struct SurfaceRecord;
class TextureBase;

class CameraQueries {
public:
    // The current camera's pixel rectangle {x, y, width, height}, rounded to
    // whole pixels; false without a current camera. With `renderingOnly`, a
    // current camera that is not rendering counts as none.
    virtual bool currentCameraPixelRect(bool renderingOnly, int32_t out[4]) = 0;
    // The rectangle of what the current camera renders into, rounded; false
    // without a current camera.
    virtual bool currentCameraTargetPixelRect(int32_t out[4]) { return currentCameraPixelRect(false, out); }
    // The current camera asks for high-range (format 9) grab textures.
    virtual bool currentCameraWantsHdrGrabs() { return false; }
    // Before the surface of the texture is destroyed.
    virtual void onRenderSurfaceDestroyed(SurfaceRecord* surface, TextureBase* texture) = 0;
    // Before the render texture is destroyed.
    virtual void onRenderTextureDestroyed(TextureBase* texture) = 0;

protected:
    ~CameraQueries() = default;
};

inline std::atomic<CameraQueries*> gCameraQueries{nullptr};

// Null until the renderer installs its queries.
inline CameraQueries* getCameraQueries() { return gCameraQueries.load(std::memory_order_acquire); }
inline void installCameraQueries(CameraQueries* queries) { gCameraQueries.store(queries, std::memory_order_release); }

}  // namespace engine
