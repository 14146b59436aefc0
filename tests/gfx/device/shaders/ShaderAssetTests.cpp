/*
 * Takes shader assets from their parsed form to live runtime data and checks what they answer when
 * that data is their own, shared with the fallback shader, released or absent. The fixture hands
 * out assets with the form filled; a test edits the form first and then calls finishSetup, which
 * consumes it, so later edits go to runtimeData. Tests that need shared data install the fallback
 * before a broken shader is set up. The queue tests call processShaderSupportQueues themselves,
 * because queueing alone replaces nothing. The last test stays on the stored side: streaming,
 * schema conversion and remapping.
 */
#include "gfx/device/shaders/ShaderAsset.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "core/log/Log.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

TEST_F(ShaderAssetTest, SetUpBuildsTheRuntimeAndDropsTheFormAndBlobs) {
    ShaderAsset* shader = makeShader("Tests/Lit", {"LitBase", "ShadowCaster"});
    // The first string is the key a caller asks for, the second the shader name it leads to:
    // "helper" resolves to "Tests/Helper" below. The record is added before set-up because the
    // form is gone afterwards, while the lookup must still work.
    shader->parsedForm()->dependencies.push_back({EngineString("helper"), EngineString("Tests/Helper")});
    DynamicArray<uint8_t> blobs(kMemSmallArray);
    blobs.resizeZeroed(12, kMemSmallArray);
    // The accessor gives a const table, hence the cast. The table has to start non-empty, or the
    // check that set-up emptied it would prove nothing.
    const_cast<EmbeddedBlobTable&>(shader->embeddedBlobs()).bytes = std::move(blobs);
    shader->finishSetup(kSetupAfterLoad);

    ASSERT_NE(shader->runtimeData(), nullptr);
    EXPECT_TRUE(shader->isSupported());
    EXPECT_EQ(shader->parsedForm(), nullptr);
    EXPECT_TRUE(shader->embeddedBlobs().bytes.empty());
    EXPECT_STREQ(shader->getName(), "Tests/Lit");
    EXPECT_EQ(shader->getActiveSubShaderIndex(), 0);
    EXPECT_EQ(shader->findSubShaderByTag(tagNameToId("Kind"), tagNameToId("Main")), 0);
    EXPECT_EQ(shader->findSubShaderByTag(tagNameToId("Kind"), tagNameToId("Other")), -1);
    // Starting at -1 shows that the search wrote the index. "ShadowCaster" is the second mode
    // given to makeShader, so its pass has index 1.
    int32_t index = -1;
    ShaderPass* caster = findFirstPassByMode(*shader->runtimeData(), kPassModeShadowCaster, &index);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(shader->shadowCasterPass(), caster);
    // The subshader's own caster index, or the shader-wide pass when it has none.
    SubShaderRuntime* subShader = shader->runtimeData()->subShaders[0];
    subShader->castsShadows = 1;
    subShader->shadowCasterPassIndex = -1;
    EXPECT_EQ(shader->findShadowCasterPass(0, &index), caster);
    EXPECT_EQ(index, 1);
    // Pass 0 was built with the mode "LitBase", yet it is returned: the subshader's own index is
    // taken as it stands, without a look at the pass's mode.
    subShader->shadowCasterPassIndex = 0;
    EXPECT_EQ(shader->findShadowCasterPass(0, &index), subShader->passes[0]);
    EXPECT_EQ(index, 0);
    // With castsShadows at 0 the answer is null although the index still names pass 0, so the flag
    // is decisive over both the subshader's index and the shader-wide pass.
    subShader->castsShadows = 0;
    EXPECT_EQ(shader->findShadowCasterPass(0, &index), nullptr);

    // A dependency found through the registry is appended to the shader's list.
    ShaderAsset* helper = makeShader("Tests/Helper", {"Always"});
    auto* registry = static_cast<ShaderNameRegistry*>(createObjectOfClass(
        ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    setGlobalManager(4, registry);
    registry->setShaderName(helper->getInstanceId(), "Tests/Helper");
    // Emptied so that the size check below counts only what the lookups add: the hit adds one
    // reference, the miss on "nothing" adds none.
    shader->dependencies().clear();
    EXPECT_EQ(shader->findDependencyShader("helper"), helper);
    // No one called finishSetup on helper, yet it has runtime data once it is handed out. A caller
    // can use a dependency without setting it up first.
    EXPECT_NE(helper->runtimeData(), nullptr);
    EXPECT_EQ(shader->findDependencyShader("nothing"), nullptr);
    ASSERT_EQ(shader->dependencies().size(), 1);
    EXPECT_EQ(shader->dependencies()[0].instanceId, helper->getInstanceId());
}

TEST_F(ShaderAssetTest, AShaderWithoutSubShadersRendersAsTheFallbackAndStaysSoOnRebuild) {
    ShaderAsset* fallback = installFallback();
    ShaderRuntime* shared = getSharedFallbackRuntimeData();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(fallback->runtimeData(), shared);

    // The quiet round sets suppressNoSubShaderMessage in the form. The shader must then take the
    // shared data without a printed line; the other round prints its name. Neither round may
    // report an error.
    for (bool quiet : {false, true}) {
        ReportCapture capture;
        PrintedLines printed;
        ShaderAsset* broken = makeShader("Tests/Broken", {}, quiet);
        broken->finishSetup(kSetupAfterLoad);
        EXPECT_EQ(broken->runtimeData(), shared);
        EXPECT_FALSE(broken->isSupported());
        EXPECT_EQ(PrintedLines::contains("Tests/Broken"), !quiet);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);

        // Let go of the shared data; the rebuild has no form left.
        EXPECT_EQ(broken->getOwnRuntimeData(), nullptr);
        EXPECT_EQ(broken->runtimeData(), nullptr);
        broken->ensureRuntimeData();
        EXPECT_EQ(broken->runtimeData(), shared);
        // The shader is destroyed while it sits on the shared data, and the second round expects
        // the same pointer again. Destroying a borrower must therefore leave the data alive.
        destroyObjectIgnoringFiles(broken);
    }
}

// Passes are found by a tag's value in the active subshader; a pass without
// the tag never matches, whatever value is asked for.
TEST_F(ShaderAssetTest, PassesAreFoundByATagsValueInTheActiveSubShader) {
    ShaderAsset* shader = makeShader("Tests/Tagged", {"First", "Second", "Third"});
    shader->finishSetup(kSetupAfterLoad);
    ASSERT_NE(shader->runtimeData(), nullptr);
    SubShaderRuntime* active = shader->runtimeData()->activeSubShaderRuntime();
    ASSERT_NE(active, nullptr);
    ASSERT_EQ(active->passes.size(), 3);
    const int32_t mode = tagNameToId("Mode");
    // Passes 1 and 2 both carry "Soft", so the expected 1 shows that the lowest index wins. "Hard"
    // is stored only under "Other", so asking for it under "Mode" must miss: tag and value have to
    // match together.
    active->passes[1]->tags.set(mode, tagNameToId("Soft"));
    active->passes[2]->tags.set(mode, tagNameToId("Soft"));
    active->passes[2]->tags.set(tagNameToId("Other"), tagNameToId("Hard"));
    const struct {
        int32_t tag;
        int32_t value;
        int32_t pass;
    } cases[] = {
        {mode, tagNameToId("Soft"), 1},
        {mode, tagNameToId("Hard"), -1},
        {tagNameToId("Other"), tagNameToId("Hard"), 2},
        {tagNameToId("Absent"), -1, -1},
        {mode, -1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(shader->findPassByTag(c.tag, c.value), c.pass) << c.tag << " " << c.value;
    destroyObjectIgnoringFiles(shader);
}

// The fixture installs no fallback by itself, so a shader without sub-shaders ends up with no
// runtime data at all. Each query below has to cope with that null.
TEST_F(ShaderAssetTest, WithoutAFallbackShaderTheQueriesGiveEmptyAnswers) {
    ReportCapture capture;
    EXPECT_EQ(getFallbackShader(), nullptr);
    ShaderAsset* broken = makeShader("Tests/Broken", {});
    broken->finishSetup(kSetupAfterLoad);
    ASSERT_EQ(broken->runtimeData(), nullptr);
    // 7 is a marker. Reading 0 afterwards shows that the index is written even when no pass is
    // found, so a caller never keeps a stale value.
    int32_t index = 7;
    EXPECT_EQ(broken->findShadowCasterPass(0, &index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(broken->getActiveSubShaderIndex(), 0);
    EXPECT_EQ(broken->findSubShaderByTag(tagNameToId("Kind"), tagNameToId("Main")), -1);
    EXPECT_EQ(broken->findPassByTag(tagNameToId("Kind"), tagNameToId("Main")), -1);
    EXPECT_EQ(broken->findDependencyShader("x"), nullptr);
    // The answer is a real table with no entries, not null. The caller owns it and releases it
    // with the memory label it was created under.
    PropertyTable* table = broken->createDefaultPropertyTable(kMemShaderRuntime);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->entryCount(), 0);
    table->release(kMemShaderRuntime);
}

TEST_F(ShaderAssetTest, ReleasingTheFallbackDataFirstDetachesEveryShaderOnIt) {
    ShaderAsset* fallback = installFallback();
    ShaderAsset* broken = makeShader("Tests/Broken", {}, true);
    broken->finishSetup(kSetupAfterLoad);
    ShaderAsset* fine = makeShader("Tests/Fine", {"Always"});
    fine->finishSetup(kSetupAfterLoad);
    // The state names broken by instance id, and the pointer to itself merely gives a non-null
    // start. The release must null it, because broken loses its runtime data there.
    ScriptDrawingShaderState drawing{{broken->getInstanceId()}, &drawing};
    setScriptDrawingShaderState(&drawing);

    // The shared data is the fallback shader's own runtime, so fallback loses it together with the
    // borrower. The shader named fine was built from its own form and keeps its data.
    releaseFallbackRuntimeData();
    EXPECT_EQ(getSharedFallbackRuntimeData(), nullptr);
    EXPECT_EQ(fallback->runtimeData(), nullptr);
    EXPECT_EQ(broken->runtimeData(), nullptr);
    EXPECT_EQ(drawing.derived, nullptr);
    EXPECT_NE(fine->runtimeData(), nullptr);
    // Their teardown frees nothing twice (the sanitizer build would stop here).
    destroyObjectIgnoringFiles(broken);
    destroyObjectIgnoringFiles(fine);
    // The one-time level set-up runs again.
    globalShaderLevel = 300;
    initGlobalShaderLevel();
    EXPECT_EQ(globalShaderLevel, kEveryShaderLevel);
}

TEST_F(ShaderAssetTest, DestroyingTheFallbackShaderClearsTheCache) {
    ShaderAsset* fallback = installFallback();
    destroyObjectIgnoringFiles(fallback);
    // The cache holds a plain pointer, so destroying the asset has to clear it. The next
    // getFallbackShader then searches again, finds no live shader and reports the built-in name.
    EXPECT_EQ(getCachedFallbackShader(), nullptr);
    ReportCapture capture;
    EXPECT_EQ(getFallbackShader(), nullptr);
    EXPECT_TRUE(capture.contains(kBuiltinFallbackShaderName));
}

TEST_F(ShaderAssetTest, TheQueuesRecheckAndFallBackSkippingDeadIds) {
    installFallback();
    ShaderAsset* failing = makeShader("Tests/Failing", {"Always"});
    failing->finishSetup(kSetupAfterLoad);
    ShaderAsset* direct = makeShader("Tests/Direct", {"Always"});
    direct->finishSetup(kSetupAfterLoad);
    ShaderAsset* gone = makeShader("Tests/Gone", {"Always"});
    gone->finishSetup(kSetupAfterLoad);
    ScriptDrawingShaderState drawing{{direct->getInstanceId()}, &drawing};
    setScriptDrawingShaderState(&drawing);

    // Nothing queued: nothing happens, not even the materials' refresh.
    processShaderSupportQueues();
    EXPECT_TRUE(replacedCalls.empty());

    // Its only pass fails the support check now: the recheck empties it.
    failing->runtimeData()->subShaders[0]->passes[0]->unsupported = 1;
    // The three shaders take different ways: failing is rechecked, direct goes straight to the
    // fallback, and gone dies while queued. A null argument is accepted and must not disturb the
    // rest.
    queueShaderRecheck(failing);
    queueShaderFallback(direct);
    queueShaderRecheck(gone);
    queueShaderFallback(nullptr);
    destroyObjectIgnoringFiles(gone);
    // Cleared after the destruction, so that the count below covers only the processing of the
    // queues.
    replacedCalls.clear();
    ReportCapture capture;
    processShaderSupportQueues();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
    EXPECT_EQ(failing->runtimeData(), getSharedFallbackRuntimeData());
    EXPECT_EQ(direct->runtimeData(), getSharedFallbackRuntimeData());
    EXPECT_EQ(direct->shadowCasterPass(), nullptr);
    EXPECT_EQ(drawing.derived, nullptr);
    // Two shaders changed their data, but the handler runs once for the batch, with null in place
    // of a particular shader.
    ASSERT_EQ(replacedCalls.size(), 1u);
    EXPECT_EQ(replacedCalls[0], nullptr);
    // The queues are empty again.
    processShaderSupportQueues();
    EXPECT_EQ(replacedCalls.size(), 1u);
}

TEST_F(ShaderAssetTest, DrawingThreadsQueueAtOnceAndNoEntryIsLost) {
    installFallback();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 16;
    std::vector<ShaderAsset*> shaders;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        shaders.push_back(makeShader("Tests/Threads", {"Always"}));
        shaders.back()->finishSetup(kSetupAfterLoad);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Thread t handles the shaders from t * 16 to t * 16 + 15, so no shader is queued
                // by two threads. The shaders are supported, so it is the fallback entry that
                // moves each one to the shared data; a lost one would leave a shader on its own
                // runtime.
                queueShaderRecheck(shaders[t * kPerThread + i]);
                queueShaderFallback(shaders[t * kPerThread + i]);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    processShaderSupportQueues();
    for (ShaderAsset* shader : shaders) EXPECT_EQ(shader->runtimeData(), getSharedFallbackRuntimeData());
}

TEST_F(ShaderAssetTest, AnUnchangedGlobalLevelTouchesNoShader) {
    ShaderAsset* shader = makeShader("Tests/Levels", {"Always"});
    shader->parsedForm()->subShaders[0].level = 500;
    shader->parsedForm()->subShaders.push_back(shader->parsedForm()->subShaders[0]);
    shader->parsedForm()->subShaders[1].level = 100;
    shader->finishSetup(kSetupAfterLoad);
    setGlobalShaderLevel(kEveryShaderLevel);
    EXPECT_EQ(shader->getActiveSubShaderIndex(), 0);
    // 99 is planted to detect a recalculation: setting the same level again must leave it, while a
    // real change overwrites it. With the level at 200, the sub-shader of level 500 is too high
    // and the one of 100 fits, giving index 1.
    shader->runtimeData()->activeSubShader = 99;
    setGlobalShaderLevel(getGlobalShaderLevel());
    EXPECT_EQ(shader->getActiveSubShaderIndex(), 99);
    setGlobalShaderLevel(200);
    EXPECT_EQ(shader->getActiveSubShaderIndex(), 1);
    // The shader's own level of 600 takes over from the global 200, so the sub-shader of level 500
    // fits again and index 0 returns.
    shader->setLevelOverride(600);
    EXPECT_EQ(shader->getActiveSubShaderIndex(), 0);
    setGlobalShaderLevel(kEveryShaderLevel);
}

TEST_F(ShaderAssetTest, TheStoredFormRoundTripsAndRemapsItsDependencies) {
    ShaderAsset* shader = makeShader("Tests/Stored", {"LitBase"});
    // The asset's name and the name inside the parsed form are separate stored values. The read
    // below must bring back "stored" for one and "Tests/Stored" for the other.
    shader->NamedAsset::setName("stored");
    shader->dependencies().push_back(ObjectReference{5});
    // Written before any finishSetup, since set-up would drop the parsed form that is to be
    // stored.
    const std::vector<uint8_t> bytes = writeStreamed(shader, 0);

    auto* read = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    readStreamed(read, bytes, 0, false);
    EXPECT_STREQ(read->name().text(), "stored");
    EXPECT_STREQ(read->parsedForm()->name.c_str(), "Tests/Stored");
    EXPECT_TRUE(read->dependenciesComplete());
    ASSERT_EQ(read->dependencies().size(), 1);

    StoredObject stored;
    generateSchemaForObject(shader, &stored.tree, 0);
    stored.bytes = toByteArray(bytes);
    auto* converted = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // The converting read may stop at the last value, before the padding, so its length is rounded
    // up to a multiple of 4 first: 41 would become 44.
    EXPECT_EQ((convertObject(stored, converted) + 3) & ~3u, bytes.size());
    // Writing the converted object again compares all its stored values at once, without naming
    // them one by one.
    EXPECT_EQ(writeStreamed(converted, 0), bytes);

    struct Shift final : ReferenceFunctor {
        InstanceId operator()(InstanceId id, uint32_t) override { return id + 100; }
    } shift;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &shift;
    converted->transferRemap(remapper);
    EXPECT_EQ(converted->dependencies()[0].instanceId, 105);
}

}  // namespace
}  // namespace engine::test
