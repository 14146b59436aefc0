#pragma once
// The pool of temporary render targets as code below the texture library
// needs it: the release of targets left unused (a scene replacing the previous
// ones) and of all of them. The texture library creates the pool at start-up
// and installs it; until then getRenderTargetPool() answers null and callers
// skip it.
//
// Declared where it is first called (the scene loaders), declarations only
// with the slot inline; the texture library above fills it.
// Threads: installed and used on the main thread. The slot does not own the pool.

#include <atomic>
#include <cstdint>

namespace engine {

class RenderTargetPool {
public:
    // Advances the pool's frame counter, then destroys the pooled targets not
    // used for more than `frames` frames.
    virtual void releaseUnused(int32_t frames) = 0;
    // Destroys every pooled target.
    virtual void releaseAll() = 0;

protected:
    ~RenderTargetPool() = default;
};

inline std::atomic<RenderTargetPool*> gRenderTargetPool{nullptr};

// Null before the pool is created.
inline RenderTargetPool* getRenderTargetPool() { return gRenderTargetPool.load(std::memory_order_acquire); }
inline void installRenderTargetPool(RenderTargetPool* pool) {
    gRenderTargetPool.store(pool, std::memory_order_release);
}

}  // namespace engine
