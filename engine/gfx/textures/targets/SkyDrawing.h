#pragma once
// What code below the lighting library asks of it to draw the sky: the pass
// count of a sky material's shader, the drawing of one face pass or of the
// whole sky sphere, and the scene's sun light. The lighting library installs
// the answers once it has sky materials; until then nothing is drawn and
// there is no sun.
//
// Declared where it is called (the texture library's targets), declarations
// only with the slot inline; the lighting library above fills it.
// Threads: the thread that renders (the main thread). The slot does not own the drawing.

#include <atomic>
#include <cstdint>

namespace engine {

class Material;
struct Vector3;

class SkyDrawing {
public:
    // The number of passes of the material's shader (a six-sided sky has 6).
    virtual int32_t skyPassCount(const Material* material) = 0;
    // Draws one pass of a six-pass sky material as its face of the sky box.
    virtual void drawSkyFace(Material* material, int32_t pass) = 0;
    // Draws every pass of the material on the sky sphere.
    virtual void drawSkySphere(Material* material) = 0;
    // The point carried through the scene's sun light's transform; false
    // without a sun light.
    virtual bool mapPointThroughSunLight(const Vector3& point, Vector3* out) = 0;

protected:
    ~SkyDrawing() = default;
};

inline std::atomic<SkyDrawing*> gSkyDrawing{nullptr};

// Null until the lighting library installs its drawing.
inline SkyDrawing* getSkyDrawing() { return gSkyDrawing.load(std::memory_order_acquire); }
inline void installSkyDrawing(SkyDrawing* drawing) { gSkyDrawing.store(drawing, std::memory_order_release); }

}  // namespace engine
