#pragma once
// The screen-space reflections of the deferred shading path: the reflection
// probes in drawing order (later probes blend over earlier ones, so that
// important and small probes win), how each probe's box sits against the
// camera's near and far planes, the values a probe draw writes, the matrix of
// its box volume and the device states of its draw.
//
// The probes come from the reflection-probe manager's tables as
// DeferredReflectionProbe records; without a manager or probes the list is
// empty and only the default reflection is drawn.
//
// Threads: the thread that renders the camera, with its device.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/GraphicsDevice.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

class DeferredShadingPass;
class RenderTargetTexture;

// What a probe draw reads of one reflection probe.
struct DeferredReflectionProbe {
    int16_t importance = 1;
    Vector3 boxCenter;
    Vector3 halfExtents;
    float blendDistance = 0.0f;
    bool boxProjection = false;
    // The probe entity's position.
    Vector3 position;
    // The probe's cube map while it is loaded, else 0, and its decode values.
    TextureId texture = 0;
    float decode[4] = {1.0f, 1.0f, 0.0f, 0.0f};
};

// Where the reflections take their probes and default reflection from: by
// default the reflection-probe manager's (none without a manager); tests
// install their own.
struct DeferredReflectionSource {
    // Appends the registered probes in the manager's order.
    void (*collectProbes)(void* user, DynamicArray<DeferredReflectionProbe>& out) = nullptr;
    // The default reflection's cube map (0: the built-in black one) and decode values.
    void (*defaultReflection)(void* user, TextureId* texture, float decode[4]) = nullptr;
    void* user = nullptr;
};
DeferredReflectionSource& deferredReflectionSource();

class CubemapCaptureProbeManager;
// The manager's cube probes in its registered order, read from this frame's
// tables (box, position, box projection, importance, decode values) and the
// probe (blend distance; the texture id 0 unless the probe's texture is
// loaded). Card probes have no cube map and are left out, as are probes
// registered since the tables were last rebuilt (they join next frame).
void collectManagerReflectionProbes(const CubemapCaptureProbeManager& manager,
                                    DynamicArray<DeferredReflectionProbe>& out);

// Half extents of the default reflection's box.
constexpr float kDefaultReflectionBoxExtent = 1e5f;
// The kind-1 material's blend factors for the probes, and the composite's of
// a low-range camera.
constexpr float kProbeBlendSource = 5.0f;
constexpr float kProbeBlendDestination = 10.0f;
constexpr float kReflectionCompositeSource = 2.0f;

// Half extents a missing probe counts with (the manager's default box).
constexpr float kDefaultProbeHalfExtent = 0.5f;
// At or below this blend distance the blend vector takes kMinimumProbeBlend.
constexpr float kProbeBlendEpsilon = 1e-4f;
constexpr float kMinimumProbeBlend = 1e-4f;
// The near and far distances a probe box is compared against, as factors of the camera's.
constexpr float kProbeNearFactor = 1.001f;
constexpr float kProbeFarFactor = 0.999f;

// True when a is drawn before b: the lower importance, then the larger box
// (squared half-extent length); a null probe has importance 1 and the default box.
bool compareCubemapCaptureProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b);
// Stable: equal probes keep the manager's order.
void sortReflectionProbes(DynamicArray<const DeferredReflectionProbe*>& probes);

struct ProbePlacement {
    bool crossesNear = false;
    bool crossesFar = false;
    bool fullScreen = false;
    bool marked = false;
};
// viewDirection: the camera's normalised forward axis.
ProbePlacement classifyReflectionProbe(const DeferredReflectionProbe& probe, const Vector3& cameraPosition,
                                       const Vector3& viewDirection, float nearDistance, float farDistance);

// (0, 0, 0, b): the blend distance, or kMinimumProbeBlend when at most the epsilon.
void probeBlendVector(const DeferredReflectionProbe& probe, float out[4]);
// translation(box centre) x scale(2 x (half extents + blend distance)): the
// unit box grows by the stored blend distance whatever the blend vector says.
Matrix4x4 probeVolumeMatrix(const DeferredReflectionProbe& probe);

// The default reflection is drawn unless its texture is the black fallback.
inline bool drawsDefaultReflection(TextureId defaultTexture, TextureId blackFallback) {
    return defaultTexture != blackFallback;
}
// The composite into the light buffer needs the reflection shader's second pass.
inline bool compositesReflections(int32_t reflectionPassCount) { return reflectionPassCount > 1; }

// The device states of one probe's volume draw: the stencil test against
// G-buffer pixels (and the volume mark when marked, which keeps the marking's
// raster and depth states), front faces culled with depth comparison 5 when
// the box holds the camera, else back faces and 4.
void applyReflectionProbeStates(GraphicsDevice& device, const ProbePlacement& placement);

// The default reflection and every probe into a reflections target of
// screen size (with the current target's depth), handed out in
// `outReflections` (null when none could be had).
void renderDeferredReflections(DeferredShadingPass& pass, RenderTargetTexture* currentTarget,
                               RenderTargetTexture** outReflections);
// The reflections target added into the light buffer (null: the current
// target of a high-range camera) when the reflection shader has a second pass.
void compositeDeferredReflections(DeferredShadingPass& pass, RenderTargetTexture* reflections,
                                  RenderTargetTexture* lightBuffer);

}  // namespace engine
