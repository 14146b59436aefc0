#pragma once
// Shared fixtures of the serialization tests: byte patterns split into pages
// that each live in their own allocation (so a read past a page is caught by
// the address sanitizer), a source that records what the stream asks of it,
// and small builders of expected bytes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "objects/serialize/MemoryPageSource.h"

namespace engine::test {

inline uint8_t patternAt(uint32_t offset) { return static_cast<uint8_t>(offset * 7u + 3u); }

inline std::vector<uint8_t> patternBytes(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = patternAt(i);
    return bytes;
}

// The bytes in pages of `pageSize`, each page a separate exact-size block.
class PagedBytes {
public:
    PagedBytes(const std::vector<uint8_t>& bytes, uint32_t pageSize) {
        for (uint32_t at = 0; at < bytes.size(); at += pageSize) {
            const uint32_t n = std::min<uint32_t>(pageSize, static_cast<uint32_t>(bytes.size()) - at);
            pages_.emplace_back(new uint8_t[n]);
            std::memcpy(pages_.back().get(), bytes.data() + at, n);
            table_.push_back(pages_.back().get());
        }
        source_ = std::make_unique<MemoryPageSource>(table_.data(), static_cast<uint32_t>(bytes.size()), pageSize);
    }
    MemoryPageSource* source() { return source_.get(); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> pages_;
    std::vector<const uint8_t*> table_;
    std::unique_ptr<MemoryPageSource> source_;
};

// Forwards to another source and logs each call as text ("map 2", "release 2",
// "direct 24+36").
class RecordingPageSource final : public PageSource {
public:
    explicit RecordingPageSource(PageSource* inner) : inner_(inner) {}

    void readDirect(void* destination, uint32_t offset, uint32_t size) override {
        log.push_back("direct " + std::to_string(offset) + "+" + std::to_string(size));
        inner_->readDirect(destination, offset, size);
    }
    void mapPage(uint32_t index, const uint8_t** start, const uint8_t** end) override {
        log.push_back("map " + std::to_string(index));
        inner_->mapPage(index, start, end);
    }
    void releasePage(uint32_t index) override {
        log.push_back("release " + std::to_string(index));
        inner_->releasePage(index);
    }
    uint32_t pageSize() override { return inner_->pageSize(); }
    void describe(StdString* text) override { *text = "recorded pages"; }
    uint32_t totalSize() override { return inner_->totalSize(); }

    std::vector<std::string> log;

private:
    PageSource* inner_;
};

// Builds expected streams: little-endian, or big-endian for the swapped read
// (every multi-byte value reversed, bytes as they are).
class ByteBuilder {
public:
    explicit ByteBuilder(bool bigEndian = false) : big_(bigEndian) {}

    ByteBuilder& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ByteBuilder& u16(uint16_t v) {
        for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (big_ ? 1 - i : i))));
        return *this;
    }
    ByteBuilder& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (big_ ? 3 - i : i))));
        return *this;
    }
    ByteBuilder& u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (big_ ? 7 - i : i))));
        return *this;
    }
    ByteBuilder& f32(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return u32(w);
    }
    ByteBuilder& text(const char* s) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(s));
        u32(n);
        for (uint32_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(s[i]));
        return *this;
    }
    ByteBuilder& align() {
        while (bytes.size() % 4) bytes.push_back(0);
        return *this;
    }
    ByteBuilder& zeros(uint32_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    bool big_;
};

inline DynamicArray<uint8_t> toByteArray(const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> array(kMemDefault);
    array.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
    if (!bytes.empty()) std::memcpy(array.data(), bytes.data(), bytes.size());
    return array;
}

inline std::vector<uint8_t> toVector(const DynamicArray<uint8_t>& array) {
    return std::vector<uint8_t>(array.begin(), array.end());
}

}  // namespace engine::test
