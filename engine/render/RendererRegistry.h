#pragma once
// The registry of renderers the frame updates: the entries changed since the
// last flush, the pre-frame pass and the deferred updates. No renderer
// registers yet, so every pass finds nothing; the registry counts the passes.
//
// Threads: the main thread. Memory: the registry uses kMemManagers; one per
// process, made on first use and freed by releaseRendererRegistry.

#include <cstdint>

namespace engine {

class RendererRegistry {
public:
    void flushChangedEntries() { ++flushes_; }
    void preFramePass() { ++preFramePasses_; }
    void runDeferredUpdates() { ++deferredUpdateRuns_; }

    int32_t rendererCount() const { return 0; }
    int32_t flushCount() const { return flushes_; }
    int32_t preFramePassCount() const { return preFramePasses_; }
    int32_t deferredUpdateCount() const { return deferredUpdateRuns_; }

private:
    int32_t flushes_ = 0;
    int32_t preFramePasses_ = 0;
    int32_t deferredUpdateRuns_ = 0;
};

RendererRegistry* getRendererRegistry();
void releaseRendererRegistry();

}  // namespace engine
