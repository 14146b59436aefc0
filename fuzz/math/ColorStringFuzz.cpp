// parseColorString on arbitrary text: hex forms against a reference decoder,
// names by their round trip, and white after every refusal.
//
// Input: the text (up to its first zero byte).

#include <cstdio>
#include <string>

#include "math/ColorText.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

// Checks the parser in two ways: text starting with '#' is decoded a second time by referenceHex
// and compared, and any accepted colour, named or hex, is printed as eight digits and parsed
// again. nibble gives -1 for a character that is no hex digit, which makes referenceHex refuse the
// text.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// #RGB, #RGBA, #RRGGBB, #RRGGBBAA; false for anything else.
bool referenceHex(const std::string& text, ColorRGBA32& out) {
    // The caller has seen the leading '#', so the size is at least 1 and cannot wrap here.
    const size_t digits = text.size() - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return false;
    // Alpha stays 255 when the text has three or six digits.
    uint8_t channels[4] = {255, 255, 255, 255};
    const size_t perChannel = digits <= 4 ? 1 : 2;
    for (size_t c = 0; c < digits / perChannel; ++c) {
        int value = 0;
        for (size_t d = 0; d < 2; ++d) {
            // Short forms read the same digit twice: in \"#fA0\", f gives 15 * 16 + 15 = 255, A
            // gives 170 and 0 gives 0.
            const int n = nibble(text[1 + c * perChannel + (perChannel == 1 ? 0 : d)]);
            if (n < 0) return false;
            value = value * 16 + n;
        }
        channels[c] = static_cast<uint8_t>(value);
    }
    // Written only on success, so a refusal leaves the caller's colour as it was.
    out = ColorRGBA32{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

bool sameColor(const ColorRGBA32& a, const ColorRGBA32& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

std::string printHex(const ColorRGBA32& color) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", color.r, color.g, color.b, color.a);
    return text;
}

}  // namespace

void writeFuzzSeeds() {
    const char* names[] = {"Orange", "transparent", "GREY", "navy"};
    for (const char* name : names) SeedBytes().bytes(name).save(name);
    // Prints as \"#12345678\"; the next seed is \"#abcdefff\" cut to \"#abcdef\".
    SeedBytes().bytes(printHex(ColorRGBA32{18, 52, 86, 120})).save("hex8");
    SeedBytes().bytes(printHex(ColorRGBA32{171, 205, 239, 255}).substr(0, 7)).save("hex6");
    SeedBytes().bytes("#fA0").save("hex3");
    SeedBytes().bytes("#fA08").save("hex4");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string text(input.takeText());
    // Starts as something other than white, so a refusal that leaves the colour untouched fails
    // the check below.
    ColorRGBA32 color{1, 2, 3, 4};
    const bool parsed = parseColorString(text.c_str(), color);
    if (!parsed) {
        ENGINE_FUZZ_CHECK(sameColor(color, ColorRGBA32{255, 255, 255, 255}));
    }
    if (!text.empty() && text[0] == '#') {
        // White from the start, so the comparison also holds when both decoders refuse.
        ColorRGBA32 expected{255, 255, 255, 255};
        ENGINE_FUZZ_CHECK(parsed == referenceHex(text, expected));
        ENGINE_FUZZ_CHECK(sameColor(color, expected));
    }
    if (parsed) {
        ColorRGBA32 again{};
        ENGINE_FUZZ_CHECK(parseColorString(printHex(color).c_str(), again));
        ENGINE_FUZZ_CHECK(sameColor(again, color));
    }
    return 0;
}
