#pragma once
// The reflection-probe manager: the one object that knows every running
// reflection probe. It holds the scene's default reflection (handed over by
// the scene environment settings), schedules the probes' captures over frames,
// keeps a pool of capture render textures and rebuilds the per-probe tables
// the renderers pick their probes from. The camera manager calls `update`
// once per frame, after the cameras that render into textures.
//
// Rendering a capture needs the cameras, which live above this library: the
// render library installs the capture step with installProbeCaptureHooks.
// The filtering and the copy into the probe's texture default to the cube-map
// passes and may be replaced (tests install fakes).
//
// Threads: the main thread. The manager is created by the scene environment
// class's first hook and destroyed by its shut-down hook.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "lighting/probes/ProbeTables.h"
#include "objects/model/InstanceId.h"

namespace engine {

class CubemapCaptureProbe;
class RenderTargetTexture;
class TextureBase;
class SceneEntry;

enum ProbeRequestKind : int32_t {
    CaptureFaces = 0,
    FilterFirstLevel = 1,
    FilterRemainingLevels = 2,
    // Only in the immediate list; the others only in the queue.
    CaptureImmediately = 3,
};

struct ProbeRenderRequest {
    CubemapCaptureProbe* probe;
    // Bit i is cube face i; 63 all six.
    int32_t faceMask;
    int32_t kind;
};

// A pooled pair of capture textures. A probe holds at most one from the start
// of a capture to its end; free contexts of an equal key are shared in turn.
struct ProbeRenderContext {
    uint64_t key[2] = {0, 0};
    // 1 while waiting in the pool.
    uint8_t free = 1;
    RenderTargetTexture* captureTexture = nullptr;
    RenderTargetTexture* filterTexture = nullptr;
    uint8_t ownsTextures = 0;

    // Renders the faces of the mask (cube probes) or the card into the capture texture.
    void capture(CubemapCaptureProbe& probe, int32_t faceMask, bool useOcclusionCulling);
    // Filters the capture texture's mip chain through the filter texture; nothing without a chain.
    void filter(bool skipCopy, int32_t faceMask, int32_t firstLevel, int32_t lastLevel, bool final);
};

struct ProbeCaptureHooks {
    // The capture renders (installed by the render library); null renders nothing.
    void (*renderCubeFaces)(CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t faceMask,
                            bool useOcclusionCulling) = nullptr;
    void (*renderCard)(CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t faceMask,
                       bool useOcclusionCulling) = nullptr;
    // Null: filterCubemap and blendCubemaps.
    int32_t (*filter)(RenderTargetTexture& source, RenderTargetTexture& work, bool skipCopy, int32_t faceMask,
                      int32_t firstLevel, int32_t lastLevel, bool final) = nullptr;
    bool (*copy)(RenderTargetTexture& source, RenderTargetTexture& target) = nullptr;
    // Whether the global-illumination systems are all ready; null counts as ready.
    bool (*globalIlluminationReady)() = nullptr;
    // The reflection bounce count; null reads the scene environment settings
    // (1 without them).
    int32_t (*reflectionBounces)() = nullptr;
};
// Replaces all of them; a default record removes them.
void installProbeCaptureHooks(const ProbeCaptureHooks& hooks);
const ProbeCaptureHooks& getProbeCaptureHooks();

// Whether captures get a mip chain for glossy filtering: on a device of kind 8
// both of its mip-filtering capabilities, elsewhere a shader level above 20.
bool probeMipFilteringSupported();

// The last level argument of the second filter step: every level.
constexpr int32_t kProbeFilterAllLevels = 0x7FFFFFFF;

class CubemapCaptureProbeManager {
public:
    CubemapCaptureProbeManager();
    virtual ~CubemapCaptureProbeManager();

    // Null for none. Only the instance id is kept; the tables are rebuilt.
    virtual void setDefaultReflection(TextureBase* cubemap, float intensity);

    InstanceId defaultReflection() const { return defaultReflection_; }
    float defaultReflectionIntensity() const { return defaultIntensity_; }
    // The resolved default texture, else the built-in black cube map with usedBuiltin set.
    TextureBase* getDefaultTexture(bool* usedBuiltin) const;
    void getDefaultDecodeValues(float out[4]) const;

    // Each-frame requests, the tables, then the requests due this frame.
    void update();
    void requestEachFrameProbes();
    void rebuildTables();
    void processRequests();
    void executeRequest(const ProbeRenderRequest& request);

    // Nothing unless the probe is registered.
    void postRequest(int32_t kind, CubemapCaptureProbe* probe, int32_t faceMask);
    void registerProbe(CubemapCaptureProbe* probe);
    // Drops its slot and its requests and frees the context it holds.
    void unregisterProbe(CubemapCaptureProbe* probe);
    bool isRegistered(const CubemapCaptureProbe* probe) const;
    const DynamicArray<CubemapCaptureProbe*>& registeredProbes() const { return probes_; }

    void writeProbeEntries(CubemapCaptureProbe& probe, int32_t slot);
    // Only the texture id and decode vector of the probe's entry.
    void writeTextureEntry(CubemapCaptureProbe& probe, TextureBase* texture);
    void fillDefaultBlendData(ProbeBlendData& out) const;

    ProbeRenderContext* acquireRenderContext(CubemapCaptureProbe& probe);
    void purgeFreeRenderContexts(bool destroyTextures);
    void captureFaces(CubemapCaptureProbe& probe, int32_t faceMask);
    void finishCapture(CubemapCaptureProbe& probe);

    // The hidden capture camera's instance id (0 until the render library makes one).
    InstanceId captureCamera() const { return captureCamera_; }
    void setCaptureCamera(InstanceId camera) { captureCamera_ = camera; }

    const ProbeTables& tables() const { return tables_; }
    const DynamicArray<ProbeRenderRequest>& immediateRequests() const { return immediate_; }
    // Oldest first.
    const DynamicArray<ProbeRenderRequest>& queuedRequests() const { return queue_; }
    const DynamicArray<ProbeRenderContext*>& renderContexts() const { return contexts_; }

    static void onActiveSceneChanged(SceneEntry* previous, SceneEntry* scene);

private:
    void removeRequestsOf(const CubemapCaptureProbe* probe);
    int32_t bounceCount() const;

    InstanceId defaultReflection_ = 0;
    float defaultIntensity_ = 1.0f;
    InstanceId captureCamera_ = 0;
    int32_t realtimeProbesAllowed_ = -1;
    DynamicArray<CubemapCaptureProbe*> probes_{kMemSmallArray};
    DynamicArray<ProbeRenderContext*> contexts_{kMemSmallArray};
    DynamicArray<ProbeRenderRequest> immediate_{kMemSmallArray};
    // First in, first out.
    DynamicArray<ProbeRenderRequest> queue_{kMemSmallArray};
    ProbeTables tables_;
};

// Null before createCubemapCaptureProbeManager and after the destroy.
CubemapCaptureProbeManager* getCubemapCaptureProbeManager();
// A second call while one exists does nothing. The manager listens to the
// active-scene change while it exists.
void createCubemapCaptureProbeManager();
void destroyCubemapCaptureProbeManager();

}  // namespace engine
