// The blits' set-up steps and the camera-effect chain on a recording device:
// stereo state changes, tap coordinates, target surfaces, per-eye texture
// transforms, the chain's ordering, stage sources, targets and runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/PooledTargetFixture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/CameraEffectChain.h"
#include "lighting/effects/TextureBindingDescription.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/sky/SkyMaterialComponent.h"
#include "objects/entities/GameEntity.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The recording device with the calls the blits make written into a log.
class BlitDevice final : public RecordingDevice {
public:
    // Calls as text in the order they arrive, so a test can compare a whole sequence with one list
    // of strings.
    std::vector<std::string> log;
    std::vector<std::vector<float>> texCoords;
    void setStereoRenderingMode(int32_t mode) override {
        log.push_back("stereoMode " + std::to_string(mode));
        // This override also calls the base, so that stereoMode() keeps reporting the mode that
        // was set. The other overrides here just record.
        RecordingDevice::setStereoRenderingMode(mode);
    }
    void setStereoActiveEyes(uint32_t mask) override { log.push_back("eyes " + std::to_string(mask)); }
    void enterStereoScope() override { log.push_back("enterStereo"); }
    void leaveStereoScope() override { log.push_back("leaveStereo"); }
    void immediateMultiTexCoord(int32_t unit, float u, float v, float w) override {
        // The unit goes in as the first float, so one vector holds a whole call and can be
        // compared in one step.
        texCoords.push_back({float(unit), u, v, w});
    }
};

// A camera 64 x 32 pixels large, so that camera-sized targets can be made.
struct FixedCamera final : CameraQueries {
    bool currentCameraPixelRect(bool, int32_t out[4]) override {
        out[0] = 0;
        out[1] = 0;
        out[2] = 64;
        out[3] = 32;
        return true;
    }
    void onRenderSurfaceDestroyed(SurfaceRecord*, TextureBase*) override {}
    void onRenderTextureDestroyed(TextureBase*) override {}
};

// Runs the blit code against a BlitDevice in place of the device that the pool fixture sets up.
// The recording device, the camera queries and the global blit state are all put in place before a
// test body starts.
class EffectsTest : public PooledTargetFixture {
protected:
    void SetUp() override {
        addLightingClassRegistrations();
        PooledTargetFixture::SetUp();
        // The base fixture's device goes away before the capabilities are changed, and the new
        // device is made after them, so that it starts under the Full preset.
        device.reset();
        applyCapsPreset(CapsPreset::Full);
        device = std::make_unique<BlitDevice>();
        installCameraQueries(&camera);
        // The blit state is global and outlives a fixture, so each test starts from its default
        // values.
        blitEffectState() = BlitEffectState{};
    }
    void TearDown() override {
        // The installed pointer refers to a member of this fixture. Uninstalling it first keeps
        // the base tear-down and later tests from reaching a destroyed camera.
        installCameraQueries(nullptr);
        PooledTargetFixture::TearDown();
    }
    // The cast holds because SetUp puts a BlitDevice into device; a test that replaces the device
    // with another type would break it.
    BlitDevice& blitDevice() { return static_cast<BlitDevice&>(*device); }
    RenderTargetTexture* stereoTarget() {
        // The seventh argument is what makes this target stereo: it is 2 here and 0 for the plain
        // targets, which are otherwise requested alike in the stereo state test.
        RenderTargetTexture* target = pool->getTemporary(32, 32, 0, 0, 0, 0, 2, 1);
        EXPECT_NE(target, nullptr);
        return target;
    }

    FixedCamera camera;
    ShaderPassContext context;
};

