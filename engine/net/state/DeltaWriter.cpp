/*
 * Transfers bools, view ids, strings and raw blocks, while numbers go through the templates in the
 * header. In delta mode the first three take their old value from the old baseline and append the
 * value now held to the new one. Both baseline cursors only move forward, so the sending and the
 * receiving side must call for the same fields in the same order. Once cleared, ok_ stays cleared,
 * and changed_ stays set, so both can be checked after the last field.
 */
#include "net/state/DeltaWriter.h"

#include "net/peer/StringCompressor.h"

namespace engine::net {

void DeltaWriter::growBaseline(size_t size) { newBaseline_->resize(size); }

std::string DeltaWriter::readBaselineString() {
    const int64_t remaining = static_cast<int64_t>(baselineSize_) - baselinePos_;
    if (remaining < 4) return std::string();
    int32_t length = 0;
    std::memcpy(&length, baselineData_ + baselinePos_, 4);
    baselinePos_ += 4;
    if (length < 0 || length > remaining - 4) {
        // A length that cannot fit moves the cursor to the end, so the fields after it read as
        // zero or empty. With 10 bytes left, a stored length of 7 exceeds the 6 behind the prefix.
        baselinePos_ = baselineSize_;
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(baselineData_ + baselinePos_), static_cast<size_t>(length));
    baselinePos_ += length;
    return text;
}

void DeltaWriter::appendString(const std::string& text) {
    const int32_t length = static_cast<int32_t>(text.size());
    // An empty text still stores its four length bytes, which readBaselineString needs to stay in
    // step.
    appendBytes(&length, 4);
    appendBytes(text.data(), length);
}

// A bool has no change bit, as the value itself is one bit; the baseline only decides whether
// changed_ is set. In a baseline it takes a whole byte.
void DeltaWriter::writeBool(uint8_t& value) {
    uint8_t old = 0;
    if (deltaMode()) readBaseline(&old, 1);
    if (isReading_) {
        bool bit = false;
        if (stream_->ReadBit(&bit)) value = bit ? 1 : 0;
        else ok_ = 0;
        appendBytes(&value, 1);
        return;
    }
    if (value != 0) stream_->Write1();
    else stream_->Write0();
    if (!deltaMode()) {
        changed_ = 1;
    } else if (value != old) {
        appendBytes(&value, 1);
        changed_ = 1;
    } else {
        appendBytes(&old, 1);
    }
}

namespace {

void appendViewId(DeltaWriter& writer, const NetworkViewId& id) {
    // This order must match the one writeViewId uses when it takes the words back.
    const int32_t words[3] = {id.levelPrefix, id.number, id.kind};
    writer.appendBytes(words, 12);
}

}  // namespace

void DeltaWriter::writeViewId(NetworkViewId& id) {
    NetworkViewId old;
    if (deltaMode()) {
        int32_t words[3];
        readBaseline(words, 12);
        old = {words[0], words[1], words[2]};
    }
    if (isReading_) {
        // Starts as true because full mode sends no change bit and the id always follows.
        bool bit = true;
        if (deltaMode() && !stream_->ReadBit(&bit)) {
            ok_ = 0;
            id = old;
        } else if (bit) {
            // Read into a temporary, so a failed read leaves the caller's id as it was.
            NetworkViewId read;
            if (read.read(*stream_)) id = read;
            else ok_ = 0;
        } else {
            id = old;
        }
        appendViewId(*this, id);
        return;
    }
    if (deltaMode() && id == old) {
        stream_->Write0();
        appendViewId(*this, old);
        return;
    }
    if (deltaMode()) stream_->Write1();
    if (!id.write(*stream_)) ok_ = 0;
    // Appended even when the write failed, so later fields keep their place in the baseline.
    appendViewId(*this, id);
    changed_ = 1;
}

void DeltaWriter::writeString(std::string& text) {
    StringCompressor* compressor = StringCompressor::Instance();
    if (isReading_) {
        const std::string old = deltaMode() ? readBaselineString() : std::string();
        bool bit = true;
        if (deltaMode() && !stream_->ReadBit(&bit)) bit = false;
        std::vector<char> buffer(kStringLimit);
        uint32_t length = 0;
        if (bit && compressor->DecodeString(buffer.data(), kStringLimit, stream_, 0, &length)) {
            text.assign(buffer.data(), length);
        } else {
            text = deltaMode() ? old : std::string();
        }
        if (deltaMode()) appendString(text);
        return;
    }
    // What the receiver will hold: the text as encoded, cut to the limit.
    const std::string sent = text.substr(0, kStringLimit - 1);
    if (!deltaMode()) {
        compressor->EncodeString(sent, kStringLimit, stream_, 0);
        changed_ = 1;
        return;
    }
    // A 5000-byte text is sent as its first 4095 bytes, and those are stored. Next time the full
    // text differs from the baseline but the cut one matches, so it is not sent again.
    const std::string old = readBaselineString();
    // A baseline text is compared as the receiver holds it: as it was stored.
    if (text != old && sent != old) {
        stream_->Write1();
        compressor->EncodeString(sent, kStringLimit, stream_, 0);
        changed_ = 1;
        appendString(sent);
    } else {
        stream_->Write0();
        appendString(old);
    }
}

void DeltaWriter::writeBytes(uint8_t* bytes, int32_t length) {
    // Nothing is transferred here, and no length goes over the wire, so both sides must pass the
    // same one.
    if (bytes == nullptr || length <= 0) return;
    if (isReading_) {
        ok_ &= stream_->Read(reinterpret_cast<char*>(bytes), static_cast<uint32_t>(length)) ? 1 : 0;
    } else {
        stream_->Write(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(length));
        changed_ = 1;
    }
    appendBytes(bytes, length);
}

}  // namespace engine::net
