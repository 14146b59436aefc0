// Shader assets written by the tools, set up and applied on the OpenGL device,
// judged by what they draw.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "shaders/StoredShaderWriter.h"
#include "support/GoldenImage.h"
#include "support/ReportCapture.h"
#include "support/SoftwareGl.h"

namespace engine {
namespace {

// One triangle from the vertex index alone.
constexpr const char kTriangleVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
const vec2 corners[3] = vec2[](vec2(-0.7, -0.7), vec2(0.7, -0.7), vec2(0.0, 0.7));
void main() { gl_Position = vec4(corners[gl_VertexID % 3], 0.0, 1.0); }
)";

// Magenta marks the fallback shader in one test and the higher subshader in another; no other
// fragment text here writes this constant, so the colour tells which program drew.
constexpr const char kMagentaFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(1.0, 0.0, 1.0, 1.0); }
)";

// The same triangle scaled by the xy of a vector at location 0.
constexpr const char kScaledVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) uniform vec4 extent;
const vec2 corners[3] = vec2[](vec2(-0.7, -0.7), vec2(0.7, -0.7), vec2(0.0, 0.7));
void main() { gl_Position = vec4(corners[gl_VertexID % 3] * extent.xy, 0.0, 1.0); }
)";

// Writes the vector at location 1.
constexpr const char kTintFragment[] = R"(#version 450
layout(location = 1) uniform vec4 tint;
layout(location = 0) out vec4 result;
void main() { result = tint; }
)";

// The counterpart of kMagentaFragment in the shader level test, where the colour alone shows which
// subshader was active.
constexpr const char kGreenFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(0.0, 1.0, 0.0, 1.0); }
)";

// Does not compile: the device program of this stage is invalid.
constexpr const char kBrokenFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = undeclared; }
)";

