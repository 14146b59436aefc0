/*
 * Tests the PNG and JPEG encoders and decoders with images made in memory, plus the file output,
 * the decode buffer size check and the normal map unpacking. HandMadePng builds streams for cases
 * the encoder tests do not cover, such as palettes, 16-bit grey and gamma, out of the small chunk
 * and checksum helpers above it. decodeWith runs the decoding order in one place: attach a reader,
 * which makes the size known, then allocate the pixels and decode. Row order is a running theme,
 * because encoded streams hold the last memory row first and the flip argument restores it.
 */
#include "gfx/textures/images/ImageCodecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/VfsFile.h"
#include "gfx/textures/images/TextureFormat.h"
#include "math/HalfFloat.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// ---- A small PNG writer for hand-made files (stored deflate blocks) ----

uint32_t crc32Of(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu) {
    // The result is not yet inverted: the caller applies the final XOR with 0xFFFFFFFF that PNG
    // requires. Leaving it out here lets a checksum be continued by passing the previous result as
    // crc.
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is a mask of all ones when the low bit is set and 0 otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// PNG stores its integers with the highest byte first, whatever the byte order of the machine.
void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body) {
    // The length counts the body alone, while the checksum below also covers the four type
    // letters.
    putBigEndian(png, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    putBigEndian(png, crc32Of(typed.data(), typed.size()) ^ 0xFFFFFFFFu);
}

// Describes a PNG by its header fields and raw scanlines; the defaults make a 1x1 image of 8-bit
// RGB. Nothing is validated, so each test must supply scanlines that match the size, depth and
// colour type. They must also stay within 65535 bytes, since they go into a single stored block
// with a 16-bit length.
struct HandMadePng {
    uint32_t width = 1, height = 1;
    uint8_t bitDepth = 8, colorType = 2;
    std::vector<uint8_t> palette, transparency;
    uint32_t gamma = 0;               // gAMA value x 100000; 0: no chunk
    std::vector<uint8_t> scanlines;  // each row with its filter byte

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<uint8_t> header;
        putBigEndian(header, width);
        putBigEndian(header, height);
        // The three zeros select deflate compression, the standard filter method and no
        // interlacing.
        header.insert(header.end(), {bitDepth, colorType, 0, 0, 0});
        putChunk(png, "IHDR", header);
        // PNG fixes the order here: gAMA must come before PLTE, and tRNS after PLTE but before
        // IDAT.
        if (gamma != 0) {
            std::vector<uint8_t> g;
            putBigEndian(g, gamma);
            putChunk(png, "gAMA", g);
        }
        if (!palette.empty()) putChunk(png, "PLTE", palette);
        if (!transparency.empty()) putChunk(png, "tRNS", transparency);
        // The first two bytes are the zlib header; the third marks a final block of stored,
        // uncompressed data.
        std::vector<uint8_t> zlib = {0x78, 0x01, 0x01};
        const uint16_t length = static_cast<uint16_t>(scanlines.size());
        // A stored block gives its length low byte first and then its complement: 4 bytes of
        // scanlines give 04 00 FB FF.
        zlib.insert(zlib.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)});
        zlib.insert(zlib.end(), scanlines.begin(), scanlines.end());
        // Computes the Adler-32 checksum that ends a zlib stream. For the scanlines 0, 1, 2, 3 the
        // sums finish at a = 7 and b = 14, stored as 0x000E0007.
        uint32_t a = 1, b = 0;
        for (uint8_t byte : scanlines) {
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
        putBigEndian(zlib, (b << 16) | a);
        putChunk(png, "IDAT", zlib);
        putChunk(png, "IEND", {});
        return png;
    }
};

bool decodeWith(ImageDecoder& decoder, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels,
                int32_t bytesPerPixel, int32_t format, bool flip) {
    // The reader lives only as long as this call, so callers look at nothing but the decoder's
    // size and failed flag afterwards.
    ImageByteReader reader{bytes.data(), bytes.size()};
    decoder.setReader(&reader, readFromImageByteReader);
    // Stops before the size is used. The pixels vector then keeps whatever an earlier decode left
    // in it.
    if (decoder.failed) return false;
    // The size comes from the opened stream, so the buffer cannot be allocated any earlier. Rows
    // are packed without padding, which the row size passed to decode relies on.
    pixels.assign(static_cast<size_t>(decoder.width) * decoder.height * bytesPerPixel, 0xCD);
    return decoder.decode(pixels.data(), decoder.width * bytesPerPixel, flip, format);
}

