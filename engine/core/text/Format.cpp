/*
 * Runs the C library's bounded printf family over stack buffers and copies the kept characters
 * into engine strings. The variadic functions only open and close the argument list and leave the
 * work to their va_list counterparts. Results that become strings pass through keptLength, which
 * turns the library's return value into a count of characters really present. The bounded pair
 * skips that step and hands the raw return value to the caller.
 */
#include "core/text/Format.h"

#include <cinttypes>
#include <cstdio>

namespace engine {
namespace {

// The number texts are short; the limit only bounds the buffer.
constexpr size_t kNumberBufferSize = 255;

// A formatter's result as the number of characters in the buffer: cut texts keep what fits.
size_t keptLength(int written, size_t capacity) {
    // A negative result means formatting failed, so the buffer contents are not used and the text
    // comes out empty.
    if (written < 0) return 0;
    // The library returns the length it wanted, not the length it wrote. With a capacity of 255, a
    // result of 300 keeps 254 characters, since the last byte holds the terminator; so does a
    // result of exactly 255.
    return static_cast<size_t>(written) < capacity ? static_cast<size_t>(written) : capacity - 1;
}

StdString fromBuffer(const char* buffer, int written, size_t capacity) {
    return StdString(buffer, keptLength(written, capacity));
}

}  // namespace

StdString formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    StdString text = formatStringV(format, arguments);
    va_end(arguments);
    return text;
}

StdString formatStringV(const char* format, va_list arguments) {
    char buffer[kFormatBufferSize];
    // This consumes the argument list, so a caller must not read from it again without a fresh
    // va_start or a va_copy made earlier.
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    return fromBuffer(buffer, written, sizeof(buffer));
}

int formatBounded(char* buffer, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = formatBoundedV(buffer, capacity, format, arguments);
    va_end(arguments);
    return written;
}

int formatBoundedV(char* buffer, size_t capacity, const char* format, va_list arguments) {
    return std::vsnprintf(buffer, capacity, format, arguments);
}

StdString intToString(int32_t value) {
    char buffer[kNumberBufferSize];
    return fromBuffer(buffer, std::snprintf(buffer, sizeof(buffer), "%" PRId32, value), sizeof(buffer));
}

StdString uintToString(uint32_t value) {
    char buffer[kNumberBufferSize];
    return fromBuffer(buffer, std::snprintf(buffer, sizeof(buffer), "%" PRIu32, value), sizeof(buffer));
}

StdString intPairToString(int32_t first, int32_t second) {
    char buffer[kNumberBufferSize];
    return fromBuffer(buffer, std::snprintf(buffer, sizeof(buffer), "%" PRId32 ", %" PRId32, first, second),
                      sizeof(buffer));
}

StdString dimensionsToString(int32_t width, int32_t height) {
    char buffer[kNumberBufferSize];
    return fromBuffer(buffer, std::snprintf(buffer, sizeof(buffer), "%" PRId32 "x%" PRId32, width, height),
                      sizeof(buffer));
}

StdString int64ToString(int64_t value) {
    char buffer[kNumberBufferSize];
    return fromBuffer(buffer, std::snprintf(buffer, sizeof(buffer), "%" PRId64, value), sizeof(buffer));
}

EngineString formatByteSize(int64_t byteCount) {
    char buffer[64];
    int written;
    // Each unit takes over at half its size, not at a full one: 511 gives "511 B" while 512 gives
    // "0.5 KB", and 524288 gives "0.5 MB".
    if (byteCount < 0) {
        return EngineString("Unknown");
    } else if (byteCount < 512) {
        written = std::snprintf(buffer, sizeof(buffer), "%" PRId64 " B", byteCount);
    } else if (byteCount < 524288) {
        written = std::snprintf(buffer, sizeof(buffer), "%.1f KB", double(byteCount) / 1024.0);
    } else {
        // Whole kilobytes are enough for one decimal place of the larger units; the remainder
        // below 1024 bytes is dropped. The step to GB comes at 524288 kilobytes, which prints as
        // "0.5 GB".
        const int64_t kilobytes = byteCount / 1024;
        if (kilobytes > 524287) {
            written = std::snprintf(buffer, sizeof(buffer), "%.1f GB", double(kilobytes) / 1024.0 / 1024.0);
        } else {
            written = std::snprintf(buffer, sizeof(buffer), "%.1f MB", double(kilobytes) / 1024.0);
        }
    }
    return EngineString(buffer, keptLength(written, sizeof(buffer)));
}

}  // namespace engine
