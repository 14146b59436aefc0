// The link step of a generation batch over the stand-in library: packages
// added once per generator name pair, the shared instance, the cached
// program of a single copy, outputs the linker refuses, linked constants,
// the channel blocks of declared outputs and the uid resolution.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/memory/GlobalAllocator.h"
#include "genpackage/PackageWriter.h"
#include "procedural/ProceduralTestSupport.h"
#include "procedural/manager/GeneratorLinking.h"
#include "procedural/manager/ProceduralMaterialManager.h"

namespace engine::test {
namespace {

// The texture format number used by the copies here; it is declared to the linker as the library's
// RGBA code.
constexpr int32_t kFormatRgba = 4;
// Uid of the checker's output in the sample package, also used as the default key of a copy's
// output.
constexpr uint32_t kCheckerOutput = 100;

// Holds one manager, one package with the sample's bytes, and the copies a test links. Tests add
// copies, call link() and then look at the copies, the package and the manager's reply queue, as
// the link has finished when link() returns.
class LinkingTest : public ProceduralTest {
protected:
    void SetUp() override {
        ProceduralTest::SetUp();
        manager = new ProceduralMaterialManager(false);
        package = createGeneratorPackageData();
        const std::vector<uint8_t> bytes = genpackage::samplePackage();
        package->packageBytes.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemSmallArray);
        // The array is sized just above, so the copy fits exactly.
        std::memcpy(package->packageBytes.data(), bytes.data(), bytes.size());
    }
    void TearDown() override {
        // The copies point at the package and share instances, so they go first, then the package,
        // then the manager. The base fixture is torn down last, the reverse of SetUp.
        copies.clear();
        package->releaseData();
        delete manager;
        ProceduralTest::TearDown();
    }

    // A copy of the sample's checker: colorA (uid 1), size (uid 3) and one RGBA output keyed 100.
    GenerationData& addCopy(uint32_t flags = 0, uint32_t outputKey = kCheckerOutput) {
        auto copy = std::make_unique<GenerationData>();
        // Ids start at 1 and follow the position, so copies in a batch never share one.
        copy->materialId = static_cast<InstanceId>(copies.size() + 1);
        copy->setPackageData(package);
        copy->generatorName = "checker";
        copy->flags = flags;
        InputRecord colour = makeInput("colorA", kInputFloat4, {1, 0, 0, 1});
        colour.uid = 1;
        InputRecord size = makeInput("size", kInputInt1, {2});
        size.uid = 3;
        copy->inputs = {colour, size};
        OutputRecord output;
        output.sourceUid = kCheckerOutput;
        // The uid packs two words: the low one is 0 here and the high one is the key. A key other
        // than 100 leaves sourceUid valid, so the output can be declared but not selected.
        output.uid = OutputRecord::withHighWord(0, outputKey);
        output.textureFormat = kFormatRgba;
        copy->outputs.push_back(output);
        copies.push_back(std::move(copy));
        // The reference is to the object behind the unique_ptr, so it survives later growth of the
        // vector. It ends with copies.clear().
        return *copies.back();
    }
    void link() {
        std::vector<GenerationData*> list;
        for (auto& copy : copies) list.push_back(copy.get());
        // The list holds plain pointers; the fixture keeps ownership.
        linkQueuedGenerators(*manager, list);
    }
    // Replies build up over the whole test and are not cleared by link(), so the count covers
    // every link made so far.
    int32_t errorsPosted() const {
        int32_t n = 0;
        for (const ManagerCommand& command : manager->replyQueue()) n += command.kind == kCommandReportLibraryError;
        return n;
    }
    // The text of an error reply is in its c field. Without any such reply the result is an empty
    // string.
    std::string firstError() const {
        for (const ManagerCommand& command : manager->replyQueue()) {
            if (command.kind == kCommandReportLibraryError) return reinterpret_cast<const char*>(command.c);
        }
        return {};
    }

