#pragma once
// The meshes the sky is drawn with, made on first use by the sky code and
// cached for the rest of the run. No sky mesh is made yet.
//
// Threads: the main thread.

#include <cstdint>

namespace engine {

// Releases the cached sky meshes; nothing when none is cached.
void destroySkyMeshes();
int32_t cachedSkyMeshCount();

}  // namespace engine
