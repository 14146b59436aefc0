// Textures and surfaces of the OpenGL device, judged by what sampling them draws.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"
#include "platform/DxtCompression.h"
#include "GlDrawState.h"
#include "GlDrawing.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

// Each test uploads textures or makes surfaces on a real OpenGL device, draws with them into a 64
// x 64 target, reads the pixels back and compares them with a golden image or with expected bytes;
// a few tests check only that a bad request is refused. The fixture carries the shared state:
// newTexture and drawWith record each id and program they make, and TearDown releases them and
// then expects no live textures, surfaces or programs. Surfaces are not recorded, so a test that
// creates one must destroy it itself, after pointing the device back at the back buffer.
constexpr int32_t kSize = 64;

using test::kFullScreenVertex;
using test::kSample2D;

class GlTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        // The skip returns from SetUp and the test body does not run, but gtest still calls
        // TearDown, which is why that repeats the null check.
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        // Type 15 makes a vertex program here and type 16, in drawWith, a fragment program. One
        // vertex program serves all draws of a test.
        vertex_ = createDeviceProgramForType(15, kFullScreenVertex, nullptr);
        ASSERT_TRUE(vertex_ != nullptr && vertex_->isValid());
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
        test::setFlatDrawState(*device_);
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        // The pipeline of nulls goes in first, so that no stage still names a program when the
        // programs are released.
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        for (DeviceProgram* program : programs_) device_->releaseProgramSet(program);
        device_->releaseProgramSet(vertex_);
        for (TextureId texture : textures_) device_->deleteTexture(texture);
        // Counted after the fixture has released what it recorded and before the device stops, so
        // anything a test made outside newTexture and drawWith and did not release fails that test
        // here.
        const GlLiveCounts counts = device_->liveCounts();
        EXPECT_EQ(counts.textures, 0);
        EXPECT_EQ(counts.surfaces, 0);
        EXPECT_EQ(counts.programs, 0);
        test::stopGlTestDevice(device_);
    }

    // Gives an id without storage; an upload or a surface creation fills it later. The id is
    // recorded at once, so TearDown deletes it even when the upload was refused.
    TextureId newTexture() {
        TextureId id = 0;
        device_->createTextureId(&id);
        textures_.push_back(id);
        return id;
    }

    // Draws the full-screen triangle with the fragment program, the texture on unit 0.
    void drawWith(const std::string& fragment, TextureId texture) {
        DeviceProgram* program = createDeviceProgramForType(16, fragment.c_str(), nullptr);
        // A failed ASSERT returns from this helper only. The calling test goes on and reads back
        // whatever the target held before.
        ASSERT_TRUE(program != nullptr && program->isValid());
        programs_.push_back(program);
        test::drawTriangle(*device_, vertex_, program, texture);
    }

    golden::Image readBack() { return test::readSquare(*device_, kSize); }

    GlDevice* device_ = nullptr;
    DeviceProgram* vertex_ = nullptr;
    std::vector<DeviceProgram*> programs_;
    std::vector<TextureId> textures_;
};

// The coordinates scale up along y, so the level sampled grows from 0 at the
// bottom to about 5 at the top.
constexpr const char* kSampleMinified =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "layout(binding = 0) uniform sampler2D image;\n"
    "void main() { result = texture(image, uv * exp2(uv.y * 5.0)); }\n";

// 64 x 64 RGBA8, seven levels, each one solid colour of its own.
std::vector<uint8_t> levelColouredChain() {
    const uint8_t colours[7][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},  {255, 255, 0, 255},
                                   {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 255, 255}};
    std::vector<uint8_t> bytes;
    // The sides run 64, 32, 16, 8, 4, 2, 1, which makes 5461 texels or 21844 bytes, the levels
    // packed one after another with no padding.
    for (int32_t level = 0, size = kSize; level < 7; ++level, size /= 2) {
        for (int32_t i = 0; i < size * size; ++i) bytes.insert(bytes.end(), colours[level], colours[level] + 4);
    }
    return bytes;
}

