#pragma once
// A 16-byte hash or GUID and its two text forms. The two forms are not
// interchangeable: content hashes are written in byte order, generated
// identifiers (GUIDs) word by word with the nibbles of each word reversed. Both
// are stored in files, so neither order may change. Hex digits are written in
// lower case and read in either case.

#include <cstddef>
#include <cstdint>

#include "core/memory/LabelAllocator.h"

namespace engine {

struct Hash128 {
    union {
        uint8_t bytes[16];
        uint32_t words[4];    // little-endian words
        uint64_t words64[2];  // little-endian words
    };

    Hash128() : words64{0, 0} {}

    void clear() { words64[0] = words64[1] = 0; }
    bool isZero() const { return (words64[0] | words64[1]) == 0; }

    // Fills the 16 bytes from the operating system's random source. Returns 0 on
    // success; otherwise a non-zero status, the hash is left cleared and the
    // failure has been reported.
    int32_t generateGuid();

    bool operator==(const Hash128& other) const {
        return words64[0] == other.words64[0] && words64[1] == other.words64[1];
    }
    bool operator!=(const Hash128& other) const { return !(*this == other); }
};
static_assert(sizeof(Hash128) == 16, "Hash128 is stored as 16 bytes");

// 32 hex characters, two per byte in byte order, high nibble first.
StdString hash128ToHexString(const uint8_t bytes[16]);
StdString hash128ToHexString(const Hash128& hash);
// The same text for the 16 bytes of four little-endian words.
StdString hash128FromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

// Decodes min(length / 2, 16) bytes, high nibble first; the rest stays zero.
// A text with a character that is not a hex digit in the decoded range is
// reported as an error and gives the zero hash.
Hash128 hexToHash128(const char* text, size_t length);
Hash128 hexToHash128(const StdString& text);

// Writes 32 characters, no terminator: for each word in order its 8 nibbles,
// least significant first (0x12345678 becomes "87654321").
void guidToHexChars(const uint32_t words[4], char out[32]);
StdString guidToString(const uint32_t words[4]);

}  // namespace engine