    ProceduralMaterialManager* manager = nullptr;
    // Given back through releaseData(), not deleted.
    GeneratorPackageData* package = nullptr;
    std::vector<std::unique_ptr<GenerationData>> copies;
};

TEST_F(LinkingTest, APackageIsAddedTwiceForTwoCopiesOfOneGeneratorAndNotForAThird) {
    struct Case {
        int32_t copies;
        uint64_t added;
    };
    // Three and four copies still add the package twice: the second copy of the same generator
    // needs an addition of its own, later ones don't.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 2}}) {
        SCOPED_TRACE(c.copies);
        copies.clear();
        for (int32_t i = 0; i < c.copies; ++i) addCopy();
        // The counter runs on across links, so just its difference is meaningful.
        const uint64_t before = genlib::packagesAddedToLinkers();
        link();
        EXPECT_EQ(genlib::packagesAddedToLinkers() - before, c.added);
        EXPECT_EQ(package->added, 0) << "the package's link state is cleared after the link";
        EXPECT_TRUE(package->linkNames.empty());
        GeneratorInstance* shared = copies[0]->instance;
        ASSERT_NE(shared, nullptr);
        for (auto& copy : copies) {
            EXPECT_EQ(copy->instance, shared) << "one instance for the batch";
            EXPECT_NE(copy->flags & kGenerationPendingInstance, 0u);
        }
        // With three copies the count must be exactly 3. A 4 would mean the link step kept its
        // reference, and the instance would outlive its copies.
        EXPECT_EQ(shared->referenceCount(), c.copies) << "the link step's own reference is gone";
        EXPECT_EQ(shared->pendingGenerations().load(), c.copies);
        EXPECT_FALSE(shared->dataBorrowed()) << "a batch's program belongs to its instance";
        EXPECT_EQ(errorsPosted(), 0);
    }
}

TEST_F(LinkingTest, ASingleCachedCopyReusesThePackagesProgramWithoutLinking) {
    // A cached program whose seed default differs from what a link would give.
    genlib::PackageContents contents;
    ASSERT_EQ(genlib::readGeneratorPackage(package->packageBytes.data(), package->packageBytes.size(), &contents), 0);
    // The checker is the sample's first generator, so cutting the list to one leaves a program for
    // it alone.
    contents.generators.resize(1);
    // Input index 4 is the seed. The value 77 marks this program, so finding it in the instance
    // later proves where its bytes came from.
    contents.generators[0].inputs[4].defaults[0] = 77.0f;
    const std::vector<uint8_t> cached = genlib::writeGeneratorPackage(contents);
    ASSERT_TRUE(package->storeLinked("checker", cached.data(), cached.size()));

    GenerationData& copy = addCopy(kGenerationReuseCachedLink);
    const uint64_t links = genlib::linksMade();
    link();
    ASSERT_NE(copy.instance, nullptr);
    // An unchanged link count rules out a link whose result was merely thrown away.
    EXPECT_EQ(genlib::linksMade(), links) << "the cached program is used as it is";
    // The same address, not just equal bytes: the instance borrows the package's program and must
    // not free it.
    EXPECT_EQ(copy.instance->linkedData(), package->findLinked("checker"));
    EXPECT_TRUE(copy.instance->dataBorrowed());
    genlib::InputDescriptor seed;
    ASSERT_EQ(genlib::getInstanceInput(copy.instance->handle(), 4, &seed), 0);
    EXPECT_EQ(seed.defaults[0], 77.0f);
    copy.releaseReferences();
    EXPECT_NE(package->findLinked("checker"), nullptr) << "the last release leaves the cached program alone";
}

TEST_F(LinkingTest, ASingleCopyWithTheReuseFlagCachesItsProgramOnce) {
    // Nothing is cached yet, so this copy does link, stores the program in the package and then
    // borrows it from there.
    GenerationData& copy = addCopy(kGenerationReuseCachedLink);
    link();
    ASSERT_NE(copy.instance, nullptr);
    ASSERT_TRUE(package->hasLinked("checker"));
    EXPECT_EQ(copy.instance->linkedData(), package->findLinked("checker"));
    EXPECT_TRUE(copy.instance->dataBorrowed());

    // Two copies with the flag link together and own their program.
    copies.clear();
    addCopy(kGenerationReuseCachedLink);
    addCopy(kGenerationReuseCachedLink);
    // Measured after the copies are set up, so the difference covers only what the link allocates
    // and the releases give back.
    const uint32_t usedBefore = GlobalAllocator::instance().totalUsedBytes();
    const uint64_t links = genlib::linksMade();
    link();
    // The package still has its cached program, yet two copies link afresh: the reuse flag counts
    // only for a copy that is alone.
    EXPECT_EQ(genlib::linksMade(), links + 1);
    ASSERT_NE(copies[0]->instance, nullptr);
    EXPECT_NE(copies[0]->instance->linkedData(), package->findLinked("checker"));
    EXPECT_FALSE(copies[0]->instance->dataBorrowed()) << "the instance's own copy is freed with it, not leaked";
    // The instance is shared, so it is freed with the second release, not the first.
    for (auto& copy : copies) copy->releaseReferences();
    EXPECT_EQ(GlobalAllocator::instance().totalUsedBytes(), usedBefore) << "the instance and its program are freed";
}

