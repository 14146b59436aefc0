// The allocation entry points and the global new and delete operators. Every
// one goes through the process's manager, which creates itself on first use
// (static initialisers included). In sanitizer builds the manager forwards
// every block to the system heap so the sanitizers see each one.
#include <new>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"

namespace engine {

void* memAllocateRouted(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file,
                        int32_t line) {
    return GlobalAllocator::instance().allocate(size, alignment, label, flags, file, line);
}

void* memReallocate(void* pointer, size_t size, size_t alignment, MemoryLabel label, uint32_t flags,
                    const char* file, int32_t line) {
    return GlobalAllocator::instance().reallocate(pointer, size, alignment, label, flags, file, line);
}

void memFreeRouted(void* pointer, MemoryLabel label) { GlobalAllocator::instance().deallocate(pointer, label); }

// memAllocateFromThreadHeap and memFreeIntoThreadHeap live beside the front they
// call (ThreadSplitAllocator.cpp), so that its paths inline into them.

void* globalNew(size_t size) { return globalNewExact(size ? size : 4); }

void* globalNewArray(size_t size) { return globalNew(size); }

void* globalNewExact(size_t size) {
    return GlobalAllocator::instance().allocate(size, 16, kMemNewDelete, 0, __FILE__, __LINE__);
}

void globalDelete(void* block) { GlobalAllocator::instance().deallocate(block, kMemNewDelete); }

}  // namespace engine

namespace {

// A failed new has been reported by the manager; the language wants an exception.
void* newOrThrow(size_t size, size_t alignment) {
    void* block = engine::GlobalAllocator::instance().allocate(size ? size : 4, alignment, engine::kMemNewDelete, 0,
                                                               __FILE__, __LINE__);
    if (!block) throw std::bad_alloc();
    return block;
}

void* newOrNull(size_t size, size_t alignment) noexcept {
    return engine::GlobalAllocator::instance().allocate(size ? size : 4, alignment, engine::kMemNewDelete,
                                                        engine::kAllocQuiet, __FILE__, __LINE__);
}

void deleteBlock(void* block) noexcept { engine::GlobalAllocator::instance().deallocate(block, engine::kMemNewDelete); }

}  // namespace

void* operator new(size_t size) { return newOrThrow(size, 16); }
void* operator new[](size_t size) { return newOrThrow(size, 16); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return newOrNull(size, 16); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return newOrNull(size, 16); }
void* operator new(size_t size, std::align_val_t alignment) { return newOrThrow(size, size_t(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { return newOrThrow(size, size_t(alignment)); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return newOrNull(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return newOrNull(size, size_t(alignment));
}

void operator delete(void* block) noexcept { deleteBlock(block); }
void operator delete[](void* block) noexcept { deleteBlock(block); }
void operator delete(void* block, size_t) noexcept { deleteBlock(block); }
void operator delete[](void* block, size_t) noexcept { deleteBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { deleteBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { deleteBlock(block); }
void operator delete(void* block, std::align_val_t) noexcept { deleteBlock(block); }
void operator delete[](void* block, std::align_val_t) noexcept { deleteBlock(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { deleteBlock(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { deleteBlock(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { deleteBlock(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { deleteBlock(block); }
