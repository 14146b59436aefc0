/*
 * Follows a shader pass from its stored state block to the calls it makes on the device: state
 * entries by key, mode and tag flags, blend support, property collection, parameter hashes and the
 * choice of programs. Three fixtures build on one another. The first hands out bare passes and
 * releases them, the second builds a whole runtime that owns its passes, and the third adds
 * services that count queue requests and supply a fallback. Tests that load state, apply or select
 * first make a recording device current for the length of the test body.
 */
#include "gfx/device/shaders/ShaderPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Passes from newPass belong to this fixture and are released once, in TearDown. A pass that
// belongs to a ShaderRuntime must not be put into the vector, since its runtime frees it.
class ShaderPassStateTest : public ShaderPassTest {
protected:
    void TearDown() override {
        // Released before the base fixture takes down the tag and property registries that were in
        // place when the passes were made.
        for (ShaderPass* pass : passes) pass->release();
        ShaderPassTest::TearDown();
    }
    ShaderPass* newPass(int32_t type = kShaderPassNormal) {
        passes.push_back(ShaderPass::create(type));
        return passes.back();
    }
    std::vector<ShaderPass*> passes;
};

TEST_F(ShaderPassStateTest, LoadStateMapsTheStoredBlockAndBuildsTheEntryOfKeyZero) {
    ApplyDeviceScope device;
    StateBlockRecord block;
    block.blendTargets[0].srcColorFactor = constant(5);
    // The factor 12.7 reaches the descriptor as 10 and the operation 40 as 35: values beyond the
    // range are held to its upper end instead of being refused.
    block.blendTargets[0].dstColorFactor = constant(12.7f);
    block.blendTargets[0].colorOp = constant(40);
    block.blendTargets[1].srcColorFactor = constant(7);  // not taken: one set of blend values
    block.depthCompare = constant(4);
    // 0.5 must switch depth writing on. Cutting it to an integer first would give 0 and switch it
    // off.
    block.depthWrite = constant(0.5f);
    block.cullMode = constant(1);
    // The depth bias loses its fraction towards zero, from -3.5 to -3, while the slope bias keeps
    // 2.25 as it is.
    block.depthBias = constant(-3.5f);
    block.slopeBias = constant(2.25f);
    block.stencilBothFaces.compare = constant(3);
    block.stencilBothFaces.passOp = constant(2);
    // 511 does not fit the eight bits of a stencil mask and arrives as 255; 15 passes unchanged.
    block.stencilReadMask = constant(511);
    block.stencilWriteMask = constant(15);
    block.stencilReference = fromProperty("_StencilRef");
    block.stateIntB = 17;

    ShaderPass* pass = newPass();
    pass->loadState(block, &pass->propertyIds);
    EXPECT_EQ(pass->serializedValue, 17);
    EXPECT_TRUE(pass->propertyIds.contains(propertyIdOf("_StencilRef")));
    EXPECT_EQ(pass->stencilReference.value, 0.0f);  // a property source keeps no constant
    ASSERT_EQ(pass->stateCache.size(), 1);
    const RenderStateEntry& entry = pass->stateCache[0];
    EXPECT_EQ(entry.key, 0);
    const BlendDescriptor& blend = entry.blend->description;
    EXPECT_EQ(blend.flags, 0u);
    EXPECT_EQ(blend.targets[0].sourceColor, 5);
    EXPECT_EQ(blend.targets[0].destinationColor, 10);
    EXPECT_EQ(blend.targets[0].colorOperation, 35);
    // The block sets no alpha factor, so this 1 is the default. Target 1 shows the same default
    // although the block asked for 7 there.
    EXPECT_EQ(blend.targets[0].sourceAlpha, 1);
    EXPECT_EQ(blend.targets[1].sourceColor, 1);
    EXPECT_EQ(entry.depth->description.writeEnabled, 1);
    EXPECT_EQ(entry.depth->description.compareFunction, 4);
    EXPECT_EQ(entry.raster->description.cullMode, 1);
    EXPECT_EQ(entry.raster->description.depthBias, -3);
    EXPECT_EQ(entry.raster->description.slopeBias, 2.25f);
    const StencilDescriptor& stencil = entry.stencil->description;
    EXPECT_EQ(stencil.enabled, 1);
    EXPECT_EQ(stencil.readMask, 255);
    EXPECT_EQ(stencil.writeMask, 15);
    EXPECT_EQ(stencil.back.compare, 3);  // cull 1 draws back faces: the both-faces set is the back set
    EXPECT_EQ(stencil.back.passOperation, 2);
    // The front faces were given nothing of their own, so they keep the default compare of 8; the
    // both-faces values do not spread to them.
    EXPECT_EQ(stencil.front.compare, 8);

    // The result tells whether a new entry was built. loadState has already made the one for key
    // 0, so that call changes nothing; key 99 is new and brings the cache to two. Null property
    // tables are accepted in both.
    EXPECT_FALSE(pass->prepareStateForKey(0, nullptr, nullptr));
    EXPECT_TRUE(pass->prepareStateForKey(99, nullptr, nullptr));
    EXPECT_EQ(pass->stateCache.size(), 2);
}

