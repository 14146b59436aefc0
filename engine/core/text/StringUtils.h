#pragma once
// Comparison, parsing, hexadecimal and editing helpers over C texts and the
// engine's standard string. Case folding touches only the ASCII letters A-Z;
// comparisons order bytes as unsigned values.
//
// Pure functions: callable from any thread, no reports. Absent matches give
// empty results or the input unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/hash/HexText.h"  // the hexadecimal helpers, which the hashes below text need too
#include "core/memory/LabelAllocator.h"

namespace engine {

using StringList = std::vector<StdString, LabelAllocator<StdString, kMemString>>;

// C convention: negative, zero or positive.
int compareCStrings(const char* a, const char* b);
int compareIgnoreCase(const char* a, const char* b);
// At most `length` bytes; stops early at the end of `a`.
int compareIgnoreCaseN(const char* a, const char* b, size_t length);

// An empty prefix always matches.
bool startsWith(const char* text, const char* prefix);
bool startsWithIgnoreCase(const char* text, const char* prefix);
bool endsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool endsWithIgnoreCase(const char* text, size_t textLength, const char* suffix, size_t suffixLength);

// Decimal conversions: leading spaces and a sign accepted, stop at the first
// non-digit, 0 when there is no digit; values beyond 32 bits saturate.
int32_t stringToInt(const char* text);
int32_t parseLong(const char* text);
// [+|-]digits[.digits], no exponent, no spaces. `consumedOut` (may be null)
// receives the number of characters used.
float parseFloat(const char* text, int32_t* consumedOut);
// Not empty, at least one digit, a sign only first, at most one '.' or ','.
bool isNumericText(const char* text);
bool isNumericText(const StdString& text);

// Replaces every occurrence of `find` from `start` on. A one-character find
// and replacement are replaced in the whole string in place.
void replaceAll(StdString& string, std::string_view find, std::string_view replacement, size_t start);
void replaceAllCStrings(StdString& string, const char* findText, const char* replacementText, size_t start);

// A copy with A-Z mapped to a-z and every other byte unchanged.
StdString stringToLowerAscii(std::string_view text);

// The text between the first and the last character not in `characters`.
StdString trim(std::string_view text, const char* characters);
// The separator only when both sides are non-empty.
StdString joinWithSeparator(std::string_view a, std::string_view separator, std::string_view b);
// a when b is empty, else a + ' ' + b.
StdString appendWithSeparator(std::string_view a, std::string_view b);
StdString concatCStrings(const char* a, const char* b);
StdString concatStringCString(const StdString& a, const char* b);

// Appends the non-empty pieces between separators to `outList`. With maxParts
// above 0 the last piece is the rest of the string after the last separator used.
void splitString(std::string_view string, char separator, StringList& outList, int32_t maxParts);
StringList splitByChar(const char* text, size_t length, char separator);

// A copy with the ASCII letters A-Z turned into a-z; other bytes unchanged.
StdString toLowerAscii(std::string_view text);

// The engine's shared empty C text.
const char* emptyText();

// The text of a platform call that writes into caller memory and returns the
// text's full length (as the folder and error-text calls of the platform layer do).
using PlatformTextCall = size_t (*)(char* buffer, size_t capacity);
StdString textFromPlatformCall(PlatformTextCall call);

}  // namespace engine
