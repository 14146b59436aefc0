/*
 * Builds and tears down the engine's side of the GI library across two allocators: systems and the
 * update manager live in library memory, the worker pool in engine memory. Each create function
 * takes raw memory, returns null when there is none, and otherwise constructs in place, so
 * teardown is an explicit destructor call followed by the free of the same allocator.
 */
#include "gi/workers/GIEngineObjects.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine::gi {
namespace {

// The library's objects come with alignment 8, or more when a member needs it.
template <typename Object>
constexpr size_t kLibraryAlignment = alignof(Object) > 8 ? alignof(Object) : 8;

}  // namespace

GISystem* GISystemObject::create() {
    void* memory = giLibraryAllocate(sizeof(GISystemObject), kLibraryAlignment<GISystemObject>, __FILE__, __LINE__, "GI system");
    if (!memory) return nullptr;
    return new (memory) GISystemObject();
}

GISystemObject::~GISystemObject() {
    if (outputTextures) {
        // One reference per output index.
        outputTextures->dropReference();
        outputTextures->dropReference();
    }
}

bool GISystemObject::checkOutput() {
    if (!output.hasNewOutput()) return false;
    // The output is consumed even when no texture set is stored, and the caller still gets true.
    output.consume();
    if (outputTextures) {
        outputTextures->refreshFlags[0] = 1;
        outputTextures->refreshFlags[1] = 1;
    }
    return true;
}

bool GISystemObject::isReady() {
    GIReadiness* readiness = readinessObject();
    return !readiness || giLibraryIsReady(readiness);
}

GIWorkerPool* createGIWorkerPool(int32_t threadCount) {
    void* memory = memAllocate(sizeof(GIWorkerPool), alignof(GIWorkerPool), kMemProbeSets, kAllocQuiet, __FILE__,
                               __LINE__);
    if (!memory) return nullptr;
    return new (memory) GIWorkerPool(threadCount);
}

void destroyGIWorkerPool(GIThreadPool* pool) {
    if (!pool) return;
    // The destructor is virtual, so through the base pointer this runs GIWorkerPool's own, which
    // stops and joins the threads before their pool's memory goes.
    pool->~GIThreadPool();
    memFree(pool, kMemProbeSets);
}

GIUpdateManager* GIUpdateManager::create(const GIUpdateManagerDesc& desc) {
    void* memory = giLibraryAllocate(sizeof(GIUpdateManager), kLibraryAlignment<GIUpdateManager>, __FILE__, __LINE__, "GI update manager");
    if (!memory) return nullptr;
    return new (memory) GIUpdateManager(desc);
}

void GIUpdateManager::destroy() {
    // Shut down while the object is whole, so that virtual calls still reach this class's
    // overrides.
    shutdown();
    // Read now because the pool is destroyed last, when the manager that knows it has already been
    // freed.
    GIThreadPool* workers = pool();
    this->~GIUpdateManager();
    giLibraryFree(this, __FILE__, __LINE__, "GI update manager");
    destroyGIWorkerPool(workers);
}

}  // namespace engine::gi