TEST_F(ShaderPassStateTest, UnsetBiasesOfADepthOnlyPassBecomeZero) {
    ApplyDeviceScope device;
    for (const bool depthOnly : {true, false}) {
        StateBlockRecord block;
        block.depthBias = constant(kUnsetDepthBias);
        block.slopeBias = constant(kUnsetDepthBias);
        ShaderPass* pass = newPass();
        // The tag has to be on the pass before loadState, which reads it to decide what an unset
        // bias becomes.
        if (depthOnly) pass->tags.set(kTagMode, kTagModeDepthOnly);
        pass->loadState(block, &pass->propertyIds);
        EXPECT_EQ(pass->raster.slopeBias.value, depthOnly ? 0.0f : kUnsetDepthBias);
        // In both rounds the device description gets a depth bias of 0. The unset value may stay
        // in pass->raster, but it must not reach the device.
        EXPECT_EQ(pass->stateCache[0].raster->description.depthBias, 0);
    }
}

TEST_F(ShaderPassStateTest, TagsGiveTheModeWithoutRegardToCaseAndTheTagFlags) {
    struct Case {
        const char* modeText;  // null: no mode tag
        int32_t mode;
        bool reported;
    };
    const Case cases[] = {
        {nullptr, kPassModeAlways, false},
        {"shadowcaster", kPassModeShadowCaster, false},
        {"LITADDITIVE", kPassModeLitAdditive, false},
        {"Sideways", kPassModeAlways, true},
    };
    // An unknown mode text is not fatal: the pass falls back to the Always mode and the report
    // names the text. A missing tag gives the same mode silently.
    for (const Case& c : cases) {
        ReportCapture capture;
        ShaderPass* pass = newPass();
        pass->name = "Main";
        if (c.modeText != nullptr) pass->tags.set(kTagMode, tagNameToId(c.modeText));
        pass->parseTags("Tests/Shader", 7);
        EXPECT_EQ(pass->mode, c.mode) << (c.modeText ? c.modeText : "none");
        EXPECT_EQ(capture.contains("Sideways"), c.reported);
    }
    ShaderPass* pass = newPass();
    pass->tags.set(kTagNeedsSceneTexture, tagNameToId("YES"));
    pass->tags.set(kTagIgnoresProjectors, tagNameToId("On"));
    // "YES" and "On" both count as set, whatever their case.
    pass->parseTags();
    EXPECT_EQ(pass->tagFlags, kPassTagNeedsSceneTexture | kPassTagIgnoresProjectors);
    pass->tags.set(kTagIgnoresProjectors, tagNameToId("off"));
    // The flags are rebuilt from the tags at each parse, not added to the old ones: with "off"
    // stored, the projector flag from the first parse disappears.
    pass->parseTags();
    EXPECT_EQ(pass->tagFlags, kPassTagNeedsSceneTexture);
}