TEST_F(LinkingTest, ACopyWhoseOutputIsRefusedDropsOutAndTheOthersShareOneInstance) {
    addCopy();
    GenerationData& refused = addCopy(0, 999);  // declared from output 100, selected by a key the linker lacks
    addCopy();
    link();
    EXPECT_NE(refused.flags & kGenerationBroken, 0u);
    EXPECT_EQ(refused.instance, nullptr);
    ASSERT_NE(copies[0]->instance, nullptr);
    EXPECT_EQ(copies[2]->instance, copies[0]->instance);
    // Two, not three: the refused copy holds no reference to the shared instance.
    EXPECT_EQ(copies[0]->instance->referenceCount(), 2);
    EXPECT_EQ(errorsPosted(), 1);
}

// An input whose uid is not in the package breaks its copy, unless the flag is set and the
// identifier is exactly one of the linked constants. "$randomseedx" shows that a matching start
// isn't enough, and "colorB" that the flag doesn't excuse ordinary inputs.
TEST_F(LinkingTest, LinkedConstantsMayStayUnresolvedOnlyWithTheirFlag) {
    struct Case {
        const char* identifier;
        uint32_t flags;
        bool broken;
    };
    const Case cases[] = {
        {"$randomseed", kGenerationLinkedConstants, false},
        {"$outputsize", kGenerationLinkedConstants, false},
        {"$randomseed", 0, true},
        {"$randomseedx", kGenerationLinkedConstants, true},
        {"colorB", kGenerationLinkedConstants, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + (c.flags ? " with the flag" : ""));
        copies.clear();
        GenerationData& copy = addCopy(c.flags);
        InputRecord constant = makeInput(c.identifier, kInputInt1, {5});
        constant.uid = 4242;  // not in the package
        copy.inputs.push_back(constant);
        link();
        EXPECT_EQ((copy.flags & kGenerationBroken) != 0, c.broken);
        EXPECT_EQ(copy.instance == nullptr, c.broken);
        // All bits set means unresolved, and it stays so even in a copy that links successfully.
        EXPECT_EQ(copy.inputs[2].libraryIndex, static_cast<uint32_t>(-1));
        EXPECT_EQ(copy.inputs[0].libraryIndex, 0u);
        // The size has index 2 although it is the copy's second input: the index is the place in
        // the package, where colorB comes between.
        EXPECT_EQ(copy.inputs[1].libraryIndex, 2u);
    }
}

TEST_F(LinkingTest, ALinkedConstantIsHandedToTheLinkerTruncated) {
    GenerationData& copy = addCopy(kGenerationLinkedConstants);
    // 9.75 must arrive as 9; rounding would give 10. Uid 5 is the checker's seed input.
    InputRecord seed = makeInput("$randomseed", kInputInt1, {9.75f});
    seed.uid = 5;
    copy.inputs.push_back(seed);
    link();
    ASSERT_NE(copy.instance, nullptr);
    genlib::InputDescriptor descriptor;
    // The index resolved by the link step is used to look up the input, which checks it against
    // the instance too.
    ASSERT_EQ(genlib::getInstanceInput(copy.instance->handle(), copy.inputs[2].libraryIndex, &descriptor), 0);
    EXPECT_EQ(descriptor.uid, 5u);
    EXPECT_EQ(descriptor.defaults[0], 9.0f);
}

