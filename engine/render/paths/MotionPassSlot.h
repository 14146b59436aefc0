#pragma once
// Joins the motion-vector pass to the camera's render entry: the motion slot
// of RenderPathPasses.h reads the camera (its depth-texture request, its
// matrices and targets), the built-in motion shader and the render-target
// pool, and runs renderMotionPass of MotionVectorPass.h.
//
// Threads: the thread that renders the camera. Memory: the motion material is
// made once and kept in the built-in shader table's slot; the target is a
// pool temporary in the camera's built-in target slot 15, handed back with
// the slots.

#include "math/Matrix4x4.h"

namespace engine {

class CameraComponent;
class MaterialAsset;

// Fills the motion slot, keeping the others.
void installMotionRenderPass();

// The built-in motion shader (kind 5) resolves and is supported, and the GPU
// draws motion targets.
bool areMotionVectorsSupported();
// Null unless the motion shader is supported and its active sub-shader has
// more than 2 passes.
MaterialAsset* getMotionMaterial();
// The camera's projection without its jitter times its world-to-camera matrix.
Matrix4x4 computeNonJitteredViewProjection(CameraComponent& camera);

}  // namespace engine
