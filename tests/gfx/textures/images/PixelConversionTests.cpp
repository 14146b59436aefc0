/*
 * Checks pixel conversion from single row routines up to whole images. Converter records are run
 * on two known colours for pairs of integer layouts, with format 5 (bytes A, R, G, B) as the hub:
 * a pair without a routine of its own is expected to go through it in two steps. The image tests
 * convert, clip, fill and flip small buffers, many of them followed by 0xCD guard bytes, so a
 * write past a row shows up as a changed guard. Results are mostly compared as raw bytes, with
 * 16-bit pixels stored low byte first.
 */
#include "gfx/textures/images/PixelConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/textures/images/HalfValue.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// The list is crossed with itself, so a layout added here also needs a row in kKnown and one in
// the table of direct routines.
constexpr int32_t kIntegerFormats[] = {5, 1000, 14, 4, 3, 8, 7, 2, 13, 1, 1001};

// The same colours in every integer layout. ARGB (0x80, 0xFF, 0x40, 0x10) and (0xFF, 0x00, 0xFF, 0x7F).
struct KnownPixels {
    int32_t format;
    std::vector<uint8_t> encoded;  // what format 5 converts the two colours to
    std::vector<uint8_t> decoded;  // what the encoded bytes convert back to, as format 5
};

// Format 7, first colour: red keeps 31, green 0x40 >> 2 is 16 and blue 0x10 >> 3 is 2, giving
// 0xFA02, stored as 02 FA. Green widens to 16 << 2 | 16 >> 4 = 0x41, so decoded differs from the
// original 0x40. Layouts without alpha decode to alpha 0xFF, and alpha alone decodes to black. For
// luminance the first colour gives 77 + 37 + 1 = 0x73.
const KnownPixels kKnown[] = {
    {5, {0x80, 0xFF, 0x40, 0x10, 0xFF, 0x00, 0xFF, 0x7F}, {0x80, 0xFF, 0x40, 0x10, 0xFF, 0x00, 0xFF, 0x7F}},
    {4, {0xFF, 0x40, 0x10, 0x80, 0x00, 0xFF, 0x7F, 0xFF}, {0x80, 0xFF, 0x40, 0x10, 0xFF, 0x00, 0xFF, 0x7F}},
    {14, {0x10, 0x40, 0xFF, 0x80, 0x7F, 0xFF, 0x00, 0xFF}, {0x80, 0xFF, 0x40, 0x10, 0xFF, 0x00, 0xFF, 0x7F}},
    {1000, {0x80, 0x10, 0x40, 0xFF, 0xFF, 0x7F, 0xFF, 0x00}, {0x80, 0xFF, 0x40, 0x10, 0xFF, 0x00, 0xFF, 0x7F}},
    {3, {0xFF, 0x40, 0x10, 0x00, 0xFF, 0x7F}, {0xFF, 0xFF, 0x40, 0x10, 0xFF, 0x00, 0xFF, 0x7F}},
    {8, {0x10, 0x40, 0xFF, 0x7F, 0xFF, 0x00}, {0xFF, 0xFF, 0x40, 0x10, 0xFF, 0x00, 0xFF, 0x7F}},
    // 5:6:5 keeps the top bits; widening repeats them.
    {7, {0x02, 0xFA, 0xEF, 0x07}, {0xFF, 0xFF, 0x41, 0x10, 0xFF, 0x00, 0xFF, 0x7B}},
    {2, {0x41, 0x8F, 0xF7, 0xF0}, {0x88, 0xFF, 0x44, 0x11, 0xFF, 0x00, 0xFF, 0x77}},
    {13, {0x18, 0xF4, 0x7F, 0x0F}, {0x88, 0xFF, 0x44, 0x11, 0xFF, 0x00, 0xFF, 0x77}},
    {1, {0x80, 0xFF}, {0x80, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
    // Luminance: 77/255, 150/255 and 28/255 of red, green and blue, each truncated.
    {1001, {0x73, 0xA3}, {0xFF, 0x73, 0x73, 0x73, 0xFF, 0xA3, 0xA3, 0xA3}},
};

const KnownPixels& known(int32_t format) {
    for (const KnownPixels& k : kKnown) {
        if (k.format == format) return k;
    }
    // A code without a row gets the format 5 row, whose bytes would then be read in the wrong
    // layout.
    return kKnown[0];
}

// Runs one job and returns just the converted bytes. The record comes by value, so the buffer that
// a two-step conversion allocates belongs to this copy and has to be released here. Callers pass a
// fresh record with a routine in it.
std::vector<uint8_t> runRecord(ConverterRecord record, const std::vector<uint8_t>& source, int32_t count,
                               int32_t destinationFormat) {
    const int32_t bytes = bytesPerPixel(destinationFormat);
    // Eight 0xCD bytes follow the pixels; they must survive the conversion and are cut off before
    // returning.
    std::vector<uint8_t> out(static_cast<size_t>(count * bytes) + 8, 0xCD);
    PixelRowJob job;
    job.source = source.data();
    job.destination = out.data();
    job.count = count;
    record.convertRow(job);
    record.releaseBuffer();
    for (size_t i = static_cast<size_t>(count * bytes); i < out.size(); ++i) EXPECT_EQ(out[i], 0xCD) << "overrun";
    out.resize(static_cast<size_t>(count * bytes));
    return out;
}

// The first loop compares each pair of different layouts with the route through format 5, so
// direct and two-step conversions must agree byte for byte, truncation included. That would still
// pass if both routes shared a mistake, so the second loop holds the routines from and to format 5
// against the literal bytes in kKnown.
TEST(PixelConversionMatrix, EveryIntegerPairConvertsKnownPixels) {
    for (int32_t from : kIntegerFormats) {
        for (int32_t to : kIntegerFormats) {
            if (from == to) continue;
            ConverterRecord record = makeConverterRecord(from, to);
            // An assertion that stops the test, since runRecord would otherwise run a record
            // without a routine.
            ASSERT_NE(record.first, nullptr) << from << " -> " << to;
            const std::vector<uint8_t> got = runRecord(record, known(from).encoded, 2, to);
            // The reference: decode to format 5 and encode from there, each through its own routine.
            const std::vector<uint8_t> argb =
                from == 5 ? known(from).encoded : runRecord(makeConverterRecord(from, 5), known(from).encoded, 2, 5);
            const std::vector<uint8_t> viaArgb = to == 5 ? argb : runRecord(makeConverterRecord(5, to), argb, 2, to);
            EXPECT_EQ(got, viaArgb) << from << " -> " << to << (record.twoStep ? " (two steps)" : " (direct)");
        }
    }
    for (const KnownPixels& k : kKnown) {
        if (k.format == 5) continue;
        EXPECT_EQ(runRecord(makeConverterRecord(5, k.format), known(5).encoded, 2, k.format), k.encoded) << k.format;
        // Compared with decoded, not with the original colours, because narrow layouts lose bits:
        // 0x80 in four bits is 8 and comes back as 0x88.
        EXPECT_EQ(runRecord(makeConverterRecord(k.format, 5), k.encoded, 2, 5), k.decoded) << k.format;
    }
}

// Pins which pairs have their own routine. The relation is not symmetric: 7 to 8 is direct, while
// 8 to 7 takes two steps.
TEST(PixelConversionMatrix, DirectRoutinesAreTheListedOnes) {
    const std::pair<int32_t, std::vector<int32_t>> direct[] = {
        {1001, {7, 3, 2, 5}}, {1, {5}},          {7, {1001, 3, 8, 2, 5}},
        {3, {1001, 7, 2, 5}}, {2, {1001, 7, 3, 5, 1000, 14}}, {13, {5}},
        {8, {5}},             {4, {5}},          {14, {5}},
        {1000, {5}},          {5, {1001, 1, 7, 3, 2, 8, 1000, 13, 4, 14}},
    };
    for (const auto& [from, destinations] : direct) {
        for (int32_t to : kIntegerFormats) {
            const bool listed = std::find(destinations.begin(), destinations.end(), to) != destinations.end();
            // Equal formats are asked too. No row lists itself, so the lookup must return null for
            // them.
            EXPECT_EQ(findPixelConverter(from, to, 0) != nullptr, listed) << from << " -> " << to;
            if (from != to) {
                EXPECT_EQ(makeConverterRecord(from, to).twoStep, !listed) << from << " -> " << to;
            }
        }
    }
    EXPECT_EQ(findPixelConverter(13, 7, 0), nullptr);  // RGBA4444 to 565 goes through format 5
    EXPECT_NE(findPixelConverter(2, 7, 0), nullptr);
    // Format 21 has no routine to format 5, so a two-step route cannot be built either and the
    // record stays without a first routine.
    EXPECT_EQ(findPixelConverter(21, 5, 0), nullptr);
    EXPECT_EQ(makeConverterRecord(21, 5).first, nullptr);
}

// One luminance byte becomes 5:6:5: 200 >> 3 is 25 for red and blue, 200 >> 2 is 50 for green.
TEST(PixelConversionRows, LuminanceAndAlphaLayouts) {
    const uint8_t luminance[1] = {200};
    uint8_t word[2];
    PixelRowJob job;
    job.source = luminance;
    job.destination = word;
    job.count = 1;
    findPixelConverter(kTexFormatLuminance8, kTexFormatRGB565, 0)(job);
    const uint32_t rgb565 = word[0] | (word[1] << 8);
    EXPECT_EQ(rgb565 >> 11, 25u);
    EXPECT_EQ((rgb565 >> 5) & 63, 50u);
    EXPECT_EQ(rgb565 & 31, 25u);

    // 77 + 150 + 28 is exactly 255, so white keeps full luminance and the sum still fits in a
    // byte.
    EXPECT_EQ(luminanceTable.entries[255][0] + luminanceTable.entries[255][1] + luminanceTable.entries[255][2], 255);
    // Calling the builder here also requires that the table can be computed at compile time.
    static_assert(buildLuminanceTable().entries[255][0] + buildLuminanceTable().entries[255][1] +
                      buildLuminanceTable().entries[255][2] <= 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(luminanceTable.entries[i][3], 0);
}

// Takes one record through jobs of 4, 3 and 16 pixels. capacity counts pixels, not bytes. The
// smaller job must reuse the buffer and the larger one must grow it, with room for one zeroed
// pixel past the capacity each time. The buffer stays with the record between jobs, so it is
// released once at the end.
TEST(PixelConversionRows, TheTwoStepBufferGrowsOnlyWhenAJobNeedsMore) {
    ConverterRecord record = makeConverterRecord(13, 7);
    ASSERT_TRUE(record.twoStep);
    EXPECT_EQ(record.intermediateBytesPerPixel, 4);
    // Sized for the largest job: 16 pixels, two bytes each in both format 13 and format 7.
    std::vector<uint8_t> source(2 * 16, 0xFF), out(2 * 16);
    PixelRowJob job;
    job.source = source.data();
    job.destination = out.data();
    job.count = 4;
    record.convertRow(job);
    uint8_t* first = record.buffer;
    EXPECT_EQ(record.capacity, 4);
    const uint8_t zeros[4] = {};
    EXPECT_EQ(std::memcmp(record.buffer + 4 * 4, zeros, 4), 0);  // the pixel past the count
    job.count = 3;
    record.convertRow(job);
    EXPECT_EQ(record.buffer, first);
    EXPECT_EQ(record.capacity, 4);
    job.count = 16;
    record.convertRow(job);
    EXPECT_EQ(record.capacity, 16);
    EXPECT_EQ(std::memcmp(record.buffer + 16 * 4, zeros, 4), 0);
    // Bytes 30 and 31 are the last of the 16 pixels; a source of all ones must arrive as 5:6:5
    // white.
    EXPECT_EQ(out[30] | (out[31] << 8), 0xFFFF);
    record.releaseBuffer();
    EXPECT_EQ(record.buffer, nullptr);
}

// An image with guard bytes after every row and after the last.
struct GuardedImage {
    // The stride is four bytes longer than the pixels need, so code that steps by width instead of
    // rowBytes lands in the guards. Everything starts as 0xCD, then just the pixel bytes are set
    // to fill. A 3 x 2 image of format 7 takes (6 + 4) * 2 + 16 = 36 bytes.
    GuardedImage(int32_t w, int32_t h, int32_t format, uint8_t fill = 0)
        : bytes(static_cast<size_t>((w * bytesPerPixel(format) + 4) * h + 16), 0xCD),
          image(w, h, w * bytesPerPixel(format) + 4, format, bytes.data()) {
        for (int32_t y = 0; y < h; ++y) std::memset(image.row(y), fill, static_cast<size_t>(w * bytesPerPixel(format)));
    }
    // Looks at the four bytes after each row, then at the tail that starts at rowBytes * height.
    bool guardsIntact() const {
        const int32_t rowLength = image.width * bytesPerPixel(image.format);
        for (int32_t y = 0; y < image.height; ++y) {
            for (int i = 0; i < 4; ++i) {
                if (image.row(y)[rowLength + i] != 0xCD) return false;
            }
        }
        for (size_t i = static_cast<size_t>(image.rowBytes * image.height); i < bytes.size(); ++i) {
            if (bytes[i] != 0xCD) return false;
        }
        return true;
    }
    // Address of the pixel's first byte; x and y are not range checked.
    uint8_t* pixel(int32_t x, int32_t y) const { return image.row(y) + x * bytesPerPixel(image.format); }

    // Must stay declared before image: members are built in declaration order, and image is given
    // bytes.data(). A copy of the struct would still point into the original's bytes.
    std::vector<uint8_t> bytes;
    ImageRef image;
};

// Without scaling, pixels map one to one from corner (0, 0). Each source pixel carries its
// position in red and green, so destination (1, 1) must read 1 and 1 there; shrinking 4 x 4 to 2 x
// 2 would bring in other coordinates.
TEST(ConvertPixels, ModeZeroConvertsOnlyTheSharedCorner) {
    GuardedImage source(4, 4, kTexFormatRGBA32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t rgba[4] = {uint8_t(x), uint8_t(y), 7, 200};
            std::memcpy(source.pixel(x, y), rgba, 4);
        }
    }
    GuardedImage destination(2, 2, kTexFormatARGB32);
    convertPixels(source.image, destination.image, kScalingNone);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const uint8_t argb[4] = {200, uint8_t(x), uint8_t(y), 7};
            EXPECT_EQ(std::memcmp(destination.pixel(x, y), argb, 4), 0) << x << ", " << y;
        }
    }
    EXPECT_TRUE(destination.guardsIntact());

    GuardedImage larger(6, 5, kTexFormatARGB32, 0x11);  // the rest keeps its pixels
    convertPixels(source.image, larger.image, kScalingNone);
    EXPECT_EQ(larger.pixel(4, 0)[0], 0x11);
    EXPECT_EQ(larger.pixel(0, 4)[0], 0x11);
    // The last shared pixel; its alpha of 200 shows that the conversion reached it.
    EXPECT_EQ(larger.pixel(3, 3)[0], 200);
    EXPECT_TRUE(larger.guardsIntact());
}