// Runs stored shader forms through the whole path: the helpers build blobs and passes, loadForm
// turns them into a live ShaderAsset, and drawPasses applies its passes to a 64 x 64 target that
// readBack copies out. The helpers keep the framebuffer between draws, so a test that layers draws
// calls clearTo once and then drawPasses as often as it needs.
class GlShaderAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        installGlBackend();
        GraphicsDevice* device = createGlDevice(0);
        // device_ is still null at this point, which tells TearDown that there is nothing to undo.
        if (device == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        device_ = static_cast<GlDevice*>(device);
        // The device is made current before the registries and shaders are set up, since loading a
        // shader creates device programs.
        setCurrentGraphicsDevice(device_);
        setRealGraphicsDevice(device_);
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        createPropertyNameRegistry();
        initShaderRegistries();
        installShaderAssetServices();
        createBuiltinResourceTable();
        getBuiltinResourceTable()->beginRegistration("builtin");
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        // The level is global and one test changes it, so it is put back for the tests that
        // follow.
        setGlobalShaderLevel(kEveryShaderLevel);
        releaseFallbackRuntimeData();
        clearShaderQueues();
        // Objects are collected first and destroyed afterwards, because destroying them changes
        // the registry being searched. The registry and the name table are shut down only when the
        // objects are gone.
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        destroyBuiltinResourceTable();
        shutdownObjectRegistry();
        destroyPropertyNameRegistry();
        // By now the shaders and the fallback data are gone, so a program still counted here was
        // leaked by one of them. The check has to come before the device itself is destroyed.
        EXPECT_EQ(device_->liveCounts().programs, 0);
        setCurrentGraphicsDevice(nullptr);
        setRealGraphicsDevice(nullptr);
        // Destruction and the return of the memory are two separate steps. The global pointers
        // were cleared above, so they do not keep pointing at a destroyed device.
        device_->deletingDestructor(0);
        memFree(device_, kMemDeviceObjects);
    }

    // A shader of one pass whose two stages are the GLSL texts, read from the
    // bytes the tools' shader writer gives and set up.
    ShaderAsset* loadShader(const char* name, const char* vertex, const char* fragment) {
        StoredShaderForm form;
        PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
        // The numbers are positions in the blob list below: the vertex blob is 0 and the fragment
        // blob 1. Neither stage declares a uniform, so both vector lists are empty.
        addGlslPass(pass, 0, 1);
        return loadForm(name, form, {programBlob(kGlslVertexProgramType, vertex, {}),
                                     programBlob(kGlslFragmentProgramType, fragment, {})});
    }

    // A pass of mode Always, culling nothing, drawing with blobs `vertexBlob`
    // and `fragmentBlob` of the program set.
    static void addGlslPass(PassRecord& pass, int32_t vertexBlob, int32_t fragmentBlob) {
        pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
        // A state value is a pair of a literal and a property name id; kNoPropertyId means that
        // the literal applies and no material property overrides it.
        pass.stateBlock.cullMode = {0, kNoPropertyId};
        addGlslStage(pass, 1, kGlslVertexProgramType, vertexBlob);
        addGlslStage(pass, 2, kGlslFragmentProgramType, fragmentBlob);
    }

    // A GLSL blob whose default block holds the vectors (name, location).
    static std::vector<uint8_t> programBlob(int32_t programType, const char* source,
                                            std::initializer_list<std::pair<const char*, int32_t>> vectors) {
        CompiledProgramBlobFields fields;
        fields.programType = programType;
        // The vectors are described in one constant buffer record. Each name becomes the property
        // to look up when the pass is applied, while the location has to match the one in the GLSL
        // text; the uniform's own name in the GLSL may differ.
        BlobConstantBuffer& defaults = fields.constantBuffers.emplace_back();
        for (const auto& [vectorName, location] : vectors) {
            BlobMember member;
            member.name = vectorName;
            member.columns = 4;
            member.location = location;
            defaults.members.push_back(member);
        }
        return glslProgramBlob(fields, source);
    }

    // Names the form, stores it with its one program set and reads it back as an asset. The order
    // of blobs is the numbering that the passes in form refer to, so the two have to be built
    // together. The form is changed, as its name is overwritten.
    ShaderAsset* loadForm(const char* name, StoredShaderForm& form, std::vector<std::vector<uint8_t>> blobs) {
        form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
        const ProgramSetBlobs set{kGlslProgramSetType, std::move(blobs)};
        auto* shader = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        test::readStreamed(shader, storedShaderBytes(name, form, {set}), 0, false);
        // Runs after the stored bytes are read, as in a normal load. Callers can ask for
        // isSupported() and the runtime data once it returns.
        shader->finishSetup(kSetupAfterLoad);
        return shader;
    }

    // Sets the viewport to the whole 64 x 64 target as well, and the draws that follow rely on it
    // because drawPasses sets none. Clearing everything also removes stencil marks left by earlier
    // draws.
    void clearTo(const float color[4]) {
        const int32_t viewport[4] = {0, 0, 64, 64};
        device_->setViewport(viewport);
        device_->clear(kClearAll, color, kClearDepthFar, 0);
    }

    // Draws one triangle with each pass of the active subshader in turn, its
    // states and programs as the pass applies them, the values from the
    // shader's defaults with `values` set over them.
    void drawPasses(ShaderAsset* shader, std::initializer_list<std::pair<const char*, Vector4>> values = {}) {
        // The subshader is asked for anew on each call, so a change of the shader level between
        // two draws takes effect.
        SubShaderRuntime* subShader = shader->runtimeData()->activeSubShaderRuntime();
        ASSERT_NE(subShader, nullptr);
        ShaderPassContext context;
        PropertyTable* properties = shader->createDefaultPropertyTable(kMemShaderRuntime);
        // Values are set by name over the defaults, and the same table serves all passes. Two
        // passes that need different values therefore need different property names.
        for (const auto& [name, value] : values) properties->setVector(propertyIdOf(name), value, 0);
        // The passes run in their stored order on the same target, so a later pass sees the colour
        // and stencil that an earlier one left.
        for (ShaderPass* pass : subShader->passes) {
            // Emptied for each pass, so the checks below cannot be met by programs from the
            // previous one. Index 1 is the vertex stage and 2 the fragment stage.
            GpuProgram* programs[kProgramStageCount] = {};
            pass->apply(0, properties, context, shader, nullptr, programs);
            EXPECT_NE(programs[1], nullptr);
            EXPECT_NE(programs[2], nullptr);
            device_->drawProcedural(0, 3, 1);
        }
        properties->release(kMemShaderRuntime);
    }

    golden::Image readBack() {
        golden::Image image;
        image.width = 64;
        image.height = 64;
        image.rgba.assign(64 * 64 * 4, 0);
        EXPECT_TRUE(device_->readBackForScreenshot(0, 0, 64, 64, image.rgba.data()));
        // Unbinds the programs after the pixels are read, so the shader can be destroyed or
        // replaced without its programs staying bound. A test that wants to inspect the bound
        // stages has to do so before calling readBack.
        device_->setGpuPrograms(nullptr, nullptr, nullptr);
        return image;
    }

    // Clears to black and draws with the active subshader's passes.
    golden::Image drawWith(ShaderAsset* shader) {
        const float black[4] = {0, 0, 0, 1};
        clearTo(black);
        drawPasses(shader);
        return readBack();
    }

    // Rows are stored from the bottom up with four bytes per pixel, so y = 12 is near the lower
    // edge. In a 64-wide image, pixel (32, 12) starts at byte (12 * 64 + 32) * 4 = 3200. The
    // coordinates are not checked against the image.
    static std::array<uint8_t, 4> pixel(const golden::Image& image, int32_t x, int32_t y) {
        const uint8_t* at = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return {at[0], at[1], at[2], at[3]};
    }

    GlDevice* device_ = nullptr;
};

