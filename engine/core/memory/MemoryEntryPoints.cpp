// The allocation entry points and the global new and delete operators. Every
// one goes through the process's manager, which creates itself on first use
// (static initialisers included). In sanitizer builds the manager forwards
// every block to the system heap so the sanitizers see each one.
#include <new>

#include "core/memory/ForeignBlocks.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "platform/ForeignCode.h"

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

// What foreign code (the graphics driver, platform/ForeignCode.h) asks for
// comes from the C runtime's heap and is not counted as the engine's.
bool isForeignCaller(const void* caller) { return platform::isForeignCode(caller); }

// A failed new has been reported by the manager; the language wants an exception.
void* newOrThrow(size_t size, size_t alignment, const void* caller) {
    if (isForeignCaller(caller)) {
        void* block = engine::allocateForeignBlock(size, alignment);
        if (!block) throw std::bad_alloc();
        return block;
    }
    void* block = engine::GlobalAllocator::instance().allocate(size ? size : 4, alignment, engine::kMemNewDelete, 0,
                                                               __FILE__, __LINE__);
    if (!block) throw std::bad_alloc();
    return block;
}

void* newOrNull(size_t size, size_t alignment, const void* caller) noexcept {
    if (isForeignCaller(caller)) return engine::allocateForeignBlock(size, alignment);
    return engine::GlobalAllocator::instance().allocate(size ? size : 4, alignment, engine::kMemNewDelete,
                                                        engine::kAllocQuiet, __FILE__, __LINE__);
}

// A foreign caller's block is looked up first; any other delete of a foreign
// block reaches it through the manager's search for an owner.
void deleteBlock(void* block, const void* caller) noexcept {
    if (block && isForeignCaller(caller) && engine::freeForeignBlock(block)) return;
    engine::GlobalAllocator::instance().deallocate(block, engine::kMemNewDelete);
}

}  // namespace

void* operator new(size_t size) { return newOrThrow(size, 16, __builtin_return_address(0)); }
void* operator new[](size_t size) { return newOrThrow(size, 16, __builtin_return_address(0)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return newOrNull(size, 16, __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return newOrNull(size, 16, __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t alignment) {
    return newOrThrow(size, size_t(alignment), __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return newOrThrow(size, size_t(alignment), __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return newOrNull(size, size_t(alignment), __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return newOrNull(size, size_t(alignment), __builtin_return_address(0));
}

void operator delete(void* block) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete[](void* block) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete(void* block, size_t) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete[](void* block, size_t) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete(void* block, const std::nothrow_t&) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete(void* block, std::align_val_t) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete[](void* block, std::align_val_t) noexcept { deleteBlock(block, __builtin_return_address(0)); }
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    deleteBlock(block, __builtin_return_address(0));
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    deleteBlock(block, __builtin_return_address(0));
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    deleteBlock(block, __builtin_return_address(0));
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    deleteBlock(block, __builtin_return_address(0));
}
