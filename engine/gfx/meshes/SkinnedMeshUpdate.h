#pragma once
// The per-frame deformation of the deformable mesh renderers.
//
// Threads: the main thread, with the device current.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

class DeformableMeshRenderer;

// Deforms every renderer of the deform list whose outside-consumer state
// matches: forDevice takes those without a consumer (their vertices go to
// their device buffers through the device's buffer fills, or the device
// skins them), otherwise those with one (deformed on job workers and handed
// to the consumer). outList, when given, receives the renderers taken.
void updateDeformableRenderers(bool forDevice, DynamicArray<DeformableMeshRenderer*>* outList);

// The outside consumer's hand-back: each renderer's CPU-deformed vertices go
// to its device buffer and its stored bounds become the consumer's box.
void completeExternalDeformation(DeformableMeshRenderer* const* renderers, int32_t count);

}  // namespace engine