TEST_F(EffectsTest, TheTargetStateChangesTheStereoModeOnlyWhenTheDestinationDiffers) {
    getGpuCaps()->stereoSinglePassMode = 1;
    RenderTargetTexture* stereo = stereoTarget();
    RenderTargetTexture* plain = pool->getTemporary(32, 32, 0, 0, 0, 0, 0, 1);
    struct Case {
        const char* name;
        int32_t modeBefore;
        bool stereoDestination;
        std::vector<std::string> log;
        bool bitInside;
    };
    // Each log covers begin() and end() together. Mono into stereo enters mode 1 and finishes by
    // going back to 0. Stereo into stereo needs no mode change, so just the scope and eye calls
    // remain. Eye mask 3 is bits 0 and 1, both eyes.
    const Case cases[] = {
        {"mono into mono", 0, false, {}, false},
        {"mono into stereo", 0, true, {"stereoMode 1", "leaveStereo", "eyes 3", "stereoMode 0"}, true},
        {"stereo into mono", 1, false, {"stereoMode 0", "stereoMode 1"}, false},
        {"stereo into stereo", 1, true, {"leaveStereo", "eyes 3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->setStereoRenderingMode(c.modeBefore);
        // Setting the starting mode above has itself written a log entry, so the log is emptied
        // before the part under test.
        blitDevice().log.clear();
        // The keyword bit starts in agreement with the mode. begin() must then make it follow the
        // destination, and end() must bring this starting value back.
        context.keywords.words[0] = c.modeBefore != 0 ? kStereoTargetKeywordBit : 0;
        BlitTargetState state = BlitTargetState::begin(*device, context, c.stereoDestination ? stereo : plain);
        EXPECT_EQ(state.isStereoTarget, c.stereoDestination);
        EXPECT_EQ((context.keywords.words[0] & kStereoTargetKeywordBit) != 0, c.bitInside);
        state.end();
        EXPECT_EQ(blitDevice().log, c.log);
        // Whatever the destination was, end() has to leave the device in the mode it had before
        // begin().
        EXPECT_EQ(device->stereoMode(), c.modeBefore);
        EXPECT_EQ((context.keywords.words[0] & kStereoTargetKeywordBit) != 0, c.modeBefore != 0);
    }
}

TEST_F(EffectsTest, TapCoordinatesNegateOnlyYWhenFlipped) {
    const Vector2 taps[2] = {Vector2(1.0f, 2.0f), Vector2(-3.0f, 4.0f)};
    // The offsets are scaled by 0.5 and 0.25 and added to the centre (10, 20). Tap (1, 2) gives x
    // = 10 + 0.5 and, flipped, y = 20 - 0.5 = 19.5; unflipped, y is 20.5. The last argument is the
    // number of taps, so the second call emits one coordinate although the array holds two.
    emitTapTexCoords(taps, *device, 0.5f, 0.25f, 10.0f, 20.0f, true, 2);
    emitTapTexCoords(taps, *device, 0.5f, 0.25f, 10.0f, 20.0f, false, 1);
    const std::vector<std::vector<float>> expected = {
        {0, 10.5f, 19.5f, 0}, {1, 8.5f, 19.0f, 0}, {0, 10.5f, 20.5f, 0}};
    EXPECT_EQ(blitDevice().texCoords, expected);
}

TEST_F(EffectsTest, NoTargetGivesTheBackBufferAndAnEffectDestinationTakesTheSourceDepth) {
    SurfaceHandle color = nullptr;
    SurfaceHandle depth = nullptr;
    ASSERT_TRUE(getTargetSurfaces(nullptr, &color, &depth));
    SurfaceHandle backColor = nullptr;
    SurfaceHandle backDepth = nullptr;
    device->getBackBufferColorSurface(&backColor);
    device->getBackBufferDepthSurface(&backDepth);
    EXPECT_EQ(color, backColor);
    EXPECT_EQ(depth, backDepth);

    RenderTargetTexture* source = pool->getTemporary(32, 32, 2, 0, 0, 0, 0, 1);
    RenderTargetTexture* destination = pool->getTemporary(32, 32, 2, 0, 0, 0, 0, 1);
    ASSERT_TRUE(source && destination);
    ASSERT_TRUE(getTargetSurfaces(destination, &color, &depth));
    // Outside an effect the destination uses its own depth. The same call is repeated below with
    // the blit state filled in, so the state alone causes the different depth.
    EXPECT_EQ(depth, destination->depthSurface());
    blitEffectState() = BlitEffectState{source, destination, true};
    ASSERT_TRUE(getTargetSurfaces(destination, &color, &depth));
    EXPECT_EQ(color, destination->colorSurface());
    EXPECT_EQ(depth, source->depthSurface()) << "inside an effect the destination draws with the source's depth";
    // Drops the pointers to this test's targets from the global state.
    blitEffectState() = BlitEffectState{};
}

TEST_F(EffectsTest, InADoubleWideTargetEachEyeSamplesItsHalf) {
    PropertyTable properties(kMemShaderRuntime);
    const int32_t main = blitMainTextureProperty();
    // The state is filled by hand instead of by begin(), so that the mode inside the blit can be
    // chosen freely for each pass of the loop.
    BlitTargetState state;
    state.device = device.get();
    state.context = &context;
    state.isStereoTarget = true;
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // Without this, the second pass would still find the transforms stored by the first and
        // could not show that mode 2 writes none.
        properties.clear(false);
        state.stereoModeInside = mode;
        blitDevice().log.clear();
        applyEyeTextureScaleOffset(state, 1, nullptr, properties, true, main, Vector2(1.0f, 1.0f),
                                   Vector2(0.0f, 0.0f));
        // Eye 1 is selected by the mask 1 << 1 = 2.
        EXPECT_EQ(blitDevice().log, std::vector<std::string>{"eyes 2"});
        const int32_t entry = properties.findEntry(kPropertyVector, propertyIdOf("engMainTexture_ScaleOffset"));
        if (mode == 1) {
            // findEntry gives -1 for a missing property, which must not be used as an index below.
            ASSERT_GE(entry, 0);
            const auto* value = static_cast<const float*>(properties.valueAt(entry));
            // The scale (1, 1) and offset (0, 0) become (0.5, 1) and (0.5, 0) for eye 1, so u from
            // 0 to 1 reads 0.5 to 1, the right half. The vector holds scale x, scale y, offset x,
            // offset y.
            EXPECT_FLOAT_EQ(value[0], 0.5f);
            EXPECT_FLOAT_EQ(value[1], 1.0f);
            EXPECT_FLOAT_EQ(value[2], 0.5f);
            EXPECT_FLOAT_EQ(value[3], 0.0f);
        } else {
            EXPECT_EQ(entry, -1) << "other stereo modes keep the transforms";
        }
        // The engine's screen textures follow the eye as well.
        for (const char* name : {"engCameraDepthTexture_ScaleOffset", "engCameraDepthNormalsTexture_ScaleOffset",
                                 "engCameraMotionVectors_ScaleOffset", "engGrabTexture_ScaleOffset"}) {
            SCOPED_TRACE(name);
            const int32_t screen = properties.findEntry(kPropertyVector, propertyIdOf(name));
            if (mode != 1) {
                EXPECT_EQ(screen, -1);
                continue;
            }
            ASSERT_GE(screen, 0);
            const Vector4 value = properties.getVectorAt(screen);
            EXPECT_FLOAT_EQ(value.x, 0.5f);
            EXPECT_FLOAT_EQ(value.y, 1.0f);
            EXPECT_FLOAT_EQ(value.z, 0.5f);
            EXPECT_FLOAT_EQ(value.w, 0.0f);
        }
    }
}

TEST_F(EffectsTest, ACopyWithoutItsShaderReportsAndDrawsNothing) {
    ReportCapture reports;
    RenderTargetTexture* destination = pool->getTemporary(32, 32, 0, 0, 0, 0, 0, 1);
    blitToRenderTarget(context, destination, nullptr);
    // The report has to name the shader that could not be found. The material stays null as well,
    // so a caller of getBlitMaterial() must be ready for that.
    EXPECT_TRUE(reports.contains(kBlitCopyShaderName));
    EXPECT_EQ(getBlitMaterial(), nullptr);
}

void recordA(EntityComponent*, TextureBase*, TextureBase*);
void recordB(EntityComponent*, TextureBase*, TextureBase*);
void recordC(EntityComponent*, TextureBase*, TextureBase*);

// One run of an effect callback. insideCallback is a copy of the global flag taken during the
// call, since the chain has put the flag back by the time a test looks.
struct EffectCall {
    CameraEffectCallback callback;
    TextureBase* source;
    TextureBase* destination;
    bool insideCallback;
};
// The callbacks receive a component and two textures but no pointer to the test, so they share
// this list. It lives on between tests, which is why EffectChainTest::SetUp empties it.
std::vector<EffectCall>& effectCalls() {
    static std::vector<EffectCall> calls;
    return calls;
}
// Each recorder stores its own address, which lets a test tell from the list which effect ran and
// in what order. They draw nothing, so device calls seen during a run come from the chain.
void recordA(EntityComponent*, TextureBase* s, TextureBase* d) {
    effectCalls().push_back({&recordA, s, d, blitEffectState().insideCallback});
}
void recordB(EntityComponent*, TextureBase* s, TextureBase* d) {
    effectCalls().push_back({&recordB, s, d, blitEffectState().insideCallback});
}
void recordC(EntityComponent*, TextureBase* s, TextureBase* d) {
    effectCalls().push_back({&recordC, s, d, blitEffectState().insideCallback});
}

// Adds an entity with three components to the blit fixture. Effects are tied to these components,
// and the chain sorts its effects by their order on the entity.
class EffectChainTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        effectCalls().clear();
        entity = static_cast<GameEntity*>(
            createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        for (EntityComponent*& component : components) {
            component = static_cast<EntityComponent*>(createObjectOfClass(
                SkyMaterialComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
            // The components are added in array order, so a lower index in entry() means an
            // earlier place in the chain.
            entity->addComponentRaw(component);
        }
    }
    CameraEffectEntry entry(int32_t component, CameraEffectCallback callback, bool opaque = false,
                            bool toneMapping = false) {
        CameraEffectEntry e;
        e.component = components[component];
        e.callback = callback;
        e.opaqueStage = opaque ? 1 : 0;
        e.toneMapping = toneMapping ? 1 : 0;
        return e;
    }

    GameEntity* entity = nullptr;
    EntityComponent* components[3] = {};
    CameraEffectChain chain;
};

TEST_F(EffectChainTest, EffectsAreKeptOnceInTheirComponentOrder) {
    chain.add(entry(2, &recordC));
    chain.add(entry(0, &recordA));
    chain.add(entry(1, &recordB));
    chain.add(entry(0, &recordA));
    // The final list holds A, B, C at this point, whatever the order of adding. Giving B the
    // opaque flag takes it out of that list, leaving A and C.
    chain.add(entry(1, &recordB, true));
    ASSERT_EQ(chain.finalEffects.size(), 2);
    EXPECT_EQ(chain.finalEffects[0].callback, &recordA);
    EXPECT_EQ(chain.finalEffects[1].callback, &recordC);
    ASSERT_EQ(chain.opaqueEffects.size(), 1) << "adding again moves the effect to its new stage";
    EXPECT_EQ(chain.opaqueEffects[0].callback, &recordB);
    // This entry has the opaque flag off, yet it removes the effect from the opaque list: removal
    // does not depend on the stage given.
    chain.remove(entry(1, &recordB));
    EXPECT_TRUE(chain.opaqueEffects.empty());
}

TEST_F(EffectChainTest, TheFinalStageReadsTheSecondTargetOnlyAfterAnOpaqueStageThatWroteIt) {
    // The first argument forces the targets into being although the chain has no effects yet.
    chain.prepareTargets(true, false, 1);
    ASSERT_TRUE(chain.sourceTarget && chain.secondTarget);
    struct Case {
        bool opaque, final, copy, keep;
        bool readsSecond;
    };
    // In these rows the second target is read when there is an opaque effect together with a final
    // effect or a copy. An opaque effect alone is not enough. The two rows that differ just in
    // keep give the same answer.
    const Case cases[] = {
        {false, false, true, false, false}, {false, true, true, true, false}, {true, false, false, false, false},
        {true, false, true, false, true},   {true, true, false, false, true},  {true, true, false, true, false},
        {true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opaque << c.final << c.copy << c.keep);
        // The lists are emptied directly, which leaves both prepared targets in place for the
        // pointer comparison.
        chain.opaqueEffects.clear();
        chain.finalEffects.clear();
        if (c.opaque) chain.add(entry(0, &recordA, true));
        if (c.final) chain.add(entry(1, &recordB));
        EXPECT_EQ(chain.selectStageSource(c.copy, c.keep), c.readsSecond ? chain.secondTarget : chain.sourceTarget);
    }
}

TEST_F(EffectChainTest, TargetsArePreparedOnlyWhenNeededAndTheSecondStaysLowRangeAfterToneMapping) {
    chain.prepareTargets(false, true, 1);
    EXPECT_EQ(chain.sourceTarget, nullptr) << "no effects, no force";

    // The source has to hold the wide range that this effect reads, while the second target
    // receives its tone-mapped result. Hence the two different formats expected below.
    chain.add(entry(0, &recordA, true, true));
    chain.prepareTargets(false, true, 1);
    ASSERT_TRUE(chain.sourceTarget && chain.secondTarget);
    EXPECT_EQ(chain.sourceTarget->getWidth(), 64) << "camera sized";
    EXPECT_EQ(chain.sourceTarget->colorFormat(), device->getDefaultHdrRenderTargetFormat());
    EXPECT_EQ(chain.secondTarget->colorFormat(), device->getDefaultRenderTargetFormat())
        << "a tone-mapping effect before it leaves the second target low-range";
    // Gives the targets back so that the next call chooses their formats anew, this time for an
    // effect without tone mapping.
    chain.releaseTargets();
    chain.opaqueEffects.clear();
    chain.add(entry(0, &recordA, true));
    chain.prepareTargets(false, true, 1);
    ASSERT_NE(chain.secondTarget, nullptr);
    EXPECT_EQ(chain.secondTarget->colorFormat(), device->getDefaultHdrRenderTargetFormat());
    chain.releaseTargets();

    ReportCapture reports;
    // Without render texture support even a forced call makes no target. Two calls in a row show
    // that the report is not repeated.
    getGpuCaps()->renderTextureSupport = 0;
    chain.prepareTargets(true, false, 1);
    chain.prepareTargets(true, false, 1);
    EXPECT_EQ(reports.count(), 1u) << "reported once";
    EXPECT_EQ(chain.sourceTarget, nullptr);
    // The capabilities are reached through a global getter, so the changed value is put back.
    getGpuCaps()->renderTextureSupport = 1;
}

TEST_F(EffectChainTest, AStageRunsEachEffectIntoTheNextAndGivesTheTemporariesBack) {
    chain.add(entry(0, &recordA));
    chain.add(entry(1, &recordB));
    chain.add(entry(2, &recordC));
    chain.prepareTargets(false, false, 1);
    RenderTargetTexture* source = chain.sourceTarget;
    RenderTargetTexture* destination = pool->getTemporary(64, 32, 0, 0, 0, 0, 0, 1);
    // Counted while the chain holds its two targets and before run() takes a temporary. The
    // temporary is taken and returned within the run and cancels out, which leaves a difference of
    // 2.
    const int32_t inUse = pool->inUseCount();
    // The flag is false and the destination null before the run, so the values seen inside the
    // callbacks must have been set by the chain.
    blitEffectState() = BlitEffectState{nullptr, nullptr, false};

    // Stage 0 is the final one, as with opaqueStage in entry(). The three effects need one
    // temporary: A goes from source to temporary, B from temporary back to source, and C from
    // source to destination.
    chain.run(context, destination, 0);
    ASSERT_EQ(effectCalls().size(), 3u);
    EXPECT_EQ(effectCalls()[0].callback, &recordA);
    EXPECT_EQ(effectCalls()[0].source, source);
    EXPECT_EQ(effectCalls()[1].source, effectCalls()[0].destination);
    EXPECT_EQ(effectCalls()[2].source, effectCalls()[1].destination);
    EXPECT_EQ(effectCalls()[2].destination, destination);
    EXPECT_EQ(effectCalls()[1].destination, source) << "the first source is reused as the spare";
    for (const EffectCall& call : effectCalls()) EXPECT_TRUE(call.insideCallback);
    EXPECT_EQ(chain.outputTarget, destination);
    EXPECT_EQ(chain.sourceTarget, nullptr) << "the final stage gives the chain's targets back";
    EXPECT_EQ(pool->inUseCount(), inUse - 2) << "both chain targets and the temporary are back";
    EXPECT_FALSE(blitEffectState().insideCallback);
    EXPECT_EQ(blitEffectState().destination, nullptr) << "the global blit state is restored";
}

TEST_F(EffectChainTest, EffectsDiscardWhatTheyDrawOverAndKeepTheCamerasDepth) {
    chain.add(entry(0, &recordA));
    chain.add(entry(1, &recordB));
    chain.prepareTargets(false, false, 1);
    RenderTargetTexture* source = chain.sourceTarget;
    // The depth surface is compared after the run, when the chain no longer holds this target, so
    // the target is created and its handle saved now.
    ASSERT_TRUE(source->ensureCreated());
    const SurfaceHandle sourceDepth = source->depthSurface();
    ASSERT_NE(sourceDepth, nullptr);
    RenderTargetTexture* destination = pool->getTemporary(64, 32, 0, 0, 0, 0, 0, 1);
    // Creating the targets may have made device calls; from here on the list holds those of the
    // run.
    blitDevice().calls.clear();

    chain.run(context, destination, 0);
    ASSERT_EQ(effectCalls().size(), 2u);
    // A draws from source to temporary and B from temporary to destination. The temporary's old
    // colour is of no use and may be dropped, whereas the depth is needed by both draws and is
    // kept twice.
    const auto discards = blitDevice().callsNamed("discardSurfaceContents");
    const auto keeps = blitDevice().callsNamed("keepSurfaceContents");
    ASSERT_EQ(discards.size(), 1u) << "only the temporary's colour: the destination's is kept";
    // The temporary is made inside run(), so the first recorded call is where the test gets hold
    // of it.
    auto* temporary = static_cast<RenderTargetTexture*>(effectCalls()[0].destination);
    EXPECT_EQ(discards[0].arguments[0], reinterpret_cast<intptr_t>(temporary->colorSurface()));
    ASSERT_EQ(keeps.size(), 2u) << "both effects draw with the source's depth";
    for (const auto& keep : keeps) EXPECT_EQ(keep.arguments[0], reinterpret_cast<intptr_t>(sourceDepth));
}

TEST_F(EffectsTest, ATextureIsDescribedForBindingByItsStoredOrCurrentId) {
    TextureDescription description{};
    // A marker value: it shows whether describing a null texture writes more than the id.
    description.dimension = 77;
    describeTextureForBinding(&description, nullptr, true);
    EXPECT_EQ(description.textureId, 0u);
    EXPECT_EQ(description.dimension, 77) << "the rest is left alone";

    RenderTargetTexture* target = pool->getTemporary(32, 16, 0, 0, 0, 0, 0, 1);
    ASSERT_TRUE(target->ensureCreated());
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        describeTextureForBinding(&description, target, stored);
        // The flag chooses between two ids of the same texture; the fields checked after this are
        // the same for both.
        EXPECT_EQ(description.textureId, stored ? target->getTextureId() : target->getAlternateTextureId());
        EXPECT_EQ(description.dimension, target->getDimensionKind());
        EXPECT_FLOAT_EQ(description.texelSize.x, target->getTexelWidth());
        EXPECT_FLOAT_EQ(description.texelSize.y, target->getTexelHeight());
        // The first two parts are the size of one texel and the last two the size in pixels, 32 by
        // 16 here.
        EXPECT_FLOAT_EQ(description.texelSize.z, 32.0f);
        EXPECT_FLOAT_EQ(description.texelSize.w, 16.0f);
        EXPECT_FLOAT_EQ(description.decode.x, 1.0f) << "plain data decodes as it is";
    }
    EXPECT_EQ(getTextureSrgbFlag(nullptr), 0);
    EXPECT_EQ(getTextureSrgbFlag(target), 0) << "no linear colour space";
}

}  // namespace
}  // namespace engine::test