TEST_F(ShaderPassStateTest, BlendSupportFollowsTheCapabilities) {
    ApplyDeviceScope device;
    struct Case {
        float sourceColor, sourceAlpha, colorOperation, alphaOperation;
        bool perTarget;
        bool separateAlpha, perTargetCaps, subtract, minMax, logic, advanced;
        bool supported;
    };
    // Most blend values appear with and without the capability they need: 5 against 1 needs
    // separate alpha, operation 2 needs subtract, 4 min/max, 12 logic and 30 advanced. The two
    // mixed rows with 30 fail even though advanced and separate alpha are both available.
    const Case cases[] = {
        {1, 1, 0, 0, false, false, false, false, false, false, false, true},
        {5, 1, 0, 0, false, false, false, false, false, false, false, false},  // colour differs from alpha
        {5, 1, 0, 0, false, true, false, false, false, false, false, true},
        {1, 1, 0, 0, true, true, false, false, false, false, false, false},  // per-target unsupported
        {1, 1, 0, 0, true, true, true, false, false, false, false, true},
        {1, 1, 2, 2, false, false, false, false, false, false, false, false},
        {1, 1, 2, 2, false, false, false, true, false, false, false, true},
        {1, 1, 4, 4, false, false, false, false, false, false, false, false},
        {1, 1, 4, 4, false, false, false, false, true, false, false, true},
        {1, 1, 12, 12, false, false, false, false, false, true, false, true},
        {1, 1, 12, 12, false, false, false, false, false, false, false, false},
        {1, 1, 30, 30, false, false, false, false, false, false, true, true},
        {1, 1, 30, 0, false, true, false, false, false, false, true, false},   // advanced needs equal alpha
        {1, 1, 0, 30, false, true, false, false, false, false, true, false},   // and the other way round
        {1, 1, 30, 30, false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The capabilities are shared by the whole process. Each case sets all six, so nothing
        // carries over from the row before, and the device scope resets them to defaults when the
        // test ends.
        GpuCaps& caps = *getGpuCaps();
        caps.supportsSeparateAlphaBlend = c.separateAlpha;
        caps.supportsPerTargetBlend = c.perTargetCaps;
        caps.supportsBlendSubtract = c.subtract;
        caps.supportsBlendMinMax = c.minMax;
        caps.supportsBlendLogicOps = c.logic;
        caps.supportsAdvancedBlendOps = c.advanced;
        StateBlockRecord block;
        block.separateBlendTargets = c.perTarget ? 1 : 0;
        block.blendTargets[0].srcColorFactor = constant(c.sourceColor);
        block.blendTargets[0].srcAlphaFactor = constant(c.sourceAlpha);
        block.blendTargets[0].colorOp = constant(c.colorOperation);
        block.blendTargets[0].alphaOp = constant(c.alphaOperation);
        ShaderPass* pass = newPass();
        pass->loadState(block, &pass->propertyIds);
        // The streamed pointer difference is the row number of the failing case, counted from 0.
        EXPECT_EQ(pass->isBlendSupported(), c.supported) << (&c - cases);
    }
    ShaderPass* unsupported = newPass();
    unsupported->loadState(StateBlockRecord(), &unsupported->propertyIds);
    unsupported->unsupported = 1;
    // The mark on the pass alone is enough for a no; the state block here is a default one.
    EXPECT_FALSE(unsupported->isBlendSupported());
}

TEST_F(ShaderPassStateTest, GrabPassesNeedRenderTexturesAndUsePassesAreNeverSupported) {
    ApplyDeviceScope device;
    getGpuCaps()->renderTextureSupport = 0;
    EXPECT_FALSE(newPass(kShaderPassGrab)->isSupported("S"));
    getGpuCaps()->renderTextureSupport = 1;
    EXPECT_TRUE(newPass(kShaderPassGrab)->isSupported("S"));
    // Render textures are still switched on from the line above, so the refusal comes from the
    // pass type.
    EXPECT_FALSE(newPass(kShaderPassUse)->isSupported("S"));
    ReportCapture capture;
    EXPECT_FALSE(newPass()->isSupported("S"));  // a normal pass without programs
}

TEST_F(ShaderPassStateTest, CollectedStatePropertiesSkipConstantsBuiltinsAndRepeats) {
    ApplyDeviceScope device;
    const PropertyNameId cull = propertyIdOf("_Cull");
    const PropertyNameId mask = propertyIdOf("_Mask");
    const PropertyNameId second = propertyIdOf("_SecondTarget");
    StateBlockRecord block;
    // The pass collects _Cull once and _Mask once, although two fields use _Mask. An id with the
    // vector tag is a built-in value and is left out.
    block.cullMode = StateValue{0, cull};
    block.stencilReadMask = StateValue{0, mask};
    block.stencilWriteMask = StateValue{0, mask};
    block.depthWrite = StateValue{0, static_cast<PropertyNameId>(kPropertyIdVectorTag | 3)};
    // This target counts only when separateBlendTargets is set, so the first pass ignores it and
    // the second collects it as its third property.
    block.blendTargets[1].writeMask = StateValue{0, second};
    block.stencilReference = StateValue{0, propertyIdOf("_Reference")};  // the reference is not a state key

    PropertyTable defaults(kMemDefault);
    defaults.setFloat(cull, 2, 0);
    defaults.setFloat(mask, 255, 0);
    DynamicArray<PropertyNameId> shaderIds(kMemDefault);
    // The shader-wide list already holds _Mask, so the first pass adds only _Cull and the list
    // becomes _Mask, _Cull. Both are in defaults, which is why resolvePerApply stays 0.
    shaderIds.push_back(mask);

    ShaderPass* pass = newPass();
    pass->loadState(block, &pass->propertyIds);
    pass->collectStateProperties(&defaults, shaderIds);
    ASSERT_EQ(pass->statePropertyIds.size(), 2);
    EXPECT_EQ(pass->statePropertyIds[0], cull);
    EXPECT_EQ(pass->statePropertyIds[1], mask);
    EXPECT_EQ(pass->resolvePerApply, 0);
    ASSERT_EQ(shaderIds.size(), 2);
    EXPECT_EQ(shaderIds[1], cull);

    // Every target counts with the per-target flag; a property the defaults lack resolves per apply.
    block.separateBlendTargets = 1;
    ShaderPass* separate = newPass();
    separate->loadState(block, &separate->propertyIds);
    // _SecondTarget has no default, and that one gap sets resolvePerApply for the whole pass. The
    // shader-wide list grows only by this new id, from two to three.
    separate->collectStateProperties(&defaults, shaderIds);
    EXPECT_EQ(separate->statePropertyIds.size(), 3);
    EXPECT_EQ(separate->resolvePerApply, 1);
    EXPECT_EQ(shaderIds.size(), 3);
}

// The pass lives inside runtime, which TearDown destroys. Each builtPass call overwrites runtime,
// so a test that builds twice must keep the first pointer and destroy it itself.
class ShaderPassApplyTest : public ShaderPassStateTest {
protected:
    // A pass with one program in stages 1 and 2, built the way the runtime builds it.
    ShaderPass* builtPass(PassRecord record) {
        ParsedShaderForm form;
        form.name = "Tests/Apply";
        SubShaderRecord& subShader = form.subShaders.emplace_back();
        subShader.passes.push_back(std::move(record));
        runtime = buildShaderRuntime(form, nullptr, true, &shader);
        // Null is returned when no runtime could be built, so tests assert on the pass before
        // using it.
        if (runtime == nullptr) return nullptr;
        resolveSubShaders(*runtime, &shader);
        return runtime->subShaders[0]->passes[0];
    }
    void TearDown() override {
        if (runtime != nullptr) runtime->destroy();
        ShaderPassStateTest::TearDown();
    }

    FakeProgramSource shader;
    ShaderRuntime* runtime = nullptr;
    ShaderPassContext context;
};

TEST_F(ShaderPassApplyTest, ApplySetsProgramsThenBlendDepthRasterAndStencilWithTheReference) {
    ApplyDeviceScope device;
    PassRecord record = normalPassRecord("Main", "LitBase");
    record.stateBlock.stencilReference = fromProperty("_Ref");
    record.stateBlock.stencilFrontFaces.compare = constant(3);
    ShaderPass* pass = builtPass(std::move(record));
    ASSERT_NE(pass, nullptr);
    PropertyTable material(kMemDefault);
    // The reference comes out as 6 in the recorded call: 6.9 is cut, not rounded.
    material.setFloat(propertyIdOf("_Ref"), 6.9f, 0);

    GpuProgram* programs[kProgramStageCount];
    // Forgets what building the pass recorded, so the list below holds the calls of this apply
    // alone.
    device->calls.clear();
    const uint32_t* mask = pass->apply(12345, &material, context, &shader, nullptr, programs);
    const std::vector<std::string> expected = {"prepare", "programs", "blend", "depth", "raster", "stencil 6"};
    EXPECT_EQ(device->calls, expected);
    ASSERT_NE(programs[1], nullptr);
    // The returned mask points into the stage 1 program; it is not a copy and lasts only as long
    // as that program.
    EXPECT_EQ(mask, &programs[1]->channelMask);
    EXPECT_EQ(device->boundPrograms.programs[1], programs[1]);
    EXPECT_EQ(programs[0], nullptr);
    // The key has no entry: the first entry's states.
    EXPECT_EQ(device->stencil, pass->stateCache[0].stencil);
    EXPECT_EQ(device->currentBlendState(), pass->stateCache[0].blend);

    // With this at 0 the stencil state object is left alone and only the reference value is sent.
    // The call below also shows that the program output array may be null.
    context.applyStencilState = 0;
    device->calls.clear();
    pass->apply(0, &material, context, &shader, nullptr, nullptr);
    EXPECT_EQ(device->calls.back(), "reference 6");
    EXPECT_EQ(std::count(device->calls.begin(), device->calls.end(), std::string("stencil 6")), 0);
}

TEST_F(ShaderPassApplyTest, APreparedKeyChoosesItsOwnEntry) {
    ApplyDeviceScope device;
    const PropertyNameId cull = propertyIdOf("_Cull");
    PassRecord record = normalPassRecord("Main", "LitBase");
    record.stateBlock.cullMode = StateValue{0, cull};
    // Built by hand because builtPass has no way to declare a property. The result still goes into
    // runtime, so TearDown destroys it.
    ParsedShaderForm form;
    // The declaration gives _Cull a default, so the pass can rely on prepared entries; without it
    // the state would be resolved at each apply, as in the next test.
    PropertyDescriptionRecord& declared = form.properties.emplace_back();
    declared.name = "_Cull";
    declared.type = 2;
    declared.defaultValue[0] = 2;
    form.subShaders.emplace_back().passes.push_back(std::move(record));
    runtime = buildShaderRuntime(form, nullptr, true, &shader);
    ASSERT_NE(runtime, nullptr);
    ShaderPass* pass = runtime->subShaders[0]->passes[0];
    ASSERT_EQ(runtime->statePropertyIds.size(), 1);
    EXPECT_EQ(pass->resolvePerApply, 0);

    PropertyTable material(kMemDefault);
    material.setFloat(cull, 1, 0);
    // The key is a hash of the material's values for the runtime's state properties. Preparing and
    // applying must use the same key, or apply does not find the prepared entry.
    const int32_t key = static_cast<int32_t>(hashStatePropertyValues(runtime->statePropertyIds, &material, nullptr));
    runtime->prepareStateForKey(key, &material, nullptr);
    pass->apply(key, &material, context, &shader, nullptr, nullptr);
    EXPECT_EQ(device->raster->description.cullMode, 1);
    // No entry was prepared for key + 1. The material still says 1, but apply does not consult it
    // here and takes entry 0, so the cull mode is 0.
    pass->apply(key + 1, &material, context, &shader, nullptr, nullptr);
    EXPECT_EQ(device->raster->description.cullMode, 0);  // entry 0: built from the global values, none here
    EXPECT_EQ(device->raster, pass->stateCache[0].raster);
}

TEST_F(ShaderPassApplyTest, AStatePropertyTheShaderDoesNotDeclareResolvesAtEveryApply) {
    ApplyDeviceScope device;
    const PropertyNameId cull = propertyIdOf("_UndeclaredCull");
    PassRecord record = normalPassRecord("Main", "LitBase");
    record.stateBlock.cullMode = StateValue{0, cull};
    ShaderPass* pass = builtPass(std::move(record));
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->resolvePerApply, 1);
    PropertyTable material(kMemDefault);
    // Each value has to show up although the key stays 0, and the last step back to 0 proves that
    // no earlier state sticks. The cache keeps its single entry: states resolved this way are not
    // stored in it.
    for (const float value : {1.0f, 2.0f, 0.0f}) {
        material.setFloat(cull, value, 0);
        pass->apply(0, &material, context, &shader, nullptr, nullptr);
        EXPECT_EQ(device->raster->description.cullMode, static_cast<int32_t>(value));
    }
    EXPECT_EQ(pass->stateCache.size(), 1);
}

