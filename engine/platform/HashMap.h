#pragma once
// The open-addressing hash map the engine builds its spatial caches on, behind
// one alias so the rest of the engine never names the outside library. Not
// thread-safe; an instance belongs to one thread at a time.
//
// Keys: before the first insert the owner must set an empty key (set_empty_key)
// and, to erase, a deleted key (set_deleted_key); neither may ever be inserted.

#include <cstddef>
#include <functional>
#include <utility>

#include <sparsehash/dense_hash_map>
#include <sparsehash/dense_hash_set>

namespace platform {

// An allocator in the form the map expects, over a backend that the caller
// supplies: Backend::allocate(bytes, alignment) and Backend::free(pointer).
// The backend is what lets the core route the map's memory to a memory label.
template <typename T, typename Backend>
struct HashMapAllocator {
    using value_type = T;
    using pointer = T*;
    using const_pointer = const T*;
    using reference = T&;
    using const_reference = const T&;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    template <typename U>
    struct rebind {
        using other = HashMapAllocator<U, Backend>;
    };

    HashMapAllocator() noexcept = default;
    template <typename U>
    HashMapAllocator(const HashMapAllocator<U, Backend>&) noexcept {}

    pointer allocate(size_type count, const void* = nullptr) {
        return static_cast<pointer>(Backend::allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(pointer block, size_type) noexcept { Backend::free(block); }
    size_type max_size() const noexcept { return static_cast<size_type>(-1) / sizeof(T); }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    void destroy(U* at) {
        at->~U();
    }
    pointer address(reference value) const { return &value; }
    const_pointer address(const_reference value) const { return &value; }

    template <typename U>
    bool operator==(const HashMapAllocator<U, Backend>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const HashMapAllocator<U, Backend>&) const noexcept {
        return false;
    }
};

template <typename Key, typename Value, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>,
          typename Allocator = std::allocator<std::pair<const Key, Value>>>
using DenseHashMap = google::dense_hash_map<Key, Value, Hash, Equal, Allocator>;

template <typename Key, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>,
          typename Allocator = std::allocator<Key>>
using DenseHashSet = google::dense_hash_set<Key, Hash, Equal, Allocator>;

}  // namespace platform
