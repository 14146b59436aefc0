#include "core/text/Utf16Path.h"

#include <cstring>

#include "core/text/Utf8.h"

namespace engine {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

void utf8ToWide(const char* text, size_t length, StdU16String& out) {
    out.clear();
    if (!text) return;
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        char32_t codePoint;
        size_t consumed;
        char16_t units[2];
        if (decodeUtf8CodePoint(bytes + i, length - i, &codePoint, &consumed)) {
            out.append(units, encodeUtf16(codePoint, units));
        } else {
            out.push_back(kReplacement);
        }
        i += consumed;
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
