/*
 * Checks how a parsed shader form becomes a ShaderRuntime: which subshaders and passes survive the
 * build, which subshader a level or pass category selects, and which queues, tags, dependencies
 * and default properties result. The fixture's build runs buildShaderRuntime and then
 * resolveSubShaders, and keeps the result for TearDown to destroy. Shaders that a form names are
 * looked up through a service callback, which answers from the global knownShaders and logs to the
 * global askedNames. A test therefore fills the map before it builds, and SetUp empties both.
 */
#include "gfx/device/shaders/ShaderRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Letter case is ignored and spaces may stand before the sign, but not before the name. A sign
// without digits, or anything after the digits, rejects the whole text. The offset is added to the
// base of the name without a floor at zero: overlay-5000 gives -1000, so Overlay itself is 4000.
// An offset too large for the type ends at INT32_MAX.
TEST(RenderQueueTextTest, NamesWithOptionalSignedOffsets) {
    struct Case {
        const char* text;
        bool parses;
        int32_t queue;
    };
    const Case cases[] = {
        {"Opaque", true, 2000},     {"opaque+1", true, 2001},    {"OPAQUE-1", true, 1999},
        {"Opaque  +12", true, 2012}, {"OpaqueX", false, 0},       {"Opaque+", false, 0},
        {"Backdrop", true, 1000},   {"cutout", true, 2450},      {"Blended+1x", true, 3001},
        {"overlay-5000", true, -1000}, {"Opaq", false, 0},       {"", false, 0},
        {" Opaque", false, 0},      {"Overlay+99999999999", true, INT32_MAX},
    };
    for (const Case& c : cases) {
        // No case expects -7, so a parse that reports success without writing the queue fails the
        // comparison below.
        int32_t queue = -7;
        EXPECT_EQ(parseRenderQueue(c.text, &queue), c.parses) << c.text;
        // After a failed parse the output is not compared, so these cases promise nothing about
        // its value.
        if (c.parses) {
            EXPECT_EQ(queue, c.queue) << c.text;
        }
    }
    EXPECT_EQ(std::string(toUpperAscii("Mixed case 9z").c_str()), "MIXED CASE 9Z");
}

// The shaders findShader knows, by name; a null runtime stands for a shader without runtime data.
std::map<std::string, ShaderRuntime*> knownShaders;
// Keeps order and repeats, so a test can compare the exact sequence of lookups, or show that none
// took place.
std::vector<std::string> askedNames;

bool findKnownShader(const char* name, DynamicArray<ObjectReference>*, ShaderRuntime** runtime) {
    // Logged before the search, so names that are not found appear as well.
    askedNames.push_back(name);
    const auto found = knownShaders.find(name);
    // An unknown name returns false and leaves *runtime unwritten, unlike a known name with a null
    // runtime, which returns true.
    if (found == knownShaders.end()) return false;
    *runtime = found->second;
    return true;
}

// Gives each test an empty shader registry and a build helper that owns what it makes.
class ShaderRuntimeBuildTest : public ShaderPassTest {
protected:
    void SetUp() override {
        ShaderPassTest::SetUp();
        knownShaders.clear();
        askedNames.clear();
        ShaderRuntimeServices services{};
        // Replaces the real lookup by name, so a build sees just the shaders the test has
        // registered.
        services.findShader = &findKnownShader;
        setShaderRuntimeServices(&services);
    }
    void TearDown() override {
        // Runtimes go in build order, so the first owner of a shared pass can be destroyed before
        // the runtime that borrowed it. The reference count of the pass has to cover this.
        for (ShaderRuntime* runtime : built) runtime->destroy();
        knownShaders.clear();
        ShaderPassTest::TearDown();
    }
    // Returns null when nothing could be built, and then records nothing for TearDown. Otherwise
    // the subshaders are already resolved against the current global level, so activeSubShader and
    // categorySubShader can be read at once.
    ShaderRuntime* build(const ParsedShaderForm& form) {
        ShaderRuntime* runtime = buildShaderRuntime(form, nullptr, true, &shader);
        if (runtime != nullptr) {
            built.push_back(runtime);
            resolveSubShaders(*runtime, &shader);
        }
        return runtime;
    }
    // A subshader of one normal pass per mode text (null: no mode tag), at the level.
    static SubShaderRecord& addSubShader(ParsedShaderForm& form, std::initializer_list<const char*> modes,
                                         int32_t level = 0) {
        // The returned reference points into form.subShaders. Finish using it before adding
        // another subshader, because growing the array may move its elements.
        SubShaderRecord& subShader = form.subShaders.emplace_back();
        subShader.level = level;
        int32_t n = 0;
        for (const char* mode : modes) {
            // Names restart at Pass0 in each subshader. Other tests rely on this, for example the
            // use text "Cycle/A/Pass0".
            subShader.passes.push_back(normalPassRecord(("Pass" + std::to_string(n++)).c_str(), mode));
        }
        return subShader;
    }

