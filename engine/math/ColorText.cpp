/*
 * Turns colour text into four bytes and, separately, scales one channel of a packed pixel. The
 * parser branches on a leading '#': without it the text is looked up in the name table, with it
 * the length and digits are checked before hexToBytes converts them. The output is replaced only
 * after a form has been fully accepted, so every refusal leaves it white.
 */
#include "math/ColorText.h"

#include <cstddef>

#include "core/text/StringUtils.h"

namespace engine {

namespace {

struct ColorName {
    const char* name;
    ColorRGBA32 value;
};

// Searched in this order; the first equal name wins.
constexpr ColorName kColorNameTable[22] = {
    {"red", {255, 0, 0, 255}},       {"green", {0, 128, 0, 255}},     {"blue", {0, 0, 255, 255}},
    {"white", {255, 255, 255, 255}}, {"black", {0, 0, 0, 255}},       {"yellow", {255, 255, 0, 255}},
    {"cyan", {0, 255, 255, 255}},    {"aqua", {0, 255, 255, 255}},    {"magenta", {255, 0, 255, 255}},
    {"fuchsia", {255, 0, 255, 255}}, {"gray", {128, 128, 128, 255}},  {"grey", {128, 128, 128, 255}},
    {"silver", {192, 192, 192, 255}}, {"maroon", {128, 0, 0, 255}},   {"olive", {128, 128, 0, 255}},
    {"lime", {0, 255, 0, 255}},      {"teal", {0, 128, 128, 255}},    {"navy", {0, 0, 128, 255}},
    {"purple", {128, 0, 128, 255}},  {"orange", {255, 165, 0, 255}},  {"brown", {165, 42, 42, 255}},
    {"transparent", {0, 0, 0, 0}},
};

// '#' plus eight digits.
constexpr size_t kLongestHexText = 9;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool parseColorString(const char* text, ColorRGBA32& out) {
    out = ColorRGBA32{255, 255, 255, 255};
    if (text == nullptr) {
        return false;
    }
    // An empty text also takes this branch and matches no name.
    if (text[0] != '#') {
        for (const ColorName& entry : kColorNameTable) {
            if (compareIgnoreCase(text, entry.name) == 0) {
                out = entry.value;
                return true;
            }
        }
        return false;
    }
    // Never read more than one character past the longest accepted form.
    size_t length = 1;
    while (text[length] != '\0') {
        if (length == kLongestHexText || !isHexDigit(text[length])) {
            return false;
        }
        ++length;
    }
    // Alpha starts at 255 and keeps that value when the text has only three channels.
    uint8_t bytes[4] = {255, 255, 255, 255};
    switch (length) {
        case 7:
        case 9:
            // Integer division drops the '#': length 7 gives 3 bytes, length 9 gives 4.
            if (!hexToBytes(text + 1, length / 2, bytes)) {
                return false;
            }
            break;
        case 4:
        case 5: {
            char doubled[8];
            size_t digits = length - 1;
            for (size_t i = 0; i < digits; ++i) {
                // Each short digit is written twice, so #F80 becomes FF8800, that is 255, 136, 0.
                // The number of short digits is therefore also the number of bytes.
                doubled[2 * i] = text[1 + i];
                doubled[2 * i + 1] = text[1 + i];
            }
            if (!hexToBytes(doubled, digits, bytes)) {
                return false;
            }
            break;
        }
        // Lengths 1, 2, 3, 6 and 8 end here, including a lone '#'.
        default:
            return false;
    }
    out = ColorRGBA32{bytes[0], bytes[1], bytes[2], bytes[3]};
    return true;
}

// With pixel 0x8000, mask 0xFF00, shift 8 and factor 255, the channel 128 becomes 128 * 255 / 510
// = 64 and the result is 0x4000. Factor 510 keeps an eight-bit channel unchanged.
uint32_t scaleColorChannel(uint32_t pixel, uint32_t factor, uint32_t mask, uint32_t shift) {
    // Shifting a 32-bit word by 32 or more is undefined; such a shift selects no channel.
    if (shift >= 32u) {
        return 0u;
    }
    // 64-bit product: a wide channel times a large factor must still clamp to 255, not wrap.
    uint64_t scaled = static_cast<uint64_t>((pixel & mask) >> shift) * factor / 510u;
    // Clamping comes before the shift back, so a channel scaled to 400 becomes 255 instead of
    // spilling into the bits above it.
    if (scaled > 255u) {
        scaled = 255u;
    }
    return static_cast<uint32_t>(scaled) << shift;
}

}  // namespace engine
