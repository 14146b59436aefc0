#pragma once
// A growable byte vector for the codec's baselines. Its size is what was
// appended or resized to, exactly; small baselines live inline, larger ones
// on the heap, whose storage grows by doubling and stays when the baseline is
// cleared, so a baseline rebuilt every message stops allocating after the
// first, and an append that fits is one copy and one add, inline.
//
// Threads: one thread at a time per baseline.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace engine::net {

class StateBaseline {
public:
    // Baselines of up to this many bytes (a transform's, a rigid body's) live
    // inside the object, so the owner's send reads them from its own lines.
    static constexpr size_t kInlineBytes = 64;

    StateBaseline() = default;
    StateBaseline(std::initializer_list<uint8_t> bytes) { append(bytes.begin(), bytes.size()); }
    StateBaseline(const uint8_t* bytes, size_t count) { append(bytes, count); }
    StateBaseline(const StateBaseline& other) { append(other.data(), other.size_); }
    StateBaseline(StateBaseline&& other) noexcept { take(other); }
    StateBaseline& operator=(const StateBaseline& other) {
        if (this != &other) {
            clear();
            append(other.data(), other.size_);
        }
        return *this;
    }
    StateBaseline& operator=(StateBaseline&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~StateBaseline() { release(); }

    const uint8_t* data() const { return heap_ != nullptr ? heap_ : inline_; }
    uint8_t* data() { return heap_ != nullptr ? heap_ : inline_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // To exactly `count` bytes; bytes that come into use read 0.
    void resize(size_t count) {
        if (count > capacity_) grow(count);
        if (count > size_) std::memset(data() + size_, 0, count - size_);
        size_ = count;
    }
    // Room for `count` more bytes after the end, which the caller fills; the size grows by them.
    uint8_t* extend(size_t count) {
        if (size_ + count > capacity_) grow(size_ + count);
        uint8_t* slot = data() + size_;
        size_ += count;
        return slot;
    }
    void append(const void* bytes, size_t count) {
        if (count > 0) std::memcpy(extend(count), bytes, count);
    }
    void swap(StateBaseline& other) {
        if (heap_ == nullptr && other.heap_ == nullptr) {
            uint8_t kept[kInlineBytes];
            std::memcpy(kept, inline_, kInlineBytes);
            std::memcpy(inline_, other.inline_, kInlineBytes);
            std::memcpy(other.inline_, kept, kInlineBytes);
            std::swap(size_, other.size_);
            return;
        }
        StateBaseline kept(std::move(other));
        other = std::move(*this);
        *this = std::move(kept);
    }
    // The bytes as a standard vector (for callers that keep them elsewhere, and tests).
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size_); }

    bool operator==(const StateBaseline& other) const {
        return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
    }

private:
    void grow(size_t count) {
        size_t capacity = 2 * capacity_;
        if (capacity < count) capacity = count;
        uint8_t* grown = new uint8_t[capacity];
        std::memcpy(grown, data(), size_);
        delete[] heap_;
        heap_ = grown;
        capacity_ = capacity;
    }
    void release() {
        delete[] heap_;
        heap_ = nullptr;
        capacity_ = kInlineBytes;
        size_ = 0;
    }
    // Takes the other's bytes and leaves it empty; this one holds nothing.
    void take(StateBaseline& other) {
        size_ = other.size_;
        if (other.heap_ != nullptr) {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.heap_ = nullptr;
            other.capacity_ = kInlineBytes;
        } else {
            std::memcpy(inline_, other.inline_, size_);
        }
        other.size_ = 0;
    }

    uint8_t* heap_ = nullptr;  // null: the bytes are inline_
    size_t size_ = 0;
    size_t capacity_ = kInlineBytes;
    uint8_t inline_[kInlineBytes];
};

}  // namespace engine::net
