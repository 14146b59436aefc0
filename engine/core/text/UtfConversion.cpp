#include "core/text/UtfConversion.h"

#include "core/text/Utf8.h"

namespace engine {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The continuation bytes a sequence's first byte announces, as the classic
// table has them (0 for a byte that cannot start one).
size_t trailingByteCount(uint8_t lead) {
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

}  // namespace

bool isLegalUtf8Sequence(int32_t length, const uint8_t* bytes) {
    if (length <= 0 || length > 4) return false;
    char32_t codePoint;
    size_t consumed;
    return readUtf8Sequence(bytes, static_cast<size_t>(length), &codePoint, &consumed) == Utf8Sequence::valid &&
           consumed == static_cast<size_t>(length);
}

UtfConversionResult decodeUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, uint16_t** target,
                                      bool lenient) {
    // A cut-off or malformed sequence always stops the conversion; a surrogate
    // value or one beyond U+10FFFF (well-formed bytes without a character) is
    // replaced when lenient.
    auto policy = [lenient](Utf8Sequence kind) {
        const bool replaceable = kind == Utf8Sequence::surrogate || kind == Utf8Sequence::beyondRange;
        return lenient && replaceable ? Utf8Invalid::replace : Utf8Invalid::refuse;
    };
    uint16_t* out = *target;
    Utf8Sequence stoppedAt;
    *source += convertUtf8Sequences(
        *source, static_cast<size_t>(sourceEnd - *source), policy, [&out](char16_t unit) { *out++ = unit; },
        &stoppedAt);
    *target = out;
    if (stoppedAt == Utf8Sequence::valid) return kUtfConversionOk;
    // The sequence's length comes from its first byte alone: when the source
    // ends before that length, the source is exhausted, whatever the bytes
    // that are there hold ("E2 41" at the end is cut, not illegal).
    if (stoppedAt == Utf8Sequence::truncated || trailingByteCount(**source) >= size_t(sourceEnd - *source)) {
        return kUtfSourceExhausted;
    }
    return kUtfSourceIllegal;
}

UtfConversionResult encodeUtf16ToUtf8(const uint16_t** source, const uint16_t* sourceEnd, uint8_t** target,
                                      uint8_t* targetEnd, bool lenient) {
    const uint16_t* at = *source;
    uint8_t* out = *target;
    UtfConversionResult result = kUtfConversionOk;
    while (at < sourceEnd) {
        char32_t codePoint = *at;
        if (codePoint < 0x80 && out < targetEnd) {  // most text is ASCII: one byte, no pairing
            *out++ = static_cast<uint8_t>(codePoint);
            ++at;
            continue;
        }
        const uint16_t* next = at + 1;
        if (isHighSurrogate(codePoint) && next < sourceEnd && isLowSurrogate(*next)) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*next - 0xDC00);
            ++next;
        } else if (isHighSurrogate(codePoint) || isLowSurrogate(codePoint)) {
            // A lone surrogate has no UTF-8 form; its three-byte pattern would not be UTF-8.
            if (!lenient) {
                result = kUtfSourceIllegal;
                break;
            }
            codePoint = kReplacementCharacter;
        }
        uint8_t bytes[4];
        const size_t count = encodeUtf8(codePoint, bytes);
        if (static_cast<size_t>(targetEnd - out) < count) {
            result = kUtfTargetFull;
            break;
        }
        for (size_t i = 0; i < count; ++i) *out++ = bytes[i];
        at = next;
    }
    *source = at;
    *target = out;
    return result;
}

bool utf8ToUtf16Count(const char* bytes, int32_t length, uint16_t* target, int32_t* count) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(bytes);
    uint16_t* out = target;
    const UtfConversionResult result = length > 0 ? decodeUtf8ToUtf16(&at, at + length, &out, true) : kUtfConversionOk;
    if (result == kUtfSourceIllegal) {
        *count = 0;
        return false;
    }
    *count = static_cast<int32_t>(out - target);
    return true;
}

bool utf8ToUtf16Array(const char* bytes, int32_t length, DynamicArray<uint16_t>& array) {
    array.resize(length > 0 ? length : 0);
    int32_t count = 0;
    const bool converted = utf8ToUtf16Count(bytes, length, array.data(), &count);
    array.resize(count);
    return converted;
}

bool stdStringToUtf16Array(const StdString& text, DynamicArray<uint16_t>& array) {
    return utf8ToUtf16Array(text.data(), static_cast<int32_t>(text.size()), array);
}

bool utf16ArrayToStdString(const DynamicArray<uint16_t>& array, StdString& text) {
    text.resize(size_t(array.size()) * 4);
    const uint16_t* at = array.data();
    uint8_t* first = reinterpret_cast<uint8_t*>(text.data());
    uint8_t* out = first;
    const UtfConversionResult result = encodeUtf16ToUtf8(&at, at + array.size(), &out, first + text.size(), true);
    if (result != kUtfConversionOk) {
        text.clear();
        return false;
    }
    text.resize(static_cast<size_t>(out - first));
    return true;
}

}  // namespace engine