TEST(ConvertPixels, SingleCasesOfTheLayouts) {
    struct Case {
        const char* name;
        int32_t from, to;
        std::vector<uint8_t> source, expected;
    };
    const HalfValue one(1.0f);
    // The word 0x0841 holds 1, 2, 1 and widens to 1 << 3 = 8 and 2 << 2 = 8, the repeated top bits
    // being 0. The word 0xF00F is red 15 and alpha 15 in format 13; as 5:6:5 it becomes 0xF800,
    // red alone.
    const Case cases[] = {
        {"565 white", 7, 5, {0xFF, 0xFF}, {255, 255, 255, 255}},
        {"565 (1, 2, 1)", 7, 5, {0x41, 0x08}, {255, 8, 8, 8}},
        {"alpha to ARGB", 1, 5, {0x9A}, {0x9A, 0, 0, 0}},
        {"ARGB to alpha", 5, 1, {0x9A, 1, 2, 3}, {0x9A}},
        {"half red 1.0 fills the missing channels", 15, 5, {uint8_t(one.bits), uint8_t(one.bits >> 8)},
         {255, 255, 255, 255}},
        {"RGBA4444 to 565 in two steps", 13, 7, {0x0F, 0xF0}, {0x00, 0xF8}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> source = c.source, out(c.expected.size(), 0xCD);
        convertPixels(ImageRef(1, 1, int32_t(source.size()), c.from, source.data()),
                      ImageRef(1, 1, int32_t(out.size()), c.to, out.data()), kScalingNone);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ConvertPixels, FloatKindRoutines) {
    // RGBA floats to every other float-kind layout and back to format 5.
    const float rgba[4] = {0.25f, -1.0f, 2.0f, 0.5f};
    struct Case {
        int32_t format;
        std::vector<uint8_t> asArgb;  // the pixel converted on to format 5
    };
    // Going to format 5 clamps and rounds: 0.25 * 255 = 63.75 gives 64, -1.0 gives 0, 2.0 gives
    // 255 and 0.5 * 255 = 127.5 gives 128. A channel the middle layout does not store returns as
    // 1.0, so format 18 keeps red 64 and has 255 elsewhere.
    const Case cases[] = {
        {18, {255, 64, 255, 255}}, {19, {255, 64, 0, 255}}, {23, {255, 64, 0, 255}}, {6, {128, 64, 0, 255}},
        {15, {255, 64, 255, 255}}, {16, {255, 64, 0, 255}}, {17, {128, 64, 0, 255}}, {20, {128, 64, 0, 255}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> middle(static_cast<size_t>(bytesPerPixel(c.format)));
        float source[4];
        std::memcpy(source, rgba, sizeof(source));
        convertPixels(ImageRef(1, 1, 16, 20, source), ImageRef(1, 1, int32_t(middle.size()), c.format, middle.data()),
                      kScalingNone);
        uint8_t argb[4] = {};
        convertPixels(ImageRef(1, 1, int32_t(middle.size()), c.format, middle.data()), ImageRef(1, 1, 4, 5, argb),
                      kScalingNone);
        EXPECT_EQ(std::vector<uint8_t>(argb, argb + 4), c.asArgb) << c.format;
    }
    // Halves: written with rounding, read exactly; a missing channel is 1.0.
    uint16_t rg[2] = {HalfValue(0.1f).bits, HalfValue(-3.0f).bits};
    uint16_t four[4] = {};
    // Half to half keeps the stored bits, so the already rounded 0.1 is its own expected value;
    // -3.0 is exactly 0xC200.
    convertPixels(ImageRef(1, 1, 4, 16, rg), ImageRef(1, 1, 8, 17, four), kScalingNone);
    EXPECT_EQ(four[0], rg[0]);
    EXPECT_EQ(four[1], 0xC200);
    EXPECT_EQ(four[2], 0x3C00);
    EXPECT_EQ(four[3], 0x3C00);
    // The value lies midway between 0x3C00 (1.0) and 0x3C01 (1 + 2^-10). Rounding ties to even
    // would give 0x3C00, so this case tells the two rules apart.
    float red = 1.0f + std::ldexp(1.0f, -11);  // a tie: rounds up
    uint16_t half = 0;
    convertPixels(ImageRef(1, 1, 4, 18, &red), ImageRef(1, 1, 2, 15, &half), kScalingNone);
    EXPECT_EQ(half, 0x3C01);
    uint8_t bytes[4] = {255, 0, 51, 255};
    float floats[4] = {};
    convertPixels(ImageRef(1, 1, 4, 5, bytes), ImageRef(1, 1, 16, 20, floats), kScalingNone);
    EXPECT_EQ(floats[0], 0.0f);
    // Exact equality holds because the expected value repeats the same float multiplication; a
    // division by 255 could round differently.
    EXPECT_EQ(floats[1], 51 * (1.0f / 255.0f));  // bytes become floats as byte x 1/255
    EXPECT_EQ(floats[2], 255 * (1.0f / 255.0f));
    // An integer layout other than 5 to floats and back goes through format 5.
    uint8_t rgb565[2] = {0x1F, 0x00};  // blue 31
    float out[4] = {};
    convertPixels(ImageRef(1, 1, 2, 7, rgb565), ImageRef(1, 1, 16, 20, out), kScalingNone);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 1.0f);
    uint8_t back[3] = {};
    convertPixels(ImageRef(1, 1, 16, 20, out), ImageRef(1, 1, 3, 8, back), kScalingNone);
    EXPECT_EQ(back[0], 255);  // format 8 stores blue first
    EXPECT_EQ(back[2], 0);
}

// A pair without a route leaves the destination bytes as they were and reports nothing, with or
// without scaling and for equal or different sizes.
TEST(ConvertPixels, UnsupportedPairsAreLeftAloneSilently) {
    test::ReportCapture capture;
    uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8];
    std::memset(out, 0xCD, sizeof(out));
    convertPixels(ImageRef(2, 1, 4, 21, source), ImageRef(2, 1, 8, 4, out), kScalingNone);
    convertPixels(ImageRef(2, 1, 8, 4, source), ImageRef(2, 1, 4, 21, out), kScalingBilinear);
    convertPixels(ImageRef(2, 1, 4, 21, source), ImageRef(1, 1, 8, 20, out), kScalingBilinear);
    for (uint8_t b : out) EXPECT_EQ(b, 0xCD);
    EXPECT_EQ(capture.count(), 0u);
    // The same format copies whatever its layout.
    convertPixels(ImageRef(2, 1, 4, 21, source), ImageRef(2, 1, 4, 21, out), kScalingNone);
    EXPECT_EQ(std::memcmp(out, source, 4), 0);
}

// Destination (x, y) takes source (x - offset x, y - offset y). With (-2, 1), destination (0, 2)
// takes source (2, 1), which holds 10 * 1 + 2 = 12. Pixels without a source counterpart keep their
// initial 0.
TEST(ConvertImageFormat, ClipsAtNegativeAndPositiveOffsets) {
    GuardedImage source(4, 2, kTexFormatAlpha8);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) *source.pixel(x, y) = uint8_t(10 * y + x);
    }
    GuardedImage destination(3, 3, kTexFormatARGB32);
    convertImageFormat(source.image, destination.image, -2, 1);
    EXPECT_EQ(destination.pixel(0, 1)[0], 2);  // source column 2 lands in column 0
    EXPECT_EQ(destination.pixel(1, 1)[0], 3);
    EXPECT_EQ(destination.pixel(0, 2)[0], 12);
    EXPECT_EQ(destination.pixel(2, 1)[0], 0);  // beyond the source
    EXPECT_EQ(destination.pixel(0, 0)[0], 0);
    convertImageFormat(source.image, destination.image, 2, 2);
    EXPECT_EQ(destination.pixel(2, 2)[0], 0);  // source (0, 0)
    EXPECT_TRUE(destination.guardsIntact());
    // 3 is the destination width and -4 the negated source width, the nearest offsets at which no
    // column is shared.
    convertImageFormat(source.image, destination.image, 3, 0);  // nothing overlaps
    convertImageFormat(source.image, destination.image, -4, 0);
    EXPECT_TRUE(destination.guardsIntact());
}

