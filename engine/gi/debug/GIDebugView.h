#pragma once
// The GI debug view: one view (GIOutputKind) of the GI system of one
// renderer of the scene's GI description, drawn each frame as a screen panel
// over the scene with the renderer's UV layout and a wire box around it.
// The view picks a renderer by position in the candidate list (the
// description's object records in order), can step to the next renderer of
// another system, and does so by itself every `interval` seconds unless
// paused. Its texture is built again only when the data behind it may have
// changed (GIManager::debugContentHash).
//
// Threads: main thread. One view, made on first use.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "gi/outputs/GIOutputs.h"

namespace engine {
class FlatTexture;
class ReflectedObject;
}  // namespace engine

namespace engine::gi {

// Seconds between the view's automatic steps.
inline constexpr float kGIDebugViewInterval = 2.0f;

struct GIDebugCandidate {
    ReflectedObject* renderer = nullptr;
    Hash128 system;
};
// The scene description's object records in order, each with its live (or
// loaded) renderer, null when it has none, and its system's hash.
void collectDebugCandidates(DynamicArray<GIDebugCandidate>& out);

class GIDebugView {
public:
    // Per frame, from the camera code: with the engine's global mode flag
    // and a GI manager, the timer's step, then the view drawn on its
    // renderer. updateAt is the same at a given real time.
    void update();
    void updateAt(double now);
    // A change clears the selection and the texture; on, the timer starts
    // and the first candidate is selected.
    void setEnabled(bool on);
    void setEnabledAt(bool on, double now);
    // Moves the index by offset (wrapped into the list) and takes that
    // entry's renderer and system when it has a renderer.
    void select(int32_t offset);
    // |count| times to the next entry (backwards for a negative count) of
    // another system than the current one; stops where it started.
    void step(int32_t count);
    void clearTexture();

    int32_t renderer = 0;
    int32_t kind = static_cast<int32_t>(GIOutputKind::Output0);
    Hash128 system;
    Hash128 contentHash;
    FlatTexture* texture = nullptr;
    int32_t filterMode = 0;
    uint8_t enabled = 0;
    uint8_t paused = 0;
    int32_t index = 0;
    float interval = kGIDebugViewInterval;
    double nextStepTime = 0.0;

private:
    void refreshTexture();
};

bool hasGIDebugView();
// Made on first use; destroyed with the scene objects.
GIDebugView* getGIDebugView();
// The view's per-frame update when the view exists (the camera code's hook).
void updateGIDebugViewIfAny();
// Destroys the view and its texture (the list fired when all scene objects are destroyed, and tests).
void destroyGIDebugView();

}  // namespace engine::gi
