/*
 * Checks the warm-up that draws a small piece of geometry with shader variants, started from a
 * variant set, for all shaders, or for one shader or pass directly. WarmUpDevice records draws and
 * frames instead of rendering, so the tests can count them. The passes and variant sets already
 * visited are kept in two sets that the caller hands in, and these stop a shared variant set from
 * being drawn twice. The device kind has to be chosen before the fixture's SetUp runs.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "gfx/device/shaders/ShaderWarmUp.h"

namespace engine::test {
namespace {

// A pass-recording device of a drawing kind with a recording geometry buffer
// and a log of its frames.
class WarmUpDevice final : public ApplyRecordingDevice {
public:
    explicit WarmUpDevice(int32_t kind) : ApplyRecordingDevice(kind) {}
    // Released here, while the object is still a WarmUpDevice, so that virtual calls made on the
    // way reach the overrides of this class.
    ~WarmUpDevice() override { releaseBaseResources(); }

    DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new RecordingGeometryBuffer(); }
    void beginFrame() override {
        frames.push_back("begin");
        ApplyRecordingDevice::beginFrame();
    }
    void endFrame() override {
        frames.push_back("end");
        ApplyRecordingDevice::endFrame();
    }
    bool isValidState() override { return valid; }
    // The cast relies on createDynamicGeometryBuffer above, which makes no other kind of buffer.
    RecordingGeometryBuffer& buffer() { return *static_cast<RecordingGeometryBuffer*>(getDynamicGeometryBuffer()); }
    size_t draws() { return buffer().draws.size(); }

    std::vector<std::string> frames;
    // A test clears this to make the device report an invalid state.
    bool valid = true;
};

constexpr int32_t kDrawingKind = 17;

class ShaderWarmUpTest : public ShaderAssetTest {
protected:
    // Reads deviceKind at the moment of the call, so a derived fixture that wants another kind has
    // to set it earlier.
    ApplyDeviceScope* makeDevice() override { return new ApplyDeviceScope(new WarmUpDevice(deviceKind)); }
    void SetUp() override {
        ShaderAssetTest::SetUp();
        // The fallback is a shader too, and counts in the totals of warmUpAllShaders.
        installFallback();
    }
    WarmUpDevice& device() { return *static_cast<WarmUpDevice*>(device_->get()); }

    // A set-up shader of one subshader (at `level`) whose passes have the given
    // modes; pass p gets stage1[p] and stage2[p] variants in stages 1 and 2.
    ShaderAsset* makeWarmUpShader(const char* name, std::initializer_list<const char*> modes,
                                  std::vector<int32_t> stage1 = {}, std::vector<int32_t> stage2 = {},
                                  int32_t level = 0) {
        ShaderAsset* shader = makeShader(name, modes);
        SubShaderRecord& subShader = shader->parsedForm()->subShaders[0];
        subShader.level = level;
        for (int32_t p = 0; p < subShader.passes.size(); ++p) {
            PassRecord& pass = subShader.passes[uint32_t(p)];
            const std::vector<int32_t>* counts[2] = {&stage1, &stage2};
            for (int32_t stage = 1; stage <= 2; ++stage) {
                // A pass without a count in the list keeps the variants that makeShader gave it.
                if (size_t(p) >= counts[stage - 1]->size()) continue;
                pass.programs[stage].variants.clear();
                const int32_t n = (*counts[stage - 1])[size_t(p)];
                // A count of zero removes the stage from the pass altogether instead of leaving it
                // with an empty variant list.
                if (n == 0) pass.stageMask &= ~(1u << stage);
                // Numbers the variants 100, 101, 102 and so on, so that those within one stage
                // differ.
                for (int32_t k = 0; k < n; ++k)
                    addVariant(pass, stage, {k == 0 ? 100 : 100 + k});
            }
        }
        // Comes after the edits to the form, so that the runtime data includes the new level and
        // variants.
        shader->finishSetup(kSetupAfterLoad);
        return shader;
    }

    ShaderVariantSet* makeSet() {
        return static_cast<ShaderVariantSet*>(
            createObjectOfClass(ShaderVariantSet::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }

    int32_t deviceKind = kDrawingKind;
};

// The set remembers that it was warmed up and skips further calls until an add changes it; then
// the whole list is drawn again, not only the new entry.
TEST_F(ShaderWarmUpTest, ASetDrawsEachListedVariantOnceUntilItChanges) {
    ShaderAsset* shader = makeWarmUpShader("Tests/WarmSet", {"LitBase", "ShadowCaster"});
    ShaderVariantSet* set = makeSet();
    set->add(shader, kPassModeLitBase, KeywordSet());
    set->add(shader, kPassModeShadowCaster, KeywordSet());
    set->add(shader, kPassModeMotion, KeywordSet());  // no such pass: skipped
    set->warmUp();
    EXPECT_TRUE(set->isWarmedUp());
    EXPECT_EQ(device().draws(), 2u);
    EXPECT_EQ(device().buffer().log[0], "begin 60 3 0 1");
    EXPECT_EQ(device().buffer().chunks[0].verticesWritten, 3u);
    // With all bytes zero the three vertices coincide, so a triangle made of them has no area.
    for (uint8_t byte : device().buffer().chunks[0].vertices)
        EXPECT_EQ(byte, 0);
    // One frame encloses all the draws of the set.
    EXPECT_EQ(device().frames, (std::vector<std::string>{"begin", "end"}));

    set->warmUp();
    EXPECT_EQ(device().draws(), 2u);
    set->add(shader, kPassModeLitBase, [] {
        KeywordSet k;
        k.enable(3);
        return k;
    }());
    set->warmUp();
    // Two draws from the first warm-up plus three for the list that now has three matching
    // entries.
    EXPECT_EQ(device().draws(), 5u);
}

TEST_F(ShaderWarmUpTest, InsideAFrameNoFrameIsBegunAndOutsideAnInvalidDeviceDrawsNothing) {
    ShaderAsset* shader = makeWarmUpShader("Tests/Frames", {"Always"});
    device().beginFrame();
    // Forgets the frame the test itself opened, so anything logged afterwards comes from the
    // warm-up.
    device().frames.clear();
    warmUpAllShaders();
    EXPECT_TRUE(device().frames.empty());
    EXPECT_GT(device().draws(), 0u);
    device().endFrame();
    device().frames.clear();

    // With no frame open, the warm-up begins and ends its own, but draws nothing in between
    // because the device is invalid. The set is marked all the same, so another call would not try
    // again.
    const size_t before = device().draws();
    device().valid = false;
    ShaderVariantSet* set = makeSet();
    set->add(shader, kPassModeAlways, KeywordSet());
    set->warmUp();
    EXPECT_TRUE(set->isWarmedUp());
    EXPECT_EQ(device().frames, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(device().draws(), before);
}

TEST_F(ShaderWarmUpTest, TheMatricesAreRestoredAroundTheOrthographicProjection) {
    ShaderAsset* shader = makeWarmUpShader("Tests/Matrices", {"Always"});
    Matrix4x4 view;
    view.setIdentity();
    // One element differs from the identity, so a warm-up that left an identity view behind would
    // be noticed.
    view.m[13] = 4.0f;
    device().setViewMatrix(&view);
    ShaderVariantSet* set = makeSet();
    set->add(shader, kPassModeAlways, KeywordSet());
    set->warmUp();
    EXPECT_EQ(device().draws(), 1u);
    EXPECT_EQ(device().getViewMatrix()->m[13], 4.0f);
}

TEST_F(ShaderWarmUpTest, SetsSkipSubShadersAboveTheGlobalLevelAndAllShadersVisitEvery) {
    ShaderAsset* shader = makeWarmUpShader("Tests/Level", {"Always"}, {}, {}, 500);
    globalShaderLevel = 300;
    // Neither result below is 7, so both the -1 and the 0 must have been written by the function.
    int32_t index = 7;
    EXPECT_EQ(findPassForMode(*shader->runtimeData(), kPassModeAlways, &index), nullptr);
    EXPECT_EQ(index, -1);
    // A mode outside the range finds nothing, just as a subshader above the level does.
    EXPECT_EQ(findPassForMode(*shader->runtimeData(), 13, &index), nullptr);
    globalShaderLevel = kEveryShaderLevel;
    EXPECT_NE(findPassForMode(*shader->runtimeData(), kPassModeAlways, &index), nullptr);
    EXPECT_EQ(index, 0);
}

// The larger of the two stage counts decides: 4 and 3 variants give four draws, 2 and 5 give five.
// A missing second stage leaves the count to the first.
TEST_F(ShaderWarmUpTest, PassesUseTheLargerStageSetAndCountOneWithout) {
    struct Case {
        int32_t stage1, stage2, drawn;
    } cases[] = {{3, 3, 3}, {4, 3, 4}, {2, 5, 5}, {1, 0, 1}};
    for (const Case& c : cases) {
        ShaderAsset* shader = makeWarmUpShader("Tests/Stages", {"Always"}, {c.stage1}, {c.stage2});
        // New sets for each case, because a pass or variant set already noted in them would be
        // skipped.
        WarmUpPassSet passes;
        WarmUpVariantSetSet variantSets;
        GeometryChunk chunk;
        DynamicGeometryBuffer* geometry = createWarmUpGeometry(chunk);
        ASSERT_NE(geometry, nullptr);
        // The buffer keeps its draws from case to case, so only the difference belongs to this
        // one.
        const size_t before = device().draws();
        EXPECT_EQ(warmUpShader(*shader->runtimeData(), shader, geometry, chunk, passes, variantSets), c.drawn)
            << c.stage1 << " " << c.stage2;
        EXPECT_EQ(device().draws() - before, size_t(c.drawn));
        // A second visit with the same sets draws nothing.
        EXPECT_EQ(warmUpShader(*shader->runtimeData(), shader, geometry, chunk, passes, variantSets), 0);
    }
}

// The returned count is not the number of draws: a pass with nothing to choose from reports one
// and draws none.
TEST_F(ShaderWarmUpTest, APassWithoutVariantSetsCountsOneAndDrawsNothing) {
    ShaderAsset* shader = makeWarmUpShader("Tests/Bare", {"Always"});
    ShaderPass* pass = shader->runtimeData()->subShaders[0]->passes[0];
    // Kept so that the pass gets its variant sets back before the fixture tears the shader down.
    ProgramVariantSet* saved[2] = {pass->stages[1], pass->stages[2]};
    pass->stages[1] = nullptr;
    pass->stages[2] = nullptr;
    WarmUpPassSet passes;
    WarmUpVariantSetSet variantSets;
    GeometryChunk chunk;
    DynamicGeometryBuffer* geometry = createWarmUpGeometry(chunk);
    ShaderPassContext context;
    EXPECT_EQ(warmUpPass(pass, nullptr, shader, geometry, chunk, passes, variantSets, context), 1);
    EXPECT_EQ(device().draws(), 0u);
    pass->stages[1] = saved[0];
    pass->stages[2] = saved[1];
}

TEST_F(ShaderWarmUpTest, AllShadersLogTheirCountsAndASharedVariantSetIsDrawnOnce) {
    ShaderAsset* shader = makeWarmUpShader("Tests/Shared", {"Always"});
    SubShaderRuntime* subShader = shader->runtimeData()->subShaders[0];
    ShaderPass* pass = subShader->passes[0];
    ShaderPass* twin = ShaderPass::create(kShaderPassNormal);
    twin->mode = pass->mode;
    for (int32_t stage = 1; stage <= 2; ++stage) {
        twin->stages[stage] = pass->stages[stage];
        // The twin now holds these variant sets as well, so each needs a reference of its own to
        // match the one the twin gives up when it is destroyed.
        if (pass->stages[stage] != nullptr) pass->stages[stage]->retain();
    }
    subShader->appendPass(twin);
    // Gives up the reference from create; the subshader keeps the twin alive from here on.
    twin->release();
    PrintedLines printed;
    warmUpAllShaders();
    // The fallback shader and this one; the twin pass shares its variant set.
    EXPECT_TRUE(PrintedLines::contains("2 shaders, 2 variants"));
    EXPECT_EQ(device().draws(), 2u);
}

class NullKindWarmUpTest : public ShaderWarmUpTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which creates the device from this value.
        deviceKind = kNullRendererKind;
        ShaderWarmUpTest::SetUp();
    }
};

// Marking the set even here means that a later warmUp call has nothing left to do.
TEST_F(NullKindWarmUpTest, TheNullDeviceDrawsAndLogsNothingButMarksTheSet) {
    ShaderAsset* shader = makeWarmUpShader("Tests/Null", {"Always"});
    ShaderVariantSet* set = makeSet();
    set->add(shader, kPassModeAlways, KeywordSet());
    PrintedLines printed;
    set->warmUp();
    warmUpAllShaders();
    EXPECT_TRUE(set->isWarmedUp());
    EXPECT_FALSE(PrintedLines::contains("shaders,"));
    // The null device may have no geometry buffer at all, which counts as zero draws.
    EXPECT_EQ(device().getDynamicGeometryBuffer() != nullptr ? device().draws() : 0u, 0u);
}

}  // namespace
}  // namespace engine::test
