#pragma once
// A standard-library allocator that serves its container from one memory label.

#include <cstddef>
#include <new>
#include <string>

#include "core/memory/Memory.h"

namespace engine {

template <typename T, MemoryLabel Label>
struct LabelAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = LabelAllocator<U, Label>;
    };

    LabelAllocator() noexcept = default;
    template <typename U>
    LabelAllocator(const LabelAllocator<U, Label>&) noexcept {}

    // A failure has been reported as out of memory; standard containers expect the exception.
    T* allocate(size_t count) {
        void* block = memAllocate(count * sizeof(T), alignof(T) > 16 ? alignof(T) : 16, Label, 0, ENGINE_MEM_SITE);
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* pointer, size_t) noexcept { memFree(pointer, Label); }

    template <typename U>
    bool operator==(const LabelAllocator<U, Label>&) const noexcept { return true; }
};

// The engine's standard string: short texts inline, longer ones under kMemString.
using StdString = std::basic_string<char, std::char_traits<char>, LabelAllocator<char, kMemString>>;

}  // namespace engine