TEST_F(ShaderPassApplyTest, ProgramParameterHashesFollowTheValuesThePassesRead) {
    ApplyDeviceScope device;
    PassRecord record = normalPassRecord("Main", "LitBase");
    addProgramVectorParam(record.programs[1].variants[0], "_Tint", 0, 0, 0, 4);
    ShaderPass* pass = builtPass(std::move(record));
    ASSERT_NE(pass, nullptr);
    PassRecord otherRecord = normalPassRecord("Other", "LitBase");
    addProgramVectorParam(otherRecord.programs[1].variants[0], "_Tint", 0, 0, 0, 4);
    // The next builtPass replaces runtime, and pass lives in the old one, so the pointer is kept
    // here and destroyed at the end of the test.
    ShaderRuntime* first = runtime;
    ShaderPass* other = builtPass(std::move(otherRecord));
    ASSERT_NE(other, nullptr);

    PropertyTable material(kMemDefault);
    const PropertyNameId tint = propertyIdOf("_Tint");
    material.setVector(tint, Vector4(1, 2, 3, 4), 0);
    const KeywordSet none;
    const uint32_t hash = pass->hashProgramParameters(&shader, none, &material, context);
    EXPECT_EQ(pass->hashProgramParameters(&shader, none, &material, context), hash);
    // The other pass has the same kind of programs and reads the same property, yet its hash
    // differs: the pass itself goes into the hash, not just the values.
    EXPECT_NE(other->hashProgramParameters(&shader, none, &material, context), hash);  // another pass
    KeywordSet some;
    some.enable(9);
    // The material is unchanged here; the keyword set alone changes the hash.
    EXPECT_NE(pass->hashProgramParameters(&shader, some, &material, context), hash);
    // Only the fourth component moves, from 4 to 5, which shows that the full vector is hashed.
    material.setVector(tint, Vector4(1, 2, 3, 5), 0);
    EXPECT_NE(pass->hashProgramParameters(&shader, none, &material, context), hash);
    // A value the programs do not read changes nothing.
    material.setVector(tint, Vector4(1, 2, 3, 4), 0);
    material.setFloat(propertyIdOf("_Unread"), 8, 0);
    EXPECT_EQ(pass->hashProgramParameters(&shader, none, &material, context), hash);
    first->destroy();
}

