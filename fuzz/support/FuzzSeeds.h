#pragma once
// What every fuzz target shares: its seed mode, a reader that takes typed
// fields from the fuzzer's bytes, and the writer of the same fields for seeds.
//
// Seed mode: `<target> --write-seeds=<folder>` calls the target's
// writeFuzzSeeds(), which produces its starting corpus with the engine's own
// writers (and the inputs of faults found and mended, as regression cases),
// writes each seed as one file in the folder and exits. Run without it, the
// target is an ordinary libFuzzer binary.
//
// Reports and log lines are kept off the console while a target runs (a fuzzer
// makes millions of them); a target that wants the lines installs its own hook.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Defined by each target: adds its seeds with engine::fuzz::addSeed.
void writeFuzzSeeds();

namespace engine::fuzz {

// Writes one seed file; the name should say what the seed holds.
void addSeed(const char* name, const void* bytes, size_t size);
inline void addSeed(const char* name, std::string_view bytes) { addSeed(name, bytes.data(), bytes.size()); }

// Stops the fuzzer with a message when a target's own check fails (a finding).
[[noreturn]] void failCheck(const char* what, const char* file, int line);

// Takes fixed-size fields from the front of the input; past its end every field reads as zero.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t takeU8() { return take<uint8_t>(); }
    uint16_t takeU16() { return take<uint16_t>(); }
    uint32_t takeU32() { return take<uint32_t>(); }
    float takeFloat() { return take<float>(); }
    bool takeBool() { return (takeU8() & 1) != 0; }
    // Up to `count` bytes (fewer at the end).
    std::string_view takeBytes(size_t count) {
        count = count < size_ - offset_ ? count : size_ - offset_;
        std::string_view bytes(reinterpret_cast<const char*>(data_) + offset_, count);
        offset_ += count;
        return bytes;
    }
    // Bytes up to the next zero byte (which is consumed) or the end.
    std::string_view takeText() {
        const void* zero = std::memchr(data_ + offset_, 0, size_ - offset_);
        size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + offset_))
                             : size_ - offset_;
        std::string_view text = takeBytes(length);
        if (zero) ++offset_;
        return text;
    }
    std::string_view rest() { return takeBytes(size_ - offset_); }
    bool empty() const { return offset_ >= size_; }

private:
    template <typename T>
    T take() {
        T value{};
        size_t count = sizeof(T) < size_ - offset_ ? sizeof(T) : size_ - offset_;
        std::memcpy(&value, data_ + offset_, count);
        offset_ += count;
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Builds seed bytes in the layout FuzzInput reads.
class SeedBytes {
public:
    SeedBytes& u8(uint8_t value) { return put(value); }
    SeedBytes& u16(uint16_t value) { return put(value); }
    SeedBytes& u32(uint32_t value) { return put(value); }
    SeedBytes& f32(float value) { return put(value); }
    SeedBytes& boolean(bool value) { return put(static_cast<uint8_t>(value ? 1 : 0)); }
    SeedBytes& bytes(std::string_view value) {
        bytes_.append(value);
        return *this;
    }
    SeedBytes& text(std::string_view value) {
        bytes_.append(value);
        bytes_.push_back('\0');
        return *this;
    }
    const std::string& str() const { return bytes_; }
    void save(const char* name) const { addSeed(name, bytes_); }

private:
    template <typename T>
    SeedBytes& put(T value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }

    std::string bytes_;
};

}  // namespace engine::fuzz

#define ENGINE_FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::engine::fuzz::failCheck(#condition, __FILE__, __LINE__))
