// The cube-map passes on a device that records every face quad: which level
// and face of which texture it lands in and with which material, the filter
// chain's odd and even levels, the final glossy chain, the blend factor's
// clamp and the reports for missing shaders.

#include "gfx/cubemaps/CubemapFiltering.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The largest 32-bit value, used as a level bound so that the cube's own size ends the chain.
constexpr int32_t kAllLevels = 0x7FFFFFFF;

// One immediate-mode quad together with the target that was bound when it ended. firstDirection is
// the first texture coordinate given, which for these passes is a direction into the cube.
struct FaceQuad {
    SurfaceHandle target;
    int32_t mip;
    int32_t face;
    int32_t corners;
    float firstDirection[3];
};

// Turns the device calls into a list of quads. A render target setup is remembered until the next
// one, begin starts a fresh quad, the coordinate and vertex calls fill it, and end stores it.
// Several quads may therefore share one setup, and the order of the list is the order of drawing.
class FaceQuadDevice final : public ApplyRecordingDevice {
public:
    FaceQuadDevice() : ApplyRecordingDevice(kNullRendererKind) {}
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override {
        // Only the first colour surface is kept. A null setup is noted as no target, level 0 and
        // face -1, so a quad drawn then matches no cube face.
        target_ = setup != nullptr ? setup->colors[0] : nullptr;
        mip_ = setup != nullptr ? setup->mipLevel : 0;
        face_ = setup != nullptr ? setup->cubeFace : -1;
        NullDevice::applyRenderTargetSetupToBackend(setup);
    }
    void immediateBegin(int32_t, const uint32_t*) override {
        corners_ = 0;
        directions_.clear();
    }
    void immediateTexCoord(float u, float v, float w) override { directions_.push_back({u, v, w}); }
    void immediateVertex(float, float, float) override { ++corners_; }
    void immediateEnd() override {
        FaceQuad quad{target_, mip_, face_, corners_, {0, 0, 0}};
        // A quad without texture coordinates keeps its zero direction, since there is no first
        // entry to read.
        if (!directions_.empty()) {
            for (int32_t i = 0; i < 3; ++i) quad.firstDirection[i] = directions_[0][i];
        }
        quads.push_back(quad);
    }
    std::vector<FaceQuad> quads;

private:
    SurfaceHandle target_ = nullptr;
    int32_t mip_ = 0;
    int32_t face_ = -1;
    int32_t corners_ = 0;
    std::vector<std::vector<float>> directions_;
};