struct GrabRecord {
    int32_t grabs = 0;
    int32_t cached = 0;
    PropertyNameId lastName = 0;
};
// The service callbacks are lambdas without captures, so they report through this record; the test
// resets it before use.
GrabRecord grabRecord;

TEST_F(ShaderPassApplyTest, GrabAndUsePassesApplyNoProgramsAndReturnNull) {
    ApplyDeviceScope device;
    grabRecord = GrabRecord();
    ShaderRuntimeServices services{};
    services.grabNow = [](PropertyNameId id, ShaderPassContext&) {
        ++grabRecord.grabs;
        grabRecord.lastName = id;
    };
    services.applyCachedGrab = [](PropertyNameId, ShaderPassContext&, GrabCache*) { ++grabRecord.cached; };
    setShaderRuntimeServices(&services);

    ShaderPass* grab = newPass(kShaderPassGrab);
    GpuProgram* programs[kProgramStageCount];
    // A non-null dummy in each slot, never followed. It shows that apply writes null into all
    // slots rather than leaving them untouched.
    for (GpuProgram*& p : programs) p = reinterpret_cast<GpuProgram*>(0x10);
    EXPECT_EQ(grab->apply(0, nullptr, context, &shader, nullptr, programs), nullptr);
    for (GpuProgram* p : programs) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(grabRecord.grabs, 1);
    // This grab pass was given no texture name, and the service receives kNoPropertyId for it.
    EXPECT_EQ(grabRecord.lastName, kNoPropertyId);
    // A non-null cache sends the grab to applyCachedGrab instead of grabNow. The pointer is a
    // dummy that the callback ignores.
    grab->apply(0, nullptr, context, &shader, reinterpret_cast<GrabCache*>(0x20), nullptr);
    EXPECT_EQ(grabRecord.cached, 1);

    ShaderPass* use = newPass(kShaderPassUse);
    for (GpuProgram*& p : programs) p = reinterpret_cast<GpuProgram*>(0x10);
    EXPECT_EQ(use->apply(0, nullptr, context, &shader, nullptr, programs), nullptr);
    EXPECT_EQ(programs[1], nullptr);
    // Three applies leave one "prepare" each: neither pass type binds programs or sets states on
    // the device.
    const std::vector<std::string> onlyPrepared = {"prepare", "prepare", "prepare"};
    EXPECT_EQ(device->calls, onlyPrepared);
}

