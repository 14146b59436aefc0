#pragma once
// A growable byte vector for the codec's baselines. Its size is what was
// appended or resized to, exactly; the storage behind it grows by doubling and
// stays when the baseline is cleared, so a baseline rebuilt every message
// stops allocating after the first, and an append that fits is one copy and
// one add, inline.
//
// Threads: one thread at a time per baseline.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace engine::net {

class StateBaseline {
public:
    StateBaseline() = default;
    StateBaseline(std::initializer_list<uint8_t> bytes) : storage_(bytes), size_(bytes.size()) {}
    StateBaseline(const uint8_t* bytes, size_t count) : storage_(bytes, bytes + count), size_(count) {}

    const uint8_t* data() const { return storage_.data(); }
    uint8_t* data() { return storage_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // To exactly `count` bytes; bytes that come into use read 0.
    void resize(size_t count) {
        if (count > storage_.size()) grow(count);
        if (count > size_) std::memset(storage_.data() + size_, 0, count - size_);
        size_ = count;
    }
    // Room for `count` more bytes after the end, which the caller fills; the size grows by them.
    uint8_t* extend(size_t count) {
        if (size_ + count > storage_.size()) grow(size_ + count);
        uint8_t* slot = storage_.data() + size_;
        size_ += count;
        return slot;
    }
    void append(const void* bytes, size_t count) {
        if (count > 0) std::memcpy(extend(count), bytes, count);
    }
    void swap(StateBaseline& other) {
        storage_.swap(other.storage_);
        const size_t size = size_;
        size_ = other.size_;
        other.size_ = size;
    }
    // The bytes as a standard vector (for callers that keep them elsewhere, and tests).
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size_); }

    bool operator==(const StateBaseline& other) const {
        return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
    }

private:
    void grow(size_t count) {
        size_t capacity = storage_.size() < 32 ? 32 : 2 * storage_.size();
        storage_.resize(capacity < count ? count : capacity);
    }

    std::vector<uint8_t> storage_;
    size_t size_ = 0;
};

}  // namespace engine::net