// Flag 1 writes red, green and blue, flag 2 writes alpha, and 3 writes both. The color comes as R,
// G, B, A bytes whatever the image layout.
TEST(FillImageWithColor, WritesTheChannelsTheFlagsName) {
    const uint8_t red[4] = {255, 0, 0, 0x5A};
    GuardedImage rgb565(3, 2, kTexFormatRGB565, 0x33);
    fillImageWithColor(rgb565.image, red, 2);  // no alpha to write
    EXPECT_EQ(*rgb565.pixel(1, 1), 0x33);
    fillImageWithColor(rgb565.image, red, 1);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(rgb565.pixel(x, y)[0] | (rgb565.pixel(x, y)[1] << 8), 0xF800);
    }
    EXPECT_TRUE(rgb565.guardsIntact());

    GuardedImage alpha(2, 2, kTexFormatAlpha8);
    fillImageWithColor(alpha.image, red, 2);
    EXPECT_EQ(*alpha.pixel(1, 1), 0x5A);

    const uint8_t color[4] = {0x12, 0x34, 0x56, 0x78};
    GuardedImage argb(2, 1, kTexFormatARGB32, 0xEE);
    fillImageWithColor(argb.image, color, 1);
    // Alpha comes first in this layout and keeps its old 0xEE, because flag 1 leaves it out.
    const uint8_t colourOnly[4] = {0xEE, 0x12, 0x34, 0x56};
    EXPECT_EQ(std::memcmp(argb.pixel(1, 0), colourOnly, 4), 0);
    GuardedImage rgba4444(1, 1, kTexFormatRGBA4444, 0);
    fillImageWithColor(rgba4444.image, color, 3);
    // Each byte keeps its top four bits: 0x12, 0x34, 0x56, 0x78 become 1, 3, 5, 7, with red in the
    // highest field.
    EXPECT_EQ(rgba4444.pixel(0, 0)[0] | (rgba4444.pixel(0, 0)[1] << 8), 0x1357);
    GuardedImage bgr(1, 1, kTexFormatBGR24, 0);
    fillImageWithColor(bgr.image, color, 3);
    EXPECT_EQ(bgr.pixel(0, 0)[0], 0x56);
    EXPECT_EQ(bgr.pixel(0, 0)[2], 0x12);
}