// --- Program selection --------------------------------------------------------------

struct QueueRecord {
    int32_t rechecks = 0;
    int32_t fallbacks = 0;
    ShaderRuntime* fallback = nullptr;
};
// Shared by the callbacks and the tests. The counts are of requests, so two requests for one
// shader would give 2.
QueueRecord queueRecord;

// Nothing is really queued here: the services only count requests, so a test can tell whether a
// selection asked for a recheck, for the fallback or for neither. fallbackRuntime gives null until
// makeFallback has run.
class ProgramSelectionTest : public ShaderPassApplyTest {
protected:
    void SetUp() override {
        ShaderPassApplyTest::SetUp();
        queueRecord = QueueRecord();
        ShaderRuntimeServices services{};
        services.fallbackRuntime = [] { return queueRecord.fallback; };
        services.queueShaderRecheck = [](const ProgramSource*) { ++queueRecord.rechecks; };
        services.queueShaderFallback = [](const ProgramSource*) { ++queueRecord.fallbacks; };
        setShaderRuntimeServices(&services);
    }
    void TearDown() override {
        // The fallback has to go here, while the registries still exist. SetUp overwrites the
        // record without freeing it, so a runtime left in it would be lost.
        if (queueRecord.fallback != nullptr) queueRecord.fallback->destroy();
        queueRecord.fallback = nullptr;
        ShaderPassApplyTest::TearDown();
    }
    // The fallback shader: one pass with one program per stage.
    void makeFallback() {
        ParsedShaderForm form;
        form.name = "Tests/Fallback";
        form.subShaders.emplace_back().passes.push_back(normalPassRecord("Fallback", nullptr));
        queueRecord.fallback = buildShaderRuntime(form, nullptr, true, &shader);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_NE(queueRecord.fallback, nullptr);
        resolveSubShaders(*queueRecord.fallback, &shader);
    }
    KeywordSet keywords(std::initializer_list<int32_t> bits) {
        KeywordSet set;
        for (int32_t bit : bits) set.enable(bit);
        return set;
    }
};

