// The worker's batch and pass over the stand-in library: which replies a
// batch posts, the per-core option bytes, the option level's walk through a
// computation, and the pass's choice of what to hand over and compute.

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "core/memory/Memory.h"
#include "genpackage/PackageWriter.h"
#include "objects/model/GlobalManagerTable.h"
#include "procedural/ProceduralTestSupport.h"
#include "procedural/manager/GeneratorLinking.h"
#include "procedural/manager/WorkerGenerationSteps.h"

namespace engine::test {
namespace {

// Calls the worker's steps directly and reads what they leave in the manager's reply queue. A test
// makes heap copies with newCopy and either gives them unlinked to runGenerationBatch, or links
// one with linkAlone and passes it to generateOne. Both steps move the copies into replies, so a
// linked copy has to leave the owned list before generateOne gets it. The package built in SetUp
// and the ids in newCopy describe the same generators and must change together.
constexpr int32_t kFormatRgba = 4;

class WorkerTest : public ProceduralTest {
protected:
    void SetUp() override {
        ProceduralTest::SetUp();
        manager = new ProceduralMaterialManager(false);
        steps = getLibraryWorkerSteps();
        // A fixed count keeps the option bytes independent of the machine that runs the test.
        steps->setProcessorCountForOptions(8);
        std::vector<uint8_t> bytes;
        std::string error;
        // The quad has colour input 1, random seed input 5 and outputs 10 to 13 of 2 by 2. The
        // tint has colour input 21, image input 22 and output 30 of 4 by 4. The tests use these
        // numbers as uids.
        ASSERT_TRUE(genpackage::buildPackage(
            {"quad solid input:1:3:1,0,0,1:colour input:5:4:0:$randomseed output:10:2x2 output:11:2x2 output:12:2x2 "
             "output:13:2x2",
             "tint tint input:21:3:1,1,1,1:tint input:22:5:0:image output:30:4x4"},
            &bytes, &error))
            << error;
        package = createGeneratorPackageData();
        package->packageBytes.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemSmallArray);
        std::memcpy(package->packageBytes.data(), bytes.data(), bytes.size());
    }
    void TearDown() override {
        // The flag outlives the manager, so a test that set it would otherwise change how the next
        // one behaves.
        setGlobalModeFlag(0);
        // Only copies that were linked and not yet handed to a reply are still listed here. They
        // go before the manager and the package they refer to.
        for (GenerationData* copy : owned) ProceduralMaterialManager::destroyCopy(copy);
        delete manager;
        package->releaseData();
        ProceduralTest::TearDown();
    }

    // A copy on the heap as the manager makes them: the quad's colour input and
    // `outputs` of its four outputs, texture ids 1.. in order.
    GenerationData* newCopy(int32_t mode, uint32_t flags = 0, int32_t outputs = 1, const char* generator = "quad") {
        // Raw memory with a placement new means the copy must end in destroyCopy and not in a
        // plain delete.
        void* block = memAllocate(sizeof(GenerationData), 16, kMemProcedural, 0, ENGINE_MEM_SITE);
        auto* copy = new (block) GenerationData();
        // Ids run 100, 101, 102 and on through the whole test, even when a case replaces the
        // manager, so the newest copy has id 100 + materials - 1.
        copy->materialId = static_cast<InstanceId>(100 + materials++);
        copy->setPackageData(package);
        copy->generatorName = generator;
        copy->generationMode = mode;
        copy->flags = flags;
        const bool tint = std::strcmp(generator, "tint") == 0;
        InputRecord colour = makeInput(tint ? "tint" : "colour", kInputFloat4, {1, 0, 0, 1});
        colour.uid = tint ? 21 : 1;
        copy->inputs.push_back(colour);
        for (int32_t i = 0; i < outputs; ++i) {
            OutputRecord output;
            output.textureId = static_cast<InstanceId>(i + 1);
            // Gives 10 to 13 for the quad and 30 for the tint. The tint has a single output, so a
            // larger count would name outputs the package lacks.
            output.sourceUid = (tint ? 30 : 10) + static_cast<uint32_t>(i);
            output.uid = OutputRecord::withHighWord(0, output.sourceUid);
            output.textureFormat = kFormatRgba;
            // Outputs start as valid, so a pass has no reason of its own to compute them; tests
            // that want one computed say so.
            output.valid = 1;
            copy->outputs.push_back(output);
        }
        return copy;
    }
    // Counts without taking anything off the queue, so it can be called for several kinds in turn.
    int32_t replies(int32_t kind) const {
        int32_t n = 0;
        for (const ManagerCommand& command : manager->replyQueue()) n += command.kind == kind;
        return n;
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> texts;
        for (const ManagerCommand& command : manager->replyQueue()) {
            // For this kind of reply, c carries the address of the message text, which is copied
            // into a string.
            if (command.kind == kCommandReportLibraryError) texts.push_back(reinterpret_cast<const char*>(command.c));
        }
        return texts;
    }
    // Links the copy alone; it stays the test's.
    void linkAlone(GenerationData* copy) {
        std::vector<GenerationData*> list{copy};
        linkQueuedGenerators(*manager, list);
        // A failed check leaves only this helper, and the copy then stays out of owned.
        ASSERT_NE(copy->instance, nullptr);
        owned.push_back(copy);
    }
    uint32_t lastFlagWord(GenerationData* copy) {
        InstanceOptions options;
        genlib::lastInstanceOptions(copy->instance->handle(), options.bytes);
        return options.flagWord();
    }