    FakeProgramSource shader;
    std::vector<ShaderRuntime*> built;
};

// The first subshader whose level does not exceed the limit wins. With levels 600, 300 and 100, a
// limit of 400 skips the first and takes index 1, and a limit of 100 still admits level 100 at
// index 2.
TEST_F(ShaderRuntimeBuildTest, ASubShaderAboveTheLevelIsNeverActive) {
    ApplyDeviceScope device;
    ParsedShaderForm form;
    form.name = "Tests/Levels";
    addSubShader(form, {"LitBase"}, 600);
    addSubShader(form, {"LitBase"}, 300);
    addSubShader(form, {"LitBase"}, 100);
    ShaderRuntime* runtime = build(form);
    ASSERT_NE(runtime, nullptr);
    struct Case {
        int32_t globalLevel;
        int32_t override;
        int32_t active;
        int32_t forward;
    };
    // An override of -1 means none; an override of 300 replaces the global 50 and selects index 1.
    // When no level fits, as with plain 50, activeSubShader is 0 but the forward category is -1,
    // so the active index alone does not show that a subshader qualified.
    const Case cases[] = {
        {kEveryShaderLevel, -1, 0, 0}, {400, -1, 1, 1}, {100, -1, 2, 2}, {50, -1, 0, -1}, {50, 300, 1, 1},
    };
    for (const Case& c : cases) {
        globalShaderLevel = c.globalLevel;
        runtime->setLevelOverride(c.override, &shader);
        // Resolved again because the selection depends on the global level, which has just
        // changed.
        resolveSubShaders(*runtime, &shader);
        EXPECT_EQ(runtime->activeSubShader, c.active) << c.globalLevel;
        EXPECT_EQ(runtime->categorySubShader[kPassCategoryForward], c.forward) << c.globalLevel;
    }
}

// Five subshaders with different modes show which one each category picks and what each subshader
// records about its own passes.
TEST_F(ShaderRuntimeBuildTest, EachCategoryTakesTheFirstSubShaderUnlessAnEarlierCategoryComesFirst) {
    ApplyDeviceScope device;
    ParsedShaderForm form;
    form.name = "Tests/Categories";
    addSubShader(form, {"Motion"});
    addSubShader(form, {"LitBase"});
    addSubShader(form, {"ShadowCaster"});
    addSubShader(form, {"VertexLit", "LitAdditive"});
    addSubShader(form, {nullptr, "always"});
    ShaderRuntime* runtime = build(form);
    ASSERT_NE(runtime, nullptr);
    // Slot 0 is forward and takes subshader 1, slot 1 takes the shadow caster in subshader 2, and
    // slot 4 is depth and takes the motion pass in subshader 0. Slot 2 is vertex: subshaders 3 and
    // 4 both have that category, yet it stays at -1 because forward was already found in subshader
    // 1, ahead of them.
    const int32_t expected[kPassCategoryCount] = {1, 2, -1, -1, 0, -1};
    for (int32_t c = 0; c < kPassCategoryCount; ++c) EXPECT_EQ(runtime->categorySubShader[c], expected[c]) << c;
    EXPECT_EQ(runtime->subShaders[0]->categoryMask, 1 << kPassCategoryDepth);
    // A depth category alone does not make a main subshader.
    EXPECT_EQ(runtime->subShaders[0]->hasMainCategory, 0);
    EXPECT_EQ(runtime->subShaders[3]->categoryMask, 1 << kPassCategoryVertex | 1 << kPassCategoryForward);
    // The index counts passes within the subshader, and -1 means it has no shadow caster.
    EXPECT_EQ(runtime->subShaders[2]->shadowCasterPassIndex, 0);
    EXPECT_EQ(runtime->subShaders[1]->shadowCasterPassIndex, -1);
    // Passes of mode 0 only: the forward and vertex categories, which do not make it a main subshader.
    EXPECT_EQ(runtime->subShaders[4]->categoryMask, 5);
    EXPECT_EQ(runtime->subShaders[4]->hasMainCategory, 0);
    EXPECT_EQ(runtime->anyMainCategory, 1);
}