// The fallback shader is loaded and registered first, because the broken shader takes over the
// shared fallback data when its own fragment stage fails to compile.
TEST_F(GlShaderAssetTest, AShaderWhoseGlslFailsDrawsAsTheFallbackShader) {
    ShaderAsset* fallback = loadShader("Tests/Fallback", kTriangleVertex, kMagentaFragment);
    getBuiltinResourceTable()->addEntry(
        {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 17, fallback->getInstanceId(), 0});
    // The entry is found by name only after the table has been sorted, so this comes before the
    // first lookup.
    getBuiltinResourceTable()->sortEntries();
    ASSERT_EQ(getFallbackShader(), fallback);

    // Catches the compile report, which is expected here and is checked for its text.
    test::ReportCapture capture;
    ShaderAsset* broken = loadShader("Tests/Broken", kTriangleVertex, kBrokenFragment);
    EXPECT_TRUE(capture.contains("does not compile"));
    EXPECT_FALSE(broken->isSupported());
    // Compares the pointers: the broken shader uses the very same runtime data as the fallback,
    // not a copy, and so draws its magenta triangle.
    ASSERT_EQ(broken->runtimeData(), getSharedFallbackRuntimeData());
    golden::expectMatchesGolden(drawWith(broken), "gl-shader-fallback");
}

using Rgba = std::array<uint8_t, 4>;
// The clear colour as read back; black has an opaque alpha of 255.
constexpr Rgba kBlackPixel = {0, 0, 0, 255};