std::vector<uint8_t> toVector(const DynamicArray<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

// 2 x 3 with three distinct rows: the row-order fixture.
const uint8_t kRows[3][2 * 4] = {
    {255, 0, 0, 255, 250, 10, 10, 200},
    {0, 255, 0, 128, 10, 250, 10, 100},
    {0, 0, 255, 64, 10, 10, 250, 0},
};

TEST(PngImages, RoundTripWritesTheLastMemoryRowFirst) {
    // The cast is needed because ImageRef takes a pointer to writable pixels.
    const ImageRef image(2, 3, 8, kTexFormatRGBA32, const_cast<uint8_t*>(&kRows[0][0]));
    DynamicArray<uint8_t> out;
    ASSERT_TRUE(encodeImageToPng(image, out));
    const std::vector<uint8_t> png = toVector(out);
    // 33 bytes are the 8-byte signature plus the complete IHDR chunk: 4 length, 4 type, 13 body
    // and 4 checksum.
    ASSERT_GT(png.size(), 33u);
    // The IHDR body starts at byte 16; width and height take 8 bytes and the bit depth one, which
    // puts the colour type at 25.
    EXPECT_EQ(png[25], 6) << "colour type RGBA";

    // Read without flipping: the stream's first row is the image's last.
    PngImageDecoder plain;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeWith(plain, png, pixels, 4, kTexFormatRGBA32, false));
    EXPECT_EQ(plain.width, 2);
    EXPECT_EQ(plain.height, 3);
    EXPECT_EQ(0, std::memcmp(pixels.data(), kRows[2], 8));
    EXPECT_EQ(0, std::memcmp(pixels.data() + 16, kRows[0], 8));
    // Flipping puts the first decoded row last: the original back.
    PngImageDecoder flipped;
    ASSERT_TRUE(decodeWith(flipped, png, pixels, 4, kTexFormatRGBA32, true));
    EXPECT_EQ(0, std::memcmp(pixels.data(), &kRows[0][0], sizeof(kRows)));
    // ARGB and BGRA layouts.
    PngImageDecoder argb;
    ASSERT_TRUE(decodeWith(argb, png, pixels, 4, kTexFormatARGB32, true));
    const uint8_t firstArgb[4] = {255, 255, 0, 0};
    EXPECT_EQ(0, std::memcmp(pixels.data(), firstArgb, 4));
    PngImageDecoder bgra;
    ASSERT_TRUE(decodeWith(bgra, png, pixels, 4, kTexFormatBGRA32, true));
    const uint8_t lastBgra[4] = {250, 10, 10, 0};
    // Byte 20 is the second pixel of the last row, 10, 10, 250, 0 in RGBA. Its alpha of 0 must
    // survive together with its colours.
    EXPECT_EQ(0, std::memcmp(pixels.data() + 20, lastBgra, 4));
    PngImageDecoder refused;
    // The PNG decoder is asked for a three-byte layout here and has to refuse it.
    EXPECT_FALSE(decodeWith(refused, png, pixels, 3, kTexFormatRGB24, true));
}

TEST(PngImages, ColourTypeFollowsTheConvertedFormat) {
    struct Case {
        int32_t format;
        int32_t bytesPerPixel;
        uint8_t colorType;
    };
    // Colour type 2 is RGB and 6 is RGBA. RGB565 is written as plain RGB, while an alpha-only
    // image needs RGBA to keep its channel.
    const Case cases[] = {{kTexFormatRGB24, 3, 2}, {kTexFormatRGB565, 2, 2}, {kTexFormatBGR24, 3, 2},
                          {kTexFormatRGBAHalf, 8, 6}, {kTexFormatAlpha8, 1, 6}, {kTexFormatARGB32, 4, 6}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(static_cast<size_t>(4 * 4 * c.bytesPerPixel), 0);
        // Fills the channels with 1.0, which must come out of the 8-bit PNG as 255.
        if (c.format == kTexFormatRGBAHalf) {
            for (size_t i = 0; i < pixels.size(); i += 2) {
                const uint16_t one = floatToHalf(1.0f);
                std::memcpy(&pixels[i], &one, 2);
            }
        }
        DynamicArray<uint8_t> out;
        ASSERT_TRUE(encodeImageToPng(ImageRef(4, 4, 4 * c.bytesPerPixel, c.format, pixels.data()), out)) << c.format;
        EXPECT_EQ(out.data()[25], c.colorType) << c.format;
        if (c.format == kTexFormatRGBAHalf) {
            PngImageDecoder decoder;
            std::vector<uint8_t> decoded;
            ASSERT_TRUE(decodeWith(decoder, toVector(out), decoded, 4, kTexFormatRGBA32, true));
            EXPECT_EQ(decoded[0], 255);
            EXPECT_EQ(decoded[3], 255);
        }
    }
    DynamicArray<uint8_t> out;
    // An image of zero width is rejected, even with a null pixel pointer.
    EXPECT_FALSE(encodeImageToPng(ImageRef(0, 4, 0, kTexFormatRGB24, nullptr), out));
}

