/*
 * Converts bytes to hexadecimal text and back in buffers the caller sizes; only bytesToHexString
 * creates its own.
 */
#include "core/hash/HexText.h"

namespace engine {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Gives 0 to 15, or -1 for other characters, so one sign test in hexToBytes catches bad digits and
// the terminator alike.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void bytesToHex(const void* bytes, size_t count, char* out) {
    const unsigned char* source = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        // With 0xAF at i = 1, out[2] gets 'a' and out[3] gets 'f'.
        out[2 * i] = kHexDigits[source[i] >> 4];
        out[2 * i + 1] = kHexDigits[source[i] & 15];
    }
}

StdString bytesToHexString(const void* bytes, size_t count) {
    StdString text(2 * count, '\0');
    bytesToHex(bytes, count, text.data());
    return text;
}

bool hexToBytes(const char* hexText, size_t byteCount, void* out) {
    unsigned char* target = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < byteCount; ++i) {
        // A terminator is not a digit, so a short text stops here without reading past it.
        const int high = hexValue(hexText[2 * i]);
        if (high < 0) return false;
        const int low = hexValue(hexText[2 * i + 1]);
        if (low < 0) return false;
        // The digits '3' and 'c' give 3 and 12, so the byte is 0x3C.
        target[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

}  // namespace engine
