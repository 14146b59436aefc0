#pragma once
// What code below the procedural materials needs of their manager: whether it
// still has work, its main-thread step, the count of running loads and the
// re-upload of its generated textures. The
// manager implements this interface and installs itself when it is created;
// until then getGeneratedMaterialManager() answers null and callers skip it.
//
// Declared where it is first called (the preload queue), declarations only
// with the slot inline; the procedural library above fills it, and the
// textures and the shell call through it too.
// Threads: installed and removed on the main thread while no load runs; read
// from the main and the loading thread.

#include <atomic>

namespace engine {

class GeneratedMaterialManager {
public:
    // True while any of its work counters is above zero.
    virtual bool hasPendingWork() = 0;
    // The main-thread step; synchronous finishes the work at once.
    virtual void update(bool synchronous) = 0;
    // A background load has begun (the loading thread).
    virtual void incrementLoadCounter() = 0;
    // After the other textures: releases (with `release`) and re-uploads (with
    // `reupload`) the generated textures. The body serves managers without any.
    virtual void reuploadGeneratedTextures(bool release, bool reupload) {
        (void)release;
        (void)reupload;
    }

protected:
    ~GeneratedMaterialManager() = default;
};

inline std::atomic<GeneratedMaterialManager*> gGeneratedMaterialManager{nullptr};

// Null before the manager exists.
inline GeneratedMaterialManager* getGeneratedMaterialManager() {
    return gGeneratedMaterialManager.load(std::memory_order_acquire);
}
inline void installGeneratedMaterialManager(GeneratedMaterialManager* manager) {
    gGeneratedMaterialManager.store(manager, std::memory_order_release);
}

}  // namespace engine
