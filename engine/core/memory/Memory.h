#pragma once
// The allocation entry points. Every heap allocation of the engine names a
// memory label and its call site; a block is freed with the label it was
// allocated with. Safe to call from any thread.
//
// kMemScratch on a thread with a scratch allocator is served inline: the bump and
// the pop of the calling thread's scratch block. So is kMemFrame, once the
// thread's counts are bound to the process's per-frame allocator: the bump in
// the thread's chunk of the current block and its common free. So are small
// blocks (up to 128 bytes, alignment up to 16) of the labels whose front sends
// them to the shared size classes: the pop and push of the calling thread's
// cache. On the main thread, larger blocks of those labels (up to 4 KB) come
// from the main heap's pages and are freed into the main heap with one call
// each, past the manager's routing; on other threads they come from and go to
// the thread's cache of the worker heap the same way. Everything else (other
// labels, a block that does not fit, an alignment above 16, a thread without a
// scratch allocator, a per-frame chunk that must be claimed or counts not yet
// bound, an empty or full cache, a process whose sets are not
// built or are forwarded to the system heap) takes the routed path, which
// keeps every rule, report and statistic. Both give the same block for the
// same request.

#include <cstddef>
#include <cstdint>

#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/MemoryLabel.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/ThreadScratchAllocator.h"

namespace engine {

// The out-of-line entry points behind the inline ones: the process's manager
// with its full label routing. Call the inline ones.
void* memAllocateRouted(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file,
                        int32_t line);
void memFreeRouted(void* pointer, MemoryLabel label);
// The heap path of the labels that route to the size classes (the main heap
// on the main thread, the calling thread's worker-heap cache elsewhere): null
// or false whenever the routed path has to answer.
void* memAllocateFromThreadHeap(size_t size, MemoryLabel label);
bool memFreeIntoThreadHeap(void* pointer, MemoryLabel label);

// Alignment is rounded up to a multiple of 16. Returns null only with kAllocQuiet;
// otherwise a failure is reported as out of memory first.
inline void* memAllocate(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file,
                         int32_t line) {
    // The largest size the manager does not refuse as oversized at alignment
    // 16; size 0 (served as 1 byte) wraps past it and takes the routed path.
    constexpr size_t kLargestInlineSize = 0xFFFFFFFFu - 16 - 65536;
    // The largest block of the process's size classes, and of the heaps' front caches.
    constexpr size_t kInlineSmallBlock = SizeClassAllocator::kInlineBlockSize;
    constexpr size_t kCachedHeapBlock = 4096;
    if (alignment <= 16 && size - 1 < kLargestInlineSize) {
        if (label == kMemScratch) {
            if (ThreadScratchAllocator* scratch = ThreadLocalAllocatorRegistry::processThreadAllocator()) [[likely]] {
                if (void* block = scratch->bump(size, 16)) [[likely]] return block;
            }
        } else if (label == kMemFrame) {
            if (AtomicLinearAllocator* frame = AtomicLinearAllocator::boundProcessAllocator()) [[likely]] {
                if (void* block = frame->bumpBound(size, 16)) [[likely]] return block;
            }
        } else if (size <= kInlineSmallBlock) {
            // One thread-local word tells whether the thread's cache belongs
            // to the process's size classes and they serve the label.
            if (void* block = SizeClassAllocator::allocateProcessCached(size, label)) return block;
        } else if (size <= kCachedHeapBlock && SizeClassAllocator::processServesLabel(label)) {
            if (void* block = memAllocateFromThreadHeap(size, label)) return block;
        }
    }
    return memAllocateRouted(size, alignment, label, flags, file, line);
}

inline void* memAllocateSimple(size_t size, MemoryLabel label, size_t alignment, const char* file, int32_t line) {
    return memAllocate(size, alignment, label, 0, file, line);
}

// A null pointer allocates; the old block stays valid when the call fails.
void* memReallocate(void* pointer, size_t size, size_t alignment, MemoryLabel label, uint32_t flags,
                    const char* file, int32_t line);

// A null pointer is ignored.
inline void memFree(void* pointer, MemoryLabel label) {
    if (label == kMemScratch) {
        // The scratch allocator takes every pointer: blocks outside its own go
        // to its fallback label, exactly as on the routed path.
        if (ThreadScratchAllocator* scratch = ThreadLocalAllocatorRegistry::processThreadAllocator()) [[likely]] {
            scratch->tryDeallocate(pointer);
            return;
        }
    } else if (label == kMemFrame) {
        // The routed path trusts kMemFrame as well: the per-frame allocator
        // checks the tag and reports what is not its own.
        if (AtomicLinearAllocator* frame = AtomicLinearAllocator::boundProcessAllocator()) [[likely]] {
            frame->deallocateBound(pointer);
            return;
        }
    } else if (SizeClassAllocator::deallocateProcessCached(pointer, label)) {
        // A label whose front uses the size classes frees a block of theirs
        // there first, whatever the block's label was.
        return;
    } else if (SizeClassAllocator::processServesLabel(label)) {
        if (memFreeIntoThreadHeap(pointer, label)) return;
    }
    memFreeRouted(pointer, label);
}

// Called after each out-of-memory report, on the thread whose request failed
// (quiet requests make no report and call nothing). A program that cannot go
// on at some stage without the memory it asks for installs one for that stage;
// the allocation still returns null when the handler returns. Gives back the
// handler it replaces.
using OutOfMemoryHandler = void (*)(size_t size, MemoryLabel label);
OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler);

}  // namespace engine

// Call-site shorthand: ENGINE_MEM_SITE expands to the file and line arguments.
#define ENGINE_MEM_SITE __FILE__, __LINE__
