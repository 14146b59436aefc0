#include "core/text/Utf16Path.h"

#include <cstring>

#include "core/text/Utf8.h"

namespace engine {
namespace {

void slashesToBackslashes(StdU16String& text) {
    for (char16_t& c : text) {
        if (c == u'/') c = u'\\';
    }
}

}  // namespace

void utf8ToWide(const char* text, size_t length, StdU16String& out) {
    out.clear();
    if (!text) return;
    out.reserve(length);
    convertUtf8ToUtf16Units(reinterpret_cast<const uint8_t*>(text), length, Utf8Invalid::replace,
                            [&out](char16_t unit) { out.push_back(unit); });
}

void utf8ToWidePath(const char* text, StdU16String& out) {
    utf8ToWide(text, text ? std::strlen(text) : 0, out);
    slashesToBackslashes(out);
}

void utf8ToWidePath(const StdString& text, StdU16String& out) {
    utf8ToWide(text.data(), text.size(), out);
    slashesToBackslashes(out);
}

}  // namespace engine
