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

namespace engine::net {

class DeltaWriter {
public:
    // Texts are limited to this many bytes, the terminator of the reader's buffer included.
    static constexpr uint32_t kStringLimit = 4096;

    DeltaWriter(BitStream* stream, std::vector<uint8_t>* newBaseline, const uint8_t* baselineData,
                int32_t baselineSize, bool isReading);
    DeltaWriter(BitStream* stream, bool isReading) : DeltaWriter(stream, nullptr, nullptr, 0, isReading) {}

    void writeFloat(float& value, float tolerance) { transferFloats<1>(&value, tolerance); }
    void writeVector3(float* xyz, float tolerance) { transferFloats<3>(xyz, tolerance); }
    void writeQuaternion(float* xyzw, float tolerance) { transferFloats<4>(xyzw, tolerance); }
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
    template <size_t N>
    void appendFixed(const void* bytes) {
        if (newBaseline_ == nullptr) return;
        const size_t end = static_cast<size_t>(newBaselinePos_) + N;
        if (newBaseline_->size() == static_cast<size_t>(newBaselinePos_)) {
            const uint8_t* from = static_cast<const uint8_t*>(bytes);
            newBaseline_->insert(newBaseline_->end(), from, from + N);
        } else {
            if (newBaseline_->size() < end) growBaseline(end);
            std::memcpy(newBaseline_->data() + newBaselinePos_, bytes, N);
        }
        newBaselinePos_ += static_cast<int32_t>(N);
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
    // N floats in a row, as N calls of the one-float form would send them;
    // their baseline bytes are read and appended as one block.
    template <int N>
    [[gnu::always_inline]] void transferFloats(float* values, float tolerance) {
        if (!deltaMode()) {
            for (int i = 0; i < N; ++i) transferNumber(values[i]);
            return;
        }
        float old[N];
        if (static_cast<int64_t>(baselineSize_) - baselinePos_ >= static_cast<int64_t>(sizeof old)) {
            readBaselineFixed<sizeof old>(old);
        } else {
            // Short baselines run out float by float.
            for (int i = 0; i < N; ++i) readBaseline(&old[i], 4);
        }
        uint32_t next[N];
        if (isReading_) {
            for (int i = 0; i < N; ++i) {
                // A change bit and its value in one look where the stream holds both.
                uint64_t word = 0;
                if (stream_->peekBitsOfWord(33, &word)) {
                    if ((word >> 32) != 0) {
                        stream_->skipPeekedBits(33);
                        const uint32_t bits = static_cast<uint32_t>(word);
                        std::memcpy(&values[i], &bits, 4);
                    } else {
                        stream_->skipPeekedBits(1);
                        values[i] = old[i];
                    }
                    std::memcpy(&next[i], &values[i], 4);
                    continue;
                }
                bool bit = false;
                if (!stream_->ReadBit(&bit)) {
                    ok_ = 0;
                    values[i] = old[i];
                } else if (bit) {
                    if (!stream_->Read(values[i])) ok_ = 0;
                } else {
                    values[i] = old[i];
                }
                std::memcpy(&next[i], &values[i], 4);
            }
        } else {
            // The change bits and values gathered into one word, stored when full.
            uint64_t pending = 0;
            uint32_t pendingBits = 0;
            for (int i = 0; i < N; ++i) {
                const float difference =
                    std::fabs(static_cast<float>(static_cast<double>(values[i]) - static_cast<double>(old[i])));
                if (static_cast<double>(tolerance) >= static_cast<double>(difference)) {
                    if (pendingBits + 1u > BitStream::kMaxWordBits) {
                        stream_->writeBitsOfWord(pending, pendingBits);
                        pending = 0;
                        pendingBits = 0;
                    }
                    pending <<= 1;
                    pendingBits += 1;
                    std::memcpy(&next[i], &old[i], 4);
                } else {
                    if (pendingBits + 33u > BitStream::kMaxWordBits) {
                        stream_->writeBitsOfWord(pending, pendingBits);
                        pending = 0;
                        pendingBits = 0;
                    }
                    uint32_t word;
                    std::memcpy(&word, &values[i], 4);
                    pending = (pending << 33) | (uint64_t{1} << 32) | word;
                    pendingBits += 33;
                    std::memcpy(&next[i], &values[i], 4);
                    changed_ = 1;
                }
            }
            if (pendingBits > 0) stream_->writeBitsOfWord(pending, pendingBits);
        }
        appendFixed<sizeof next>(next);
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
    std::vector<uint8_t>* newBaseline_;
    int32_t newBaselinePos_ = 0;
    uint8_t changed_ = 0;
    uint8_t isReading_;
    uint8_t ok_ = 1;
};

}  // namespace engine::net