TEST_F(LinkingTest, InputUidsAreResolvedFromTheirLibraryIndexWhenTheFirstIsZero) {
    GenerationData& copy = addCopy();
    // A zero uid in the first input makes the link step go from index to uid instead. Index 1
    // gives uid 2 and index 2 gives uid 3, whatever the record's name says: this one is still
    // called colorA.
    copy.inputs[0].uid = 0;
    copy.inputs[0].libraryIndex = 1;  // colorB
    copy.inputs[1].uid = 0;
    copy.inputs[1].libraryIndex = 2;  // size
    link();
    ASSERT_NE(copy.instance, nullptr);
    EXPECT_EQ(copy.inputs[0].uid, 2u);
    EXPECT_EQ(copy.inputs[1].uid, 3u);
    EXPECT_EQ(copy.inputs[0].libraryIndex, 1u);
}

TEST_F(LinkingTest, BrokenStoredAndPackagelessCopiesGetNoInstance) {
    GenerationData& broken = addCopy(kGenerationBroken);
    GenerationData& stored = addCopy();
    // A stored copy needs no generation, so it is passed over without being marked broken.
    stored.generationMode = kGenerationModeStored;
    GenerationData& bare = addCopy();
    // Taking the package away after addCopy leaves a copy that is complete in all other ways.
    bare.setPackageData(nullptr);
    GenerationData& good = addCopy();
    link();
    EXPECT_EQ(broken.instance, nullptr);
    EXPECT_EQ(stored.instance, nullptr);
    EXPECT_EQ(stored.flags & kGenerationBroken, 0u);
    EXPECT_EQ(bare.instance, nullptr);
    EXPECT_NE(bare.flags & kGenerationBroken, 0u);
    EXPECT_NE(good.instance, nullptr);
    // One error for the whole batch: a copy that was already broken isn't reported again, and the
    // stored one is no failure.
    EXPECT_EQ(errorsPosted(), 1);
}

TEST_F(LinkingTest, AnOutputOfAnotherFormatIsRefusedWithTheLinkersCode) {
    GenerationData& copy = addCopy();
    // Format 34 maps to library code 11, which the linker refuses for this output.
    copy.outputs[0].textureFormat = 34;
    link();
    EXPECT_NE(copy.flags & kGenerationBroken, 0u);
    EXPECT_NE(firstError().find("checker"), std::string::npos);
    // Asserted before the queue is indexed, as an empty queue has no first reply. The b field of
    // the reply carries the library's result code.
    ASSERT_EQ(errorsPosted(), 1);
    EXPECT_EQ(manager->replyQueue()[0].b, static_cast<uintptr_t>(genlib::kLibraryBadArgument));
}

TEST_F(LinkingTest, NewPackageDataHoldsNoBytes) {
    // A label in braces once made the byte array start with the label's value as its one byte.
    GeneratorPackageData* fresh = createGeneratorPackageData();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->packageBytes.empty());
    fresh->releaseData();
}

TEST_F(LinkingTest, AnAlphaSourceGivesItsKeyOnlyWhereNoneIsSet) {
    GeneratedMaterial* material = newMaterial();
    // Builds a record whose alpha uid always has 5 in its low word, so a change to that half would
    // be seen.
    auto output = [](uint32_t id, uint32_t key, uint32_t alphaSource, uint32_t alphaKey) {
        OutputRecord record;
        record.outputId = id;
        record.uid = OutputRecord::withHighWord(0, key);
        record.alphaSourceId = alphaSource;
        record.alphaUid = OutputRecord::withHighWord(5, alphaKey);
        return record;
    };
    material->generation().outputs = {output(1, 100, 0, 0), output(2, 200, 1, 0), output(3, 300, 2, 77),
                                      output(4, 400, 9, 0), output(5, 500, 2, 0)};
    material->resolveAlphaSources();
    // The source is looked up by output id, not position. Output 1 names no source, output 2 takes
    // key 100 from output 1, output 3 keeps its own 77, output 4 names the absent id 9 and stays
    // 0, and output 5 takes 200 from output 2.
    const uint32_t expected[] = {0, 100, 77, 0, 200};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(OutputRecord::highWord(material->generation().outputs[i].alphaUid), expected[i]) << i;
        EXPECT_EQ(OutputRecord::lowWord(material->generation().outputs[i].alphaUid), 5u) << "the low word stays";
    }
}

