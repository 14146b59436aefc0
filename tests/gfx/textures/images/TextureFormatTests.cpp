/*
 * Pins down the answers of the texture format queries, code by code. Predicates and sizes are
 * swept over a range of codes or asked at its edges, so a code gained or lost by a set fails a
 * test; descriptors are checked by their masks and, for codes without a record, by address. Some
 * tests change process-wide state, the GPU capability table or the print hook, and put it back
 * when they end.
 */
#include "gfx/textures/images/TextureFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "gfx/device/GpuCaps.h"

namespace engine {
namespace {

// Members of a predicate's set among the codes -2..1002.
std::vector<int32_t> membersOf(bool (*predicate)(int32_t)) {
    std::vector<int32_t> members;
    // The sweep goes past both ends of the used codes, and through the gap below 1000, so that
    // strays there are caught.
    for (int32_t code = -2; code <= 1002; ++code) {
        if (predicate(code)) members.push_back(code);
    }
    return members;
}

// Both ends of a range are included. Ranges must be given in ascending order without overlap,
// because the result is compared element by element with the ascending list from membersOf.
std::vector<int32_t> span(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    std::vector<int32_t> codes;
    for (auto [low, high] : ranges) {
        for (int32_t c = low; c <= high; ++c) codes.push_back(c);
    }
    return codes;
}

// Comparing whole sets catches an extra code as well as a missing one.
TEST(TextureFormatPredicates, EachPredicateHoldsExactlyForItsCodes) {
    struct Case {
        const char* name;
        bool (*predicate)(int32_t);
        std::vector<int32_t> members;
    };
    // The sets do not nest: 1000 is addressable without being a known format, and 22 is known but
    // neither compressed nor addressable.
    const Case cases[] = {
        {"isKnownTextureFormat", isKnownTextureFormat, span({{1, 36}, {41, 61}})},
        {"isCompressedTextureFormat", isCompressedTextureFormat, span({{10, 12}, {24, 36}, {41, 59}})},
        {"isAddressableFormat", isAddressableFormat, span({{1, 8}, {13, 21}, {23, 23}, {1000, 1000}})},
        {"formatHasAlpha", formatHasAlpha,
         span({{1, 2}, {4, 6}, {9, 9}, {11, 14}, {17, 17}, {20, 20}, {25, 25}, {29, 29}, {31, 31}, {33, 33},
               {36, 36}, {46, 47}, {54, 59}, {61, 61}})},
        {"isHalfFormat", isHalfFormat, span({{15, 17}})},
        {"isHdrFormat", isHdrFormat, span({{6, 6}, {18, 20}, {23, 23}})},
        {"isFloatResampleFormat", isFloatResampleFormat, span({{6, 6}, {15, 20}, {23, 24}})},
        {"isFormat60Or61", isFormat60Or61, span({{60, 61}})},
        {"isRenderFormat1Or3", isRenderFormat1Or3, {1, 3}},
        {"isHalfRenderFormat", isHalfRenderFormat, {1, 2, 3, 13, 15}},
        {"isFloatRenderFormat", isFloatRenderFormat, {11, 12, 14}},
    };
    for (const Case& c : cases) EXPECT_EQ(membersOf(c.predicate), c.members) << c.name;
    // The sweep does not reach the ends of int32_t, where arithmetic on the code could overflow.
    EXPECT_FALSE(isKnownTextureFormat(INT32_MIN));
    EXPECT_FALSE(isKnownTextureFormat(INT32_MAX));
}

// Block size and minimum dimension are separate questions and may disagree: 30 has block size 1
// but minimum 16, while 28 has block size 4 but minimum 1. Codes outside the families get 1 from
// both.
TEST(TextureFormatPredicates, BlockSizesAndMinimumDimensions) {
    for (int32_t code = -2; code <= 1002; ++code) {
        const bool blocks = (code >= 10 && code <= 12) || (code >= 24 && code <= 29) || (code >= 34 && code <= 36) ||
                            (code >= 41 && code <= 47);
        EXPECT_EQ(formatBlockSize(code), blocks ? 4 : 1) << code;
    }
    const std::pair<int32_t, int32_t> minimums[] = {
        {30, 16}, {31, 16}, {32, 8}, {33, 8}, {60, 8}, {61, 8}, {34, 4}, {36, 4}, {41, 4}, {47, 4}, {10, 4},
        {12, 4},  {24, 4},  {27, 4}, {28, 1}, {29, 1}, {48, 1}, {59, 1}, {5, 1},  {0, 1},  {-7, 1}, {1000, 1},
    };
    for (auto [code, minimum] : minimums) EXPECT_EQ(formatMinimumDimension(code), minimum) << code;
    EXPECT_EQ(formatBlockSize(26), 4);
    EXPECT_EQ(formatBlockSize(30), 1);
}

// Codes without a per-pixel size, compressed ones included, give 0 and make rowBytes 0 as well.
// 999 and 1002 sit on either side of the two high codes, and the int32_t extremes must not be used
// as a table index.
TEST(TextureFormatSizes, BytesPerPixelReadsOnlyItsTable) {
    const std::pair<int32_t, int32_t> sizes[] = {
        {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 4},   {6, 16},  {7, 2},     {8, 3},    {9, 2},
        {13, 2},  {14, 4},  {15, 2},  {16, 4},  {17, 8},  {18, 4},  {19, 8},    {20, 16},  {21, 2},
        {23, 12}, {10, 0},  {25, 0},  {61, 0},  {0, 0},   {-1, 0},  {INT32_MIN, 0}, {62, 0}, {999, 0},
        {1000, 4}, {1001, 1}, {1002, 0}, {INT32_MAX, 0},
    };
    for (auto [code, bytes] : sizes) {
        EXPECT_EQ(bytesPerPixel(code), bytes) << code;
        EXPECT_EQ(rowBytes(7, code), 7 * bytes) << code;
        EXPECT_EQ(rowBytes(0, code), 0) << code;
    }
}

TEST(TextureFormatDescriptors, MasksFollowTheLayouts) {
    struct Case {
        int32_t format;
        int32_t bytes;
        uint32_t alpha, red, green, blue;
    };
    // Masks apply to the pixel read as a little-endian word. Format 5 stores A, R, G, B, so alpha
    // is the low byte 0xFF and blue the high byte 0xFF000000.
    const Case cases[] = {
        {1, 1, 0xFF, 0, 0, 0},
        {2, 2, 0xF000, 0x0F00, 0x00F0, 0x000F},
        {3, 3, 0, 0xFF, 0xFF00, 0xFF0000},
        {4, 4, 0xFF000000, 0xFF, 0xFF00, 0xFF0000},
        {5, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
        {7, 2, 0, 0xF800, 0x07E0, 0x001F},
        {8, 3, 0, 0xFF0000, 0xFF00, 0xFF},
        {13, 2, 0x000F, 0xF000, 0x0F00, 0x00F0},
        {14, 4, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
        {1000, 4, 0xFF, 0xFF000000, 0xFF0000, 0xFF00},
    };
    for (const Case& c : cases) {
        const PixelFormatDescriptor& d = pixelFormatDescriptor(c.format);
        EXPECT_EQ(d.integerChannels, 1) << c.format;
        EXPECT_EQ(d.floatChannels | d.halfChannels, 0) << c.format;
        EXPECT_EQ(d.bytesPerPixel, c.bytes) << c.format;
        EXPECT_EQ(d.singleChannel, 0) << c.format;
        EXPECT_EQ(d.luminance.mask, 0u) << c.format;
        const std::pair<const ChannelField*, uint32_t> fields[] = {
            {&d.alpha, c.alpha}, {&d.red, c.red}, {&d.green, c.green}, {&d.blue, c.blue}};
        for (auto [field, mask] : fields) {
            EXPECT_EQ(field->mask, mask) << c.format;
            // Shift and bit count follow from the mask: 0xF800 gives shift 11 and 5 bits. A zero
            // mask is handled apart because __builtin_ctz(0) is undefined.
            EXPECT_EQ(field->shift, mask ? __builtin_ctz(mask) : 0) << c.format;
            EXPECT_EQ(field->bitCount, __builtin_popcount(mask)) << c.format;
        }
    }
    const PixelFormatDescriptor& r4g4b4a4 = pixelFormatDescriptor(13);
    EXPECT_EQ(r4g4b4a4.alpha.shift, 0);
    EXPECT_EQ(r4g4b4a4.red.shift, 12);

    const std::pair<int32_t, int32_t> floats[] = {{15, 2}, {16, 4}, {17, 8}};
    for (auto [code, bytes] : floats) {
        EXPECT_EQ(pixelFormatDescriptor(code).halfChannels, 1) << code;
        EXPECT_EQ(pixelFormatDescriptor(code).bytesPerPixel, bytes) << code;
    }
    // These store 32-bit floats, so the size is four bytes for each channel: 4, 8, 12 or 16.
    const std::pair<int32_t, int32_t> wide[] = {{18, 4}, {19, 8}, {23, 12}, {20, 16}, {6, 16}};
    for (auto [code, bytes] : wide) {
        EXPECT_EQ(pixelFormatDescriptor(code).floatChannels, 1) << code;
        EXPECT_EQ(pixelFormatDescriptor(code).bytesPerPixel, bytes) << code;
    }
}

TEST(TextureFormatDescriptors, CodesWithoutARecordShareTheDefault) {
    // Addresses are compared, so these codes must share the very record of format 4, not an equal
    // one. Its size does not fit them all: 21 has two bytes per pixel and 1001 has one, while this
    // record says four. Use bytesPerPixel for the size of such a code.
    const PixelFormatDescriptor* standard = &pixelFormatDescriptor(4);
    for (int32_t code : {1001, 99, 0, -5, 9, 10, 21, 62, 999, 1002}) {
        EXPECT_EQ(&pixelFormatDescriptor(code), standard) << code;
    }
}

class SoftwareDecodeTest : public ::testing::Test {
protected:
    // The capabilities are shared by the whole process, so they are reset even after a failed
    // check, or later tests would see the cleared table.
    void TearDown() override { getGpuCaps()->resetToDefaults(); }
};

TEST_F(SoftwareDecodeTest, ReadsTheDeviceFormatTable) {
    GpuCaps& caps = *getGpuCaps();
    // With all entries cleared and one set, a result of false can come from device support for
    // DXT5 alone; the other false answers must come from the format not being compressed.
    for (bool& supported : caps.textureFormatSupported) supported = false;
    caps.textureFormatSupported[kTexFormatDXT5] = true;
    EXPECT_FALSE(needsSoftwareDecode(kTexFormatDXT5));
    EXPECT_TRUE(needsSoftwareDecode(kTexFormatDXT1));
    EXPECT_TRUE(needsSoftwareDecode(59));
    EXPECT_FALSE(needsSoftwareDecode(kTexFormatRGBA32));  // not compressed
    EXPECT_FALSE(needsSoftwareDecode(60));
    // -1 would index before the start of the table, so codes like it need an answer without a
    // lookup.
    EXPECT_FALSE(needsSoftwareDecode(-1));
    EXPECT_FALSE(needsSoftwareDecode(5000));
}

// Records console lines with their level.
struct LineCapture {
    // The hook is installed before the list is cleared, and the one it replaces is kept so that
    // the destructor can restore it. Captures must therefore end in reverse order of their start.
    LineCapture() : previous(setPrintHook(&collect)) { lines().clear(); }
    ~LineCapture() { setPrintHook(previous); }
    // The hook is a plain function without an object, so the lines live in a static list that all
    // captures share.
    static std::vector<std::pair<int32_t, std::string>>& lines() {
        static std::vector<std::pair<int32_t, std::string>> all;
        return all;
    }
    static bool collect(int32_t level, const char* format, va_list arguments) {
        char text[512];
        // Formats at once, since the argument list is valid just during the call; text beyond 511
        // characters is cut.
        std::vsnprintf(text, sizeof(text), format, arguments);
        lines().emplace_back(level, text);
        return false;
    }
    PrintHook previous;
};

// The first and last code of a group must print the same line, and no two groups may share one.
TEST(UnsupportedFormatReport, OneLevelFiveLinePerGroup) {
    LineCapture capture;
    // One code from each group, and a second one that must give the same line.
    const std::pair<int32_t, int32_t> groups[] = {{10, 12}, {30, 33}, {34, 34}, {35, 36}, {41, 44},
                                                  {45, 47}, {48, 59}, {28, 29}, {26, 27}, {24, 25}};
    std::vector<std::string> seen;
    for (auto [first, last] : groups) {
        // Cleared for each group, so entries 0 and 1 belong to this group's two calls.
        LineCapture::lines().clear();
        reportUnsupportedCompressedFormat(first);
        reportUnsupportedCompressedFormat(last);
        // Stops the test if a line is missing, because the checks below index the list.
        ASSERT_EQ(LineCapture::lines().size(), 2u) << first;
        EXPECT_EQ(LineCapture::lines()[0].first, 5);
        EXPECT_EQ(LineCapture::lines()[0].second, LineCapture::lines()[1].second) << first;
        for (const std::string& other : seen) EXPECT_NE(other, LineCapture::lines()[0].second) << first;
        seen.push_back(LineCapture::lines()[0].second);
    }
    LineCapture::lines().clear();
    // 77 belongs to no group; the fallback line has to name the code itself.
    reportUnsupportedCompressedFormat(77);
    ASSERT_EQ(LineCapture::lines().size(), 1u);
    EXPECT_EQ(LineCapture::lines()[0].first, 5);
    EXPECT_NE(LineCapture::lines()[0].second.find("77"), std::string::npos);
}

}  // namespace
}  // namespace engine
