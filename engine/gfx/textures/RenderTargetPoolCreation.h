#pragma once
// The process's pool of temporary render targets. A target is a colour
// surface of the current graphics device with a texture id of its own; a
// returned target waits in the pool for the next request of its size and
// format, and the pool destroys it when it stays unused for longer than a
// release allows.
//
// Threads: the main thread, with the device that made the targets current.
// Memory: the pool and its entries use kMemDeviceObjects.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/textures/RenderTargetPool.h"

namespace engine {

class TemporaryRenderTargetPool final : public RenderTargetPool {
public:
    TemporaryRenderTargetPool() = default;
    // Targets still held by a caller are reported, then destroyed with the rest.
    ~TemporaryRenderTargetPool();
    TemporaryRenderTargetPool(const TemporaryRenderTargetPool&) = delete;
    TemporaryRenderTargetPool& operator=(const TemporaryRenderTargetPool&) = delete;

    // A pooled target of that size and format, else a new one; null without a
    // device or for a size that is not positive (reported).
    SurfaceHandle acquireTemporary(int32_t width, int32_t height, int32_t format);
    // Hands a target back; one the pool did not give out (or that is back
    // already) is reported and left alone.
    void returnTemporary(SurfaceHandle target);

    void releaseUnused(int32_t frames) override;
    // Targets still held by a caller stay.
    void releaseAll() override;

    int32_t frameCounter() const { return frameCounter_; }
    // Targets waiting in the pool, and those held by callers.
    int32_t pooledCount() const;
    int32_t heldCount() const;

private:
    struct Entry {
        SurfaceHandle surface;
        TextureId texture;
        int32_t width;
        int32_t height;
        int32_t format;
        int32_t lastUsedFrame;
        bool held;
    };

    // Destroys the targets not held and older than `frames` frames (all of them for -1).
    void destroyUnheld(int32_t frames);
    void destroyEntry(Entry& entry);

    DynamicArray<Entry> entries_ = DynamicArray<Entry>(kMemDeviceObjects);
    int32_t frameCounter_ = 0;
};

// Creates the pool and installs it; a second call does nothing.
void createRenderTargetPool();
// Uninstalls and destroys it.
void destroyRenderTargetPool();
// The concrete pool, null before its creation.
TemporaryRenderTargetPool* getTemporaryRenderTargetPool();

}  // namespace engine