TEST(LinkFormatTest, TextureFormatsMapToLibraryCodes) {
    // The mapping can't be reversed: 32 and 33 share code 7, and 5, 0 and -1 all give 0.
    const std::pair<int32_t, uint32_t> cases[] = {{10, 1}, {12, 17}, {32, 7}, {33, 7}, {34, 11}, {5, 0}, {0, 0}, {-1, 0}};
    for (const auto& [format, code] : cases) EXPECT_EQ(libraryFormatOfTexture(format), code) << format;
}

// declareLinkOutputs over a linker holding the sample: the block each output declared.
class ChannelBlockTest : public LinkingTest {
protected:
    // The block of one declared output; the declare's result in *result.
    genlib::LinkChannelBlock declare(const OutputRecord& output, int32_t* result) {
        // Uses a linker of its own, with just the package added, so the block at index 0 can only
        // be this output's.
        genlib::LinkerContext context = nullptr;
        genlib::Linker linker = nullptr;
        EXPECT_EQ(genlib::createLinkerContext(&context, genlib::kLinkerVersion, 19), 0);
        EXPECT_EQ(genlib::createLinker(&linker, context), 0);
        genlib::linkerAddPackage(linker, package->packageBytes.data(), package->packageBytes.size());
        GenerationData copy;
        copy.outputs.push_back(output);
        *result = declareLinkOutputs(linker, copy);
        // Declaring swaps the low word of the uid for the linker's new one, so the old one is kept
        // in declaredSourceUid. The high word, the key, must not change: a uid with low word 7 and
        // key 100 keeps its key and remembers the 7.
        EXPECT_EQ(copy.outputs[0].declaredSourceUid, OutputRecord::lowWord(output.uid));
        EXPECT_EQ(copy.outputs[0].key(), output.key());
        if (*result == 0) {
            EXPECT_GE(OutputRecord::lowWord(copy.outputs[0].uid), 0x10000u) << "the linker's new uid";
        }
        genlib::LinkChannelBlock block;
        // The block is copied out before the linker is released, so the caller may keep it.
        EXPECT_EQ(genlib::linkerDeclaredChannels(linker, 0, &block), 0);
        genlib::releaseLinker(linker);
        genlib::releaseLinkerContext(context);
        return block;
    }
};

