#pragma once
// A growable array that names the memory label of its storage and can wrap
// storage it does not own.
//
// Layout {data, label, size, capacity}: bit 31 of the capacity word marks
// borrowed storage. Borrowed storage is never freed or reallocated by the
// array; it may be read and written in place, and it is copied into owned
// storage the first time the array has to grow (or is asked to reserve). The
// storage and the elements in it must outlive the array while it borrows.
// Only trivially copyable element types can be borrowed, so no element
// lifetime is ever split between the owner and the array.
//
// An array without storage takes the label its first user passes
// (setLabel, resizeZeroed); a copy takes the label of its source, an
// assignment keeps the label of the target. Growth is by doubling.
//
// Not thread-safe: one writer at a time; concurrent readers are fine while
// nobody writes. Allocation failures are reported by the allocator; an array
// whose storage cannot grow (the allocator refused, or the element count
// would pass the capacity word) cannot keep its promise to the caller, so it
// reports why and ends the process instead of writing past its storage.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory/Memory.h"
#include "core/memory/PrefetchForWrite.h"

namespace engine {

namespace detail {
// Reports that an array of `elementBytes`-byte elements under `label` could not
// grow to `elements` elements, and ends the process with exit code 1.
[[noreturn]] void dynamicArrayCannotGrow(uint64_t elements, uint32_t elementBytes, MemoryLabel label);
}  // namespace detail

template <typename T>
class DynamicArray {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    static constexpr uint32_t kBorrowedBit = 0x80000000u;
    static constexpr uint32_t kCapacityMask = 0x7fffffffu;

    explicit DynamicArray(MemoryLabel label = kMemDefault) noexcept : label_(label) {}

    DynamicArray(std::initializer_list<T> items, MemoryLabel label = kMemDefault) : label_(label) {
        reserve(static_cast<uint32_t>(items.size()));
        for (const T& item : items) {
            new (data_ + size_) T(item);
            ++size_;
        }
    }

    DynamicArray(const DynamicArray& other) : label_(other.label_) { copyFrom(other); }

    DynamicArray(DynamicArray&& other) noexcept
        : data_(other.data_), label_(other.label_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    }

    ~DynamicArray() { release(); }

    DynamicArray& operator=(const DynamicArray& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }

    // The storage moves with its label: it must be freed with the label it was allocated with.
    DynamicArray& operator=(DynamicArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            label_ = other.label_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = 0;
            other.capacity_ = 0;
        }
        return *this;
    }

    // Wraps storage of `capacity` elements of which the first `size` are in use.
    // Whatever the array held before is released.
    void assignBorrowed(T* storage, int32_t size, uint32_t capacity) noexcept {
        static_assert(std::is_trivially_copyable_v<T>, "only trivially copyable elements can be borrowed");
        release();
        data_ = storage;
        size_ = size;
        capacity_ = (capacity & kCapacityMask) | kBorrowedBit;
    }

    MemoryLabel label() const noexcept { return label_; }
    // Takes effect only while the array has no storage: owned storage is freed with the label it was allocated with.
    void setLabel(MemoryLabel label) noexcept {
        if (data_ == nullptr) label_ = label;
    }

    bool ownsStorage() const noexcept { return (capacity_ & kBorrowedBit) == 0; }
    uint32_t capacityWord() const noexcept { return capacity_; }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    int32_t size() const noexcept { return size_; }
    uint32_t capacity() const noexcept { return capacity_ & kCapacityMask; }
    bool empty() const noexcept { return size_ == 0; }
    // Asks, for writing, for the line of the element `distance` past the end
    // when it lies within the capacity: for an array filled by appends whose
    // storage another thread wrote last.
    void prefetchPastEndForWrite(int32_t distance) const noexcept {
        if (int64_t(size_) + distance < int64_t(capacity())) prefetchForWrite(data_ + size_ + distance);
    }

