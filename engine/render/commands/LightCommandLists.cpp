/*
 * Builds a table of plain functions through which the lighting code makes, copies, empties and
 * destroys a light's lists without knowing their type. Installing hands over the address of a
 * constant with static lifetime, so it stays valid.
 */
#include "render/commands/LightCommandLists.h"

#include <new>

#include "core/memory/Memory.h"
#include "lighting/lights/LightSharedData.h"
#include "render/commands/CameraEventCommandLists.h"

namespace engine {

namespace {

CameraEventCommandLists* createLists(int32_t eventCount, MemoryLabel label) {
    void* block = memAllocateSimple(sizeof(CameraEventCommandLists), label, 16, ENGINE_MEM_SITE);
    return new (block) CameraEventCommandLists(eventCount);
}

CameraEventCommandLists* duplicateLists(CameraEventCommandLists& source, MemoryLabel label) {
    void* block = memAllocateSimple(sizeof(CameraEventCommandLists), label, 16, ENGINE_MEM_SITE);
    return new (block) CameraEventCommandLists(source);
}

void releaseAllLists(CameraEventCommandLists& lists) { lists.releaseAll(); }

// Undoes the placement new of createLists and duplicateLists; the label must be the one the memory
// was allocated with.
void destroyLists(CameraEventCommandLists* lists, MemoryLabel label) {
    lists->~CameraEventCommandLists();
    memFree(lists, label);
}

const LightCommandListOperations kOperations{&createLists, &duplicateLists, &releaseAllLists, &destroyLists};

}  // namespace

void installLightCommandLists() { installLightCommandListOperations(&kOperations); }

}  // namespace engine
