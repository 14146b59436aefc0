#pragma once
// The scene's lightmaps as one pass holds them: a reference on the scene
// texture settings' resolved block, the static and realtime lightmap textures
// that baked objects bind (bindLightmapsForNode), and the two decode vectors
// every draw of the pass hands its shaders (baked, then realtime lightmaps).
//
// Threads: filled on the thread that renders the camera before any draw job
// starts; the jobs only read it. Memory: the texture arrays with the label
// given; the block's reference is dropped when the record is refilled or
// destroyed.

#include "core/containers/DynamicArray.h"
#include "drawing/nodes/LightmapBinding.h"
#include "math/Vector4.h"

namespace engine {

struct ResolvedSceneTextures;

struct SceneLightmaps {
    explicit SceneLightmaps(MemoryLabel label);
    ~SceneLightmaps();
    SceneLightmaps(const SceneLightmaps&) = delete;
    SceneLightmaps& operator=(const SceneLightmaps&) = delete;

    // Null: no scene lightmaps (no texture settings); nothing is bound.
    ResolvedSceneTextures* block = nullptr;
    LightmapTextureSet textures;
    DynamicArray<StaticLightmapPair> staticPairs;
    DynamicArray<RealtimeLightmapEntry> realtimeEntries;
    Vector4 decode{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 realtimeDecode{0.0f, 0.0f, 0.0f, 0.0f};
};

// Takes one reference on the block (dropping the one held), its textures and
// the two decode vectors; a null block leaves no lightmaps.
void setSceneLightmaps(SceneLightmaps& out, ResolvedSceneTextures* block, const Vector4& decode,
                       const Vector4& realtimeDecode);

// The scene texture settings' block and decode vectors as they are now; with
// no settings, null and zero vectors.
struct SceneLightmapSource {
    ResolvedSceneTextures* block = nullptr;
    Vector4 decode{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 realtimeDecode{0.0f, 0.0f, 0.0f, 0.0f};
};
SceneLightmapSource currentSceneLightmaps();

}  // namespace engine
