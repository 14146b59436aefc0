#pragma once
// The engine's subclasses of the GI library's system and update manager, and
// the destruction of objects on the library's behalf.
//
// GISystemObject adds the system's output texture set (null until the GI
// manager stores one): its destructor drops the set's two references, and its
// output notification raises the refresh flags of slots 0 and 1 when the
// library has new output. GIUpdateManager is the library's update manager as
// the engine builds it: from the library's allocator, with the engine's system
// factory and object destruction; destroy() shuts the library down, destroys
// the worker pool it was given (engine memory) and frees the manager.
//
// Threads: systems are made and destroyed by the library on the thread that
// calls its operations; the output notification runs on the library's step.

#include <cstdint>

#include "gi/library/GILibrary.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/outputs/GIOutputTextureSet.h"
#include "gi/workers/GIWorkerPool.h"

namespace engine::gi {

class GISystemObject final : public GISystem {
public:
    // The factory: library memory (alignment 8), the library constructor with
    // 0, no output set; null when the allocation fails.
    static GISystem* create();
    ~GISystemObject() override;

    bool checkOutput() override;
    // Ready when the system has no readiness object, else the library's answer.
    bool isReady();

    int64_t environmentWord() override { return environmentId[0]; }
    int32_t flagsWord() override { return static_cast<int32_t>(flags); }
    int32_t pendingWorkWord() override { return pendingWork; }
    void handEnvironment(int64_t source) override {
        bindEnvironmentSource(source, environmentId[0]);
        flags |= kEnvironmentChangedFlag;
    }

    GIOutputTextureSet* outputTextures = nullptr;

private:
    GISystemObject() : GISystem(0) {}
};

// Runs the destructor without freeing, then frees with the library's free.
template <typename Object>
void destroyLibraryObject(Object* object) {
    if (!object) return;
    object->~Object();
    giLibraryFree(object, __FILE__, __LINE__, "GI library object");
}

// The engine's worker pool, in engine memory (label 79), and its destruction.
GIWorkerPool* createGIWorkerPool(int32_t threadCount);
void destroyGIWorkerPool(GIThreadPool* pool);

class GIUpdateManager final : public GILibraryUpdateManager {
public:
    // Library memory (alignment 8); null when the allocation fails.
    static GIUpdateManager* create(const GIUpdateManagerDesc& desc);
    void destroy() override;

    int64_t stepCountWord() const { return stepCount(); }

protected:
    GISystem* newSystemObject() override { return GISystemObject::create(); }
    void destroySystemObject(GISystem* system) override { destroyLibraryObject(system); }

private:
    explicit GIUpdateManager(const GIUpdateManagerDesc& desc) : GILibraryUpdateManager(desc, 0) {}
    ~GIUpdateManager() override = default;
};

}  // namespace engine::gi