// Provides the recording device, a shader name registry and cubes that are released at the end.
// Shaders are not installed by default, so a test that wants the passes to draw has to call
// installAllShaders first.
class CubemapFilteringTest : public ShaderAssetTest {
protected:
    void SetUp() override {
        addTextureClassRegistrations();
        ShaderAssetTest::SetUp();
        // The capability is global, so the old value is kept for TearDown; forcing it on lets the
        // passes draw into single mip levels here.
        mipsBefore = getGpuCaps()->supportsRenderTextureMips;
        getGpuCaps()->supportsRenderTextureMips = true;
        registry = static_cast<ShaderNameRegistry*>(createObjectOfClass(
            ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(4, registry);  // the shader name registry's slot
        createShaderPassContext();
        installFallback();
        // The passes keep their materials after first use, so leftovers from an earlier test are
        // dropped before this one installs its own shaders.
        forgetCubemapMaterials();
    }
    void TearDown() override {
        // The surfaces go back to the device before it does.
        for (RenderTargetTexture* cube : cubes) cube->release();
        destroyShaderPassContext();
        setGlobalManager(4, nullptr);
        getGpuCaps()->supportsRenderTextureMips = mipsBefore;
        ShaderAssetTest::TearDown();
    }
    ApplyDeviceScope* makeDevice() override { return new ApplyDeviceScope(new FaceQuadDevice()); }
    // The cast relies on makeDevice above, which supplies a FaceQuadDevice as this fixture's
    // device.
    FaceQuadDevice& recorder() { return *static_cast<FaceQuadDevice*>(getCurrentGraphicsDevice()); }

    void installShader(const char* name) {
        ShaderAsset* shader = makeShader(name, {"Always"});
        shader->finishSetup(kSetupAfterLoad);
        // The passes find their shaders by name, so creating the asset is not enough; it must be
        // entered in the registry.
        registry->setShaderName(shader->getInstanceId(), name);
    }
    void installAllShaders() {
        installShader(kCubemapBlendShaderName);
        installShader(kCubemapFilterShaderName);
        installShader(kCubemapCopyShaderName);
    }
    // The size, dimension and mip settings are made before finishSetup and ensureCreated, so the
    // surface is created from them. Automatic mip generation is off, which leaves the levels to
    // the passes under test. TearDown releases the cube, so callers must not.
    RenderTargetTexture* makeCube(int32_t size, bool mips = true) {
        auto* texture = static_cast<RenderTargetTexture*>(createObjectOfClass(
            RenderTargetTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        texture->resetToDefaults();
        texture->setWidth(size);
        texture->setHeight(size);
        texture->setDimension(kTextureDimensionCube);
        texture->setMipChainEnabled(mips);
        texture->setAutoMipGeneration(false);
        texture->finishSetup(kSetupEntityByCode);
        EXPECT_TRUE(texture->ensureCreated());
        cubes.push_back(texture);
        return texture;
    }
    // The quads drawn into one texture, as (mip, face) pairs.
    std::vector<std::pair<int32_t, int32_t>> quadsInto(const RenderTargetTexture* texture) {
        std::vector<std::pair<int32_t, int32_t>> found;
        for (const FaceQuad& quad : recorder().quads)
            if (quad.target == texture->colorSurface()) found.emplace_back(quad.mip, quad.face);
        return found;
    }
    // The levels drawn into one face, in drawing order and with repeats kept, so a test can
    // compare the whole sequence.
    std::vector<int32_t> mipsInto(const RenderTargetTexture* texture, int32_t face) {
        std::vector<int32_t> found;
        for (const auto& [mip, quadFace] : quadsInto(texture))
            if (quadFace == face) found.push_back(mip);
        return found;
    }

    // The blend passes' own material, made on first use.
    MaterialAsset* blendMaterial() {
        // Searches the loaded materials for one that uses the blend shader. The result is null
        // until a blend has made its material.
        DynamicArray<ReflectedObject*> materials(kMemDefault);
        collectObjectsOfType(MaterialAsset::staticDescriptor(), materials, false);
        ShaderAsset* shader = registry->findShader(kCubemapBlendShaderName);
        for (ReflectedObject* object : materials) {
            auto* material = static_cast<MaterialAsset*>(object);
            if (material->shaderOrFallback() == shader) return material;
        }
        return nullptr;
    }

    ShaderNameRegistry* registry = nullptr;
    bool mipsBefore = false;
    std::vector<RenderTargetTexture*> cubes;
};

TEST_F(CubemapFilteringTest, TheGlossyLevelOfDetailFollowsTheSpecularPower) {
    struct Row {
        float power;
        bool oneByOne;
        float want;
    };
    // The expected value is the exponent of the power of two below the power, plus the linear
    // remainder, minus 1. For 100 = 64 * 1.5625 that is 6 + 0.5625 - 1 = 5.5625, and for 3 = 2 *
    // 1.5 it is 0.5. Powers below 1 count as 1 and give -1, and a one-by-one cube gives 7 whatever
    // the power.
    const Row rows[] = {
        {256, false, 7},  {512, false, 8},     {100, false, 5.5625f}, {64, false, 5}, {2, false, 0},
        {1, false, -1},   {0.5f, false, -1},   {3, false, 0.5f},      {0, true, 7},   {1000, true, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.power);
        EXPECT_FLOAT_EQ(cubeFilterLevelOfDetail(row.power, row.oneByOne), row.want);
    }
}

TEST_F(CubemapFilteringTest, ASizeOneCubeDrawsNothingAndKeepsPointSampling) {
    installAllShaders();
    RenderTargetTexture* source = makeCube(1);
    RenderTargetTexture* work = makeCube(1);
    // Set to something other than point sampling, so the 0 checked at the end shows that the calls
    // changed it.
    source->setFilterMode(1);
    EXPECT_EQ(filterCubemap(source, work, true, 63, 1, 1, false), 0);
    EXPECT_EQ(filterCubemap(source, work, true, 63, 2, kAllLevels, true), 0);
    EXPECT_TRUE(recorder().quads.empty());
    EXPECT_EQ(source->samplerSettings().filterMode, 0);
}

TEST_F(CubemapFilteringTest, OddLevelsGoIntoTheWorkCubeAndEvenOnesBackIntoTheSource) {
    installAllShaders();
    // Size 8 has four levels, 0 to 3, with edges of 8, 4, 2 and 1.
    RenderTargetTexture* source = makeCube(8);
    RenderTargetTexture* work = makeCube(8);
    // First step: level 1 from the source into the work cube, then copied back.
    EXPECT_EQ(filterCubemap(source, work, true, 63, 1, 1, false), 0);
    EXPECT_EQ(mipsInto(work, 0), (std::vector<int32_t>{1}));
    EXPECT_EQ(mipsInto(source, 0), (std::vector<int32_t>{1}));
    // One quad for each of the six faces; mask 63 has all six face bits set.
    EXPECT_EQ(quadsInto(work).size(), 6u);
    for (const FaceQuad& quad : recorder().quads) EXPECT_EQ(quad.corners, 4);
    recorder().quads.clear();
    // Second step: level 2 into the source, level 3 (1x1) into the work
    // cube; then the chain is gathered into the work cube (levels 0, 1, 2)
    // and every level 1..3 of the source is drawn from it.
    EXPECT_EQ(filterCubemap(source, work, true, 63, 2, kAllLevels, true), 1);
    EXPECT_EQ(mipsInto(work, 5), (std::vector<int32_t>{3, 0, 1, 2}));
    // In drawing order, the leading 2 is the filter step and 1, 2, 3 are the final draw over the
    // source. In the work cube's list above, 3 is the filter step and 0, 1, 2 the gathering.
    EXPECT_EQ(mipsInto(source, 5), (std::vector<int32_t>{2, 1, 2, 3}));
    EXPECT_EQ(source->samplerSettings().filterMode, 2) << "trilinear after a true result";
    EXPECT_EQ(work->samplerSettings().filterMode, 2);
}

TEST_F(CubemapFilteringTest, AMaskOfFaceZeroWritesOnlyThatFaceAndGivesFalse) {
    installAllShaders();
    RenderTargetTexture* source = makeCube(4);
    RenderTargetTexture* work = makeCube(4);
    // Mask 1 has only bit 0 set, which selects face 0. Even with every level and the final step
    // requested, a partial mask gives 0 and leaves the sampling unchanged.
    EXPECT_EQ(filterCubemap(source, work, true, 1, 1, kAllLevels, true), 0);
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(recorder().quads.empty());
    for (const FaceQuad& quad : recorder().quads) EXPECT_EQ(quad.face, 0);
    EXPECT_EQ(source->samplerSettings().filterMode, 0) << "point sampling stays";
}

TEST_F(CubemapFilteringTest, FaceQuadsCarryTheirCornerDirections) {
    installAllShaders();
    // A cube of size 1 has a single level, so the blend draws exactly six quads and the index in
    // the list equals the face.
    RenderTargetTexture* target = makeCube(1);
    RenderTargetTexture* input = makeCube(1);
    ASSERT_TRUE(blendCubemaps(input, input, 1.0f, target));
    ASSERT_EQ(recorder().quads.size(), 6u);
    for (int32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const FaceQuad& quad = recorder().quads[face];
        EXPECT_EQ(quad.face, face);
        // The first vertex is corner 0; its dominant axis is the face's.
        const int32_t axis = face / 2;
        // Faces come in pairs for each axis, the even one positive and the odd one negative. Face
        // 3 has axis 1 and sign -1, so its y component must be -1.
        const float sign = (face & 1) != 0 ? -1.0f : 1.0f;
        EXPECT_EQ(quad.firstDirection[axis], sign);
        // Also compares x with the corner table, which covers the faces whose dominant axis is y
        // or z.
        EXPECT_EQ(quad.firstDirection[0], cubeFaceCornerTable[face][0]);
    }
}

TEST_F(CubemapFilteringTest, TheBlendFactorIsClampedAndEveryLevelIsDrawn) {
    installAllShaders();
    RenderTargetTexture* target = makeCube(4);
    RenderTargetTexture* a = makeCube(4);
    RenderTargetTexture* b = makeCube(4);
    const struct {
        float factor;
        float want;
    } rows[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.factor);
        // Cleared for each row, so the count of 18 belongs to a single blend.
        recorder().quads.clear();
        ASSERT_TRUE(blendCubemaps(a, b, row.factor, target));
        EXPECT_EQ(quadsInto(target).size(), 18u) << "six faces of levels 0, 1 and 2";
        MaterialAsset* material = blendMaterial();
        ASSERT_NE(material, nullptr);
        // The material keeps the factor of the latest blend: 2 is cut to 1, -1 is raised to 0, and
        // 0.25 passes unchanged. These values are exact in binary, so plain equality is enough.
        EXPECT_EQ(material->getFloat(propertyIdOf(kCubemapBlendFactorProperty)), row.want);
    }
}

TEST_F(CubemapFilteringTest, MissingShadersOrTexturesGiveMinusOneWithAReport) {
    RenderTargetTexture* source = makeCube(8);
    EXPECT_EQ(filterCubemap(nullptr, source, true, 63, 1, 1, false), -1);
    // Starts after the null-texture call, so the captured reports come from the calls that lack
    // their shaders.
    ReportCapture capture;
    EXPECT_EQ(filterCubemap(source, source, true, 63, 1, 1, false), -1);
    EXPECT_TRUE(capture.contains(kCubemapFilterShaderName));
    EXPECT_FALSE(blendCubemaps(source, source, 1.0f, source));
    EXPECT_TRUE(capture.contains(kCubemapBlendShaderName));
    // Both passes give up before drawing anything.
    EXPECT_TRUE(recorder().quads.empty());
}

}  // namespace
}  // namespace engine::test
