#pragma once
// A camera's view of the running lights: the records the render paths, the
// per-object light lists and the shadow code read. Directional lights come
// first with the main light at index 0; local lights follow once the
// camera's culling has placed them.
//
// Each record holds one reference to its light's shared record, released by
// clear() or the destructor, from any thread.
//
// Threads: built on the main thread; the culling of a chunk of local lights
// (cullLocalLightChunk) runs on job workers, each writing its own outputs.
// Memory: the arrays use the per-frame label the caller names.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace engine {

class LightSharedData;

struct LightScreenRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct ActiveLight {
    LightSharedData* light = nullptr;  // one reference held
    int32_t passIndex = -1;
    uint8_t castsShadows = 0;
    uint8_t isVisible = 0;
    int32_t bakeState = 0;  // 2 area; 0 not baked; 1 baked with bake mode 1, else 2
    uint32_t cullingMask = 0;
    uint8_t crossesNearPlane = 0;
    uint8_t crossesFarPlane = 0;
    Vector3 boundsCenter{0, 0, 0};
    Vector3 boundsExtents{0, 0, 0};
    LightScreenRect screenRects[2];
    uint8_t isStereo = 0;
    uint8_t hasCookie = 0;
    int32_t cookieTextureId = 0;  // 0 without a cookie
    int32_t renderMode = 0;
    int32_t lightType = 0;
    Vector4 boundingSphere;   // centre and radius
    Vector4 positionAndRange;  // world position and effective range
    float brightness = 0.0f;
    uint8_t isFadeOnly = 0;
    float fade = 1.0f;
};

class ActiveLightSet {
public:
    explicit ActiveLightSet(MemoryLabel label);
    ActiveLightSet(const ActiveLightSet&) = delete;
    ActiveLightSet& operator=(const ActiveLightSet&) = delete;
    ~ActiveLightSet() { clear(); }

    // A new, unfilled record at the end (capacity doubles, at least 1).
    ActiveLight& appendRecord();
    // Releases every record's reference and empties the set; flags and counts reset.
    void clear();
    // This set becomes a copy of `source` (records, counts, flags), holding
    // one new reference per light; what it held before is released.
    void assign(const ActiveLightSet& source);

    DynamicArray<ActiveLight> lights;
    uint8_t hasMainLight = 0;
    uint8_t anyShadowedDirectional = 0;
    int32_t directionalCount = 0;
    int32_t onScreenSpotCount = 0;
    int32_t onScreenPointCount = 0;
    int32_t offScreenSpotCount = 0;
    int32_t offScreenPointCount = 0;
};

// The spot and point lights of a camera, before culling: their records, their
// bounding spheres and whether each casts shadows.
struct LocalLightInput {
    explicit LocalLightInput(MemoryLabel label) : lights(label), spheres(label), shadowFlags(label) {}
    DynamicArray<LightSharedData*> lights;
    DynamicArray<Sphere> spheres;
    DynamicArray<uint8_t> shadowFlags;
};

// Walks the active-light list in order, skipping lights that are not relevant
// for the camera's mask; directional lights go to `directional`, spot and
// point lights to `local` (radius = effective range, x spotSecant for a spot).
// Any other type is reported naming the light. Holds no references.
void classifyActiveLights(uint32_t cameraCullingMask, DynamicArray<LightSharedData*>& directional,
                          LocalLightInput& local);

// Clears the main-light and shadow flags, appends the main light first, then
// the other directional lights in order; sets directionalCount.
void addDirectionalLightRecords(LightSharedData* const* directional, int32_t count, ActiveLightSet& set);

// 2 for an area light; 0 when the bake index is negative; 1 with bake mode 1, else 2.
int32_t computeLightBakeState(const LightSharedData& light);

// One chunk of local-light culling: a light whose sphere reaches into the
// planes (radius > d, d its distance outside) is visible; one within twice
// its radius is near, with fade 1 - (d - radius) / radius; others are dropped.
// Indices are appended in input order.
struct LightCullOutput {
    explicit LightCullOutput(MemoryLabel label) : visible(label), nearby(label), fades(label) {}
    DynamicArray<int32_t> visible;
    DynamicArray<int32_t> nearby;
    DynamicArray<float> fades;  // one per nearby index
};
void cullLocalLightChunk(const Sphere* spheres, int32_t begin, int32_t end, const Plane* planes, int32_t planeCount,
                         LightCullOutput& out);

// The near plane of a light's screen rectangle moves forward by this fraction
// of the light's effective range.
constexpr float kLightRectNearShift = 0.001f;

// One eye's screen rectangle of a spot light's pyramid or a point light's
// cube: the volume clipped against the near plane (a world plane facing the
// view, moved forward by kLightRectNearShift x the range), projected with
// `viewProjection`, its bounds clamped to the viewport and given as
// ((x0 + 1) / 2, (y0 + 1) / 2, (x1 - x0) / 2, (y1 - y0) / 2). False, with
// the rectangle zeroed, when nothing of it is left.
bool computeLightScreenRect(const LightSharedData& light, const Plane& nearPlane, const Matrix4x4& viewProjection,
                            LightScreenRect* out);

}  // namespace engine
