/*
 * Compares, parses, replaces, trims, joins and splits text, with case rules limited to ASCII. Many
 * of the functions taking C strings read a null pointer as empty text, either through bytesOf or
 * by a check of their own. The two integer parsers share decimalToInt32, and the two numeric tests
 * share isNumericView. Functions that return a string build a new one, while the replace functions
 * change their argument and splitString appends to the caller's list.
 */
#include "core/text/StringUtils.h"

#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

inline unsigned char foldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Reading bytes as unsigned makes characters above 127 sort after ASCII whether or not plain char
// is signed.
inline const unsigned char* bytesOf(const char* text) {
    return reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The engine's integers are 32-bit whatever the width of long: out-of-range values saturate.
int32_t decimalToInt32(const char* text) {
    if (text == nullptr) return 0;
    // strtoll skips leading white space and stops at the first character that is no digit, so
    // "12px" gives 12 and text without a number gives 0. It saturates at its own wider limits
    // first, so the checks below also catch longer numbers: "4000000000" becomes 2147483647.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Accepts an optional leading sign, digits and at most one '.' or ','. "-.5" and "5," pass; "+",
// "." and "1,000.5" do not.
bool isNumericView(std::string_view text) {
    if (text.empty()) return false;
    bool digit = false;
    bool separator = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            digit = true;
        } else if (c == '+' || c == '-') {
            if (i != 0) return false;
        } else if (c == '.' || c == ',') {
            if (separator) return false;
            separator = true;
        } else {
            return false;
        }
    }
    // A sign or separator alone gets through the loop, so at least one digit must have been seen.
    return digit;
}

}  // namespace

int compareCStrings(const char* a, const char* b) {
    const unsigned char* x = bytesOf(a);
    const unsigned char* y = bytesOf(b);
    // Testing one side for zero is enough: if the other text ends first, its zero byte differs and
    // stops the loop.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return int(*x) - int(*y);
}

int compareIgnoreCase(const char* a, const char* b) {
    const unsigned char* x = bytesOf(a);
    const unsigned char* y = bytesOf(b);
    while (*x != 0 && foldCase(*x) == foldCase(*y)) {
        ++x;
        ++y;
    }
    return int(foldCase(*x)) - int(foldCase(*y));
}

int compareIgnoreCaseN(const char* a, const char* b, size_t length) {
    const unsigned char* x = bytesOf(a);
    const unsigned char* y = bytesOf(b);
    for (size_t i = 0; i < length; ++i) {
        const int difference = int(foldCase(x[i])) - int(foldCase(y[i]));
        // With no difference, a zero byte means both texts ended together, so nothing behind the
        // terminators is read even when `length` is larger.
        if (difference != 0 || x[i] == 0) return difference;
    }
    return 0;
}

bool startsWith(const char* text, const char* prefix) {
    const unsigned char* t = bytesOf(text);
    const unsigned char* p = bytesOf(prefix);
    for (; *p != 0; ++p, ++t) {
        // A text shorter than the prefix fails here, because its zero byte differs from the prefix
        // character; the loop does not run past its end.
        if (*t != *p) return false;
    }
    return true;
}

bool startsWithIgnoreCase(const char* text, const char* prefix) {
    const unsigned char* t = bytesOf(text);
    const unsigned char* p = bytesOf(prefix);
    for (; *p != 0; ++p, ++t) {
        if (foldCase(*t) != foldCase(*p)) return false;
    }
    return true;
}

bool endsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength) {
    if (suffixLength > textLength) return false;
    // Returning early keeps memcmp from being called with pointers that may be null when the
    // suffix is empty.
    if (suffixLength == 0) return true;
    return std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool endsWithIgnoreCase(const char* text, size_t textLength, const char* suffix, size_t suffixLength) {
    if (suffixLength > textLength) return false;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text) + textLength - suffixLength;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(suffix);
    for (size_t i = 0; i < suffixLength; ++i) {
        if (foldCase(t[i]) != foldCase(s[i])) return false;
    }
    return true;
}

int32_t stringToInt(const char* text) { return decimalToInt32(text); }

int32_t parseLong(const char* text) { return decimalToInt32(text); }

// Reads an optional sign, digits and a fraction, always with '.' whatever the locale. White space
// and exponents are not understood: "1e5" gives 1 with one character consumed, and "-1.5x" gives
// -1.5 with four.
float parseFloat(const char* text, int32_t* consumedOut) {
    const char* cursor = text != nullptr ? text : "";
    bool negative = false;
    if (*cursor == '+' || *cursor == '-') {
        negative = *cursor == '-';
        ++cursor;
    }
    // Digits are gathered in double and narrowed once at the end, which keeps rounding errors
    // smaller than summing in float.
    double value = 0.0;
    while (isDigit(*cursor)) {
        value = value * 10.0 + (*cursor - '0');
        ++cursor;
    }
    if (*cursor == '.') {
        ++cursor;
        double weight = 0.1;
        while (isDigit(*cursor)) {
            value += (*cursor - '0') * weight;
            weight *= 0.1;
            ++cursor;
        }
    }
    if (negative) value = -value;
    // For a null text the cursor is subtracted from itself, which reports 0 consumed.
    if (consumedOut != nullptr) *consumedOut = static_cast<int32_t>(cursor - (text != nullptr ? text : cursor));
    return static_cast<float>(value);
}

bool isNumericText(const char* text) {
    if (text == nullptr) return false;
    return isNumericView(text);
}

