#pragma once
// The value stream of synchronised state and remote-call arguments over a bit
// stream, one class for both directions: every call takes its variable by
// reference and writes it or reads into it, as the stream's direction says.
//
// Full mode (no new baseline): values only. Delta mode: each field costs a
// change bit and goes out only when it differs from the same field of the old
// baseline (a float when it moved by more than its tolerance); both sides build
// the next baseline field by field, so the two copies stay equal while every
// message arrives in order. Baselines are the fields' host-order bytes in
// transfer order, with no tags; a string is an int32 length and its bytes.
//
// `ok` is cleared when a read runs out of bits (the caller drops the message)
// and, when writing, when a view id is too large for the wire (reported; the
// caller does not send the message). `changed` says whether anything went out
// as a change. One thread at a time.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/state/NetworkViewId.h"
#include "net/state/StateBaseline.h"

namespace engine::net {

class DeltaWriter {
public:
    // Texts are limited to this many bytes, the terminator of the reader's buffer included.
    static constexpr uint32_t kStringLimit = 4096;

    DeltaWriter(BitStream* stream, StateBaseline* newBaseline, const uint8_t* baselineData, int32_t baselineSize,
                bool isReading)
        : stream_(stream),
          baselineData_(baselineData),
          baselineSize_(baselineData != nullptr && baselineSize > 0 ? baselineSize : 0),
          newBaseline_(newBaseline),
          isReading_(isReading ? 1 : 0) {}
    DeltaWriter(BitStream* stream, bool isReading) : DeltaWriter(stream, nullptr, nullptr, 0, isReading) {}

    [[gnu::always_inline]] void writeFloat(float& value, float tolerance) { transferFloats<1>(&value, tolerance); }
    [[gnu::always_inline]] void writeVector3(float* xyz, float tolerance) { transferFloats<3>(xyz, tolerance); }
    [[gnu::always_inline]] void writeQuaternion(float* xyzw, float tolerance) { transferFloats<4>(xyzw, tolerance); }
    void writeInt(int32_t& value) { transferNumber(value); }
    void writeShort(int16_t& value) { transferNumber(value); }
    void writeByte(uint8_t& value) { transferNumber(value); }
    void writeBool(uint8_t& value);
    void writeViewId(NetworkViewId& id);
    void writeString(std::string& text);
    // Full mode only: n raw bytes. In delta mode the block goes out in full too
    // and its bytes are appended to the new baseline.
    void writeBytes(uint8_t* bytes, int32_t length);

    bool isReading() const { return isReading_ != 0; }
    bool isWriting() const { return isReading_ == 0; }
    bool changed() const { return changed_ != 0; }
    bool ok() const { return ok_ != 0; }
    BitStream* stream() const { return stream_; }