// Half images count as float here: the pixels stay as they were and exactly one error is reported.
TEST(FillImageWithColor, FloatImagesAreRefusedWithAReport) {
    test::ReportCapture capture;
    GuardedImage halves(2, 2, kTexFormatRGBAHalf, 0x44);
    const uint8_t color[4] = {1, 2, 3, 4};
    fillImageWithColor(halves.image, color, 3);
    EXPECT_EQ(*halves.pixel(1, 1), 0x44);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("float"));
}

// A row has 3 * 2 = 6 pixel bytes and 4 guard bytes. Trusting the default descriptor would write 3
// * 4 = 12 bytes and run over the guards.
TEST(ImagesWithoutADescriptor, FillAndFlipStayInsideTheirRows) {
    // Format 21 has two-byte pixels but no descriptor of its own (the default describes four bytes).
    GuardedImage packed(3, 2, kTexFormatPacked16, 0x21);
    const uint8_t color[4] = {1, 2, 3, 4};
    fillImageWithColor(packed.image, color, 3);
    *packed.pixel(0, 0) = 0x99;
    flipImageRows(packed.image);
    EXPECT_TRUE(packed.guardsIntact());
    // The mark was set after the fill and is still in row 0, so the rows were not swapped; (2, 1)
    // still holds its first value, so the fill did not write there.
    EXPECT_EQ(*packed.pixel(0, 0), 0x99);
    EXPECT_EQ(*packed.pixel(2, 1), 0x21);
}

