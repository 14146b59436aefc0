/*
 * Decodes UTF-8 into UTF-16 and, for the path forms, turns forward slashes into backslashes.
 * Malformed input does not fail the call: it leaves U+FFFD in the output and decoding carries on.
 * Both path overloads decode first, then rewrite the slashes in place in the caller's string,
 * whose former content is dropped.
 */
#include "core/log/Utf16Path.h"

#include <cstring>

namespace engine {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void utf8ToWide(const char* text, size_t length, StdU16String& out) {
    out.clear();
    if (!text) return;
    // Enough for the whole result: no sequence yields more units than it has bytes, four bytes
    // giving two at most.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t extra;
        char32_t value;
        // The smallest value this length may encode: C0 AF decodes to 0x2F, below 0x80, so it
        // becomes U+FFFD and not a slash.
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, value = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, value = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, value = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t taken = 1;
        while (taken <= extra && i + taken < length && isContinuation(bytes[i + taken])) {
            value = (value << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        // A truncated sequence consumes what it had; the next byte starts afresh.
        if (taken <= extra || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            out.push_back(kReplacement);
            i += taken;
            continue;
        }
        // Needs a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower
        // ten bits 0x200 give DE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(value));
        }
        i += taken;
    }
}

void utf8ToWidePath(const char* text, StdU16String& out) {
    utf8ToWide(text, text ? std::strlen(text) : 0, out);
    for (char16_t& c : out) {
        if (c == u'/') c = u'\\';
    }
}

void utf8ToWidePath(const StdString& text, StdU16String& out) {
    utf8ToWide(text.data(), text.size(), out);
    for (char16_t& c : out) {
        if (c == u'/') c = u'\\';
    }
}

}  // namespace engine
