#pragma once
// Texts on bit streams: a character count, then each byte under a fixed
// prefix code that gives the frequent characters of ordinary text short codes.
// Every byte value has a code, so a text with any bytes (zero bytes included)
// comes back as it went.
//
// The limit counts the terminator of the reader's buffer: a text of more than
// limit - 1 bytes is encoded cut to limit - 1, and the encoder says how many
// bytes went out, so a caller that keeps a copy keeps the same cut text.
//
// Threads: any; the table is built once and only read.

#include <cstdint>
#include <string_view>

namespace engine::net {

class BitStream;

class StringCompressor {
public:
    static StringCompressor* Instance();

    // Bytes of `text` encoded (at most maxCharacters - 1); -1, reported and
    // nothing written, for a language without a table or a limit of 0.
    int32_t EncodeString(std::string_view text, uint32_t maxCharacters, BitStream* output, int32_t languageId = 0);
    int32_t EncodeString(const char* text, uint32_t maxCharacters, BitStream* output, int32_t languageId = 0) {
        return EncodeString(std::string_view(text != nullptr ? text : ""), maxCharacters, output, languageId);
    }
    // Into `output` (maxCharacters bytes, terminated); false when the count
    // reaches the limit, the bits run out or the language has no table. The
    // decoded length goes to *outLength when given.
    bool DecodeString(char* output, uint32_t maxCharacters, BitStream* input, int32_t languageId = 0,
                      uint32_t* outLength = nullptr);

    // The code of a byte: its bits in the low `length` bits, first bit highest.
    struct Code {
        uint32_t bits = 0;
        uint8_t length = 0;
    };
    Code codeOf(uint8_t byte) const { return codes_[byte]; }

private:
    StringCompressor();

    Code codes_[256];
    // Decoding tree: node i has children child_[i][0] and child_[i][1]; a value
    // of 256 or more is a leaf for byte (value - 256).
    uint16_t child_[255][2];
    uint16_t root_ = 0;
};

}  // namespace engine::net
