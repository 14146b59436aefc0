/*
 * Builds a Huffman code over the 256 byte values from fixed weights, then writes and reads strings
 * with it. The constructor fills two views of the same tree: codes_, which EncodeString looks up
 * by byte, and child_, which DecodeString walks bit by bit from root_. Both ends must build the
 * same tree, so a change to a weight or to the tie rule makes strings encoded before it
 * unreadable.
 */
#include "net/peer/StringCompressor.h"

#include <cstdio>

#include "core/log/Report.h"
#include "net/peer/BitStream.h"

namespace engine::net {

namespace {

// Relative weights of the bytes in ordinary text; every other byte weighs 1.
void fillWeights(uint32_t* weights) {
    for (int i = 0; i < 256; ++i) weights[i] = 1;
    // a..z, per mille of English letters.
    static const uint16_t kLetters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2, 8, 40, 24,
                                          67, 75, 19, 1, 60, 63, 91, 28, 10, 24, 2, 20, 1};
    for (int i = 0; i < 26; ++i) {
        // A small letter weighs about ten times its capital: 'e' gets 1275 and 'E' 132. The added
        // 5 keeps rare letters above the bytes of weight 1, so 'Z' still has 6.
        weights['a' + i] = 10u * kLetters[i] + 5u;
        weights['A' + i] = kLetters[i] + 5u;
    }
    for (int i = 0; i < 10; ++i) weights['0' + i] = 40;
    // Space and punctuation.
    static const struct {
        unsigned char byte;
        uint16_t weight;
    } kMarks[] = {{' ', 1800}, {'.', 60},  {',', 50}, {'_', 30}, {'-', 25}, {'/', 25},
                  {':', 20},   {'\'', 15}, {'"', 15}, {'(', 10}, {')', 10}, {'\n', 20}};
    for (const auto& mark : kMarks) weights[mark.byte] = mark.weight;
}

}  // namespace

// The static is built on the first call, and the language makes concurrent first calls wait for
// it.
StringCompressor* StringCompressor::Instance() {
    static StringCompressor instance;
    return &instance;
}

StringCompressor::StringCompressor() {
    uint32_t weights[256];
    fillWeights(weights);
    // Combine the two lightest nodes until one is left; ties go to the lower
    // node number, so the table is the same on every machine.
    uint32_t nodeWeight[511];
    bool used[511] = {};
    for (int i = 0; i < 256; ++i) nodeWeight[i] = weights[i];
    uint16_t parent[511] = {};
    uint8_t side[511] = {};
    // Each round replaces two nodes with one, so 256 leaves take 255 rounds and the nodes number
    // 511.
    for (int made = 0; made < 255; ++made) {
        const int count = 256 + made;
        int pick[2] = {-1, -1};
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < count; ++i) {
                if (used[i]) continue;
                // The strict comparison keeps the lower number on a tie.
                if (pick[k] < 0 || nodeWeight[i] < nodeWeight[pick[k]]) pick[k] = i;
            }
            used[pick[k]] = true;
        }
        // In the first round bytes 0 and 1, both of weight 1, become node 256 of weight 2, and
        // child_[0] holds 256 and 257, the leaves of those bytes.
        nodeWeight[count] = nodeWeight[pick[0]] + nodeWeight[pick[1]];
        for (int k = 0; k < 2; ++k) {
            parent[pick[k]] = static_cast<uint16_t>(count);
            side[pick[k]] = static_cast<uint8_t>(k);
            // Internal node j (256 + j in the build) is tree node j; leaves are 256 + byte.
            child_[made][k] = static_cast<uint16_t>(pick[k] < 256 ? 256 + pick[k] : pick[k] - 256);
        }
    }
    // The last round makes build node 510, which is tree node 254.
    root_ = 254;
    for (int byte = 0; byte < 256; ++byte) {
        uint32_t bits = 0;
        uint8_t length = 0;
        // The climb goes from leaf to root, so the last bit of the code is found first and lands
        // lowest. The weights sum to 13955 and a depth of 20 would need at least 17711, so each
        // code fits in 32 bits.
        for (int node = byte; node != 510; node = parent[node]) {
            bits |= static_cast<uint32_t>(side[node]) << length;
            ++length;
        }
        codes_[byte].bits = bits;
        codes_[byte].length = length;
    }
}

int32_t StringCompressor::EncodeString(std::string_view text, uint32_t maxCharacters, BitStream* output,
                                       int32_t languageId) {
    if (languageId != 0 || maxCharacters == 0 || output == nullptr) {
        char message[128];
        std::snprintf(message, sizeof message, "string encoding: no table for language %d or a limit of %u",
                      static_cast<int>(languageId), maxCharacters);
        reportError(message, 0, __FILE__, __LINE__, kReportError, 0);
        return -1;
    }
    // A limit of 0 was refused above, so the subtraction cannot wrap. A limit of 16 lets 15 bytes
    // through, leaving room for the reader's terminator.
    uint32_t count = static_cast<uint32_t>(text.size() < maxCharacters - 1u ? text.size() : maxCharacters - 1u);
    // The count travels in 16 bits; a larger one would be cut to its low half and no longer match
    // the bytes that follow.
    if (count > 0xFFFFu) count = 0xFFFFu;
    output->Write(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would give a negative
        // index.
        const Code code = codes_[static_cast<uint8_t>(text[i])];
        for (int bit = code.length - 1; bit >= 0; --bit) {
            if ((code.bits >> bit) & 1u) output->Write1();
            else output->Write0();
        }
    }
    return static_cast<int32_t>(count);
}

bool StringCompressor::DecodeString(char* output, uint32_t maxCharacters, BitStream* input, int32_t languageId,
                                    uint32_t* outLength) {
    if (output == nullptr || maxCharacters == 0 || input == nullptr) return false;
    // Emptied first, so each failure from here on leaves an empty string and a length of 0.
    output[0] = '\0';
    if (outLength != nullptr) *outLength = 0;
    if (languageId != 0) return false;
    uint16_t count = 0;
    // A count equal to the limit is refused too, as it would leave no room for the terminator.
    if (!input->Read(count) || count >= maxCharacters) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t node = root_;
        // Values below 256 are inner nodes. The root is one of them, so each character uses up at
        // least one bit.
        while (node < 256) {
            bool bit = false;
            if (!input->ReadBit(&bit)) {
                // Characters decoded before the bits ran out are hidden again by ending the string
                // at its start.
                output[0] = '\0';
                return false;
            }
            node = child_[node][bit ? 1 : 0];
        }
        output[i] = static_cast<char>(node - 256);
    }
    output[count] = '\0';
    if (outLength != nullptr) *outLength = count;
    return true;
}

}  // namespace engine::net
