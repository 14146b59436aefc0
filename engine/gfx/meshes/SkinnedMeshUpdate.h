#pragma once
// The per-frame update of skinned and deformable meshes.
//
// Threads: the main thread, with the device current.

#include <cstdint>

namespace engine {

// Mode 1 is the frame's update; outList, when given, receives the meshes
// skinned (none: no skinned mesh exists yet, so nothing is written).
void updateSkinnedMeshes(int32_t mode, void* outList);

}  // namespace engine
