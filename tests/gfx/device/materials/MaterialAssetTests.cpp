/*
 * Checks how a material keeps its saved values, kept in maps by property id, in step with the
 * property table in its shared data block. Setting a shader builds the table from defaults and
 * saved values; setters then update the table, and the saved maps where an entry exists. The block
 * can have several holders, so writing to it while shared moves the material to a block of its
 * own. It also carries the pass cache, whose recorded device states are counted here to show hits,
 * evictions and releases. The remaining tests cover hashing, copies for an owner, and the built-in
 * materials.
 */
#include "gfx/device/materials/MaterialAsset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/hash/Crc32.h"
#include "core/log/CallbackHub.h"
#include "objects/model/TypeRegistry.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using MaterialValuesTest = MaterialTest;

TEST_F(MaterialValuesTest, BuildingCopiesTheDefaultsAndFillsTheMissingSavedValues) {
    // The material starts without a shader, so values can be put in the saved maps before
    // setShader builds the table from them.
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    material->savedProperties().floats[gloss] = 0.5f;
    const PropertyNameId stray = propertyIdOf("_NotDeclared");
    material->savedProperties().floats[stray] = 9.0f;
    material->setShader(shader_);

    ASSERT_NE(material->sharedData(), nullptr);
    EXPECT_TRUE(material->sharedData()->isBuilt());
    EXPECT_EQ(material->sharedData()->shader, shader_);
    EXPECT_EQ(material->getFloat(gloss), 0.5f);        // saved value wins over the default
    EXPECT_EQ(material->getFloat(cull), 2.0f);         // default
    EXPECT_EQ(material->getFloat(stray), 0.0f);        // kept, never in the table
    EXPECT_FALSE(material->hasProperty(stray));
    EXPECT_EQ(material->savedProperties().floats.at(stray), 9.0f);
    // The defaults the shader declares joined the saved values, colours in gamma.
    EXPECT_EQ(material->savedProperties().floats.at(cull), 2.0f);
    const Vector4 saved = material->savedProperties().colors.at(tint);
    // The check is on the gamma value: 0.5 converted from sRGB to linear would read about 0.21.
    EXPECT_EQ(saved.x, 0.5f);
    EXPECT_EQ(saved.w, 1.0f);
    // Asserted, not just expected, because at() below throws when the key is absent.
    ASSERT_EQ(material->savedProperties().textures.count(mainTex), 1u);
    EXPECT_EQ(material->savedProperties().textures.at(mainTex).scale.x, 1.0f);
    EXPECT_EQ(material->savedProperties().textures.at(mainTex).offset.y, 0.0f);
}

TEST_F(MaterialValuesTest, ChangingTheShaderKeepsTheSavedValues) {
    MaterialAsset* material = makeMaterial(fallback_);
    material->savedProperties().floats[gloss] = 0.5f;
    material->setCustomRenderQueue(3000);
    // hasProperty looks at the table, which follows the current shader, so a saved value alone
    // does not count.
    EXPECT_FALSE(material->hasProperty(gloss));
    material->setShader(shader_);
    EXPECT_EQ(material->getFloat(gloss), 0.5f);
    // Setting the shader drops the custom queue of 3000, while the saved values stay.
    EXPECT_EQ(material->getRenderQueue(), kDefaultRenderQueue);
    material->setShader(fallback_);
    EXPECT_FALSE(material->hasProperty(gloss));
    EXPECT_EQ(material->savedProperties().floats.at(gloss), 0.5f);
}