    // Baseline helpers.
    std::string readBaselineString();
    void appendString(const std::string& text);
    void appendBytes(const void* bytes, int32_t length) {
        if (newBaseline_ == nullptr || length <= 0) return;
        const size_t end = static_cast<size_t>(newBaselinePos_) + static_cast<size_t>(length);
        if (newBaseline_->size() < end) growBaseline(end);
        std::memcpy(newBaseline_->data() + newBaselinePos_, bytes, static_cast<size_t>(length));
        newBaselinePos_ += length;
    }
    void readBaseline(void* out, int32_t size) {
        const int64_t remaining = static_cast<int64_t>(baselineSize_) - baselinePos_;
        if (remaining >= size) std::memcpy(out, baselineData_ + baselinePos_, static_cast<size_t>(size));
        else std::memset(out, 0, static_cast<size_t>(size));
        // Past the end every value is 0, however far the cursor has gone.
        baselinePos_ = remaining > size ? baselinePos_ + size : baselineSize_;
    }

private:
    bool deltaMode() const { return newBaseline_ != nullptr; }
    void growBaseline(size_t size);
    // The fixed-size forms of appendBytes and readBaseline: one copy of a size
    // known when compiling.
    // The place of the next `size` bytes of the new baseline (delta mode only),
    // which the caller fills; the vector grows to hold them.
    uint8_t* baselineSlot(size_t size) {
        uint8_t* slot;
        if (newBaseline_->size() == static_cast<size_t>(newBaselinePos_)) {
            slot = newBaseline_->extend(size);
        } else {
            const size_t end = static_cast<size_t>(newBaselinePos_) + size;
            if (newBaseline_->size() < end) growBaseline(end);
            slot = newBaseline_->data() + newBaselinePos_;
        }
        newBaselinePos_ += static_cast<int32_t>(size);
        return slot;
    }
    template <size_t N>
    void appendFixed(const void* bytes) {
        if (newBaseline_ != nullptr) std::memcpy(baselineSlot(N), bytes, N);
    }
    template <size_t N>
    void readBaselineFixed(void* out) {
        if (static_cast<int64_t>(baselineSize_) - baselinePos_ >= static_cast<int64_t>(N)) {
            std::memcpy(out, baselineData_ + baselinePos_, N);
            baselinePos_ += static_cast<int32_t>(N);
        } else {
            readBaseline(out, static_cast<int32_t>(N));
        }
    }
    // N floats in a row, as N calls of the one-float form would send them. Each
    // float goes straight from its register to the new baseline and the stream's
    // bits are gathered in registers, so nothing is stored to be read back.
    template <int N>
    [[gnu::always_inline]] void transferFloats(float* values, float tolerance) {
        if (!deltaMode()) {
            for (int i = 0; i < N; ++i) transferNumber(values[i]);
            return;
        }
        uint32_t old[N];
        if (static_cast<int64_t>(baselineSize_) - baselinePos_ >= static_cast<int64_t>(sizeof old)) {
            const uint8_t* from = baselineData_ + baselinePos_;
            for (int i = 0; i < N; ++i) std::memcpy(&old[i], from + 4 * i, 4);
            baselinePos_ += static_cast<int32_t>(sizeof old);
        } else {
            // Short baselines run out float by float.
            for (int i = 0; i < N; ++i) readBaseline(&old[i], 4);
        }
        // Each float goes from its register straight to its place in the new baseline.
        uint8_t* next = baselineSlot(sizeof old);
        if (isReading_) {
            // The read offset lives in a register for the whole run and is stored once.
            uint32_t pos = stream_->GetReadOffset();
            const uint32_t end = stream_->GetNumberOfBitsUsed();
            const BitStream::ReadView view = stream_->readView();
            for (int i = 0; i < N; ++i) {
                uint32_t bits = old[i];
                bool unchanged = false;
                if (pos >= end) {
                    ok_ = 0;
                } else {
                    const uint64_t window = view.windowAt(pos);
                    if ((window >> 63) == 0) {
                        pos += 1;
                    } else if (end - pos >= 33u) {
                        bits = static_cast<uint32_t>(window >> 31);
                        pos += 33;
                    } else {
                        // The change bit is there, its value is not: the field keeps what it held.
                        ok_ = 0;
                        pos += 1;
                        unchanged = true;
                    }
                }
                if (unchanged) std::memcpy(&bits, &values[i], 4);
                else std::memcpy(&values[i], &bits, 4);
                std::memcpy(next + 4 * i, &bits, 4);
            }
            stream_->setReadOffsetUnchecked(pos);
            return;
        }
        // The change bits and values gathered into whole words from the top
        // down, stored in one run.
        constexpr int kWords = (33 * N + 63) / 64;
        uint64_t words[kWords] = {};
        int word = 0;
        uint64_t pending = 0;
        uint32_t pendingBits = 0;
        uint32_t total = 0;
        // The low `count` bits (at most 33) of `value`.
        auto put = [&](uint64_t value, uint32_t count) __attribute__((always_inline)) {
            const uint32_t room = 64u - pendingBits;
            if (count < room) {
                pending |= value << (room - count);
                pendingBits += count;
            } else {
                const uint32_t rest = count - room;
                words[word++] = pending | (value >> rest);
                pending = rest == 0 ? 0u : value << (64u - rest);
                pendingBits = rest;
            }
            total += count;
        };
        for (int i = 0; i < N; ++i) {
            float before;
            std::memcpy(&before, &old[i], 4);
            const float value = values[i];
            const float difference =
                std::fabs(static_cast<float>(static_cast<double>(value) - static_cast<double>(before)));
            uint32_t bits = old[i];
            if (static_cast<double>(tolerance) >= static_cast<double>(difference)) {
                put(0u, 1u);
            } else {
                std::memcpy(&bits, &value, 4);
                put(uint64_t{1} << 32 | bits, 33u);
                changed_ = 1;
            }
            std::memcpy(next + 4 * i, &bits, 4);
        }
        if (pendingBits > 0) words[word] = pending;
        stream_->writeTopAlignedWords(words, total);
    }
    template <class T>
    void transferNumber(T& value) {
        if (!deltaMode()) {
            if (isReading_) {
                ok_ &= stream_->Read(value) ? 1 : 0;
            } else {
                stream_->Write(value);
                changed_ = 1;
            }
            return;
        }
        T old;
        readBaselineFixed<sizeof(T)>(&old);
        if (isReading_) {
            bool bit = false;
            if (!stream_->ReadBit(&bit)) {
                ok_ = 0;
                value = old;
            } else if (bit) {
                ok_ &= stream_->Read(value) ? 1 : 0;
            } else {
                value = old;
            }
            appendFixed<sizeof(T)>(&value);
            return;
        }
        if (value == old) {
            stream_->Write0();
            appendFixed<sizeof(T)>(&old);
        } else {
            stream_->Write1();
            stream_->Write(value);
            appendFixed<sizeof(T)>(&value);
            changed_ = 1;
        }
    }

    BitStream* stream_;
    int32_t baselinePos_ = 0;
    const uint8_t* baselineData_;
    int32_t baselineSize_;
    StateBaseline* newBaseline_;
    int32_t newBaselinePos_ = 0;
    uint8_t changed_ = 0;
    uint8_t isReading_;
    uint8_t ok_ = 1;
};

}  // namespace engine::net
