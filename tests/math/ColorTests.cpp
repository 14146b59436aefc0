/*
 * Covers 8-bit colours from three sides: their packing into a word and conversion to and from
 * floats, their parsing from hex or named text, and the scaling of a single channel inside a
 * packed pixel. The parser tests share one contract: success writes the parsed colour, and failure
 * returns false with the output set to opaque white.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "math/Color.h"
#include "math/ColorText.h"

namespace engine {
namespace {

const ColorRGBA32 kWhite{255, 255, 255, 255};

TEST(ColorRecords, WordLayoutAndConversions) {
    EXPECT_EQ(kWhite.toWord(), 0xFFFFFFFFu);
    ColorRGBA32 red{255, 0, 0, 0};
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&red)[0], 255);  // r at the lowest address
    EXPECT_EQ(ColorRGBA32::fromWord(red.toWord()), red);
    // Each channel is clamped, then scaled: 0.5 gives 127.5 and rounds to 128, -2 becomes 0 and 7
    // becomes 255.
    EXPECT_EQ(toColorRGBA32({1.0f, 0.5f, -2.0f, 7.0f}), (ColorRGBA32{255, 128, 0, 255}));
    EXPECT_EQ(toColorRGBA32({NAN, 0, 0, 1}).r, 0);
    EXPECT_FLOAT_EQ(toColorRGBAf({255, 0, 51, 255}).b, 0.2f);
}

TEST(ParseColorString, HexForms) {
    struct Case {
        const char* text;
        ColorRGBA32 expected;
    };
    // Short forms double each digit, so A becomes 0xAA = 170. Without alpha digits the colour is
    // opaque.
    const Case cases[] = {
        {"#f00", {255, 0, 0, 255}},        {"#F00A", {255, 0, 0, 170}},   {"#00ff0080", {0, 255, 0, 128}},
        {"#123456", {0x12, 0x34, 0x56, 255}}, {"#aBcDeF12", {0xAB, 0xCD, 0xEF, 0x12}},
    };
    for (const Case& c : cases) {
        ColorRGBA32 out;
        EXPECT_TRUE(parseColorString(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(ParseColorString, MalformedHexFailsAndLeavesWhite) {
    // The first group has a wrong digit count. The second has a valid count but a bad character;
    // "#-12" and "#0x1" would slip past a parser built on strtol, which accepts signs and
    // prefixes.
    const char* cases[] = {"#", "#1", "#12", "#12345", "#1234567", "#123456789", "#1234567890",
                           "#12G", "#12 ", "#ff00zz", "#-12", "#0x1"};
    for (const char* text : cases) {
        // Starts from a colour that isn't white, so finding white afterwards proves that the
        // failing call wrote it.
        ColorRGBA32 out{1, 2, 3, 4};
        EXPECT_FALSE(parseColorString(text, out)) << text;
        EXPECT_EQ(out, kWhite) << text;
    }
    std::string longText = "#" + std::string(1000, 'f');
    ColorRGBA32 out;
    EXPECT_FALSE(parseColorString(longText.c_str(), out));
    EXPECT_FALSE(parseColorString(nullptr, out));
    EXPECT_EQ(out, kWhite);
}

TEST(ParseColorString, NamesIgnoreCase) {
    struct Case {
        const char* text;
        ColorRGBA32 expected;
    };
    const Case cases[] = {
        {"red", {255, 0, 0, 255}},   {"RED", {255, 0, 0, 255}},       {"Blue", {0, 0, 255, 255}},
        {"bLaCk", {0, 0, 0, 255}},   {"transparent", {0, 0, 0, 0}},   {"grey", {128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        ColorRGBA32 out;
        EXPECT_TRUE(parseColorString(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
    // Names must match in full: neither a prefix ("re") nor a longer word ("reddish") counts, and
    // leading spaces aren't skipped.
    for (const char* text : {"", "reddish", "re", "blurple", " red"}) {
        ColorRGBA32 out{1, 2, 3, 4};
        EXPECT_FALSE(parseColorString(text, out)) << text;
        EXPECT_EQ(out, kWhite);
    }
}

TEST(ScaleColorChannel, Table) {
    struct Case {
        uint32_t pixel, factor, mask, shift, expected;
    };
    // The expected values follow channel · factor / 510, truncated, capped at 255 and put back at
    // its shift. A factor of 510 therefore leaves the channel unchanged, 2 turns 255 into 1, and
    // 1020 doubles 128 to 256, which is capped.
    const Case cases[] = {
        {0x000000FF, 510, 0xFF, 0, 0xFF},
        {0x000000FF, 2, 0xFF, 0, 1},
        {0x0000FF00, 2 * 128, 0xFF00, 8, 128u << 8},  // 255 · 128/255
        {0x00800000, 1020, 0xFF0000, 16, 0xFFu << 16},  // clamped to 255
        {0x12345678, 0, 0xFF00, 8, 0},
        {0xFF000000, 0xFFFFFFFF, 0xFF000000, 24, 0xFFu << 24},  // a huge factor clamps instead of wrapping
        {0xFFFFFFFF, 510, 0xFFFFFFFF, 32, 0},  // a shift past the word selects no channel
        {0xFFFFFFFF, 510, 0xFFFFFFFF, 40, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaleColorChannel(c.pixel, c.factor, c.mask, c.shift), c.expected)
            << std::hex << c.pixel << " " << c.factor;
    }
}

}  // namespace
}  // namespace engine