TEST(PngImages, PaletteGreyAndGammaExpandToEightBitRgba) {
    // Palette with transparency: entry 1 is half transparent, entry 2 has no tRNS entry (opaque).
    HandMadePng palette;
    palette.width = 3;
    palette.colorType = 3;
    palette.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    palette.transparency = {255, 128};
    // The leading 0 is the row's filter byte, meaning no filter; the indices 0, 1 and 2 follow.
    palette.scanlines = {0, 0, 1, 2};
    PngImageDecoder paletteDecoder;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeWith(paletteDecoder, palette.bytes(), pixels, 4, kTexFormatARGB32, true));
    const uint8_t argb[12] = {255, 10, 20, 30, 128, 40, 50, 60, 255, 70, 80, 90};
    EXPECT_EQ(0, std::memcmp(pixels.data(), argb, 12));

    // 16-bit grey: opaque RGB of the high bytes.
    HandMadePng grey;
    grey.width = 2;
    grey.bitDepth = 16;
    grey.colorType = 0;
    // The samples are 0x1234 and 0xABCD, high byte first, so the expected greys are 0x12 and 0xAB.
    grey.scanlines = {0, 0x12, 0x34, 0xAB, 0xCD};
    PngImageDecoder greyDecoder;
    ASSERT_TRUE(decodeWith(greyDecoder, grey.bytes(), pixels, 4, kTexFormatRGBA32, true));
    const uint8_t rgba[8] = {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255};
    EXPECT_EQ(0, std::memcmp(pixels.data(), rgba, 8));

    // Gamma changes a mid grey only when the file has a gamma chunk.
    HandMadePng plain;
    plain.scanlines = {0, 128, 128, 128};
    PngImageDecoder plainDecoder;
    ASSERT_TRUE(decodeWith(plainDecoder, plain.bytes(), pixels, 4, kTexFormatRGBA32, true));
    EXPECT_EQ(pixels[0], 128);
    HandMadePng withGamma = plain;
    withGamma.gamma = 100000;  // linear data, shown at display gamma 2.0
    PngImageDecoder gammaDecoder;
    ASSERT_TRUE(decodeWith(gammaDecoder, withGamma.bytes(), pixels, 4, kTexFormatRGBA32, true));
    // A display gamma of 2.0 takes the square root: 255 * sqrt(128 / 255) is about 181. The
    // tolerance leaves room for how the decoder rounds.
    EXPECT_NEAR(pixels[0], 255.0 * std::sqrt(128.0 / 255.0), 1.5);
}

TEST(PngImages, DamagedStreamsFailTheDecoder) {
    HandMadePng good;
    good.scanlines = {0, 1, 2, 3};
    const std::vector<uint8_t> bytes = good.bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool opens;
    };
    std::vector<uint8_t> badCrc = bytes;
    // Byte 29 is the first byte of the IHDR checksum, after 8 signature, 8 length and type, and 13
    // body bytes.
    badCrc[29] ^= 0xFF;
    // 40 bytes keep the whole IHDR chunk and the first 7 bytes of the IDAT chunk.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    const Case cases[] = {
        {"empty", {}, false},
        {"signature only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), false},
        {"header CRC damaged", badCrc, false},
        {"cut inside the data", cut, true},
        {"not a PNG", {0xFF, 0xD8, 0xFF}, false},
    };
    for (const Case& c : cases) {
        PngImageDecoder decoder;
        std::vector<uint8_t> pixels;
        EXPECT_FALSE(decodeWith(decoder, c.data, pixels, 4, kTexFormatRGBA32, true)) << c.name;
        EXPECT_EQ(decoder.failed, 1) << c.name;
        // Streams without a usable header must leave the size at 0. The cut stream still has its
        // header intact, so its size is not checked.
        if (!c.opens) {
            EXPECT_EQ(decoder.width, 0) << c.name;
            EXPECT_EQ(decoder.height, 0) << c.name;
        }
    }
}