    T& operator[](size_t index) noexcept { return data_[index]; }
    const T& operator[](size_t index) const noexcept { return data_[index]; }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }

    // Owned storage that already holds n elements is left alone; borrowed
    // storage is always copied into owned storage of at least max(n, size).
    void reserve(uint32_t n) {
        n &= kCapacityMask;
        if (ownsStorage()) {
            if (capacity() >= n) return;
            const size_t bytes = storageBytes(n);
            if constexpr (std::is_trivially_copyable_v<T>) {
                T* moved = static_cast<T*>(allocateOrReallocate(data_, bytes, label_, ENGINE_MEM_SITE));
                if (moved == nullptr) [[unlikely]] detail::dynamicArrayCannotGrow(n, sizeof(T), label_);
                data_ = moved;
            } else {
                T* fresh = static_cast<T*>(memAllocate(bytes, alignof(T), label_, 0, ENGINE_MEM_SITE));
                if (fresh == nullptr) [[unlikely]] detail::dynamicArrayCannotGrow(n, sizeof(T), label_);
                for (int32_t i = 0; i < size_; ++i) {
                    new (fresh + i) T(std::move(data_[i]));
                    data_[i].~T();
                }
                memFree(data_, label_);
                data_ = fresh;
            }
            capacity_ = n;
            return;
        }
        if (n < static_cast<uint32_t>(size_)) n = static_cast<uint32_t>(size_);
        T* fresh = nullptr;
        if (n > 0) {
            fresh = static_cast<T*>(memAllocate(storageBytes(n), alignof(T), label_, 0, ENGINE_MEM_SITE));
            if (fresh == nullptr) [[unlikely]] detail::dynamicArrayCannotGrow(n, sizeof(T), label_);
            if (size_ > 0) std::memcpy(static_cast<void*>(fresh), data_, size_t(size_) * sizeof(T));
        }
        data_ = fresh;
        capacity_ = n;
    }

    // Zero-fills the elements from the old size to n. A call on an array
    // without storage first adopts `label`.
    void resizeZeroed(int32_t n, MemoryLabel label) {
        static_assert(std::is_trivially_copyable_v<T>, "zero filling needs trivially copyable elements");
        if (data_ == nullptr) label_ = label;
        if (n < 0) n = 0;
        if (capacity() < static_cast<uint32_t>(n)) reserve(static_cast<uint32_t>(n));
        if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, size_t(n - size_) * sizeof(T));
        size_ = n;
    }

    // Like resizeZeroed, but the elements from the old size to n keep whatever
    // the storage held: for a caller that writes every one of them before
    // anything reads them.
    void resizeUnfilled(int32_t n, MemoryLabel label) {
        static_assert(std::is_trivially_copyable_v<T>, "unfilled elements need trivially copyable types");
        if (data_ == nullptr) label_ = label;
        if (n < 0) n = 0;
        if (capacity() < static_cast<uint32_t>(n)) reserve(static_cast<uint32_t>(n));
        size_ = n;
    }

    // Owned storage is reallocated to exactly size() elements, in place where
    // the allocator can (capacity = size; an empty array gives its storage
    // back). Borrowed storage, and owned storage that fails to move, stay.
    void shrinkToSize() {
        static_assert(std::is_trivially_copyable_v<T>, "reallocation moves the bytes");
        if (!ownsStorage() || capacity() == static_cast<uint32_t>(size_)) return;
        if (size_ == 0) {
            memFree(data_, label_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        void* resized = memReallocate(data_, size_t(size_) * sizeof(T), alignof(T), label_, 0, ENGINE_MEM_SITE);
        if (!resized) return;
        data_ = static_cast<T*>(resized);
        capacity_ = static_cast<uint32_t>(size_);
    }

    // New elements are value-initialised (zero for plain types).
    void resize(int32_t n) {
        if (n < 0) n = 0;
        if (n < size_) {
            destroyRange(n, size_);
        } else if (n > size_) {
            if (capacity() < static_cast<uint32_t>(n)) reserve(static_cast<uint32_t>(n));
            for (int32_t i = size_; i < n; ++i) new (data_ + i) T();
        }
        size_ = n;
    }

    void resize(int32_t n, const T& fill) {
        if (n < 0) n = 0;
        if (n < size_) {
            destroyRange(n, size_);
        } else if (n > size_) {
            if (capacity() < static_cast<uint32_t>(n)) {
                T copy(fill);  // `fill` may live in this array
                reserve(static_cast<uint32_t>(n));
                for (int32_t i = size_; i < n; ++i) new (data_ + i) T(copy);
            } else {
                for (int32_t i = size_; i < n; ++i) new (data_ + i) T(fill);
            }
        }
        size_ = n;
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (static_cast<uint32_t>(size_) + 1 > capacity()) {
            T value(std::forward<Args>(args)...);  // the arguments may refer to elements of this array
            grow();
            new (data_ + size_) T(std::move(value));
        } else {
            new (data_ + size_) T(std::forward<Args>(args)...);
        }
        return data_[size_++];
    }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    void pop_back() noexcept {
        --size_;
        data_[size_].~T();
    }

    template <typename... Args>
    iterator emplace(const_iterator position, Args&&... args) {
        const int32_t index = static_cast<int32_t>(position - data_);
        T value(std::forward<Args>(args)...);
        if (static_cast<uint32_t>(size_) + 1 > capacity()) grow();
        if (index == size_) {
            new (data_ + size_) T(std::move(value));
        } else {
            new (data_ + size_) T(std::move(data_[size_ - 1]));
            for (int32_t i = size_ - 1; i > index; --i) data_[i] = std::move(data_[i - 1]);
            data_[index] = std::move(value);
        }
        ++size_;
        return data_ + index;
    }

    iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
    iterator insert(const_iterator position, T&& value) { return emplace(position, std::move(value)); }

    iterator erase(const_iterator position) { return erase(position, position + 1); }

    iterator erase(const_iterator first, const_iterator last) {
        const int32_t from = static_cast<int32_t>(first - data_);
        const int32_t to = static_cast<int32_t>(last - data_);
        if (from >= to) return data_ + from;
        const int32_t removed = to - from;
        for (int32_t i = from; i + removed < size_; ++i) data_[i] = std::move(data_[i + removed]);
        destroyRange(size_ - removed, size_);
        size_ -= removed;
        return data_ + from;
    }

    // Destroys the elements and keeps the storage.
    void clear() noexcept {
        destroyRange(0, size_);
        size_ = 0;
    }

    void swap(DynamicArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(label_, other.label_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    // The first storage of an array takes the allocator's inline path: a
    // reallocation of nothing would only forward to the same allocation, with
    // the same label, size, alignment and call site.
    static void* allocateOrReallocate(T* data, size_t bytes, MemoryLabel label, const char* file, int32_t line) {
        if (data == nullptr) return memAllocate(bytes, alignof(T), label, 0, file, line);
        return memReallocate(data, bytes, alignof(T), label, 0, file, line);
    }

    // The bytes of n elements; an array that would need more than the
    // address space holds (only possible with a 32-bit size_t) cannot grow.
    size_t storageBytes(uint32_t n) const {
        const uint64_t bytes = uint64_t(n) * sizeof(T);
        if (bytes > SIZE_MAX) [[unlikely]] detail::dynamicArrayCannotGrow(n, sizeof(T), label_);
        return size_t(bytes);
    }

    void grow() {
        if (capacity() == kCapacityMask) [[unlikely]] {
            detail::dynamicArrayCannotGrow(uint64_t(kCapacityMask) + 1, sizeof(T), label_);
        }
        uint32_t doubled = capacity() * 2u;
        if (doubled > kCapacityMask) doubled = kCapacityMask;
        reserve(doubled > 0 ? doubled : 1u);
    }

    void destroyRange(int32_t from, int32_t to) noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int32_t i = from; i < to; ++i) data_[i].~T();
        } else {
            (void)from;
            (void)to;
        }
    }

    void copyFrom(const DynamicArray& other) {
        if (other.size_ == 0) return;
        if (capacity() < static_cast<uint32_t>(other.size_) || !ownsStorage()) {
            reserve(static_cast<uint32_t>(other.size_));
        }
        for (int32_t i = 0; i < other.size_; ++i) new (data_ + i) T(other.data_[i]);
        size_ = other.size_;
    }

    void release() noexcept {
        // An array that never held storage frees nothing: most arrays of
        // per-frame records die empty.
        if (ownsStorage() && data_ != nullptr) {
            destroyRange(0, size_);
            memFree(data_, label_);
        }
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    T* data_ = nullptr;
    MemoryLabel label_ = kMemDefault;
    int32_t size_ = 0;
    uint32_t capacity_ = 0;
};

static_assert(sizeof(DynamicArray<int>) == sizeof(void*) + 12 || sizeof(DynamicArray<int>) == sizeof(void*) + 16,
              "DynamicArray is {data, label, size, capacity}");

}  // namespace engine