TEST_F(ProgramSelectionTest, AVariantThatFailsOnTheDeviceGivesWayToTheNextBest) {
    ApplyDeviceScope device(2);
    PassRecord record;
    record.stateBlock.name = "Main";
    record.stateBlock.tags.set(kTagMode, kTagModeLitBase);
    addVariant(record, 1, {});
    addVariant(record, 1, {3}, true);
    addVariant(record, 2, {});
    addVariant(record, 2, {3});
    ShaderPass* pass = builtPass(std::move(record));
    ASSERT_NE(pass, nullptr);
    // The request matches the variant {3} in both stages. Stage 1 tries it first, its program
    // fails on the device, and the choice moves on to the plain variant.
    context.keywords = keywords({3});
    GpuProgram* programs[kProgramStageCount];
    pass->selectPrograms(&shader, context, programs);
    ASSERT_NE(programs[1], nullptr);
    EXPECT_EQ(programs[1]->keywords, keywords({}));
    ASSERT_NE(programs[2], nullptr);
    // Every stage excluded the requested and the failed keywords: stage 2 falls back to its plain variant too.
    EXPECT_EQ(programs[2]->keywords, keywords({}));
    EXPECT_FALSE(pass->hasExcludedVariants());  // the failed variant was dropped
    // Stage 1 started with two variants; the failed one is removed for good.
    EXPECT_EQ(pass->stage(1)->programCount(), 1);
    // A working program was found in the end, so the shader needs no recheck.
    EXPECT_EQ(queueRecord.rechecks, 0);
    // The next selection is served from the cache, with no further failure.
    pass->selectPrograms(&shader, context, programs);
    EXPECT_EQ(programs[1]->keywords, keywords({}));
}

TEST_F(ProgramSelectionTest, AStrictContextWarnsAndDropsNothing) {
    ApplyDeviceScope device(2);
    PassRecord record;
    record.stateBlock.name = "Main";
    record.stateBlock.tags.set(kTagMode, kTagModeLitBase);
    addVariant(record, 1, {});
    addVariant(record, 1, {3}, true);
    addVariant(record, 2, {});
    ShaderPass* pass = builtPass(std::move(record));
    ASSERT_NE(pass, nullptr);
    context.keywords = keywords({3});
    // The drawing result is the same as in the test above, the plain variant, but the failed one
    // stays in its set, still excluded, and a warning is reported.
    context.strictVariants = 1;
    ReportCapture capture;
    GpuProgram* programs[kProgramStageCount];
    pass->selectPrograms(&shader, context, programs);
    EXPECT_TRUE(capture.contains("strict"));
    EXPECT_EQ(pass->stage(1)->programCount(), 2);
    EXPECT_TRUE(pass->hasExcludedVariants());
    ASSERT_NE(programs[1], nullptr);
    EXPECT_EQ(programs[1]->keywords, keywords({}));
}

TEST_F(ProgramSelectionTest, NothingToDrawWithTakesTheFallbackShadersProgramsAndQueuesTheShader) {
    ApplyDeviceScope device(2);
    makeFallback();
    const ShaderPass* fallbackPass = queueRecord.fallback->subShaders[0]->passes[0];

    // Every stage-1 variant fails: after the retries the fallback is bound and a recheck queued.
    // (Failed keyword sets are excluded in every stage, so stage 2 loses its variant too.)
    PassRecord failing;
    failing.stateBlock.name = "Failing";
    failing.stateBlock.tags.set(kTagMode, kTagModeLitBase);
    addVariant(failing, 1, {5}, true);
    addVariant(failing, 1, {1}, true);
    addVariant(failing, 2, {});
    // The first variant is created at once and refused: the set keeps only the second.
    ShaderPass* pass = builtPass(std::move(failing));
    ASSERT_NE(pass, nullptr);
    GpuProgram* programs[kProgramStageCount];
    pass->selectPrograms(&shader, context, programs);
    // These are the fallback's own program objects, not copies, so they live only as long as the
    // fallback runtime.
    EXPECT_EQ(programs[1], fallbackPass->stage(1)->programAt(0));
    EXPECT_EQ(programs[2], fallbackPass->stage(2)->programAt(0));
    // Failed programs lead to a recheck and mark the pass unsupported; they do not ask for the
    // fallback directly. The next test shows the opposite case.
    EXPECT_EQ(queueRecord.rechecks, 1);
    EXPECT_EQ(queueRecord.fallbacks, 0);
    EXPECT_TRUE(pass->unsupported);
}