TEST(JpegImages, RoundTripKeepsRowOrderAndLayouts) {
    // 16 x 24 in three flat bands of 8 rows (whole blocks keep the colours close).
    std::vector<uint8_t> image(16 * 24 * 3);
    const uint8_t bands[3][3] = {{230, 30, 30}, {30, 230, 30}, {30, 30, 230}};
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 16; ++x) std::memcpy(&image[(y * 16 + x) * 3], bands[y / 8], 3);
    }
    DynamicArray<uint8_t> out;
    ASSERT_TRUE(encodeImageToJpeg(ImageRef(16, 24, 48, kTexFormatRGB24, image.data()), out, 95));
    const std::vector<uint8_t> jpeg = toVector(out);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    struct Case {
        int32_t format, bytesPerPixel, red, green;
    };
    // The last two numbers are the byte offsets of red and green within a pixel of that layout.
    const Case cases[] = {{kTexFormatRGB24, 3, 0, 1}, {kTexFormatRGBA32, 4, 0, 1}, {kTexFormatARGB32, 4, 1, 2},
                          {kTexFormatBGR24, 3, 2, 1}, {kTexFormatBGRA32, 4, 2, 1}};
    for (const Case& c : cases) {
        JpegImageDecoder decoder;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(decodeWith(decoder, jpeg, pixels, c.bytesPerPixel, c.format, true)) << c.format;
        ASSERT_EQ(decoder.width, 16);
        ASSERT_EQ(decoder.height, 24);
        // Flipped back: row 0 is red, the last row blue.
        EXPECT_GT(pixels[c.red], 200) << c.format;
        EXPECT_LT(pixels[c.green], 60) << c.format;
        // Row 23 starts after 23 rows of 16 pixels each.
        const uint8_t* last = pixels.data() + 23 * 16 * c.bytesPerPixel;
        EXPECT_LT(last[c.red], 60) << c.format;
        if (c.bytesPerPixel == 4) {
            // JPEG carries no alpha, so four-byte layouts must be filled with 255 at the alpha
            // position: first in ARGB, last in RGBA and BGRA.
            EXPECT_EQ(pixels[c.format == kTexFormatARGB32 ? 0 : 3], 255) << "opaque filler";
        }
    }
    JpegImageDecoder unflipped;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(decodeWith(unflipped, jpeg, pixels, 3, kTexFormatRGB24, false));
    EXPECT_GT(pixels[2], 200) << "the stream's first row is the image's last (blue)";
    EXPECT_LT(pixels[0], 60);
}

