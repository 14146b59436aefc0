// Texture objects made by the texture library (cube maps, images loaded from
// PNG and JPEG bytes, a packed atlas, the built-in textures), uploaded to the
// OpenGL device and drawn as textured quads by shaders the tools' shader
// writer gives, judged by golden images (tolerance kDefaultTolerance per
// channel; JPEG decoding is exact for one decoder, so it needs no more).

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GlTexturedQuads.h"
#include "app/AppClasses.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureAtlas.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureImageLoading.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "shaders/StoredShaderWriter.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

using test::Quad;
using test::kFlatFragment;

constexpr int32_t kSize = 64;

// The face of _Cube that _Direction points at, seen over its whole square:
// the quad's uv moves the direction along the face's two other axes.
constexpr const char kCubeFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(location = 1) uniform vec4 _Direction;
layout(binding = 0) uniform samplerCube _Cube;
layout(location = 0) out vec4 result;
void main() {
    vec3 d = _Direction.xyz;
    vec3 across = abs(d.x) > 0.5 ? vec3(0, 0, 1) : vec3(1, 0, 0);
    vec3 up = cross(d, across);
    vec2 p = uv * 2.0 - 1.0;
    result = texture(_Cube, d + 0.95 * (p.x * across + p.y * up));
}
)";

class GlTextureObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        addAppClassRegistrations();
        addTextureClassRegistrations();
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        runStartupHooks();
        resetGlobalTextureSettings();
        initGlobalManagerTable();
        createPropertyNameRegistry();
        initShaderRegistries();
        installShaderAssetServices();
        createShaderPassContext();
        createBuiltinResourceTable();
        getBuiltinResourceTable()->beginRegistration("builtin");
        createTextureUploadQueue();
        flat_ = loadShader("Tests/FlatTextured", kFlatFragment, "_UvRect", kTextureDimension2D, "_MainTex");
        cube_ = loadShader("Tests/CubeTextured", kCubeFragment, "_Direction", kTextureDimensionCube, "_Cube");
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        releaseFallbackRuntimeData();
        clearShaderQueues();
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        resetBuiltinTexturesForTests();
        destroyTextureUploadQueue();
        runShutdownHooks();
        destroyBuiltinResourceTable();
        destroyShaderPassContext();
        shutdownObjectRegistry();
        destroyPropertyNameRegistry();
        resetGlobalTextureSettings();
        test::stopGlTestDevice(device_);
    }

    ShaderAsset* loadShader(const char* name, const char* fragment, const char* valueName, int32_t dimension,
                            const char* textureName) {
        return test::loadQuadShader(name, fragment, valueName, dimension, textureName);
    }

    golden::Image draw(ShaderAsset* shader, const char* textureName, const char* valueName,
                       const std::vector<std::pair<const TextureBase*, Quad>>& quads) {
        return test::drawTexturedQuads(device_, kSize, shader, textureName, valueName, quads);
    }

    golden::Image drawFlat(const std::vector<std::pair<const TextureBase*, Quad>>& quads) {
        return draw(flat_, "_MainTex", "_UvRect", quads);
    }

    // Cell (column, row) of a grid of `columns` x `rows` over the target, a
    // little inset; row 0 at the bottom.
    static Vector4 cell(int32_t column, int32_t row, int32_t columns, int32_t rows) {
        const float width = 2.0f / static_cast<float>(columns);
        const float height = 2.0f / static_cast<float>(rows);
        return {-1.0f + width * static_cast<float>(column) + width * 0.05f,
                -1.0f + height * static_cast<float>(row) + height * 0.05f, width * 0.9f, height * 0.9f};
    }

    template <typename T>
    static T* make() {
        return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }

    static std::array<uint8_t, 4> pixel(const golden::Image& image, int32_t x, int32_t y) {
        const uint8_t* at = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return {at[0], at[1], at[2], at[3]};
    }

    GlDevice* device_ = nullptr;
    ShaderAsset* flat_ = nullptr;
    ShaderAsset* cube_ = nullptr;
};

constexpr Vector4 kWholeTexture = {0.0f, 0.0f, 1.0f, 1.0f};

// A 16 x 16 picture, rows from the bottom up as the encoders take them, with a
// yellow bottom-left corner, so flips and mirrors show.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            uint8_t* p = pixels.data() + (y * 16 + x) * 4;
            const bool corner = x < 6 && y < 6;
            p[0] = corner ? 255 : static_cast<uint8_t>(x * 16);
            p[1] = corner ? 255 : static_cast<uint8_t>(y * 16);
            p[2] = corner ? 0 : 96;
            p[3] = 255;
        }
    return pixels;
}