TEST_F(ChannelBlockTest, EachMappingFillsItsEntries) {
    using Entry = genlib::LinkChannelEntry;
    // The low words of the output's uid and of its alpha uid; they differ so that an entry shows
    // which of the two it was filled from.
    constexpr int32_t d = 7;
    constexpr int32_t a = 9;
    struct Case {
        const char* name;
        int32_t format;
        int32_t mapping;
        uint32_t alphaSource;
        uint8_t alphaFromChannel0;
        uint8_t inverted;
        // Per target channel: source uid, source channel, low and high. A low of 1 with a high of
        // 0 flips the channel, and both are 0 when rangesUsed is 0.
        Entry entries[4];
        int32_t rangesUsed;
    };
    // Mapping 4 flips channel 1 alone. Mapping 3 fills the three colour entries from channel 1,
    // flipped, and alpha from channel 0. Format 5 puts the alpha entry first and moves the colours
    // down one, so plain channels read 3, 0, 1, 2.
    const Case cases[] = {
        {"plain", kFormatRgba, 0, 0, 0, 0, {{d, 0, 0, 0}, {d, 1, 0, 0}, {d, 2, 0, 0}, {d, 3, 0, 0}}, 0},
        {"alpha from another output", kFormatRgba, 0, 5, 0, 0, {{d, 0, 0, 0}, {d, 1, 0, 0}, {d, 2, 0, 0}, {a, 3, 0, 0}}, 0},
        {"alpha from channel 0", kFormatRgba, 0, 0, 1, 0, {{d, 0, 0, 0}, {d, 1, 0, 0}, {d, 2, 0, 0}, {d, 0, 0, 0}}, 0},
        {"inverted", kFormatRgba, 0, 0, 0, 1, {{d, 0, 0, 1}, {d, 1, 0, 1}, {d, 2, 0, 1}, {d, 3, 1, 0}}, 1},
        {"mapping 4", kFormatRgba, 4, 0, 0, 0, {{d, 0, 0, 1}, {d, 1, 1, 0}, {d, 2, 0, 1}, {d, 3, 0, 1}}, 1},
        {"mapping 3", kFormatRgba, 3, 0, 0, 0, {{d, 1, 1, 0}, {d, 1, 1, 0}, {d, 1, 1, 0}, {d, 0, 0, 1}}, 1},
        {"alpha first, mapping 3", 5, 3, 0, 0, 0, {{d, 0, 0, 1}, {d, 1, 1, 0}, {d, 1, 1, 0}, {d, 1, 1, 0}}, 1},
        {"alpha first, plain", 5, 0, 0, 0, 0, {{d, 3, 0, 0}, {d, 0, 0, 0}, {d, 1, 0, 0}, {d, 2, 0, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRecord output;
        output.sourceUid = kCheckerOutput;
        output.uid = OutputRecord::withHighWord(d, kCheckerOutput);
        // Set in all cases, though the 9 may appear only where alphaSource is nonzero; elsewhere
        // the alpha entry must still read from 7.
        output.alphaUid = OutputRecord::withHighWord(a, 40);
        output.textureFormat = c.format;
        output.channelMapping = c.mapping;
        output.alphaSourceId = c.alphaSource;
        output.alphaFromChannel0 = c.alphaFromChannel0;
        output.invertedRanges = c.inverted;
        // Starts at a value that fails the check below, so a declare that never wrote its result
        // would be noticed.
        int32_t result = -1;
        const genlib::LinkChannelBlock block = declare(output, &result);
        // Formats 4 and 5 both declare the library's RGBA code, which the stand-in links.
        EXPECT_EQ(result, 0);
        for (int e = 0; e < 4; ++e) {
            SCOPED_TRACE(e);
            EXPECT_EQ(block.entries[e].sourceUid, c.entries[e].sourceUid);
            EXPECT_EQ(block.entries[e].sourceChannel, c.entries[e].sourceChannel);
            EXPECT_EQ(block.entries[e].low, c.entries[e].low);
            EXPECT_EQ(block.entries[e].high, c.entries[e].high);
        }
        EXPECT_EQ(block.rangesUsed, c.rangesUsed);
    }
}

TEST_F(ChannelBlockTest, AnAlphaSourceAddsTheOutputToTheInputsOfItsSource) {
    genlib::LinkerContext context = nullptr;
    genlib::Linker linker = nullptr;
    ASSERT_EQ(genlib::createLinkerContext(&context, genlib::kLinkerVersion, 19), 0);
    ASSERT_EQ(genlib::createLinker(&linker, context), 0);
    genlib::linkerAddPackage(linker, package->packageBytes.data(), package->packageBytes.size());
    GenerationData copy;
    InputRecord drives = makeInput("colorA", kInputFloat4);
    // Key 40 is the alpha source's key. An input that drives it now changes this output as well,
    // so key 77 must join its set; the input that drives 41 has to stay as it was.
    drives.affectedOutputs = {40};
    InputRecord other = makeInput("size", kInputInt1);
    other.affectedOutputs = {41};
    copy.inputs = {drives, other};
    OutputRecord output;
    output.sourceUid = kCheckerOutput;
    output.uid = OutputRecord::withHighWord(kCheckerOutput, 77);
    // The low word is 0, so there is no alpha uid to read from, while the key 40 still ties the
    // output to its source.
    output.alphaUid = OutputRecord::withHighWord(0, 40);
    output.alphaSourceId = 3;
    output.textureFormat = kFormatRgba;
    copy.outputs.push_back(output);
    ASSERT_EQ(declareLinkOutputs(linker, copy), 0);
    EXPECT_EQ(copy.inputs[0].affectedOutputs, (AffectedOutputSet{40, 77}));
    EXPECT_EQ(copy.inputs[1].affectedOutputs, (AffectedOutputSet{41}));
    genlib::LinkChannelBlock block;
    ASSERT_EQ(genlib::linkerDeclaredChannels(linker, 0, &block), 0);
    EXPECT_EQ(block.entries[3].sourceUid, static_cast<int32_t>(kCheckerOutput)) << "an alpha uid of 0 falls back to d";
    genlib::releaseLinker(linker);
    genlib::releaseLinkerContext(context);
}

}  // namespace
}  // namespace engine::test