TEST_F(MaterialValuesTest, SettersAndGetters) {
    MaterialAsset* material = makeMaterial(shader_);
    // The cases run in order on one material, so later ones see what earlier ones left behind: the
    // last one changes a single component of the scale and offset set just before it.
    struct Case {
        const char* what;
        std::function<void(MaterialAsset&)> set;
        std::function<bool(MaterialAsset&)> check;
    };
    const PropertyNameId added = propertyIdOf("_Added");
    const std::vector<Case> cases = {
        {"float", [&](MaterialAsset& m) { m.setFloat(gloss, 0.125f); },
         [&](MaterialAsset& m) { return m.getFloat(gloss) == 0.125f && m.savedProperties().floats.at(gloss) == 0.125f; }},
        {"vector", [&](MaterialAsset& m) { m.setVector(tint, Vector4(1, 0, 0, 1)); },
         [&](MaterialAsset& m) { return m.getVector(tint).x == 1.0f && m.savedProperties().colors.at(tint).y == 0.0f; }},
        {"component", [&](MaterialAsset& m) { m.setVectorComponent(tint, 2, 0.75f); },
         [&](MaterialAsset& m) { return m.getVector(tint).z == 0.75f && m.savedProperties().colors.at(tint).z == 0.75f; }},
        {"undeclared float joins the table, not the saved values",
         [&](MaterialAsset& m) { m.setFloat(added, 3.0f); },
         [&](MaterialAsset& m) { return m.getFloat(added) == 3.0f && m.savedProperties().floats.count(added) == 0; }},
        {"matrix", [&](MaterialAsset& m) {
             // The id already names a float from the case before; the table keeps entries by type,
             // so a matrix under the same id is separate.
             float values[16] = {};
             values[5] = 7.0f;
             m.setMatrix(added, values);
         },
         [&](MaterialAsset& m) { return m.getMatrix(added)[5] == 7.0f; }},
        {"scale and offset", [&](MaterialAsset& m) { m.setTextureScaleOffset(mainTex, Vector2(2, 3), Vector2(0.5f, 0.25f)); },
         [&](MaterialAsset& m) {
             // Packed as scale x, scale y, offset x, offset y, which makes component 3 the y
             // offset.
             const Vector4 so = m.getTextureScaleOffset(mainTex);
             const SavedTextureProperty& saved = m.savedProperties().textures.at(mainTex);
             return so.x == 2.0f && so.y == 3.0f && so.z == 0.5f && so.w == 0.25f && saved.scale.y == 3.0f;
         }},
        {"scale component", [&](MaterialAsset& m) { m.setTextureScaleOffsetComponent(mainTex, 3, 0.5f); },
         [&](MaterialAsset& m) { return m.getTextureScaleOffset(mainTex).w == 0.5f && m.savedProperties().textures.at(mainTex).offset.y == 0.5f; }},
    };
    for (const Case& c : cases) {
        c.set(*material);
        EXPECT_TRUE(c.check(*material)) << c.what;
        // No setter makes an entry a colour entry.
        const PropertyTable& table = material->sharedData()->properties;
        // Negative means absent: the id enters the table as a float in the fourth case, so the
        // check below does nothing for the first three.
        const int32_t at = table.findEntry(kPropertyFloat, added);
        if (at >= 0) {
            EXPECT_EQ(table.offsetWords[at] & kOffsetWordColor, 0u) << c.what;
        }
    }

    // Missing ids answer zeros, the default matrix and (1, 1, 0, 0), silently.
    ReportCapture capture;
    // Used by none of the cases above, so the getters below have to fall back to their answers for
    // an absent id.
    const PropertyNameId missing = propertyIdOf("_Missing");
    EXPECT_EQ(material->getFloat(missing), 0.0f);
    const Vector4 none = material->getVector(missing);
    EXPECT_TRUE(none.x == 0 && none.y == 0 && none.z == 0 && none.w == 0);
    EXPECT_EQ(material->getMatrix(missing)[0], 1.0f);
    EXPECT_EQ(material->getMatrix(missing)[1], 0.0f);
    EXPECT_EQ(material->getTexture(missing), nullptr);
    const Vector4 so = material->getTextureScaleOffset(missing);
    EXPECT_TRUE(so.x == 1 && so.y == 1 && so.z == 0 && so.w == 0);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(MaterialValuesTest, ATextureWithoutAShaderOnlyUpdatesTheSavedEntry) {
    // With no shader set, the table has no texture entry for mainTex, and setTexture can reach
    // only the saved one.
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    SavedTextureProperty saved;
    saved.scale = Vector2(4, 4);
    material->savedProperties().textures[mainTex] = saved;
    material->setTexture(mainTex, shader_);  // any object: only its id is kept
    EXPECT_EQ(material->savedProperties().textures.at(mainTex).texture.instanceId, shader_->getInstanceId());
    EXPECT_FALSE(material->sharedData()->properties.contains(mainTex));
    // The table lacks it: the saved scale answers.
    EXPECT_EQ(material->getTextureScaleOffset(mainTex).x, 4.0f);
}

// Covers copy-on-write. In each round the test takes a second reference to the block, lets one
// setter write through the material, and checks that the held block kept its values while the
// material moved to another block.
TEST_F(MaterialValuesTest, ASetterOnOneOfTwoSharersLeavesTheOtherAlone) {
    MaterialAsset* material = makeMaterial(shader_);
    const std::vector<std::pair<const char*, std::function<void(MaterialAsset&)>>> writers = {
        {"setFloat", [&](MaterialAsset& m) { m.setFloat(gloss, 0.0f); }},
        {"setVector", [&](MaterialAsset& m) { m.setVector(tint, Vector4(0, 1, 0, 1)); }},
        {"setTextureScaleOffset", [&](MaterialAsset& m) { m.setTextureScaleOffset(mainTex, Vector2(5, 5), Vector2()); }},
        {"enableKeyword", [&](MaterialAsset& m) { m.enableKeyword("FIXTURE_ON"); }},
        {"setTag", [&](MaterialAsset& m) { m.setTag("Kind", "Other"); }},
    };
    for (const auto& [what, write] : writers) {
        ShaderPassContext context;
        // Fills one pass cache slot, so the checks below can tell the held block, which keeps its
        // slot, from the new one, which must start empty.
        material->applyPass(0, context, 0, true);
        // This extra reference is what makes the block shared; a writer that is the sole holder
        // has no one to protect.
        MaterialSharedData* held = material->acquireSharedData();
        ASSERT_EQ(held->passCacheSlots.size(), 1) << what;
        const float gloss0 = held->properties.getFloatAt(held->properties.findEntry(kPropertyFloat, gloss));
        const KeywordSet keywords0 = held->keywords;
        const int32_t tags0 = held->tagOverrides.size();
        // The hash is computed explicitly before each reading, here and after the write, so the
        // comparison reflects the table's present contents and not an older stored value.
        held->properties.computeHash();
        const uint32_t hash0 = held->properties.valueHash;

        write(*material);

        // Asserted because the checks that follow make sense only when there are two separate
        // blocks.
        ASSERT_NE(material->sharedData(), held) << what;
        held->properties.computeHash();
        EXPECT_EQ(held->properties.valueHash, hash0) << what;
        EXPECT_EQ(held->properties.getFloatAt(held->properties.findEntry(kPropertyFloat, gloss)), gloss0) << what;
        EXPECT_EQ(held->keywords, keywords0) << what;
        EXPECT_EQ(held->tagOverrides.size(), tags0) << what;
        EXPECT_EQ(held->passCacheSlots.size(), 1) << what;
        // Cached passes were recorded with the old values, so carrying them over would replay
        // outdated state.
        EXPECT_TRUE(material->sharedData()->passCacheSlots.empty()) << what;
        EXPECT_EQ(material->sharedData()->materialInstanceId, held->materialInstanceId) << what;
        EXPECT_TRUE(material->sharedData()->isBuilt()) << what;
        // Gives back the test's own reference; the material has already moved on to its new block.
        held->release(kMemRefCountedData);
    }
}

// In this shader cull feeds the render state and gloss does not, so only cull marks the block for
// re-evaluation.
TEST_F(MaterialValuesTest, OnlyStatePropertiesFlagReevaluation) {
    MaterialAsset* material = makeMaterial(shader_);
    const uint32_t stateHash = material->sharedData()->stateHash;
    EXPECT_NE(stateHash, 0u);
    material->setFloat(gloss, 0.1f);
    EXPECT_EQ(material->sharedData()->flags & kMaterialNeedsReevaluation, 0u);
    material->setFloat(cull, 1.0f);
    EXPECT_NE(material->sharedData()->flags & kMaterialNeedsReevaluation, 0u);
    // A block awaiting re-evaluation is refused here, so a caller cannot pick up state that no
    // longer matches its values.
    EXPECT_EQ(material->tryAcquireSharedData(), nullptr);
    ShaderPassContext context;
    // Applying a pass re-evaluates the state first, even with the cache off, and clears the flag;
    // after that the block can be acquired again.
    material->applyPass(0, context, 0, false);
    EXPECT_EQ(material->sharedData()->flags & kMaterialNeedsReevaluation, 0u);
    EXPECT_NE(material->sharedData()->stateHash, stateHash);
    MaterialSharedData* held = material->tryAcquireSharedData();
    ASSERT_NE(held, nullptr);
    held->release(kMemRefCountedData);
}

TEST_F(MaterialValuesTest, Keywords) {
    MaterialAsset* material = makeMaterial(shader_);
    material->enableKeyword("ZETA");
    material->enableKeyword("ALPHA");
    // The text is sorted by name, not by the order of enabling: ZETA was enabled first.
    EXPECT_EQ(material->keywordText(), "ALPHA ZETA");
    EXPECT_TRUE(material->isKeywordEnabled("ALPHA"));
    // Cleared by hand so that the next check shows whether enabling an already enabled keyword
    // sets the flag again.
    material->sharedData()->flags &= ~kMaterialNeedsReevaluation;
    material->enableKeyword("ALPHA");
    EXPECT_EQ(material->sharedData()->flags & kMaterialNeedsReevaluation, 0u);
    material->disableKeyword("ZETA");
    EXPECT_EQ(material->keywordText(), "ALPHA");
    EXPECT_NE(material->sharedData()->flags & kMaterialNeedsReevaluation, 0u);

    // Replaces the whole list instead of adding to it, and the names come back sorted.
    material->setKeywordNames(StringList{"MID", "BETA", "ALPHA"});
    EXPECT_EQ(material->keywordText(), "ALPHA BETA MID");
    EXPECT_EQ(material->getKeywordNames().size(), 3u);
    // Set-up parses the text again into the set.
    material->sharedData()->keywords.reset();
    material->finishSetup(kSetupAfterLoad);
    EXPECT_TRUE(material->isKeywordEnabled("BETA"));
}

TEST_F(MaterialValuesTest, QueueTagsAndPasses) {
    MaterialAsset* material = makeMaterial(shader_);
    EXPECT_EQ(material->getRenderQueue(), kDefaultRenderQueue);
    // Queue 0 is a real custom value; -1 is what stands for no custom queue and brings the default
    // back.
    material->setCustomRenderQueue(0);
    EXPECT_EQ(material->getRenderQueue(), 0);
    material->setCustomRenderQueue(-1);
    EXPECT_EQ(material->getRenderQueue(), kDefaultRenderQueue);

    EXPECT_STREQ(material->getTag("Kind", false, "none"), "none");
    material->setTag("Kind", "Glass");
    EXPECT_STREQ(material->getTag("Kind", false, "none"), "Glass");
    material->setTag("Kind", "");
    EXPECT_STREQ(material->getTag("Kind", false, "none"), "none");
    material->setTag(kResetTagName, "Opaque");
    material->setCustomRenderQueue(3000);
    // Setting even the same shader again resets the custom queue and the tag named by
    // kResetTagName.
    material->setShader(shader_);
    EXPECT_STREQ(material->getTag(kResetTagName, false, "none"), "none");
    EXPECT_EQ(material->customRenderQueue(), -1);

    EXPECT_EQ(material->getPassCount(), 2);
    EXPECT_STREQ(material->getPassName(1), "Outline");
    EXPECT_EQ(material->findPass("Outline"), 1);
    EXPECT_EQ(material->findPass("Nothing"), -1);
    ReportCapture capture;
    // Named so that the report about the bad pass index can be checked for the material it
    // concerns.
    material->setName("Wall");
    // Valid indices are 0 and 1, so 2 is just past the end: it yields a report and no crash.
    EXPECT_STREQ(material->getPassName(2), "");
    ASSERT_EQ(capture.count(), 1u);
    const std::string text = capture.messages()[0];
    EXPECT_NE(text.find("2"), std::string::npos);
    EXPECT_NE(text.find("Wall"), std::string::npos);
    EXPECT_NE(text.find("has 2 passes"), std::string::npos);
}

// ---- The pass cache ----

class PassCacheTest : public MaterialTest {
protected:
    // Gives a set with one bit enabled, so different bits make different cache keys.
    KeywordSet set(int32_t bit) {
        KeywordSet keywords;
        keywords.enable(bit);
        return keywords;
    }
    // Applies pass 0 through a new context each time, so nothing but the keywords passed in can
    // tell two calls apart. The returned pointer lets a test check that a hit gives the same
    // result as the application that filled the entry.
    const uint32_t* apply(MaterialAsset* material, const KeywordSet& keywords, bool useCache = true) {
        ShaderPassContext context;
        context.keywords = keywords;
        return material->applyPass(0, context, 0, useCache);
    }
    // Copies the order bytes of the first slot, most recent entry first. The low bits hold the
    // entry index, and 0x80 marks an entry in use: 0x83 is entry 3, filled.
    std::vector<uint8_t> recency(MaterialAsset* material) {
        const PassCacheSlot& slot = material->sharedData()->passCacheSlots[0];
        return {slot.recency[0], slot.recency[1], slot.recency[2], slot.recency[3]};
    }
    // Counts real pass applications by their "prepare" calls; a cache hit replays a recorded state
    // and adds none.
    int32_t applies() const {
        int32_t n = 0;
        for (const std::string& call : device_->calls) n += call == "prepare" ? 1 : 0;
        return n;
    }
};

TEST_F(PassCacheTest, FourEntriesReplacedLeastRecentlyUsed) {
    MaterialAsset* material = makeMaterial(shader_);
    const uint32_t* first = apply(material, set(100));
    ASSERT_EQ(material->sharedData()->passCacheSlots.size(), 1);
    // Entry 0 is filled and most recent; 3, 2 and 1 lack the 0x80 bit and are still free. Free
    // entries are taken from the back, so 1 comes next.
    EXPECT_EQ(recency(material), (std::vector<uint8_t>{0x80, 3, 2, 1}));
    apply(material, set(101));
    apply(material, set(102));
    apply(material, set(103));
    EXPECT_EQ(recency(material), (std::vector<uint8_t>{0x83, 0x82, 0x81, 0x80}));
    EXPECT_EQ(applies(), 4);
    EXPECT_EQ(device_->counters.made.load(), 4);

    // A hit: no pass application, the state replayed, the entry most recent.
    const uint32_t* hit = apply(material, set(100));
    EXPECT_EQ(hit, first);
    EXPECT_NE(hit, nullptr);
    EXPECT_EQ(applies(), 4);
    EXPECT_EQ(device_->counters.replayed.load(), 1);
    // The hit moves entry 0 from last to first and shifts the others back, which leaves entry 1 as
    // the next to be replaced.
    EXPECT_EQ(recency(material), (std::vector<uint8_t>{0x80, 0x83, 0x82, 0x81}));

    // A fifth set evicts the least recent (101 in entry 1), releasing its state.
    apply(material, set(104));
    EXPECT_EQ(device_->counters.destroyed.load(), 1);
    // Entry 1 was last in the order, so it takes the new set and moves to the front; entry 2,
    // holding 102, is now the oldest.
    EXPECT_EQ(recency(material), (std::vector<uint8_t>{0x81, 0x80, 0x83, 0x82}));
    EXPECT_EQ(material->sharedData()->passCacheSlots[0].entries[1].keywords, set(104));
    // 101 was evicted, so it has to be applied again, the sixth application after four and one. It
    // takes over entry 2, and 104 in entry 1 remains a hit.
    apply(material, set(101));
    EXPECT_EQ(applies(), 6);
    apply(material, set(104));
    EXPECT_EQ(applies(), 6);

    // Clearing releases every state.
    material->setFloat(gloss, 0.5f);
    // A value change empties the cache, so each recorded state must have been destroyed once,
    // whether by eviction or here.
    EXPECT_EQ(device_->counters.destroyed.load(), device_->counters.made.load());
}

// Three separate conditions bypass the cache. Each is tried with two identical calls, so a cached
// result would show as a missing application.
TEST_F(PassCacheTest, NothingIsCachedWithoutTheCacheTheDeviceOrForStrictContexts) {
    MaterialAsset* material = makeMaterial(shader_);
    apply(material, set(100), false);
    apply(material, set(100), false);
    EXPECT_EQ(applies(), 2);
    EXPECT_TRUE(material->sharedData()->passCacheSlots.empty());

    ShaderPassContext strict;
    // A context with strict variants is applied afresh although the cache is asked for, taking the
    // count from 2 to 4.
    strict.strictVariants = 1;
    material->applyPass(0, strict, 0, true);
    material->applyPass(0, strict, 0, true);
    EXPECT_EQ(applies(), 4);
    EXPECT_EQ(device_->counters.made.load(), 0);

    // When the device records no state there is nothing to replay, so even an ordinary cached call
    // applies the pass each time.
    device_->recording = false;
    apply(material, set(100));
    apply(material, set(100));
    EXPECT_EQ(applies(), 6);
    EXPECT_EQ(device_->counters.made.load(), 0);
}

TEST_F(PassCacheTest, TheMaterialKeywordsJoinTheContextForTheCallOnly) {
    MaterialAsset* material = makeMaterial(shader_);
    material->enableKeyword("FIXTURE_ON");
    ShaderPassContext context;
    context.keywords = set(100);
    material->applyPass(0, context, 0, true);
    // The caller's context must be as it was, or the material's keywords would leak into the next
    // material applied with it.
    EXPECT_EQ(context.keywords, set(100));
    KeywordSet both = set(100);
    // The entry is keyed by the union of both sets, so enabling a material keyword cannot hit an
    // entry made without it.
    both.enable(keywordIndexForName("FIXTURE_ON"));
    EXPECT_EQ(material->sharedData()->passCacheSlots[0].entries[0].keywords, both);
}

// Render jobs apply passes from one shared block on several threads while
// entries are evicted; a hit's state must outlive its replay.
TEST_F(PassCacheTest, EightThreadsApplyFromOneBlock) {
    MaterialAsset* material = makeMaterial(shader_);
    apply(material, set(100), false);  // programs created on this thread first
    // The threads use the block directly, not through the material, so this reference is held
    // until they have all been joined.
    MaterialSharedData* block = material->acquireSharedData();
    ShaderPass* pass = shader_->runtimeData()->subShaders[0]->passes[0];
    // Set before the threads start and cleared after the join, so no thread sees it change.
    device_->threaded = true;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 8; ++t) {
        // The thread number is captured by value, since the loop variable moves on while the
        // threads run.
        threads.emplace_back([&, t] {
            setCurrentGraphicsDevice(device_);
            ShaderPassContext context;
            for (int32_t i = 0; i < 400; ++i) {
                // Six keyword sets compete for four entries, so evictions go on throughout. The
                // thread number shifts the sequence: thread 0 starts at 100 and thread 7 at 101,
                // so one thread may replace what another is replaying.
                context.keywords = set(100 + (i + t) % 6);
                block->applyPassCachedWithKeywords(context, shader_, pass, 0, true, nullptr, nullptr);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    device_->threaded = false;
    // How many of the 3200 calls hit depends on scheduling, so the test asks only that some did.
    EXPECT_GT(device_->counters.replayed.load(), 0);
    block->release(kMemRefCountedData);
    // Drops the states still cached, so that equal totals show none was leaked or destroyed twice,
    // even under contention.
    material->releaseGpuState();
    EXPECT_EQ(device_->counters.destroyed.load(), device_->counters.made.load());
}

// ---- Hash and copies ----

using MaterialCopyTest = MaterialTest;

// Rebuilds the hash by hand in the order the material feeds it: shader id, keywords, textures,
// floats, colours, or 4 + 32 + 24 + 8 + 20 = 88 bytes. A change to the order or to a record's
// layout changes the result.
TEST_F(MaterialCopyTest, TheHashCoversTheSavedValuesInMapOrder) {
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    material->savedProperties().floats[gloss] = 0.5f;
    material->savedProperties().colors[tint] = Vector4(1, 2, 3, 4);
    SavedTextureProperty texture;
    texture.scale = Vector2(2, 2);
    texture.texture.instanceId = 77;
    material->savedProperties().textures[mainTex] = texture;

    uint32_t crc = kCrcStart;
    // No shader is set, so its id counts as 0.
    const int32_t shaderId = 0;
    crc = crcUpdate(crc, &shaderId, 4);
    const uint32_t keywords[8] = {};
    crc = crcUpdate(crc, keywords, 32);
    // Six words: property id, scale x and y, offset x and y, texture id. The first and last are
    // placeholders, overwritten below with the raw bits of the ids, since storing an id as a float
    // would change its bytes.
    const float textureRecord[6] = {0, 2, 2, 0, 0, 0};
    uint8_t bytes[24];
    std::memcpy(bytes, textureRecord, 24);
    std::memcpy(bytes, &mainTex, 4);
    const int32_t textureId = 77;
    std::memcpy(bytes + 20, &textureId, 4);
    crc = crcUpdate(crc, bytes, 24);
    uint8_t floatBytes[8];
    std::memcpy(floatBytes, &gloss, 4);
    const float half = 0.5f;
    std::memcpy(floatBytes + 4, &half, 4);
    crc = crcUpdate(crc, floatBytes, 8);
    uint8_t colorBytes[20];
    std::memcpy(colorBytes, &tint, 4);
    const float color[4] = {1, 2, 3, 4};
    std::memcpy(colorBytes + 4, color, 16);
    crc = crcUpdate(crc, colorBytes, 20);
    EXPECT_EQ(material->computeHash(), crcFinalize(crc));

    // The table does not count: a value only the table holds leaves the hash.
    const uint32_t before = material->computeHash();
    // No saved entry exists for this id, so the setter reaches the table alone.
    material->setFloat(propertyIdOf("_TableOnly"), 1.0f);
    EXPECT_EQ(material->computeHash(), before);
}

TEST_F(MaterialCopyTest, InstantiateForMakesOneCopyPerOwner) {
    MaterialAsset* source = makeMaterial(shader_);
    source->setName("Brick");
    source->setFloat(gloss, 0.25f);
    source->enableKeyword("FIXTURE_ON");
    source->setCustomRenderQueue(2500);
    // Any object with an instance id can be an owner; the fallback shader is simply at hand.
    ReflectedObject* owner = fallback_;

    ReportCapture capture;
    MaterialAsset* copy = MaterialAsset::instantiateFor(source, owner, false);
    ASSERT_NE(copy, source);
    // The one warning comes from passing false as the last argument; the later call with true
    // makes a copy without a report.
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_STREQ(copy->getName(), (std::string("Brick") + kInstanceNameSuffix).c_str());
    EXPECT_EQ(copy->ownerInstanceId(), owner->getInstanceId());
    EXPECT_EQ(copy->getFloat(gloss), 0.25f);
    EXPECT_TRUE(copy->isKeywordEnabled("FIXTURE_ON"));
    EXPECT_EQ(copy->getRenderQueue(), 2500);
    // The copy's block carries the copy's own id, not the one of the material it came from.
    EXPECT_EQ(copy->sharedData()->materialInstanceId, copy->getInstanceId());
    EXPECT_NE(copy->sharedData(), source->sharedData());
    EXPECT_EQ(copy->savedProperties().floats.at(gloss), 0.25f);

    // A material that already belongs to this owner is returned as it is. The source does not
    // belong to it, so asking again with the source makes another copy.
    EXPECT_EQ(MaterialAsset::instantiateFor(copy, owner, true), copy);
    capture.clear();
    MaterialAsset* second = MaterialAsset::instantiateFor(source, owner, true);
    EXPECT_NE(second, copy);
    EXPECT_EQ(capture.count(), 0u);

    // A change to the copy leaves the source.
    copy->setFloat(gloss, 0.9f);
    EXPECT_EQ(source->getFloat(gloss), 0.25f);
}

TEST_F(MaterialCopyTest, ThePlaceholderComesWithTheEngineInitialisedListAndShutdownForgetsAll) {
    // The startup hooks only register a callback; the placeholder appears once the
    // engine-initialised list is invoked.
    runStartupHooks();
    EXPECT_EQ(getPlaceholderMaterial(), nullptr);
    getCallbackHub().engineInitialized().invokeAllWithoutArgs();
    MaterialAsset* placeholder = getPlaceholderMaterial();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->getAuxFlags(), kEngineMaterialFlags);
    // Id 0 means that the placeholder refers to no shader.
    EXPECT_EQ(placeholder->getShaderRef().instanceId, 0);
    ASSERT_NE(getDefaultMaterial(), nullptr);
    // Shutdown has to drop both the placeholder and its registration; otherwise invoking the list
    // again would bring the material back.
    runShutdownHooks();
    EXPECT_EQ(getPlaceholderMaterial(), nullptr);
    getCallbackHub().engineInitialized().invokeAllWithoutArgs();
    EXPECT_EQ(getPlaceholderMaterial(), nullptr);  // the callback went with shutdown
}

TEST_F(MaterialCopyTest, DefaultMaterialsAndTheShaderReplacedSlot) {
    // No shader of the fixed names: the fallback shader serves, once.
    MaterialAsset* first = getDefaultMaterial();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, getDefaultMaterial());
    EXPECT_EQ(first->sharedData()->shader, fallback_);
    EXPECT_EQ(first->getAuxFlags(), kEngineMaterialFlags);
    EXPECT_NE(getSecondaryDefaultMaterial(), first);
    // With no source given, the shared default material itself is returned, not a copy of it.
    EXPECT_EQ(MaterialAsset::instantiateFor(nullptr, nullptr, true), first);

    MaterialAsset* material = makeMaterial(shader_);
    ShaderPassContext context;
    material->applyPass(0, context, 0, true);
    ASSERT_EQ(material->sharedData()->passCacheSlots.size(), 1);
    // Passes cached for the replaced shader must not be replayed, so the slots are emptied; in
    // this set-up the material then resolves to the fallback shader.
    onShaderReplaced(shader_);
    EXPECT_TRUE(material->sharedData()->passCacheSlots.empty());
    EXPECT_EQ(material->sharedData()->shader, fallback_);
}

}  // namespace
}  // namespace engine::test
