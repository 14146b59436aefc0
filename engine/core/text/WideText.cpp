/*
 * Holds UTF-16 text in a buffer that is either allocated here or lent by a caller. The operations
 * that replace the content release the old buffer first and set pointer, length and ownership
 * together once the new characters are ready, so a failed allocation or conversion leaves an empty
 * text. The ownership flag alone decides whether release frees anything.
 */
#include "core/text/WideText.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Utf8.h"

namespace engine {

bool convertUtf8ToUtf16(const char* text, uint32_t length, uint16_t* out, uint32_t* written) {
    uint32_t units = 0;
    // Units are counted as they are stored, so `out` may already hold some when an invalid
    // sequence is met; only *written tells how many count.
    const bool valid = convertUtf8ToUtf16Units(reinterpret_cast<const uint8_t*>(text), length, Utf8Invalid::refuse,
                                               [out, &units](char16_t unit) { out[units++] = unit; });
    *written = valid ? units : 0;
    return valid;
}

void WideText::release() {
    // Uses the label the buffer was allocated under, so callers must release before they change
    // label_.
    if (owned_) memFree(characters_, label_);
    characters_ = nullptr;
    length_ = 0;
    owned_ = false;
}

void WideText::fromUtf8(const char* text, MemoryLabel label) {
    release();
    label_ = label;
    const size_t byteLength = text ? std::strlen(text) : 0;
    if (byteLength == 0) return;
    if (byteLength > UINT32_MAX / 2) {
        reportError("WideText: the UTF-8 text is too long to convert", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    const auto length = static_cast<uint32_t>(byteLength);
    // One unit per byte is enough: a three-byte sequence gives one unit and a four-byte sequence
    // gives two.
    auto* buffer = static_cast<uint16_t*>(memAllocate(size_t{length} * 2, 16, label_, 0, ENGINE_MEM_SITE));
    if (!buffer) return;
    uint32_t written = 0;
    if (!convertUtf8ToUtf16(text, length, buffer, &written)) {
        memFree(buffer, label_);
        reportError("WideText: the text is not valid UTF-8; it converts to an empty text", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    characters_ = buffer;
    length_ = written;
    owned_ = true;
}

void WideText::adoptCopy(const uint16_t* characters, uint32_t length) {
    if (length == 0) return;
    auto* buffer = static_cast<uint16_t*>(memAllocate(size_t{length} * 2, 16, label_, 0, ENGINE_MEM_SITE));
    if (!buffer) return;
    std::memcpy(buffer, characters, size_t{length} * 2);
    characters_ = buffer;
    length_ = length;
    owned_ = true;
}

void WideText::copy(const WideText& other, MemoryLabel label) {
    // Releasing first would destroy the very characters that are about to be copied.
    if (&other == this) return;
    release();
    label_ = label;
    adoptCopy(other.characters_, other.length_);
}

void WideText::assign(const WideText& other) {
    if (&other == this) return;
    release();
    adoptCopy(other.characters_, other.length_);
}

void WideText::borrow(const uint16_t* characters, uint32_t length) {
    release();
    if (!characters || length == 0) return;
    // The cast only fits the shared field: characters() hands them out as const, and with owned_
    // false release never frees them.
    characters_ = const_cast<uint16_t*>(characters);
    length_ = length;
}

}  // namespace engine