// A broken pass without a mode tag, or with LitBase, removes its whole subshader, which accounts
// for the first two. A broken motion pass is optional: the third subshader stays and loses its
// motion and depth-only passes, keeping one of four.
TEST_F(ShaderRuntimeBuildTest, UnsupportedPassesDropTheirSubShaderOrTheirModeAndCategory) {
    ApplyDeviceScope device;
    // Without a stage-2 program a pass is unsupported.
    auto brokenPass = [](const char* name, const char* mode) {
        PassRecord record = normalPassRecord(name, mode);
        // Clears only the bit of stage 2, so the other stages of the record stay as they were.
        record.stageMask &= ~(1u << 2);
        return record;
    };
    ParsedShaderForm form;
    form.name = "Tests/Support";
    SubShaderRecord& noMode = addSubShader(form, {"LitBase"});
    noMode.passes.push_back(brokenPass("Broken", nullptr));
    SubShaderRecord& base = addSubShader(form, {"ShadowCaster"});
    base.passes.push_back(brokenPass("Broken", "LitBase"));
    SubShaderRecord& optional = addSubShader(form, {"LitBase", "Motion", "DepthOnly"});
    optional.passes.push_back(brokenPass("BrokenMotion", "Motion"));
    ReportCapture capture;
    ShaderRuntime* runtime = build(form);
    ASSERT_NE(runtime, nullptr);
    ASSERT_EQ(runtime->subShaderCount(), 1);
    const SubShaderRuntime* left = runtime->subShaders[0];
    // The motion pass goes with the broken one of its mode, the depth-only pass with its category.
    ASSERT_EQ(left->passes.size(), 1);
    // passCount is held apart from the array and has to follow when passes are removed.
    EXPECT_EQ(left->passCount, 1);
    EXPECT_EQ(std::string(left->passes[0]->name.c_str()), "Pass0");
    // The two dropped subshaders are not listed in removedSubShaders.
    EXPECT_TRUE(runtime->removedSubShaders.empty());
}

