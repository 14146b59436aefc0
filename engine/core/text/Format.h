#pragma once
// printf-style formatting into the engine's standard string, bounded
// formatting into caller buffers, number texts and byte-size texts.
//
// Callable from any thread. Nothing is reported: output longer than a
// buffer is cut (formatString keeps at most kFormatStringLimit characters).

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"

namespace engine {

// Formatting works in a stack buffer of this many bytes, terminator included.
constexpr size_t kFormatBufferSize = 10240;
constexpr size_t kFormatStringLimit = kFormatBufferSize - 1;

StdString formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
StdString formatStringV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// The C runtime's bounded formatting: the result is the full length the text
// needed; a negative result or one of `capacity` or more means it did not fit.
int formatBounded(char* buffer, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
int formatBoundedV(char* buffer, size_t capacity, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// "-12"
StdString intToString(int32_t value);
// "4000000000"
StdString uintToString(uint32_t value);
// "3, 4"
StdString intPairToString(int32_t first, int32_t second);
// "640x480"
StdString dimensionsToString(int32_t width, int32_t height);
// "-9000000000"
StdString int64ToString(int64_t value);

// "12 B", "1.5 KB", "3.2 MB", "2.0 GB"; "Unknown" for a negative count.
EngineString formatByteSize(int64_t byteCount);

}  // namespace engine