// Each face a colour of its own, brightening along x and with a dark stripe
// along its top rows, so a face's orientation shows where it is sampled.
TEST_F(GlTextureObjectTest, ACubeMapSampledAlongEachFaceDirection) {
    const ColorF colours[6] = {{1, 0, 0, 1}, {0, 1, 1, 1}, {0, 1, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    constexpr int32_t kFace = 8;
    auto* cube = make<CubemapTexture>();
    ASSERT_TRUE(cube->create(kFace, kFace, kTexFormatRGBA32, 0, 1, -1, nullptr));
    for (int32_t face = 0; face < kCubeFaceCount; ++face) {
        ImageRef level;
        ASSERT_TRUE(cube->imageData()->getMipImage(face, 0, &level));
        for (int32_t y = 0; y < kFace; ++y)
            for (int32_t x = 0; x < kFace; ++x) {
                const float shade = y < 2 ? 0.2f : 0.4f + 0.6f * static_cast<float>(x) / (kFace - 1);
                const ColorF c = colours[face];
                setImagePixel(level, x, y, false, ColorF{c.r * shade, c.g * shade, c.b * shade, 1.0f});
            }
    }
    cube->uploadToGpu();
    ASSERT_NE(device_->glTextureName(cube->getTextureId()), 0u);

    const Vector4 directions[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    std::vector<std::pair<const TextureBase*, Quad>> quads;
    for (int32_t face = 0; face < 6; ++face)
        quads.push_back({cube, {cell(face % 3, 1 - face / 3, 3, 2), directions[face]}});
    const golden::Image image = draw(cube_, "_Cube", "_Direction", quads);
    // The centre of each cell is its face's colour.
    for (int32_t face = 0; face < 6; ++face) {
        const int32_t x = (2 * (face % 3) + 1) * kSize / 6;
        const int32_t y = (2 * (1 - face / 3) + 1) * kSize / 4;
        const std::array<uint8_t, 4> centre = pixel(image, x, y);
        EXPECT_EQ(centre[0] > 0, colours[face].r > 0) << "face " << face;
        EXPECT_EQ(centre[1] > 0, colours[face].g > 0) << "face " << face;
        EXPECT_EQ(centre[2] > 0, colours[face].b > 0) << "face " << face;
    }
    golden::expectMatchesGolden(image, "gl-texture-cube-faces");
}

// The same picture through the PNG and the JPEG decoder: both upright, the
// JPEG's colours within its quantisation.
TEST_F(GlTextureObjectTest, PngAndJpegBytesLoadIntoTexturesThatDrawUpright) {
    const std::vector<uint8_t> pixels = picture();
    const ImageRef source(16, 16, 64, kTexFormatRGBA32, const_cast<uint8_t*>(pixels.data()));
    DynamicArray<uint8_t> png(kMemDefault);
    DynamicArray<uint8_t> jpeg(kMemDefault);
    ASSERT_TRUE(encodeImageToPng(source, png));
    ASSERT_TRUE(encodeImageToJpeg(source, jpeg, 95));
    FlatTexture* fromPng = createTextureFromImage(png.data(), static_cast<int32_t>(png.size()), false);
    FlatTexture* fromJpeg = createTextureFromImage(jpeg.data(), static_cast<int32_t>(jpeg.size()), false);
    ASSERT_NE(fromPng, nullptr);
    ASSERT_NE(fromJpeg, nullptr);
    EXPECT_EQ(fromPng->getFormat(), kTexFormatARGB32);
    EXPECT_EQ(fromJpeg->getFormat(), kTexFormatRGB24);
    fromPng->setFilterMode(0);
    fromJpeg->setFilterMode(0);

    const golden::Image image = drawFlat({{fromPng, {{-1.0f, -0.5f, 1.0f, 1.0f}, kWholeTexture}},
                                          {fromJpeg, {{0.0f, -0.5f, 1.0f, 1.0f}, kWholeTexture}}});
    // The yellow corner is at the bottom left of each quad.
    for (const int32_t x : {2, 34}) {
        const std::array<uint8_t, 4> corner = pixel(image, x, 20);
        EXPECT_GT(corner[0], 240) << x;
        EXPECT_GT(corner[1], 240) << x;
        EXPECT_LT(corner[2], 16) << x;
    }
    golden::expectMatchesGolden(image, "gl-texture-png-jpeg");
}

// Four textures of three sizes packed into one atlas: the atlas drawn whole on
// the left, each rectangle the packing gave drawn on its own on the right.
TEST_F(GlTextureObjectTest, AnAtlasHoldsEachTextureWhereItsRectangleSays) {
    const uint8_t colours[4][4] = {{230, 40, 40, 255}, {40, 200, 60, 255}, {60, 80, 230, 255}, {240, 220, 40, 255}};
    const int32_t sides[4] = {32, 16, 16, 8};
    std::vector<FlatTexture*> inputs;
    for (int32_t i = 0; i < 4; ++i) {
        auto* texture = make<FlatTexture>();
        ASSERT_TRUE(texture->create(sides[i], sides[i], kTexFormatRGBA32, 0, 1, -1, nullptr));
        TextureImageData* store = texture->imageData();
        for (uint32_t b = 0; b < store->dataSize(); b += 4) {
            // A checker of the colour and its half, so the rectangle's texels show.
            const uint32_t texel = b / 4;
            const bool dark = ((texel % uint32_t(sides[i])) / 4 + (texel / uint32_t(sides[i])) / 4) % 2 == 1;
            for (int32_t c = 0; c < 3; ++c) store->bytes()[b + c] = static_cast<uint8_t>(colours[i][c] >> (dark ? 1 : 0));
            store->bytes()[b + 3] = 255;
        }
        inputs.push_back(texture);
    }
    auto* atlas = make<FlatTexture>();
    ASSERT_TRUE(atlas->create(4, 4, kTexFormatRGBA32, 0, 1, -1, nullptr));
    AtlasRect rects[4];
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 4, inputs.data(), rects, 0, true, false));
    atlas->setFilterMode(0);

    std::vector<std::pair<const TextureBase*, Quad>> quads = {{atlas, {{-1.0f, -0.5f, 1.0f, 1.0f}, kWholeTexture}}};
    for (int32_t i = 0; i < 4; ++i) {
        const Vector4 rect = {0.05f + 0.5f * static_cast<float>(i % 2), 0.05f - 0.5f * static_cast<float>(i / 2),
                              0.4f, 0.4f};
        quads.push_back({atlas, {rect, {rects[i].x, rects[i].y, rects[i].width, rects[i].height}}});
    }
    const golden::Image image = drawFlat(quads);
    for (int32_t i = 0; i < 4; ++i) {
        // Texel (0, 0) of each rectangle is the texture's light colour.
        const int32_t x = 34 + 16 * (i % 2);
        const int32_t y = 34 - 16 * (i / 2);
        const std::array<uint8_t, 4> seen = pixel(image, x, y);
        for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(seen[size_t(c)], colours[i][c], 2) << "texture " << i;
    }
    golden::expectMatchesGolden(image, "gl-texture-atlas");
}

// Every flat built-in texture, in a 4 x 3 grid in the order the engine makes
// them, and the grey default cube map sampled along +X.
TEST_F(GlTextureObjectTest, TheBuiltinTexturesAsTheEngineMakesThem) {
    createBuiltinTextures();
    std::map<std::string, const TextureBase*> byName;
    DynamicArray<ReflectedObject*> textures(kMemDefault);
    collectObjectsOfType(TextureBase::staticDescriptor(), textures, false);
    for (ReflectedObject* object : textures) {
        auto* texture = static_cast<TextureBase*>(object);
        byName[texture->getName()] = texture;
    }
    const char* const names[] = {"Built-in flat normal",   "Built-in white",         "Built-in black",
                                 "Built-in random rotations", "Built-in red",        "Built-in grey",
                                 "Built-in ramp",          "Built-in radial falloff", "Built-in dither pattern",
                                 "Built-in attenuation",   "Built-in power lookup",  "Built-in grey 2D"};
    std::vector<std::pair<const TextureBase*, Quad>> quads;
    int32_t index = 0;
    for (const char* name : names) {
        const auto found = byName.find(name);
        ASSERT_NE(found, byName.end()) << name;
        quads.push_back({found->second, {cell(index % 4, 2 - index / 4, 4, 3), kWholeTexture}});
        ++index;
    }
    const golden::Image image = drawFlat(quads);
    EXPECT_EQ(pixel(image, 24, 53), (std::array<uint8_t, 4>{255, 255, 255, 255}));  // white
    EXPECT_EQ(pixel(image, 40, 53), (std::array<uint8_t, 4>{0, 0, 0, 0}));           // black
    golden::expectMatchesGolden(image, "gl-texture-builtins");

    const auto cube = byName.find("Built-in grey cube map");
    ASSERT_NE(cube, byName.end());
    const golden::Image grey = draw(cube_, "_Cube", "_Direction", {{cube->second, {cell(0, 0, 1, 1), {1, 0, 0, 0}}}});
    const std::array<uint8_t, 4> centre = pixel(grey, 32, 32);
    EXPECT_NEAR(centre[0], 127, 1);
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_EQ(centre[1], centre[2]);
}

}  // namespace
}  // namespace engine