// A use text is split at its last slash: "Other/Shader/Caster" means pass Caster of shader
// Other/Shader. The pass is shared by pointer, not copied, and a text that leads to no pass costs
// the subshader that holds it.
TEST_F(ShaderRuntimeBuildTest, UsePassesShareTheNamedPassOrDropTheirSubShader) {
    ApplyDeviceScope device;
    ParsedShaderForm other;
    other.name = "Other/Shader";
    addSubShader(other, {"LitBase", "ShadowCaster"});
    ShaderRuntime* otherRuntime = build(other);
    ASSERT_NE(otherRuntime, nullptr);
    knownShaders["Other/Shader"] = otherRuntime;
    knownShaders["Empty/Shader"] = nullptr;
    ShaderPass* shared = otherRuntime->subShaders[0]->passes[1];
    // Renamed on the built runtime, so the use text below matches only if the lookup reads the
    // name held by the pass itself; the form still calls it Pass1.
    shared->name = "Caster";

    auto usePass = [](const char* text) {
        PassRecord record;
        record.passType = kShaderPassUse;
        record.usePassText = text;
        return record;
    };
    ParsedShaderForm form;
    form.name = "Tests/UsePass";
    // In order: a known shader without that pass, a text with no slash, an empty shader name, a
    // shader without runtime data, and a shader that is not known. Each drops its subshader even
    // though the LitBase pass beside it is fine.
    for (const char* text : {"Other/Shader/Missing", "NoSlash", "/Caster", "Empty/Shader/Caster", "Unknown/Caster"}) {
        SubShaderRecord& dropped = addSubShader(form, {"LitBase"});
        dropped.passes.push_back(usePass(text));
    }
    SubShaderRecord& kept = addSubShader(form, {"LitBase"});
    kept.passes.push_back(usePass("Other/Shader/Caster"));
    ShaderRuntime* runtime = build(form);
    ASSERT_NE(runtime, nullptr);
    ASSERT_EQ(runtime->subShaderCount(), 1);
    ASSERT_EQ(runtime->subShaders[0]->passes.size(), 2);
    EXPECT_EQ(runtime->subShaders[0]->passes[1], shared);
    // One reference for the subshader that built the pass and one for the subshader that uses it.
    EXPECT_EQ(shared->referenceCount, 2);
    EXPECT_EQ(runtime->subShaders[0]->shadowCasterPassIndex, 1);
    // Six use texts lead to four lookups, because "NoSlash" and "/Caster" yield no shader name and
    // are turned away before the registry is asked.
    EXPECT_EQ(askedNames, (std::vector<std::string>{"Other/Shader", "Empty/Shader", "Unknown", "Other/Shader"}));
}

// Subshaders of the fallback are appended after the shader's own, with the same pass objects and
// their own levels, so they are chosen when no own subshader fits the level.
TEST_F(ShaderRuntimeBuildTest, FallbackSubShadersFollowTheOwnButAShaderNeverFallsBackOnItself) {
    ApplyDeviceScope device;
    ParsedShaderForm fallback;
    fallback.name = "Tests/Fallback";
    addSubShader(fallback, {"LitBase"}, 10);
    ShaderRuntime* fallbackRuntime = build(fallback);
    ASSERT_NE(fallbackRuntime, nullptr);
    knownShaders["Tests/Fallback"] = fallbackRuntime;

    ParsedShaderForm form;
    form.name = "Tests/Own";
    form.fallbackName = "Tests/Fallback";
    addSubShader(form, {"LitBase"}, 500);
    ShaderRuntime* runtime = build(form);
    ASSERT_NE(runtime, nullptr);
    ASSERT_EQ(runtime->subShaderCount(), 2);
    EXPECT_EQ(runtime->subShaders[1]->passes[0], fallbackRuntime->subShaders[0]->passes[0]);
    EXPECT_EQ(runtime->subShaders[1]->level, 10);
    // Level 500 is now too high, while the fallback's level 10 fits, so the choice moves to index
    // 1.
    globalShaderLevel = 100;
    resolveSubShaders(*runtime, &shader);
    EXPECT_EQ(runtime->activeSubShader, 1);

    askedNames.clear();
    form.fallbackName = "Tests/Own";
    // Registered on purpose: a lookup of its own name would succeed and add subshaders, so the
    // count of 1 and the empty log show that the name was discarded before any lookup.
    knownShaders["Tests/Own"] = runtime;
    ShaderRuntime* self = build(form);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->subShaderCount(), 1);
    EXPECT_TRUE(self->fallbackName.empty());
    EXPECT_TRUE(askedNames.empty());

    // No subshader of its own and a missing fallback: nothing is built.
    ParsedShaderForm empty;
    empty.name = "Tests/Empty";
    empty.fallbackName = "Tests/Nowhere";
    empty.suppressNoSubShaderMessage = 1;
    EXPECT_EQ(build(empty), nullptr);
}