// Draws the same shader twice without a clear between. The corners reach 0.7 * 1.4 = 0.98 in the
// first draw and 0.7 * 0.5 = 0.35 in the second, so a ring of green remains around the red only if
// both the extent and the tint were handed over again.
TEST_F(GlShaderAssetTest, AnAppliedPassBindsItsStagesWithTheirValuesFromThePassProperties) {
    StoredShaderForm form;
    addGlslPass(form.parsedForm.subShaders.emplace_back().passes.emplace_back(), 0, 1);
    ShaderAsset* tinted = loadForm("Tests/Tinted", form,
                                   {programBlob(kGlslVertexProgramType, kScaledVertex, {{"extent", 0}}),
                                    programBlob(kGlslFragmentProgramType, kTintFragment, {{"tint", 1}})});
    ShaderAsset* magenta = loadShader("Tests/Magenta", kTriangleVertex, kMagentaFragment);

    const float black[4] = {0, 0, 0, 1};
    clearTo(black);
    drawPasses(tinted, {{"extent", {1.4f, 1.4f, 0, 0}}, {"tint", {0, 1, 0, 1}}});
    // Checked while the programs are still bound, since readBack unbinds them. No geometry stage
    // was stored, so that one has to be inactive.
    EXPECT_TRUE(device_->isProgramStageActive(kGlStageVertex));
    EXPECT_TRUE(device_->isProgramStageActive(kGlStageFragment));
    EXPECT_FALSE(device_->isProgramStageActive(kGlStageGeometry));
    // A second apply hands the programs the new values: a smaller red triangle over the green one.
    drawPasses(tinted, {{"extent", {0.5f, 0.5f, 0, 0}}, {"tint", {1, 0, 0, 1}}});
    const golden::Image twice = readBack();
    EXPECT_EQ(pixel(twice, 32, 32), (Rgba{255, 0, 0, 255}));
    // The centre of row 12 lies at 12.5 / 32 - 1 = -0.61, below the small triangle, which ends at
    // -0.35, and above the lower edge of the large one at -0.98.
    EXPECT_EQ(pixel(twice, 32, 12), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(twice, 2, 60), kBlackPixel);
    // No stage table unbinds every stage.
    EXPECT_FALSE(device_->isProgramStageActive(kGlStageVertex));
    EXPECT_FALSE(device_->isProgramStageActive(kGlStageFragment));

    // Another shader's pass replaces the pipeline's programs.
    EXPECT_EQ(pixel(drawWith(magenta), 32, 32), (Rgba{255, 0, 255, 255}));
}

// Source alpha is 0.25, so the yellow tint counts for a quarter and the blue clear for three
// quarters.
TEST_F(GlShaderAssetTest, AnAlphaBlendedPassMixesItsColourIntoTheClear) {
    StoredShaderForm form;
    PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
    addGlslPass(pass, 0, 1);
    BlendTargetState& blend = pass.stateBlock.blendTargets[0];
    blend.srcColorFactor = {5, kNoPropertyId};  // source alpha
    blend.dstColorFactor = {10, kNoPropertyId};  // one minus source alpha
    // Alpha is blended with the same two factors as colour, so the target does not keep its alpha
    // of 1.
    blend.srcAlphaFactor = blend.srcColorFactor;
    blend.dstAlphaFactor = blend.dstColorFactor;
    ShaderAsset* shader = loadForm("Tests/Blended", form,
                                   {programBlob(kGlslVertexProgramType, kScaledVertex, {{"extent", 0}}),
                                    programBlob(kGlslFragmentProgramType, kTintFragment, {{"tint", 1}})});

    const float blue[4] = {0, 0, 1, 1};
    clearTo(blue);
    drawPasses(shader, {{"extent", {1, 1, 0, 0}}, {"tint", {1, 1, 0, 0.25f}}});
    const golden::Image image = readBack();
    // Red and green are 0.25 * 1 = 0.25, or 64; blue is 0.75 * 1, or 191; alpha is 0.25 * 0.25 +
    // 0.75 * 1 = 0.8125, or 207.
    EXPECT_EQ(pixel(image, 32, 32), (Rgba{64, 64, 191, 207}));
    EXPECT_EQ(pixel(image, 2, 60), (Rgba{0, 0, 255, 255}));
    golden::expectMatchesGolden(image, "gl-shader-alpha-blend");
}

