#pragma once
// Grab passes: copies of what has been rendered so far, taken into temporary
// render textures from the pool and handed to the following passes under a
// property name (the pass's own, or engGrabTexture for passes that name none).
//
// Unnamed grabs share one texture, replaced by every such grab; a named grab
// is taken once and serves every later pass that reads it until the camera's
// temporary targets are released (releaseGrabTextures). The forward path
// prepares grabs ahead in a GrabCache and fills them when the pass is applied;
// every other path grabs at once.
//
// Grab textures are kept by instance id: one destroyed elsewhere (the pool's
// destroyAll at shut-down) is never touched again.
// Threads: the main thread. Memory: the process-wide list uses kMemNewDelete,
// a cache's entries its own label.

#include <cstdint>
#include <map>

#include "core/memory/MemoryLabel.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "objects/model/InstanceId.h"

namespace engine {

class RenderTargetTexture;
class ShaderPass;
struct ShaderPassContext;

// The name unnamed grabs are bound under: built-in texture engGrabTexture.
PropertyNameId defaultGrabTextureNameId();
// The name every grab texture gets.
extern const char* const kGrabTextureName;

struct GrabEntry {
    explicit GrabEntry(MemoryLabel label) : properties(label) {}

    static constexpr uint8_t kShared = 0x1;
    static constexpr uint8_t kFilled = 0x2;

    PropertyTable properties;  // the texture entry (and its scale/offset vector) under the name id
    int32_t textureId = 0;     // the GPU id sampled (the resolved one when multisampled)
    InstanceId texture = 0;    // the grab texture, resolved again before each fill
    int32_t rect[4] = {};
    uint8_t flags = 0;
};

class GrabCache {
public:
    explicit GrabCache(MemoryLabel label) : label_(label) {}
    ~GrabCache() { destroy(); }
    GrabCache(const GrabCache&) = delete;
    GrabCache& operator=(const GrabCache&) = delete;

    // Frees every entry.
    void destroy();
    GrabEntry* find(PropertyNameId nameId) const;
    void store(PropertyNameId nameId, GrabEntry* entry);
    MemoryLabel memoryLabel() const { return label_; }
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }

private:
    MemoryLabel label_;
    std::map<PropertyNameId, GrabEntry*> entries_;
};

// A grab texture of the active target's size (or, without a render texture
// bound, the current camera's rounded pixel rectangle): the shared one taken
// anew, or the named one found (*foundOut true) or taken and listed. A texture
// not found is created and, with fillNow, filled from the active target. Null
// without a size to take, without a pool or when the pool has no texture.
RenderTargetTexture* grabScreenTexture(PropertyNameId nameId, bool shared, bool fillNow, bool* foundOut);
// Without a cache: grabs at once into the texture bound under the name id (or
// the default for -1). Nothing without a current camera.
void grabNow(PropertyNameId nameId, ShaderPassContext& context);
// The forward path, for each grab pass it meets while the camera renders:
// true when the cache holds (or now holds) the pass's entry, whose texture is
// then bound in the global context. False, storing nothing, without a texture
// or one without a GPU id.
bool prepareGrabPass(GrabCache& cache, const ShaderPass& pass);
// With a cache: fills the entry (a shared one at every apply, a named one
// once) and binds its texture into the context. Nothing without an entry.
void applyCachedGrab(PropertyNameId nameId, ShaderPassContext& context, GrabCache* cache);

// Hands every grab texture back to the pool and forgets it.
void releaseGrabTextures();
// Forgets them without handing them back (shut-down, after the pool destroyed them).
void forgetGrabTextures();
// How many grab textures are held (the shared one included).
int32_t heldGrabTextureCount();

// Fills the shader runtime's grab entries with grabNow and applyCachedGrab,
// keeping its other entries.
void installGrabPassServices();

}  // namespace engine