// Queue and flags of the runtime are those of its active subshader, so they change when a lower
// level moves the choice from the first subshader to the second.
TEST_F(ShaderRuntimeBuildTest, QueuesTagsAndDependencies) {
    ApplyDeviceScope device;
    ParsedShaderForm form;
    form.name = "Tests/Queues";
    form.dependencies.push_back(ShaderDependencyName{"Outline", "Tests/Outline"});
    // "Out" is a prefix of "Outline" and comes after it, so a search that compares only the
    // beginning of a name would return the wrong shader.
    form.dependencies.push_back(ShaderDependencyName{"Out", "Tests/Short"});
    SubShaderRecord& first = addSubShader(form, {"LitBase"}, 200);
    // Blended is 3000, so this text gives 3005.
    first.tags.set(kTagQueue, tagNameToId("blended+5"));
    first.tags.set(kTagUnbatched, kTagValueYes);
    SubShaderRecord& second = addSubShader(form, {"LitBase"});
    // Not a queue name: it is reported, and the subshader keeps -1 as its queue.
    second.tags.set(kTagQueue, tagNameToId("Sometime"));
    second.tags.set(kTagCastsNoShadows, kTagValueYes);
    second.tags.set(tagNameToId(kPathChoiceTagName), tagNameToId(kPathChoiceSecondValue));
    ReportCapture capture;
    ShaderRuntime* runtime = build(form);
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(capture.contains("Sometime"));
    EXPECT_EQ(runtime->subShaders[0]->renderQueue, 3005);
    EXPECT_EQ(runtime->subShaders[1]->renderQueue, -1);
    EXPECT_EQ(runtime->subShaders[1]->castsShadows, 0);
    EXPECT_EQ(runtime->renderQueue, 3005);
    EXPECT_EQ(runtime->tag10Flag, 1);
    EXPECT_EQ(runtime->getRenderQueue(1), 3005);
    // Only the second subshader has this tag while the first is active. With true the answer is
    // -1, and with false the tag is found in the inactive subshader.
    EXPECT_EQ(runtime->getTag(kTagCastsNoShadows, true), -1);
    EXPECT_EQ(runtime->getTag(kTagCastsNoShadows, false), kTagValueYes);

    // Below the first subshader's level of 200, so the second becomes active.
    globalShaderLevel = 100;
    resolveSubShaders(*runtime, &shader);
    EXPECT_EQ(runtime->activeSubShader, 1);
    EXPECT_EQ(runtime->renderQueue, kDefaultRenderQueue);  // the unreadable text leaves the default
    EXPECT_EQ(runtime->tag10Flag, 0);
    EXPECT_EQ(runtime->tagChoice, 2);

    EXPECT_STREQ(runtime->findDependency("Outline"), "Tests/Outline");
    EXPECT_STREQ(runtime->findDependency("Out"), "Tests/Short");
    EXPECT_EQ(runtime->findDependency("Outl"), nullptr);
    // Both dependencies were looked for.
    EXPECT_EQ(askedNames, (std::vector<std::string>{"Tests/Outline", "Tests/Short"}));
}

// Types 0 and 1 are both stored as vectors, told apart by the colour bit in the offset word; types
// 2 and 3 are stored as floats and type 4 as a texture. An unknown type such as 9 is left out of
// the table.
TEST_F(ShaderRuntimeBuildTest, DefaultPropertiesFollowTheDescriptionKinds) {
    ApplyDeviceScope device;
    ParsedShaderForm form;
    form.name = "Tests/Defaults";
    addSubShader(form, {"LitBase"});
    auto describe = [&](const char* name, int32_t type, uint32_t flags, float x) {
        PropertyDescriptionRecord& d = form.properties.emplace_back();
        d.name = name;
        d.type = type;
        d.flags = flags;
        d.defaultValue[0] = x;
        // The second component is set for each property, so the check on _Vector shows that more
        // than the first component is carried over.
        d.defaultValue[1] = 0.5f;
        return &d;
    };
    describe("_Color", 0, 0, 0.25f);
    describe("_Vector", 1, 0, 3.0f);
    describe("_Float", 2, 0, 4.0f);
    describe("_Range", 3, 0, 5.0f);
    // The dimension is set through the returned pointer before the next describe call can move the
    // records.
    describe("_Tex", 4, 0, 0)->defaultTextureDimension = kTextureDimension2D;
    describe("_Odd", 9, 0, 1.0f);
    ShaderRuntime* runtime = build(form);
    ASSERT_NE(runtime, nullptr);
    const PropertyTable& table = *runtime->defaultProperties;
    EXPECT_GE(table.findEntry(kPropertyVector, propertyIdOf("_Color")), 0);
    const int32_t color = table.findEntry(kPropertyVector, propertyIdOf("_Color"));
    EXPECT_NE(table.offsetWords[color] & kOffsetWordColor, 0u);
    const int32_t vector = table.findEntry(kPropertyVector, propertyIdOf("_Vector"));
    EXPECT_EQ(table.offsetWords[vector] & kOffsetWordColor, 0u);
    EXPECT_EQ(table.getVectorAt(vector).y, 0.5f);
    EXPECT_EQ(table.getFloatAt(table.findEntry(kPropertyFloat, propertyIdOf("_Range"))), 5.0f);
    EXPECT_GE(table.findEntry(kPropertyTexture, propertyIdOf("_Tex")), 0);
    EXPECT_FALSE(table.contains(propertyIdOf("_Odd")));

    PropertyTable* copy = runtime->copyDefaultProperties(kMemDefault);
    EXPECT_EQ(copy->entryCount(), table.entryCount());
    EXPECT_EQ(copy->getFloatAt(copy->findEntry(kPropertyFloat, propertyIdOf("_Float"))), 4.0f);
    // The copy belongs to the caller, who has to release it.
    copy->release(kMemShaderRuntime);
}

