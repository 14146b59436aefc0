#pragma once
// UTF-8 to UTF-16 for operating-system calls that take wide texts. Engine paths
// use '/'; the path form turns it into the backslash such systems expect.
// Pure functions, safe on any thread.

#include <cstddef>
#include <string>

#include "core/memory/LabelAllocator.h"

namespace engine {

using StdU16String = std::basic_string<char16_t, std::char_traits<char16_t>, LabelAllocator<char16_t, kMemString>>;

// Converts `length` bytes of UTF-8 into `out` (replacing its content). Malformed
// sequences, overlong forms, surrogates and values above U+10FFFF become U+FFFD.
void utf8ToWide(const char* text, size_t length, StdU16String& out);
// The same for a zero-terminated path (null is empty), with '/' turned into '\\'.
void utf8ToWidePath(const char* text, StdU16String& out);
void utf8ToWidePath(const StdString& text, StdU16String& out);

}  // namespace engine
