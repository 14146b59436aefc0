/*
 * Keeps one lazily made registry behind a file-local pointer.
 */
#include "render/RendererRegistry.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {

RendererRegistry* processRegistry = nullptr;

}  // namespace

RendererRegistry* getRendererRegistry() {
    if (processRegistry == nullptr) {
        void* memory =
            memAllocate(sizeof(RendererRegistry), alignof(RendererRegistry), kMemManagers, 0, ENGINE_MEM_SITE);
        processRegistry = new (memory) RendererRegistry();
    }
    return processRegistry;
}

void releaseRendererRegistry() {
    if (processRegistry == nullptr) return;
    // Built by placement new, so the destructor is called by hand before the memory returns under
    // its label; a later get starts with fresh counts.
    processRegistry->~RendererRegistry();
    memFree(processRegistry, kMemManagers);
    processRegistry = nullptr;
}

}  // namespace engine