// The first pass only prepares the stencil for the second, so their order matters. The mask
// reaches 0.7 * 0.6 = 0.42 and the visible triangle 0.98, which should leave a yellow triangle
// with a black hole.
TEST_F(GlShaderAssetTest, AStencilMaskedPassDrawsOnlyWhereTheMaskingPassLeftNoMark) {
    StoredShaderForm form;
    SubShaderRecord& subShader = form.parsedForm.subShaders.emplace_back();
    // Pass 0 marks a small triangle with 1 and writes no colour.
    PassRecord& mask = subShader.passes.emplace_back();
    // Both passes share fragment blob 1 and so the yellow tint; the colour write mask of 0 below
    // is what keeps the first pass invisible.
    addGlslPass(mask, 0, 1);
    mask.stateBlock.blendTargets[0].writeMask = {0, kNoPropertyId};
    mask.stateBlock.stencilBothFaces.compare = {8, kNoPropertyId};  // always
    mask.stateBlock.stencilBothFaces.passOp = {2, kNoPropertyId};   // replace
    mask.stateBlock.stencilReference = {1, kNoPropertyId};
    mask.stateBlock.stencilReadMask = {255, kNoPropertyId};
    mask.stateBlock.stencilWriteMask = {255, kNoPropertyId};
    // Pass 1 draws a large triangle wherever the mark is not 1.
    PassRecord& masked = subShader.passes.emplace_back();
    addGlslPass(masked, 2, 1);
    // Compares the stored value with reference 1. The clear left 0 outside the mask, where the
    // test passes, and the first pass left 1 inside it, where the test fails.
    masked.stateBlock.stencilBothFaces.compare = {6, kNoPropertyId};  // not equal
    masked.stateBlock.stencilReference = {1, kNoPropertyId};
    masked.stateBlock.stencilReadMask = {255, kNoPropertyId};
    // The second pass reads the marks but changes none of them.
    masked.stateBlock.stencilWriteMask = {0, kNoPropertyId};
    // Blobs 0 and 2 hold the same GLSL but give location 0 different property names. That is how
    // one property table can scale the two passes differently, by maskExtent and by extent.
    ShaderAsset* shader =
        loadForm("Tests/StencilMasked", form,
                 {programBlob(kGlslVertexProgramType, kScaledVertex, {{"maskExtent", 0}}),
                  programBlob(kGlslFragmentProgramType, kTintFragment, {{"tint", 1}}),
                  programBlob(kGlslVertexProgramType, kScaledVertex, {{"extent", 0}})});

    const float black[4] = {0, 0, 0, 1};
    clearTo(black);
    drawPasses(shader, {{"maskExtent", {0.6f, 0.6f, 0, 0}}, {"extent", {1.4f, 1.4f, 0, 0}}, {"tint", {1, 1, 0, 1}}});
    const golden::Image image = readBack();
    EXPECT_EQ(pixel(image, 32, 32), kBlackPixel);
    // Row 12 is at -0.61, between the mask's lower edge at -0.42 and the large triangle's at
    // -0.98, so it is outside the mark and gets the tint.
    EXPECT_EQ(pixel(image, 32, 12), (Rgba{255, 255, 0, 255}));
    golden::expectMatchesGolden(image, "gl-shader-stencil-mask");
}

// The subshaders share the vertex blob and differ in their fragment blob, 1 for magenta and 2 for
// green, so the centre pixel names the one that drew.
TEST_F(GlShaderAssetTest, ASubshaderAboveTheShaderLevelLeavesTheDrawingToTheNextOne) {
    StoredShaderForm form;
    SubShaderRecord& high = form.parsedForm.subShaders.emplace_back();
    high.level = 600;
    addGlslPass(high.passes.emplace_back(), 0, 1);
    SubShaderRecord& low = form.parsedForm.subShaders.emplace_back();
    low.level = 200;
    addGlslPass(low.passes.emplace_back(), 0, 2);
    ShaderAsset* shader = loadForm("Tests/Levels", form,
                                   {programBlob(kGlslVertexProgramType, kTriangleVertex, {}),
                                    programBlob(kGlslFragmentProgramType, kMagentaFragment, {}),
                                    programBlob(kGlslFragmentProgramType, kGreenFragment, {})});
    // Set after the shader has loaded: 600 is above 300 and 200 is not, so the second subshader
    // becomes the active one without a new load.
    setGlobalShaderLevel(300);

    const golden::Image limited = drawWith(shader);
    EXPECT_EQ(pixel(limited, 32, 32), (Rgba{0, 255, 0, 255}));
    golden::expectMatchesGolden(limited, "gl-shader-level-limited");
    // Raising the level makes the first subshader active again.
    setGlobalShaderLevel(600);
    // A level equal to the limit is allowed. At 600 both subshaders qualify, and the first in
    // stored order is taken, so magenta returns.
    EXPECT_EQ(pixel(drawWith(shader), 32, 32), (Rgba{255, 0, 255, 255}));
}

}  // namespace
}  // namespace engine