TEST_F(ProgramSelectionTest, AMissingStageOneProgramBesideAPlaceholderStageTwoFallsBack) {
    ApplyDeviceScope device(2);
    makeFallback();
    const ShaderPass* fallbackPass = queueRecord.fallback->subShaders[0]->passes[0];
    PassRecord record;
    record.stateBlock.name = "Placeholder";
    record.stateBlock.tags.set(kTagMode, kTagModeLitBase);
    addVariant(record, 1, {4});
    addVariant(record, 2, {});
    ShaderPass* pass = builtPass(std::move(record));
    ASSERT_NE(pass, nullptr);
    GpuProgram* programs[kProgramStageCount];

    // The only stage-1 variant has a keyword the request lacks: still the best there is.
    pass->selectPrograms(&shader, context, programs);
    EXPECT_NE(programs[1], nullptr);
    EXPECT_EQ(queueRecord.fallbacks, 0);

    // Without a stage-1 program an ordinary stage 2 draws as it is; a placeholder stage 2 needs the fallback.
    DynamicArray<KeywordSet> gone(kMemDefault);
    gone.push_back(keywords({4}));
    // Excluding marks the keyword set and removing then takes its program out, which leaves stage
    // 1 with nothing to choose.
    pass->stage(1)->exclude(keywords({4}));
    pass->stage(1)->removePrograms(gone);
    pass->selectPrograms(&shader, context, programs);
    EXPECT_EQ(programs[1], nullptr);
    EXPECT_EQ(queueRecord.fallbacks, 0);  // stage 2 is an ordinary program: nothing to do

    // Changing the type on the live device program turns the same stage 2 into a placeholder, so
    // the two selections differ in nothing else.
    programs[2]->deviceProgram()->programType = 6;
    pass->selectPrograms(&shader, context, programs);
    EXPECT_EQ(programs[1], fallbackPass->stage(1)->programAt(0));
    // Nothing failed on the device here, so a recheck would find nothing new; the shader is queued
    // for the fallback instead.
    EXPECT_EQ(queueRecord.fallbacks, 1);
    EXPECT_EQ(queueRecord.rechecks, 0);
}

TEST_F(ProgramSelectionTest, ThreadsSelectingAtOnceAllSettleOnTheVariantThatWorks) {
    ApplyDeviceScope device(2);
    PassRecord record;
    record.stateBlock.name = "Main";
    record.stateBlock.tags.set(kTagMode, kTagModeLitBase);
    addVariant(record, 1, {});
    addVariant(record, 1, {3}, true);
    // This variant contains the requested keyword but also 4, which was not asked for. After {3}
    // fails, the plain variant must still be preferred.
    addVariant(record, 1, {3, 4});
    addVariant(record, 2, {});
    ShaderPass* pass = builtPass(std::move(record));
    ASSERT_NE(pass, nullptr);
    context.keywords = keywords({3});
    constexpr int32_t kThreads = 4;
    // Sized in advance, so each thread writes only its own slot and the vector never grows while
    // they run.
    std::vector<GpuProgram*> chosen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each worker makes the device current for itself and clears it at the end. This
            // relies on the current device being kept per thread; otherwise the first worker to
            // finish would take it from the others.
            setCurrentGraphicsDevice(device.get());
            GpuProgram* programs[kProgramStageCount];
            // The early rounds race to discover and drop the failing variant, and the later ones
            // select from what remains. Only the last choice is kept.
            for (int32_t i = 0; i < 50; ++i) pass->selectPrograms(&shader, context, programs);
            chosen[t] = programs[1];
            setCurrentGraphicsDevice(nullptr);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (GpuProgram* program : chosen) {
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->keywords, keywords({}));
    }
    // Several threads may meet the same failure at once. None of them may conclude that the pass
    // has nothing left to draw with.
    EXPECT_FALSE(pass->unsupported);
    EXPECT_EQ(queueRecord.rechecks, 0);
}

}  // namespace
}  // namespace engine::test
