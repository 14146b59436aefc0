/*
 * Fills, parses and prints 16-byte values. Content hashes pass through the HexText routines in
 * byte order, while GUID text is built here nibble by nibble from the words. A failure to get
 * random bytes or to parse digits is reported and leaves a zero value, so callers that must tell
 * an error from real zeros cannot do it from the hash alone.
 */
#include "core/hash/Hash128.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/hash/HexText.h"
#include "platform/Random.h"

namespace engine {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

int32_t Hash128::generateGuid() {
    if (!platform::fillRandomBytes(bytes, sizeof(bytes))) {
        // Drops whatever the failed call left in the buffer, so no partial identifier gets out.
        clear();
        reportError("Could not generate a GUID: the system's random source failed", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return -1;
    }
    return 0;
}

StdString hash128ToHexString(const uint8_t bytes[16]) { return bytesToHexString(bytes, 16); }

StdString hash128ToHexString(const Hash128& hash) { return hash128ToHexString(hash.bytes); }

StdString hash128FromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    Hash128 hash;
    hash.words[0] = w0;
    hash.words[1] = w1;
    hash.words[2] = w2;
    hash.words[3] = w3;
    return hash128ToHexString(hash.bytes);
}

Hash128 hexToHash128(const char* text, size_t length) {
    Hash128 hash;
    if (!text) return hash;
    // An odd last digit is ignored: length 7 gives count 3, so six digits fill bytes 0 to 2.
    size_t count = length / 2;
    if (count > 16) count = 16;
    if (!hexToBytes(text, count, hash.bytes)) {
        // The text may end before `length` says; show it only up to its terminator.
        size_t shown = 0;
        while (shown < count * 2 && text[shown] != 0) ++shown;
        StdString message("Hash text '");
        message.append(text, shown);
        message += "' holds a character that is not a hex digit; the hash is left zero";
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        // hexToBytes may have stored bytes ahead of the bad digit.
        hash.clear();
    }
    return hash;
}

Hash128 hexToHash128(const StdString& text) { return hexToHash128(text.data(), text.size()); }

void guidToHexChars(const uint32_t words[4], char out[32]) {
    for (int w = 0; w < 4; ++w) {
        uint32_t value = words[w];
        for (int n = 0; n < 8; ++n) {
            out[w * 8 + n] = kHexDigits[value & 0xF];
            value >>= 4;
        }
    }
}

StdString guidToString(const uint32_t words[4]) {
    StdString text(32, '0');
    guidToHexChars(words, text.data());
    return text;
}

}  // namespace engine
