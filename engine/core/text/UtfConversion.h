#pragma once
// UTF-8 <-> UTF-16 conversion over caller ranges, with the result codes the
// application layer's callers test, and the lenient array and string wrappers.
//
// Characters above U+FFFF become surrogate pairs in UTF-16 and four bytes in
// UTF-8. Lenient conversions replace what has no Unicode meaning (a surrogate
// value or a value above U+10FFFF in UTF-8, a lone surrogate in UTF-16) with
// U+FFFD; strict ones stop there with kUtfSourceIllegal. A malformed UTF-8
// sequence (bad first byte, missing continuation byte, overlong form) is
// illegal in both forms.
//
// Threads: any; nothing is shared.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"

namespace engine {

enum UtfConversionResult : int32_t {
    kUtfConversionOk = 0,
    kUtfSourceExhausted = 1,  // the source ends inside a sequence; it is left at the sequence's start
    kUtfTargetFull = 2,       // the next character does not fit; the source is left at it
    kUtfSourceIllegal = 3,    // the source is left at the offending sequence or unit
};

// True when the `length` bytes form exactly one well-formed UTF-8 sequence.
bool isLegalUtf8Sequence(int32_t length, const uint8_t* bytes);

// Converts [*source, sourceEnd) into *target, advancing both past what was
// converted. The target must hold at least as many units as the source has bytes.
UtfConversionResult decodeUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, uint16_t** target,
                                      bool lenient);

// Converts [*source, sourceEnd) into [*target, targetEnd), advancing both past
// what was converted. A high surrogate followed by a low one is one character.
UtfConversionResult encodeUtf16ToUtf8(const uint16_t** source, const uint16_t* sourceEnd, uint8_t** target,
                                      uint8_t* targetEnd, bool lenient);

// The lenient wrappers. `target` holds at least `length` units; on an illegal
// sequence the count is 0 and the result false. A sequence cut off at the end
// is dropped and the units before it are kept.
bool utf8ToUtf16Count(const char* bytes, int32_t length, uint16_t* target, int32_t* count);
// The array holds the units written (none on failure).
bool utf8ToUtf16Array(const char* bytes, int32_t length, DynamicArray<uint16_t>& array);
bool stdStringToUtf16Array(const StdString& text, DynamicArray<uint16_t>& array);
// The string holds the bytes written (empty on failure).
bool utf16ArrayToStdString(const DynamicArray<uint16_t>& array, StdString& text);

}  // namespace engine
