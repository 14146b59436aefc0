#pragma once
// UTF-8 and UTF-16: the one sequence reader and the one conversion loop behind
// every wide text, wide path and text codec.

#include <cstddef>
#include <cstdint>

namespace engine {

// What the sequence at a position holds.
enum class Utf8Sequence {
    valid,        // a well-formed character
    truncated,    // the bytes end inside an otherwise well-formed start of a sequence
    malformed,    // a bad first byte, a missing continuation byte or an overlong form
    surrogate,    // the form of a value in U+D800..U+DFFF
    beyondRange,  // the form of a value above U+10FFFF
};

// Reads the sequence at `bytes` (with `remaining` > 0 bytes left). `consumed` is
// the bytes the sequence spans (for a malformed one, the bytes a lenient decoder
// skips); `codePoint` is set for a valid sequence.
inline Utf8Sequence readUtf8Sequence(const uint8_t* bytes, size_t remaining, char32_t* codePoint, size_t* consumed) {
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        *codePoint = lead;
        *consumed = 1;
        return Utf8Sequence::valid;
    }
    size_t extra;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        *consumed = 1;
        return Utf8Sequence::malformed;
    }
    size_t taken = 1;
    while (taken <= extra && taken < remaining && (bytes[taken] & 0xC0) == 0x80) {
        value = (value << 6) | (bytes[taken] & 0x3F);
        ++taken;
    }
    // A truncated sequence consumes what it had; the next byte starts afresh.
    *consumed = taken;
    if (taken <= extra) return taken == remaining ? Utf8Sequence::truncated : Utf8Sequence::malformed;
    if (value < minimum) return Utf8Sequence::malformed;
    if (value > 0x10FFFF) return Utf8Sequence::beyondRange;
    if (value >= 0xD800 && value <= 0xDFFF) return Utf8Sequence::surrogate;
    *codePoint = value;
    return Utf8Sequence::valid;
}

// Decodes the code point at `bytes` (with `remaining` > 0 bytes left). Returns true with
// the code point and its byte count; returns false for a malformed, overlong, surrogate
// or truncated sequence, with `consumed` set to the bytes a lenient decoder skips.
inline bool decodeUtf8CodePoint(const uint8_t* bytes, size_t remaining, char32_t* codePoint, size_t* consumed) {
    return readUtf8Sequence(bytes, remaining, codePoint, consumed) == Utf8Sequence::valid;
}

// Writes a code point up to U+10FFFF (surrogate values included, as their
// three-byte form) as 1 to 4 bytes; returns the count written.
inline size_t encodeUtf8(char32_t codePoint, uint8_t out[4]) {
    if (codePoint < 0x80) {
        out[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 4;
}

// Writes the code point as one or two UTF-16 units; returns the count written.
inline size_t encodeUtf16(char32_t codePoint, char16_t out[2]) {
    if (codePoint < 0x10000) {
        out[0] = static_cast<char16_t>(codePoint);
        return 1;
    }
    codePoint -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    return 2;
}

// What a conversion does with a sequence that is not valid UTF-8.
enum class Utf8Invalid {
    replace,  // the sequence becomes U+FFFD and the conversion goes on
    refuse,   // the conversion stops there and fails
};

// Converts sequences in order, calling emit(char16_t) for every UTF-16 unit, and
// asks policy(Utf8Sequence) what to do with each sequence that is not valid:
// replace (emit U+FFFD and go past it) or refuse (stop before it). Returns the
// bytes gone past; *stoppedAt is the kind of the refused sequence, valid when
// all `length` bytes were converted. Never emits more units than bytes.
template <typename Policy, typename Emit>
size_t convertUtf8Sequences(const uint8_t* bytes, size_t length, Policy&& policy, Emit&& emit,
                            Utf8Sequence* stoppedAt) {
    size_t at = 0;
    *stoppedAt = Utf8Sequence::valid;
    while (at < length) {
        if (bytes[at] < 0x80) {  // most text is ASCII: no sequence to read
            emit(char16_t{bytes[at]});
            ++at;
            continue;
        }
        char32_t codePoint;
        size_t consumed;
        const Utf8Sequence kind = readUtf8Sequence(bytes + at, length - at, &codePoint, &consumed);
        if (kind == Utf8Sequence::valid) {
            char16_t units[2];
            const size_t count = encodeUtf16(codePoint, units);
            for (size_t i = 0; i < count; ++i) emit(units[i]);
        } else if (policy(kind) == Utf8Invalid::refuse) {
            *stoppedAt = kind;
            break;
        } else {
            emit(char16_t{0xFFFD});
        }
        at += consumed;
    }
    return at;
}

// Converts `length` bytes, calling emit(char16_t) for every UTF-16 unit in order.
// Never emits more units than there are bytes. False only when `invalid` is
// refuse and a sequence is invalid; what was emitted before stays emitted.
template <typename Emit>
bool convertUtf8ToUtf16Units(const uint8_t* bytes, size_t length, Utf8Invalid invalid, Emit&& emit) {
    Utf8Sequence stoppedAt;
    convertUtf8Sequences(
        bytes, length, [invalid](Utf8Sequence) { return invalid; }, emit, &stoppedAt);
    return stoppedAt == Utf8Sequence::valid;
}

}  // namespace engine