// The capability is read during the build, so the same form gives one pass without deferred
// shading and two with it. A missing capability removes the tagged pass but not its subshader.
TEST_F(ShaderRuntimeBuildTest, DeferredPassesNeedDeferredShading) {
    ApplyDeviceScope device;
    ParsedShaderForm form;
    form.name = "Tests/Deferred";
    SubShaderRecord& subShader = addSubShader(form, {"LitBase", "DeferredFill"});
    subShader.passes[1].stateBlock.tags.set(tagNameToId(kDeferredPassTagName), tagNameToId(kDeferredPassTagValue));
    getGpuCaps()->supportsDeferredShading = false;
    ShaderRuntime* without = build(form);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->subShaders[0]->passes.size(), 1);
    getGpuCaps()->supportsDeferredShading = true;
    ShaderRuntime* with = build(form);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->subShaders[0]->passes.size(), 2);
    EXPECT_EQ(with->subShaders[0]->hasMode5, 1);
}

// The service callback is a plain function that cannot capture anything, so the form to build and
// the count of lookups reach it through these globals.
const ParsedShaderForm* cycleForm = nullptr;
int32_t cycleBuilds = 0;

// A registry that builds the shader it is asked for, as finding a shader by name does.
bool buildWhatIsAsked(const char*, DynamicArray<ObjectReference>*, ShaderRuntime** runtime) {
    ++cycleBuilds;
    *runtime = buildShaderRuntime(*cycleForm, nullptr, true, nullptr);
    // True even when the nested build gave null, so the caller has to cope with a shader that was
    // found but has no runtime.
    return true;
}

// The use pass names a pass of the shader being built, so each build asks the registry, which
// starts another build of the same form.
TEST_F(ShaderRuntimeBuildTest, AShaderThatUsesItsOwnPassEndsWithAReportInsteadOfRecursingForever) {
    ApplyDeviceScope device;
    ParsedShaderForm form;
    form.name = "Cycle/A";
    SubShaderRecord& subShader = addSubShader(form, {"LitBase"});
    PassRecord& use = subShader.passes.emplace_back();
    use.passType = kShaderPassUse;
    use.usePassText = "Cycle/A/Pass0";
    cycleForm = &form;
    cycleBuilds = 0;
    ShaderRuntimeServices services{};
    services.findShader = &buildWhatIsAsked;
    // Takes the place of the lookup that SetUp installed.
    setShaderRuntimeServices(&services);
    ReportCapture capture;
    // The failure travels outwards: each level loses its use pass, and with it the only subshader,
    // so nothing is left to build.
    EXPECT_EQ(build(form), nullptr);
    EXPECT_TRUE(capture.contains("nest deeper"));
    // Sixteen lookups start sixteen nested builds inside the outer one. The innermost is refused
    // before it makes a lookup of its own.
    EXPECT_EQ(cycleBuilds, 16);
}

}  // namespace
}  // namespace engine::test