bool isNumericText(const StdString& text) { return isNumericView(std::string_view(text.data(), text.size())); }

void replaceAll(StdString& string, std::string_view find, std::string_view replacement, size_t start) {
    // An empty search text would match at every position without moving the loop below forward.
    if (find.empty()) return;
    if (find.size() == 1 && replacement.size() == 1) {
        for (char& c : string) {
            if (c == find[0]) c = replacement[0];
        }
        return;
    }
    if (start > string.size()) start = string.size();
    // Every report's console line passes through here: without a match the string
    // is left as it is, without building a copy.
    size_t found = string.find(find.data(), start, find.size());
    if (found == StdString::npos) return;
    StdString result(string.data(), start);
    size_t position = start;
    // Copies the stretch before each match, then the replacement, and searches on behind the
    // match. Inserted text is not searched again: replacing "aa" by "a" in "aaa" gives "aa".
    while (found != StdString::npos) {
        result.append(string, position, found - position);
        result.append(replacement.data(), replacement.size());
        position = found + find.size();
        found = string.find(find.data(), position, find.size());
    }
    result.append(string, position, StdString::npos);
    // The source stays unchanged until this swap, so the positions found in it remain valid
    // throughout the loop.
    string.swap(result);
}

void replaceAllCStrings(StdString& string, const char* findText, const char* replacementText, size_t start) {
    // A null search text becomes empty and changes nothing, while a null replacement deletes the
    // matches.
    replaceAll(string, findText != nullptr ? std::string_view(findText) : std::string_view(),
               replacementText != nullptr ? std::string_view(replacementText) : std::string_view(), start);
}

StdString stringToLowerAscii(std::string_view text) {
    StdString lower(text.data(), text.size());
    for (char& c : lower) c = static_cast<char>(foldCase(static_cast<unsigned char>(c)));
    return lower;
}

StdString trim(std::string_view text, const char* characters) {
    const std::string_view set = characters != nullptr ? std::string_view(characters) : std::string_view();
    // With a null or empty set every character counts as one to keep, so the text comes back
    // whole. A text made only of set characters gives an empty result.
    const size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return StdString();
    const size_t last = text.find_last_not_of(set);
    return StdString(text.data() + first, last - first + 1);
}

StdString toLowerAscii(std::string_view text) {
    StdString result(text.data(), text.size());
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

StdString joinWithSeparator(std::string_view a, std::string_view separator, std::string_view b) {
    StdString result(a.data(), a.size());
    if (!a.empty() && !b.empty()) result.append(separator.data(), separator.size());
    result.append(b.data(), b.size());
    return result;
}

StdString appendWithSeparator(std::string_view a, std::string_view b) {
    StdString result(a.data(), a.size());
    // The space depends on `b` alone: an empty `a` still gives " b", unlike joinWithSeparator,
    // which needs both sides to be non-empty.
    if (b.empty()) return result;
    result.push_back(' ');
    result.append(b.data(), b.size());
    return result;
}

StdString concatCStrings(const char* a, const char* b) {
    StdString result(a != nullptr ? a : "");
    result.append(b != nullptr ? b : "");
    return result;
}

StdString concatStringCString(const StdString& a, const char* b) {
    StdString result(a);
    result.append(b != nullptr ? b : "");
    return result;
}

// Appends to the list without clearing it and skips empty pieces. A `maxParts` of zero or less
// sets no limit: "a,,b,c" gives "a", "b" and "c". With a limit of 2 it gives "a" and then the
// untouched rest ",b,c".
void splitString(std::string_view string, char separator, StringList& outList, int32_t maxParts) {
    if (string.empty()) return;
    if (maxParts == 1) {
        outList.emplace_back(string.data(), string.size());
        return;
    }
    int32_t pieces = 0;
    size_t position = 0;
    while (position < string.size()) {
        if (maxParts > 0 && pieces == maxParts - 1) {
            // The rest, from just after the last separator used, even if it starts with separators.
            outList.emplace_back(string.data() + position, string.size() - position);
            return;
        }
        size_t end = string.find(separator, position);
        if (end == std::string_view::npos) end = string.size();
        if (end > position) {
            outList.emplace_back(string.data() + position, end - position);
            // Only stored pieces count towards the limit, so runs of separators do not use it up.
            ++pieces;
        }
        position = end + 1;
    }
}

StringList splitByChar(const char* text, size_t length, char separator) {
    StringList pieces;
    if (text != nullptr) splitString(std::string_view(text, length), separator, pieces, 0);
    return pieces;
}

const char* emptyText() {
    // The array is static, so the pointer stays valid for the whole program and is the same on
    // every call.
    static const char empty[1] = {'\0'};
    return empty;
}

StdString textFromPlatformCall(PlatformTextCall call) {
    char small[256];
    size_t length = call(small, sizeof small);
    // A length equal to the buffer size does not fit either, since the terminator needs a byte:
    // 255 characters are the most taken from the first try.
    if (length < sizeof small) return StdString(small, length);
    // Longer than the first try: ask again with room for all of it. A text that
    // grew in between is cut to the length first given.
    StdString text(length, '\0');
    // The extra byte is the string's own terminator position, where the call may write its zero.
    size_t second = call(text.data(), length + 1);
    // The text may have become shorter between the two calls, so the unused tail is cut off.
    if (second < length) text.resize(second);
    return text;
}

}  // namespace engine