TEST(JpegImages, TruncatedDataDecodesAndGarbageFails) {
    // A noisy 64 x 64 picture, cut in half.
    std::vector<uint8_t> image(64 * 64 * 3);
    uint32_t seed = 12345;
    for (uint8_t& b : image) {
        // A fixed seed gives the same noise on each run. The top byte is taken because the low
        // bits of such a generator repeat after a short period.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    DynamicArray<uint8_t> out;
    ASSERT_TRUE(encodeImageToJpeg(ImageRef(64, 64, 192, kTexFormatRGB24, image.data()), out, 90));
    std::vector<uint8_t> cut(out.data(), out.data() + out.size() / 2);
    JpegImageDecoder truncated;
    std::vector<uint8_t> pixels;
    // Unlike a cut PNG, a cut JPEG counts as decoded. The test does not look at the pixels for the
    // lost half.
    EXPECT_TRUE(decodeWith(truncated, cut, pixels, 3, kTexFormatRGB24, true));
    // The quality setting reaches the encoder.
    DynamicArray<uint8_t> small;
    ASSERT_TRUE(encodeImageToJpeg(ImageRef(64, 64, 192, kTexFormatRGB24, image.data()), small, 10));
    // The same noise at quality 10 must take less than half the space it takes at 90.
    EXPECT_LT(small.size() * 2, out.size());

    // The cases are an empty stream, half a marker, a start marker with nothing after it, a wrong
    // second byte and the beginning of a PNG.
    const std::vector<uint8_t> garbage[] = {{}, {0xFF}, {0xFF, 0xD8}, {0xFF, 0x00, 0x12, 0x34}, {0x89, 'P', 'N', 'G'}};
    for (const std::vector<uint8_t>& data : garbage) {
        JpegImageDecoder decoder;
        EXPECT_FALSE(decodeWith(decoder, data, pixels, 3, kTexFormatRGB24, true)) << data.size();
        EXPECT_EQ(decoder.failed, 1);
        EXPECT_EQ(decoder.width, 0);
    }
    JpegImageDecoder wrongFormat;
    EXPECT_FALSE(decodeWith(wrongFormat, toVector(out), pixels, 4, kTexFormatARGB4444, true));
}

TEST(ImageCodecs, EncodedPngReachesAFile) {
    // Set up once per process, reusing a file system that already exists. It is not released here,
    // so other tests can go on using it.
    static vfs::FileSystem* fileSystem = [] {
        vfs::FileSystem* created = vfs::getFileSystem() != nullptr ? vfs::getFileSystem() : vfs::createFileSystem();
        created->acquireMemoryBackend();
        return created;
    }();
    ASSERT_NE(fileSystem, nullptr);
    const std::string path = std::string(vfs::kMemoryBackendRoot) + "/image-codecs-test.png";
    const ImageRef image(2, 3, 8, kTexFormatRGBA32, const_cast<uint8_t*>(&kRows[0][0]));
    ASSERT_TRUE(encodeImageToPngFile(image, path.c_str()));
    DynamicArray<uint8_t> expected;
    ASSERT_TRUE(encodeImageToPng(image, expected));
    vfs::VfsFile file;
    ASSERT_TRUE(file.openPath(path.c_str(), vfs::kFileModeRead, 0));
    std::vector<uint8_t> stored(static_cast<size_t>(file.getSize()));
    uint64_t done = 0;
    ASSERT_TRUE(file.read(stored.size(), stored.data(), &done));
    // The file must match the in-memory encoding byte for byte, which also requires two encodings
    // of one image to be identical.
    EXPECT_EQ(stored, toVector(expected));
    test::ReportCapture capture;
    // No backend serves this path, so the write must fail and report exactly one error.
    EXPECT_FALSE(encodeImageToPngFile(image, "/no-such-mount/folder/x.png"));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

TEST(ImageCodecs, DecodeBufferSizeChecks) {
    EXPECT_EQ(checkedDecodeBufferSize(4, 2, false), 32);
    // The flag adds the smaller mip levels at four bytes a pixel: 4x2 takes 32 bytes, 2x1 takes 8
    // and 1x1 takes 4.
    EXPECT_EQ(checkedDecodeBufferSize(4, 2, true), 32 + 8 + 4);
    EXPECT_EQ(checkedDecodeBufferSize(0, 2, false), -1);
    EXPECT_EQ(checkedDecodeBufferSize(0x7FFFFFFE, 1, false), -1);
    EXPECT_EQ(checkedDecodeBufferSize(1 << 14, 1 << 13, false), -1) << "2^27 pixels";
    // One column fewer than the refused size gives 16383 * 8192 pixels, just under 2^27, and is
    // accepted. The 64-bit cast keeps the expected product from being computed in int.
    EXPECT_EQ(checkedDecodeBufferSize((1 << 14) - 1, 1 << 13, false), int64_t((1 << 14) - 1) * (1 << 13) * 4);
}

TEST(UnpackNormalMapImage, RebuildsZFromAlphaAndGreen) {
    uint8_t pixels[8] = {0, 128, 0, 128, 9, 255, 9, 255};
    unpackNormalMapImage(ImageRef(2, 1, 8, kTexFormatRGBA32, pixels));
    // Red takes the old alpha, green stays, blue is rebuilt and alpha becomes 255; the old red and
    // blue are ignored. In the first pixel x and y are near 0, so z is just under 1 and gives 254.
    // In the second x and y are both 1, which leaves nothing for z, and blue is 0.
    const uint8_t expected[8] = {128, 128, 254, 255, 255, 255, 0, 255};
    EXPECT_EQ(0, std::memcmp(pixels, expected, 8));
}

}  // namespace
}  // namespace engine