    ProceduralMaterialManager* manager = nullptr;
    LibraryWorkerSteps* steps = nullptr;
    GeneratorPackageData* package = nullptr;
    std::vector<GenerationData*> owned;
    int32_t materials = 0;
};

TEST_F(WorkerTest, ABatchReturnsLazyCopiesAndGeneratesEagerOnes) {
    struct Case {
        const char* name;
        uint8_t globalMode;
        int32_t modes[3];
        uint32_t lastFlags;
        int32_t returned;
        int32_t generated;
        int32_t immediate;
    };
    // Mode 0 and kGenerationModeEditedLazy count as lazy. In the global mode lazy copies are
    // merely returned, unless the after-link flag is set; outside it all three are generated. An
    // immediate request appears when at least one copy is eager.
    const Case cases[] = {
        {"one eager, two lazy, global mode", 1, {kGenerationModeOnLoad, 0, kGenerationModeEditedLazy}, 0, 2, 1, 1},
        {"a lazy copy with the after-link flag", 1, {kGenerationModeOnLoad, 0, 0}, kGenerationAfterLinking, 1, 2, 1},
        {"outside the global mode", 0, {kGenerationModeOnLoad, 0, kGenerationModeEditedLazy}, 0, 0, 3, 1},
        {"lazy only", 0, {0, 0, kGenerationModeEditedLazy}, 0, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager gives each case an empty reply queue, so the counts do not include
        // earlier cases.
        delete manager;
        manager = new ProceduralMaterialManager(false);
        setGlobalModeFlag(c.globalMode);
        // Braced lists are evaluated from left to right, so the third copy gets the highest id.
        std::vector<GenerationData*> list{newCopy(c.modes[0]), newCopy(c.modes[1]), newCopy(c.modes[2], c.lastFlags)};
        steps->runGenerationBatch(*manager, list);
        EXPECT_TRUE(list.empty()) << "the copies belong to the replies";
        EXPECT_EQ(replies(kCommandReturnGenerationData), c.returned);
        EXPECT_EQ(replies(kCommandReturnThenGenerate), c.generated);
        ASSERT_EQ(replies(kCommandRequestImmediateGeneration), c.immediate);
        if (c.immediate) {
            // The request is the last reply and names the batch's last copy, not the eager one. In
            // the first case the ids are 100 to 102 and it carries 102, although 100 is the eager
            // copy.
            EXPECT_EQ(manager->replyQueue().back().a, static_cast<uintptr_t>(100 + materials - 1));
        }
    }
}

TEST_F(WorkerTest, ABrokenCopyIsReturnedNotGenerated) {
    std::vector<GenerationData*> list{newCopy(kGenerationModeOnLoad), newCopy(kGenerationModeOnLoad)};
    // The quad has outputs 10 to 13 only. The failure costs one error and this copy's generation,
    // while the other copy in the batch goes on as usual.
    list[1]->outputs[0].sourceUid = 4242;  // the linker refuses it
    steps->runGenerationBatch(*manager, list);
    EXPECT_EQ(replies(kCommandReturnGenerationData), 1);
    EXPECT_EQ(replies(kCommandReturnThenGenerate), 1);
    EXPECT_EQ(errors().size(), 1u);
}

TEST(InstanceOptionsTest, CoresGetFullOrLightShares) {
    struct Case {
        uint32_t processors;
        int32_t usage;
        int32_t fullCores;  // cores 0 .. fullCores - 1 get 9, the rest 1
    };
    // Usage 2 gives half the processors, rounded down but at least one: 8 gives 4, 3 gives 1 and 0
    // still gives 1. With 64 the half just fills the 32 core bytes. Usages 0 and 3 leave all cores
    // full.
    const Case cases[] = {{8, 2, 4}, {8, 1, 1}, {8, 0, 32}, {8, 3, 32}, {1, 2, 1}, {0, 2, 1}, {3, 2, 1}, {64, 2, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors, usage " + std::to_string(c.usage));
        const InstanceOptions options = makeInstanceOptions(c.processors, c.usage, 0x10000000u);
        for (int32_t j = 0; j < InstanceOptions::kCoreCount; ++j) {
            EXPECT_EQ(options.core(j), j < c.fullCores ? kCoreFull : kCoreLight) << j;
        }
        EXPECT_EQ(options.flagWord(), 0x10000000u);
        for (int32_t i = 0; i < 88; ++i) {
            // Bytes 4 to 35 are the 32 core shares and 68 to 71 the flag word. Everything else has
            // to stay zero.
            if (i >= 4 && i < 36) continue;
            if (i >= 68 && i < 72) continue;
            EXPECT_EQ(options.bytes[i], 0) << i;
        }
    }
}

TEST(InstanceOptionsTest, OptionLevelsAndTheirFlagWords) {
    // Levels 0 to 3 have words of their own, and level 3's is zero. Values outside that range give
    // 1.
    const std::pair<int32_t, uint32_t> flags[] = {{0, 0x8000000u}, {1, 0x10000000u}, {2, 0x20000000u}, {3, 0}, {4, 1}, {-1, 1}};
    for (const auto& [level, word] : flags) EXPECT_EQ(optionLevelFlags(level), word) << level;
    // Setting a level makes the next one active, stopping at 3, so 2 and 3 both end there. A value
    // out of range makes level 0 active, while the base level keeps the number as given.
    const std::pair<int32_t, int32_t> active[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {4, 0}, {-2, 0}};
    for (const auto& [value, level] : active) {
        GeneratorInstance* instance = createGeneratorInstanceHolder(nullptr);
        instance->setOptionLevel(value);
        EXPECT_EQ(instance->baseOptionLevel, value);
        EXPECT_EQ(instance->activeOptionLevel, level) << value;
        instance->releaseShared();
    }
}

TEST_F(WorkerTest, FourOutputsWalkTheOptionLevelToItsLastAndPostTheirImagesInTextureOrder) {
    GenerationData* copy = newCopy(kGenerationModeOnLoad, kGenerationRegenerateAll, 4);
    // Outputs 10 to 13 now carry textures 4, 2, 3 and 1, so posting in output order would give a
    // different sequence from posting by texture id.
    std::swap(copy->outputs[0].textureId, copy->outputs[3].textureId);
    linkAlone(copy);
    owned.pop_back();
    GeneratorInstance* instance = copy->instance;
    // The copy moves into a reply below, so the test takes its own reference to go on reading the
    // instance, and gives it back at the end.
    instance->retain();
    steps->generateOne(*manager, copy);
    EXPECT_EQ(instance->activeOptionLevel, kOptionLevelLast);
    InstanceOptions options;
    genlib::lastInstanceOptions(instance->handle(), options.bytes);
    // Zero is the flag word of level 3, which shows that the level reached the library and not
    // just the holder.
    EXPECT_EQ(options.flagWord(), 0u);
    ASSERT_EQ(manager->replyQueue().size(), 5);
    EXPECT_EQ(manager->replyQueue()[0].kind, kCommandReturnGenerationData);
    for (int32_t i = 1; i < 5; ++i) {
        const ManagerCommand& command = manager->replyQueue()[i];
        EXPECT_EQ(command.kind, kCommandTextureResultReady);
        EXPECT_EQ(command.b, static_cast<uintptr_t>(i)) << "ascending texture ids";
        EXPECT_NE(command.c, 0u);
        // Both sides of the 2 by 2 image are packed into one word, 16 bits apart.
        EXPECT_EQ(command.d, uintptr_t(2) | (uintptr_t(2) << 16));
    }
    instance->releaseShared();
}

TEST_F(WorkerTest, APassWithNoImagesButOkPostsOnlyTheReturn) {
    GenerationData* copy = newCopy(kGenerationModeOnLoad, kGenerationRegenerateAll, 1);
    linkAlone(copy);
    owned.pop_back();
    // Cleared after linking, so the copy links normally and only the pass meets an output without
    // a texture. Regenerate-all keeps this from counting as a skipped generation, hence the single
    // reply.
    copy->outputs[0].textureId = 0;  // never queued
    steps->generateOne(*manager, copy);
    ASSERT_EQ(manager->replyQueue().size(), 1);
    EXPECT_EQ(manager->replyQueue()[0].kind, kCommandReturnGenerationData);
}

TEST_F(WorkerTest, NothingChangedComputesNothing) {
    GenerationData* copy = newCopy(kGenerationModeOnLoad, 0, 2);
    linkAlone(copy);
    owned.pop_back();
    // With clean inputs, valid outputs and no flags on the copy, no reason to compute is left. The
    // pass then says so with a skipped reply after the return.
    for (InputRecord& input : copy->inputs) input.flags = 0;
    steps->generateOne(*manager, copy);
    ASSERT_EQ(manager->replyQueue().size(), 2) << "no images, no errors";
    EXPECT_EQ(manager->replyQueue()[0].kind, kCommandReturnGenerationData);
    EXPECT_EQ(manager->replyQueue()[1].kind, kCommandGenerationSkipped);
}

TEST_F(WorkerTest, APassComputesTheOutputsItsInputsAffect) {
    struct Case {
        const char* name;
        uint32_t inputFlags;
        uint32_t copyFlags;
        uint8_t valid[2];
        int32_t computed;
    };
    // The input affects output 10 alone, so the first two cases compute one of the two outputs. In
    // the third the input is clean and output 11 is computed for being invalid. The last two
    // ignore both marks and compute everything.
    const Case cases[] = {
        {"a dirty input marks its output", kInputDirty, 0, {1, 1}, 1},
        {"a changed input marks its output", kInputChanged, 0, {1, 1}, 1},
        {"an invalid output is computed", 0, 0, {1, 0}, 1},
        {"readable computes every output", 0, kGenerationReadable, {1, 1}, 2},
        {"regenerate-all computes every output", 0, kGenerationRegenerateAll, {1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete manager;
        manager = new ProceduralMaterialManager(false);
        GenerationData* copy = newCopy(kGenerationModeOnLoad, c.copyFlags, 2);
        linkAlone(copy);
        owned.pop_back();
        // The marks are set after linking, so that the case's values are the ones the pass sees.
        copy->inputs[0].flags = c.inputFlags;
        copy->inputs[0].affectedOutputs = {10};
        copy->outputs[0].valid = c.valid[0];
        copy->outputs[1].valid = c.valid[1];
        steps->generateOne(*manager, copy);
        // The copy belongs to its reply by now but is still alive, so the flags that the pass
        // cleared can be read through the old pointer.
        EXPECT_EQ(copy->flags & kGenerationRegenerateAll, 0u) << "the copy waits in its reply";
        EXPECT_EQ(copy->inputs[0].flags & (kInputDirty | kInputChanged), 0u);
        EXPECT_EQ(replies(kCommandTextureResultReady), c.computed);
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(WorkerTest, AnImageInputWithoutABindingIsReportedAndStillMarksItsOutputs) {
    GenerationData* copy = newCopy(kGenerationModeOnLoad, 0, 1, "tint");
    InputRecord image = makeInput("image", kInputImage);
    image.uid = 22;
    image.flags = kInputDirty;  // as after a load: the pass computes
    image.affectedOutputs = {30};
    copy->inputs.push_back(image);
    linkAlone(copy);
    owned.pop_back();
    // With the colour input clean, only the image input can be the reason that output 30 is
    // computed.
    copy->inputs[0].flags = 0;
    steps->generateOne(*manager, copy);
    // The pass reports the hand-over, and each image request of the library
    // (one per computation) is answered with the same report.
    const std::vector<std::string> texts = errors();
    // Only the presence and wording of the reports are checked, since their number depends on how
    // often the library asks for the image.
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts) EXPECT_NE(text.find("image binding"), std::string::npos) << text;
    ASSERT_EQ(replies(kCommandTextureResultReady), 1) << "the image input's output is computed";
}

TEST_F(WorkerTest, ADirtyLinkedConstantIsNotHandedOverButMarksItsOutputs) {
    GenerationData* copy = newCopy(kGenerationModeOnLoad, kGenerationLinkedConstants, 1);
    InputRecord seed = makeInput("$randomseed", kInputInt1, {3});
    seed.uid = 5;
    seed.affectedOutputs = {10};
    copy->inputs.push_back(seed);
    linkAlone(copy);
    owned.pop_back();
    copy->inputs[0].flags = 0;
    copy->inputs[1].flags = kInputDirty;
    // Index and type are spoiled after linking, which would make any attempt to hand the value
    // over fail visibly. An empty error list therefore proves that the input was skipped, and the
    // one texture result that its mark on output 10 still counted.
    copy->inputs[1].libraryIndex = 99;  // a hand-over would be refused and reported
    copy->inputs[1].type = kInputFloat1;
    steps->generateOne(*manager, copy);
    EXPECT_TRUE(errors().empty());
    ASSERT_EQ(replies(kCommandTextureResultReady), 1);
}

}  // namespace
}  // namespace engine::test
