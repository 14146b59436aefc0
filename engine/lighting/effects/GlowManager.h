#pragma once
// The process-wide list of glow sprites: one entry per emitter (glow sources
// and lights with their glow flag), in insertion order. Emitters take an id
// when they start running, rewrite their entry whenever they change or move
// and drop it when they stop. The camera's glow pass reads the entries.
//
// Threads: the main thread. Memory: the manager and its list use
// kMemBookkeeping. Ids are unique among the current entries; an id that names
// no entry is ignored by updateEntry and removeEntry.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

class MaterialAsset;
struct ShaderPassContext;

// What the glow pass reads of the camera it draws for.
struct GlowCameraView {
    uint32_t cullingMask = 0xffffffffu;
    // Stereo: strips in world space, facing the camera's position.
    bool worldSpace = false;
    Vector3 position{0.0f, 0.0f, 0.0f};
};

struct GlowEntry {
    Vector3 position{0.0f, 0.0f, 0.0f};      // world
    Vector3 viewPosition{0.0f, 0.0f, 0.0f};  // written by the glow pass for the camera it draws
    uint32_t color = 0xff000000u;            // RGBA8, red in the lowest byte
    float size = 1.0f;
    int32_t id = 0;
    uint32_t layerMask = 1;
};

class GlowManager {
public:
    GlowManager();

    // id = the last entry's id + 1, or 1 when the list is empty; appends
    // {position 0, colour (0, 0, 0, 255), size 1, id, layer mask 1}.
    int32_t addEntry();
    // Writes the first entry with that id; nothing when there is none.
    void updateEntry(int32_t id, const Vector3& position, uint32_t color, float size, uint32_t layerBit);
    // Removes the first entry with that id; later entries move down by one.
    void removeEntry(int32_t id);

    const DynamicArray<GlowEntry>& entries() const { return entries_; }
    DynamicArray<GlowEntry>& entries() { return entries_; }
    // The entry with that id, or null.
    const GlowEntry* findEntry(int32_t id) const;

    // The glow pass for one camera render (GlowPass.cpp): writes every
    // entry's viewPosition for `view`, lets the device's geometry jobs write
    // the strips of the selected glows and draws them all in one call with
    // the GlowSprites material; the device's view and world matrices are
    // restored. Nothing without entries, material or device.
    void render(const Matrix4x4& view, const GlowCameraView& camera, ShaderPassContext& context);
    // The pass's material, made from the default shader table's entry.
    MaterialAsset*& glowMaterial() { return glowMaterial_; }

private:
    int32_t indexOf(int32_t id) const;

    DynamicArray<GlowEntry> entries_;
    MaterialAsset* glowMaterial_ = nullptr;
};

// Null before createGlowManager and after destroyGlowManager.
GlowManager* getGlowManager();
// Allocates the empty manager once (a second call keeps the first).
void createGlowManager();
// Frees the list and the manager.
void destroyGlowManager();

}  // namespace engine
