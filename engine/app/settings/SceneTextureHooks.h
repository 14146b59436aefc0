#pragma once
// What the per-scene texture settings need of the libraries above the
// application layer: a texture object's GPU id and the built-in black
// texture's, the decode vector of a texture's value kind, the renderers'
// texture-set index words and the baked probe set's counts. Each library
// fills its own entries when its classes register (the textures, the meshes,
// the lighting); an entry left null answers as "nothing there": no texture,
// id 0, the missing-texture decode vector, no renderer, no probes.
//
// Threads: filled on the main thread at start-up, before any scene loads, and
// cleared at shut-down; read on the main thread only.

#include <cstdint>

namespace engine {

class ReflectedObject;
struct ClassDescriptor;

struct SceneTextureHooks {
    // The GPU texture id of a texture object; false when the object is no texture.
    bool (*textureGpuId)(ReflectedObject* object, uint32_t* outId) = nullptr;
    uint32_t (*builtinBlackTextureId)() = nullptr;
    // The four-float default value for the value kind of `texture` (null: the
    // missing texture's), with its colour data when `linearSpace` is set.
    void (*defaultDecodeVector)(ReflectedObject* texture, bool linearSpace, float out[4]) = nullptr;

    // The class every renderer derives from; null while no renderer class exists.
    const ClassDescriptor* (*rendererClass)() = nullptr;
    // Calls `visit` with every live renderer, from the renderers' own list, so
    // that a shift of all renderers costs no search of the object registry.
    void (*forEachRenderer)(void (*visit)(ReflectedObject* renderer, void* context), void* context) = nullptr;
    // The renderer's texture-set index word: low half into the texture pairs,
    // high half into the real-time texture entries.
    uint32_t* (*rendererTextureIndexWord)(ReflectedObject* renderer) = nullptr;

    // The baked probe set: its probe count, and whether its first cell array
    // holds anything; both answer for a probe-set object only.
    int32_t (*probeCount)(ReflectedObject* probeSet) = nullptr;
    bool (*hasProbeCells)(ReflectedObject* probeSet) = nullptr;
};

// The process's one record, filled entry by entry.
SceneTextureHooks& sceneTextureHooks();

}  // namespace engine
