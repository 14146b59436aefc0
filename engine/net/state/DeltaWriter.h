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

    void writeFloat(float& value, float tolerance) {
        if (!deltaMode() || isReading_) {
            transferNumber(value);
            return;
        }
        float old;
        readBaseline(&old, 4);
        const float difference = std::fabs(static_cast<float>(static_cast<double>(value) - static_cast<double>(old)));
        if (static_cast<double>(tolerance) >= static_cast<double>(difference)) {
            stream_->Write0();
            appendBytes(&old, 4);
        } else {
            stream_->Write1();
            stream_->Write(value);
            appendBytes(&value, 4);
            changed_ = 1;
        }
    }
    void writeVector3(float* xyz, float tolerance) {
        for (int i = 0; i < 3; ++i) writeFloat(xyz[i], tolerance);
    }
    void writeQuaternion(float* xyzw, float tolerance) {
        for (int i = 0; i < 4; ++i) writeFloat(xyzw[i], tolerance);
    }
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
        if (newBaseline_->size() < end) newBaseline_->resize(end);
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
        readBaseline(&old, sizeof(T));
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
            appendBytes(&value, sizeof(T));
            return;
        }
        if (value == old) {
            stream_->Write0();
            appendBytes(&old, sizeof(T));
        } else {
            stream_->Write1();
            stream_->Write(value);
            appendBytes(&value, sizeof(T));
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