TEST_F(GlTextureTest, MipChainSampledPointAndTrilinear) {
    const std::vector<uint8_t> chain = levelColouredChain();
    const struct {
        int32_t filter;
        const char* golden;
    } cases[] = {{0, "gl-mips-point"}, {2, "gl-mips-trilinear"}};
    // As each level is one flat colour, the picture shows which level was sampled: filter 0 should
    // give hard bands, filter 2 a blend from one level to the next. Wrapping of coordinates above
    // 1 cannot show, for the same reason.
    for (const auto& c : cases) {
        const TextureId texture = newTexture();
        // The 4 is the pixel format, four bytes in the order R, G, B, A, and the 7 is the number
        // of levels. The byte count must cover all seven.
        device_->uploadTexture(texture, kTextureDimension2D, chain.data(), int32_t(chain.size()), kSize, kSize, 4, 7,
                               0, 0, 0);
        device_->setTextureSampler(texture, kTextureDimension2D, c.filter, 0, 1, 0.0f, true, false, 0);
        drawWith(kSampleMinified, texture);
        golden::expectMatchesGolden(readBack(), c.golden);
    }
}

TEST_F(GlTextureTest, Dxt1TextureMagnified) {
    // A 16 x 16 texture: four 8 x 8 quadrants of colour, compressed block by block.
    constexpr int32_t kWidth = 16;
    std::vector<uint8_t> blocks;
    for (int32_t by = 0; by < kWidth / 4; ++by) {
        for (int32_t bx = 0; bx < kWidth / 4; ++bx) {
            uint8_t rgba[64];
            for (int32_t p = 0; p < 16; ++p) {
                // Blocks go row by row, and so do the 16 texels inside a block. Block (1, 2), p =
                // 6 is texel (6, 9): red 255, green 0, blue 96.
                const int32_t x = bx * 4 + p % 4;
                const int32_t y = by * 4 + p / 4;
                // The jumps at 8 fall on a block border, so no block mixes two quadrants. Inside a
                // block only blue changes, in four even steps, which suits DXT1's two end colours
                // and the two between them.
                rgba[p * 4 + 0] = x < 8 ? 255 : 0;
                rgba[p * 4 + 1] = y < 8 ? 255 : 0;
                rgba[p * 4 + 2] = uint8_t(x * 16);
                rgba[p * 4 + 3] = 255;
            }
            uint8_t block[8];
            platform::compressDxtBlock(block, rgba, false, false);
            blocks.insert(blocks.end(), block, block + 8);
        }
    }
    const TextureId texture = newTexture();
    // Format 10 takes the compressed blocks as they are: 16 blocks of 8 bytes, 128 in all, for a
    // 16 x 16 texture.
    device_->uploadTexture(texture, kTextureDimension2D, blocks.data(), int32_t(blocks.size()), kWidth, kWidth, 10, 1,
                           0, 0, 0);
    device_->setTextureSampler(texture, kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
    drawWith(kSample2D, texture);
    golden::expectMatchesGolden(readBack(), "gl-dxt1");
}

TEST_F(GlTextureTest, RegionAndWholeCopiesLandWhereTheyAreAimed) {
    // Two 4 x 4 textures, red and blue; the red one's 2 x 2 corner goes to the
    // blue one's top right, then the whole result to a third texture.
    std::vector<uint8_t> red(64), blue(64);
    for (int32_t i = 0; i < 16; ++i) {
        const uint8_t r[4] = {255, 0, 0, 255};
        const uint8_t b[4] = {0, 0, 255, 255};
        std::memcpy(&red[size_t(i) * 4], r, 4);
        std::memcpy(&blue[size_t(i) * 4], b, 4);
    }
    const TextureId source = newTexture();
    const TextureId destination = newTexture();
    const TextureId whole = newTexture();
    device_->uploadTexture(source, kTextureDimension2D, red.data(), 64, 4, 4, 4, 1, 0, 0, 0);
    device_->uploadTexture(destination, kTextureDimension2D, blue.data(), 64, 4, 4, 4, 1, 0, 0, 0);
    device_->uploadTexture(whole, kTextureDimension2D, blue.data(), 64, 4, 4, 4, 1, 0, 0, 0);
    // Zeroing the struct leaves the source corner at (0, 0), as well as every other field not set
    // below.
    TextureRegionCopy copy = {};
    copy.source = source;
    copy.width = 2;
    copy.height = 2;
    copy.destination = destination;
    copy.destinationX = 2;
    copy.destinationY = 2;
    // The region copy has to come before the whole copy: only the third texture is drawn, so its
    // red corner proves both copies at once.
    device_->copyTextureRegion(copy);
    device_->copyTexture(destination, whole);
    device_->setTextureSampler(whole, kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
    drawWith(kSample2D, whole);
    const golden::Image image = readBack();
    // Red alone tells the two colours apart. Each texel covers 16 pixels, so pixel 48 lies in
    // texel 3 and pixel 16 in texel 1.
    auto redAt = [&](int32_t x, int32_t y) { return image.rgba[size_t(y * kSize + x) * 4] == 255; };
    EXPECT_TRUE(redAt(48, 48));   // texels (2..3, 2..3): rows from the bottom
    EXPECT_FALSE(redAt(16, 16));
    EXPECT_FALSE(redAt(48, 16));
    EXPECT_FALSE(redAt(16, 48));
}

// The layer of an array texture is a plain index, not a fraction, so 2.0 picks the last of three
// slices.
constexpr const char* kSampleArraySlice2 =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "layout(binding = 0) uniform sampler2DArray image;\n"
    "void main() { result = texture(image, vec3(uv, 2.0)); }\n";

// Depth in a volume runs from 0 to 1, so 2.5 / 4.0 is the centre of slice 2 of four.
constexpr const char* kSampleVolumeDepth2 =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "layout(binding = 0) uniform sampler3D image;\n"
    "void main() { result = texture(image, vec3(uv, 2.5 / 4.0)); }\n";

// The pixel at (x, y) of a read-back image, bottom row first.
std::vector<uint8_t> pixelAt(const golden::Image& image, int32_t x, int32_t y) {
    const uint8_t* at = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return std::vector<uint8_t>(at, at + 4);
}

TEST_F(GlTextureTest, AClearedTargetReadsBackIntoTheAskedRectangleInEachFormat) {
    // On an 8-bit target 0.5 becomes 127.5, so 127 and 128 are both right; 0.25 becomes 63.75 and
    // rounds to 64.
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    device_->clear(kClearColor, colour, 1.0f, 0);
    // The expected bytes fix the channel order of each format: 4 is RGBA, 5 puts alpha first, 3
    // has no alpha and 20 is four floats.
    struct Case {
        int32_t format, pixelBytes;
        std::vector<uint8_t> expected;
    };
    float floats[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    std::vector<uint8_t> floatBytes(16);
    std::memcpy(floatBytes.data(), floats, 16);
    const Case cases[] = {
        {4, 4, {255, 128, 64, 255}},
        {5, 4, {255, 255, 128, 64}},
        {3, 3, {255, 128, 64}},
        {20, 16, floatBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // An 8 x 4 image; the read covers 4 x 2 pixels from (2, 1).
        std::vector<uint8_t> image(size_t(8) * 4 * c.pixelBytes, 0xAB);
        DeviceImage destination{image.data(), 8, 4, 8 * c.pixelBytes, c.format};
        // The target is one colour throughout, so the source corner (10, 10) has no effect on the
        // expected values; only the place in the destination matters.
        ASSERT_TRUE(device_->readPixels(destination, 10, 10, 4, 2, 2, 1));
        const uint8_t* inside = image.data() + (1 * 8 + 2) * c.pixelBytes;
        // The last pixel of the rectangle is (2 + 4 - 1, 1 + 2 - 1) = (5, 2).
        const uint8_t* lastInside = image.data() + (2 * 8 + 5) * c.pixelBytes;
        // Bytes may differ by one from rounding the float clear colour.
        for (int32_t i = 0; i < c.pixelBytes && c.format != 20; ++i) {
            EXPECT_NEAR(inside[i], c.expected[size_t(i)], 1) << "byte " << i;
            EXPECT_NEAR(lastInside[i], c.expected[size_t(i)], 1) << "byte " << i;
        }
        // A tolerance of one per byte means nothing inside a float, so green is compared as a
        // number: 127 / 255 and 128 / 255 both lie within 1 / 255 of 0.5.
        if (c.format == 20) {
            float read[4];
            std::memcpy(read, inside, 16);
            EXPECT_NEAR(read[1], 0.5f, 1.0f / 255);  // an 8-bit target
        }
        // The pixels just left of, right of and one row past the rectangle must keep their 0xAB
        // fill, which catches a wrong row stride or a write that is too wide.
        EXPECT_EQ(image[size_t(1 * 8 + 1) * c.pixelBytes], 0xAB);
        EXPECT_EQ(image[size_t(2 * 8 + 6) * c.pixelBytes], 0xAB);
        EXPECT_EQ(image[size_t(3 * 8 + 2) * c.pixelBytes], 0xAB);
    }
    std::vector<uint8_t> image(64, 0);
    // Format 13 is refused, and so is a rectangle that does not fit: four pixels from x = 1 would
    // need a fifth column. It is not clipped to the image.
    EXPECT_FALSE(device_->readPixels(DeviceImage{image.data(), 4, 4, 4, 13}, 0, 0, 4, 4, 0, 0));
    EXPECT_FALSE(device_->readPixels(DeviceImage{image.data(), 4, 4, 16, 4}, 0, 0, 4, 4, 1, 0));
}

TEST_F(GlTextureTest, ArraySlicesAndVolumeDepthsSampleTheirOwnTexels) {
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    // Three 4 x 4 slices with two levels each, slice after slice.
    std::vector<uint8_t> slices;
    for (int32_t slice = 0; slice < 3; ++slice)
        for (int32_t i = 0; i < 16 + 4; ++i) slices.insert(slices.end(), colours[slice], colours[slice] + 4);
    const TextureId array = newTexture();
    // The 80 is the size of one slice with its levels, (16 + 4) texels of 4 bytes, not of all
    // three slices. The volume upload below takes its total size instead.
    device_->uploadTextureArray(array, slices.data(), 80, 4, 4, 3, 4, 2, 0, 0);
    device_->setTextureSampler(array, kTextureDimension2DArray, 0, 1, 1, 0.0f, false, false, 0);
    drawWith(kSampleArraySlice2, array);
    EXPECT_EQ(pixelAt(readBack(), 32, 32), std::vector<uint8_t>(colours[2], colours[2] + 4));

    // A 2 x 2 x 4 volume whose depth slices are the four colours.
    std::vector<uint8_t> volume;
    for (int32_t depth = 0; depth < 4; ++depth)
        for (int32_t i = 0; i < 4; ++i) volume.insert(volume.end(), colours[depth], colours[depth] + 4);
    const TextureId texture3d = newTexture();
    device_->uploadVolumeTexture(texture3d, volume.data(), int32_t(volume.size()), 2, 2, 4, 4, 1);
    device_->setTextureSampler(texture3d, kTextureDimension3D, 0, 1, 1, 0.0f, false, false, 0);
    drawWith(kSampleVolumeDepth2, texture3d);
    EXPECT_EQ(pixelAt(readBack(), 32, 32), std::vector<uint8_t>(colours[2], colours[2] + 4));

    // An array upload shorter than one slice's chain makes nothing.
    const TextureId refused = newTexture();
    // One byte less than the 80 a slice needs. A GL name of 0 shows that the id has no texture
    // behind it.
    device_->uploadTextureArray(refused, slices.data(), 79, 4, 4, 3, 4, 2, 0, 0);
    EXPECT_EQ(device_->glTextureName(refused), 0u);
}

TEST_F(GlTextureTest, TooFewBytesForTheMipChainUploadNothing) {
    const std::vector<uint8_t> chain = levelColouredChain();
    const TextureId texture = newTexture();
    device_->uploadTexture(texture, kTextureDimension2D, chain.data(), int32_t(chain.size()) - 1, kSize, kSize, 4, 7,
                           0, 0, 0);
    EXPECT_EQ(device_->glTextureName(texture), 0u);
    // An id that was created but never filled does not count as a live texture.
    EXPECT_EQ(device_->liveCounts().textures, 0);
}

TEST_F(GlTextureTest, DrawIntoASurfaceThenSampleItsTexture) {
    const TextureId texture = newTexture();
    SurfaceHandle surface = nullptr;
    // The texture id has no storage yet; making the surface provides it, so the later draw can
    // sample what was rendered.
    device_->createColorRenderSurface(&surface, texture, 32, 32, 1, 1, kTextureDimension2D, 0, 0);
    // Failure is reported in the surface's flags, so they are checked before the surface is used.
    ASSERT_EQ(surface->flags & kSurfaceCreationFailed, 0u);
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.colors[0] = surface;
    setup.colorCount = 1;
    device_->applyRenderTargetSetup(&setup);
    const int32_t small[4] = {0, 0, 32, 32};
    // The fixture's viewport is 64 x 64; left in place, only the lower left quarter of the drawing
    // would land on this 32 x 32 surface.
    device_->setViewport(small);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device_->clear(kClearColor, blue, kClearDepthFar, 0);
    // Where uv.x + uv.y reaches 1 the factor is 0, and all four channels, alpha included, come out
    // as 0.
    drawWith("#version 450\n"
             "layout(location = 0) in vec2 uv;\n"
             "layout(location = 0) out vec4 result;\n"
             "void main() { result = vec4(uv, 0.0, 1.0) * float(uv.x + uv.y < 1.0); }\n",
             0);

    // The back buffer must be the target again before the texture is sampled, since OpenGL leaves
    // sampling a texture that is being rendered to undefined.
    device_->getBackBufferColorSurface(&setup.colors[0]);
    device_->getBackBufferDepthSurface(&setup.depth);
    device_->applyRenderTargetSetup(&setup);
    const int32_t full[4] = {0, 0, kSize, kSize};
    device_->setViewport(full);
    device_->setTextureSampler(texture, kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
    drawWith(kSample2D, texture);
    golden::expectMatchesGolden(readBack(), "gl-surface-sampled");
    device_->destroyRenderSurface(&surface);
}

TEST_F(GlTextureTest, CubeMapFacesAlongSixDirections) {
    // Faces +X, -X, +Y, -Y, +Z, -Z, each 4 x 4 of one colour.
    const uint8_t colours[6][4] = {{255, 0, 0, 255},   {0, 255, 255, 255}, {0, 255, 0, 255},
                                   {255, 0, 255, 255}, {0, 0, 255, 255},   {255, 255, 0, 255}};
    std::vector<uint8_t> faces;
    for (const auto& colour : colours) {
        for (int32_t i = 0; i < 16; ++i) faces.insert(faces.end(), colour, colour + 4);
    }
    const TextureId texture = newTexture();
    // The 64 is the size of one face, 4 x 4 texels of 4 bytes; the six faces together are 384
    // bytes.
    device_->uploadCubemap(texture, faces.data(), int32_t(faces.size()), 64, 4, 4, 1, 0, 0);
    device_->setTextureSampler(texture, kTextureDimensionCube, 0, 1, 1, 0.0f, false, false, 0);
    // Six columns, one direction each, in face order.
    drawWith("#version 450\n"
             "layout(location = 0) in vec2 uv;\n"
             "layout(location = 0) out vec4 result;\n"
             "layout(binding = 0) uniform samplerCube cube;\n"
             "const vec3 directions[6] = vec3[](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0),\n"
             "                                  vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));\n"
             "void main() { result = texture(cube, directions[min(int(uv.x * 6.0), 5)]); }\n",
             texture);
    golden::Image image = readBack();
    for (int32_t face = 0; face < 6; ++face) {
        // A column is about 10.7 pixels wide, and the 4 moves the sample off its edge: face 1
        // gives 10 + 4 = 14, inside 10.7 to 21.3.
        const int32_t x = face * kSize / 6 + 4;
        EXPECT_EQ(0, std::memcmp(&image.rgba[size_t(32 * kSize + x) * 4], colours[face], 4)) << "face " << face;
    }
    golden::expectMatchesGolden(image, "gl-cube-directions");
}

TEST_F(GlTextureTest, FourSampleSurfaceResolvesSmoothEdges) {
    SurfaceHandle multisampled = nullptr;
    // Texture 0 means the four-sample surface has no texture behind it. Its content is seen only
    // through the resolve into the one-sample surface.
    device_->createColorRenderSurface(&multisampled, 0, kSize, kSize, 4, 1, kTextureDimension2D, 0, 0);
    const TextureId texture = newTexture();
    SurfaceHandle resolved = nullptr;
    device_->createColorRenderSurface(&resolved, texture, kSize, kSize, 1, 1, kTextureDimension2D, 0, 0);
    ASSERT_EQ((multisampled->flags | resolved->flags) & kSurfaceCreationFailed, 0u);

    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.colors[0] = multisampled;
    setup.colorCount = 1;
    device_->applyRenderTargetSetup(&setup);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device_->clear(kClearColor, black, kClearDepthFar, 0);
    // The full-screen triangle has no edge inside the view, so this test needs a triangle with
    // slanted edges well within it.
    DeviceProgram* slanted = createDeviceProgramForType(15,
        "#version 450\n"
        "out gl_PerVertex { vec4 gl_Position; };\n"
        "layout(location = 0) out vec2 uv;\n"
        "const vec2 corners[3] = vec2[](vec2(-0.9, -0.9), vec2(0.9, -0.6), vec2(-0.2, 0.9));\n"
        "void main() { uv = vec2(0.0); gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }\n",
        nullptr);
    ASSERT_TRUE(slanted != nullptr && slanted->isValid());
    programs_.push_back(slanted);
    // drawWith draws with vertex_, so the slanted program is swapped in for one draw. The swap
    // back matters for TearDown: slanted is also in programs_, and without it that program would
    // be released twice and the full-screen one not at all.
    std::swap(vertex_, slanted);
    drawWith("#version 450\n"
             "layout(location = 0) in vec2 uv;\n"
             "layout(location = 0) out vec4 result;\n"
             "void main() { result = vec4(1.0); }\n",
             0);
    std::swap(vertex_, slanted);
    device_->resolveMultisampleSurface(multisampled, resolved);
    // The resolved surface becomes the target because the read-back takes its pixels from the
    // current one.
    setup.colors[0] = resolved;
    device_->applyRenderTargetSetup(&setup);
    golden::Image image = readBack();
    // The triangle's long edge crosses pixel centres: partly covered pixels
    // take levels between black and white.
    int32_t partial = 0;
    // Picture and background are both grey, so the red byte is enough. With one of four samples
    // covered, an averaged pixel is about 64.
    for (size_t i = 0; i < image.rgba.size(); i += 4) partial += image.rgba[i] > 0 && image.rgba[i] < 255;
    EXPECT_GT(partial, 0);
    golden::expectMatchesGolden(image, "gl-resolve-4x");

    // The back buffer is put back first, so neither surface is still a target when it is
    // destroyed.
    device_->getBackBufferColorSurface(&setup.colors[0]);
    device_->applyRenderTargetSetup(&setup);
    device_->destroyRenderSurface(&multisampled);
    device_->destroyRenderSurface(&resolved);
}

}  // namespace
}  // namespace engine
