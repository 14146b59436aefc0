/*
 * Reads body lengths and error statuses out of raw header bytes that need no terminating zero.
 * Each scan is bounded by the size passed in, and numbers are limited while their digits are read,
 * so long digit runs cannot overflow. The status reader first finds the last status line, then
 * parses only that line. Output parameters are written only when the answer is true.
 */
#include "net/HttpHeaderParsing.h"

#include <cstring>

namespace engine::net {

namespace {

constexpr char kContentLengthName[] = "content-length";

// Maps only A to Z, independent of the locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool parseContentLengthLine(const char* line, size_t size, uint32_t* length) {
    constexpr size_t nameLength = sizeof kContentLengthName - 1;
    // Room for the 14 name characters and the colon, so the reads up to line[14] stay inside the
    // line.
    if (size < nameLength + 1) return false;
    for (size_t i = 0; i < nameLength; ++i) {
        if (lowerAscii(line[i]) != kContentLengthName[i]) return false;
    }
    size_t at = nameLength;
    if (line[at] != ':') return false;
    ++at;
    while (at < size && isBlank(line[at])) ++at;
    if (at == size || line[at] < '0' || line[at] > '9') return false;
    uint64_t value = 0;
    for (; at < size && line[at] >= '0' && line[at] <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(line[at] - '0');
        // Checked after each digit, so value never exceeds ten times the limit plus 9 and fits in
        // 64 bits.
        if (value > 0x7FFFFFFFu) return false;
    }
    *length = static_cast<uint32_t>(value);
    return true;
}

size_t lastStatusLineStart(const char* text, size_t size) {
    size_t last = size;
    // Looks only at line starts. In "HTTP/1.1 302 Found\r\n\r\nHTTP/1.1 404 Not Found\r\n" the
    // second status line starts at 22, which is the result.
    for (size_t at = 0; at + 5 <= size;) {
        if (std::memcmp(text + at, "HTTP/", 5) == 0) last = at;
        const void* end = std::memchr(text + at, '\n', size - at);
        if (end == nullptr) break;
        at = static_cast<size_t>(static_cast<const char*>(end) - text) + 1;
    }
    return last;
}

bool parseErrorStatusLine(const char* text, size_t size, StdString* statusText) {
    if (size < 5 || std::memcmp(text, "HTTP/", 5) != 0) return false;
    // The check above guarantees a match at 0 at least, so start is below size.
    const size_t start = lastStatusLineStart(text, size);
    text += start;
    size -= start;
    const char* end = static_cast<const char*>(std::memchr(text, '\n', size));
    const size_t lineLength = end != nullptr ? static_cast<size_t>(end - text) : size;
    const char* blank = static_cast<const char*>(std::memchr(text, ' ', lineLength));
    if (blank == nullptr) return false;
    const char* status = blank + 1;
    const char* lineEnd = text + lineLength;
    // As a decimal conversion reads it: leading blanks, an optional sign, digits.
    const char* at = status;
    while (at < lineEnd && isBlank(*at)) ++at;
    bool negative = false;
    if (at < lineEnd && (*at == '+' || *at == '-')) {
        negative = *at == '-';
        ++at;
    }
    if (at == lineEnd || *at < '0' || *at > '9') return false;
    int64_t code = 0;
    for (; at < lineEnd && *at >= '0' && *at <= '9'; ++at) {
        // Digits stop counting once code reaches 1000000; it stays above 399 without overflowing.
        if (code < 1000000) code = code * 10 + (*at - '0');
    }
    if (negative || code <= 399) return false;
    const char* textEnd = lineEnd;
    while (textEnd > status && (textEnd[-1] == '\r' || textEnd[-1] == '\n')) --textEnd;
    // Copies from just after the blank, number included: "HTTP/1.1 404 Not Found" gives "404 Not
    // Found".
    statusText->assign(status, static_cast<size_t>(textEnd - status));
    return true;
}

}  // namespace engine::net