// Rows hold 0x10, 0x11 and 0x12, and the last pixel of row 0 is marked. Finding 0x77 at (2, 2)
// shows that the row moved to its full width and that columns were not mirrored; with three rows
// the middle one stays.
TEST(FlipImageRows, SwapsRowsAroundTheMiddle) {
    for (int32_t format : {1, 2, 3, 5, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20, 23, 6, 1000, 4}) {
        GuardedImage image(3, 3, format);
        const int32_t rowLength = 3 * bytesPerPixel(format);
        for (int y = 0; y < 3; ++y) std::memset(image.image.row(y), 0x10 + y, static_cast<size_t>(rowLength));
        image.pixel(2, 0)[0] = 0x77;
        flipImageRows(image.image);
        EXPECT_EQ(image.pixel(0, 0)[0], 0x12) << format;
        EXPECT_EQ(image.pixel(1, 1)[0], 0x11) << format;
        EXPECT_EQ(image.pixel(0, 2)[0], 0x10) << format;
        EXPECT_EQ(image.pixel(2, 2)[0], 0x77) << format;
        EXPECT_TRUE(image.guardsIntact()) << format;
    }
    GuardedImage single(2, 1, kTexFormatRGB24, 0x42);
    flipImageRows(single.image);
    EXPECT_EQ(*single.pixel(1, 0), 0x42);
}

// The highest bit of the source mask moves onto the highest bit of the destination mask: bit 23 to
// bit 4 is 19 to the right, bit 7 to bit 15 is 8 to the left. effectiveMask is the shifted source
// cut to the destination, 0xFF00 & 0xF800 = 0xF800 in the second case. An empty destination mask
// gives zero in all fields.
TEST(ChannelShift, MovesTheTopBitsOfAChannel) {
    const ChannelShift down = computeChannelShift(0xFF0000u, 0x001Fu);  // byte 2 to a 5-bit field at the bottom
    EXPECT_EQ(down.rightShift, 19);
    EXPECT_EQ(down.leftShift, 0);
    EXPECT_EQ(down.effectiveMask, 0x1Fu);
    EXPECT_EQ(down.sourceBitWidth, 8);
    const ChannelShift up = computeChannelShift(0xFFu, 0xF800u);
    EXPECT_EQ(up.leftShift, 8);
    EXPECT_EQ(up.effectiveMask, 0xF800u);
    const ChannelShift none = computeChannelShift(0xFFu, 0);
    EXPECT_EQ(none.effectiveMask | none.leftShift | none.rightShift | none.sourceBitWidth, 0u);
}

}  // namespace
}  // namespace engine
