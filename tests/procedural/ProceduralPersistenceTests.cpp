// The stored forms of generator packages and generated materials against
// bytes written by hand, in every archive kind, and the rules that run after
// a transfer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "procedural/ProceduralTestSupport.h"

namespace engine::test {
namespace {

// An empty material's own fields (no shader, keywords or properties).
ByteBuilder& materialBase(ByteBuilder& b, const char* name) {
    // Each text is followed by align, since a string can end off the boundary at which the next
    // number starts. The builder is returned so that the caller's fields follow on directly.
    b.text(name).align().u32(0).u32(0).u32(0).text("").align().u32(5).u32(0xFFFFFFFFu);
    return b.u32(0).u32(0).u32(0).u32(0);
}

// The material below, its 11 fields and its one input's 16.
std::vector<uint8_t> handWrittenMaterial(bool big, uint32_t textureId, uint32_t packageId, uint32_t flags,
                                         const char* generator, bool repeatAffected = false,
                                         uint32_t inputFlags = 0x18) {
    // One layout serves both byte orders: the flag changes how the builder writes numbers, not
    // which fields it writes or in what order. A field added to the stored form needs its place
    // here, in fillMaterial and in expectFilled.
    ByteBuilder b(big);
    materialBase(b, "Wall");
    b.u32(3).u32(4).u8(0).align();             // reserved settings, flag
    // The leading 1 is the element count. A reference then takes three words, the id and two
    // zeros, as the package does two lines below.
    b.u32(1).u32(textureId).u32(0).u32(0);     // outputTextures
    b.u32(flags).u32(4);                       // flags, generationMode
    b.u32(packageId).u32(0).u32(0);            // package
    b.u32(1);                                  // inputs
    b.text("colorA").align().text("Colour A").align().text("extra").align().text("size > 1").align();
    b.u32(7);                                  // widget kind
    // The four components are followed by the value's texture reference, left empty.
    b.f32(0.25f).f32(0.5f).f32(0.75f).f32(1.0f).u32(0).u32(0).u32(0);
    b.u32(3).u32(2).u32(11);                   // type, libraryIndex, uid
    b.u32(1).text("note").align();             // extraStrings
    b.f32(-1.0f).f32(2.0f).f32(0.125f);        // minimum, maximum, step
    b.u32(inputFlags);                         // flags
    if (repeatAffected) {
        // The count of 3 includes the repeat, so the bytes stay well formed. Reading them into a
        // set must give {5, 9}, the same as the plain form with its count of 2.
        b.u32(3).u32(5).u32(5).u32(9);
    } else {
        b.u32(2).u32(5).u32(9);
    }
    b.u32(1).u32(2).text("two").align();       // options
    b.text(generator).align().u32(60);
    // Gives 1, 4, 7 and so on up to 15 * 3 + 1 = 46, so each byte differs from its neighbours and
    // one read from the wrong place shows.
    for (uint8_t i = 0; i < 16; ++i) b.u8(static_cast<uint8_t>(i * 3 + 1));
    return b.bytes;
}

// The helpers mirror handWrittenMaterial value for value. The reserved settings are the exception:
// fillMaterial leaves them alone, so a test that compares written bytes first calls
// setReservedSettings(3, 4, false).
class PersistenceTest : public ProceduralTest {
protected:
    GeneratedMaterial* filledMaterial() {
        GeneratedMaterial* m = newMaterial();
        fillMaterial(m);
        return m;
    }
    void fillMaterial(GeneratedMaterial* m) {
        // Both lists are emptied first so that exactly one input and one output are stored,
        // whatever the material held before. The ids 77 and 88 are plain numbers; no object is
        // made for them here.
        m->generation().inputs.clear();
        m->outputTextures().clear();
        m->outputTextures().push_back(ObjectReference{77});
        m->package().instanceId = 88;
        m->setGenerationMode(4);
        m->setAnimationUpdateRate(60);
        m->generation().generatorName = "checker";
        InputRecord input = makeInput("colorA", kInputFloat4, {0.25f, 0.5f, 0.75f, 1.0f}, "Colour A");
        input.extraText = "extra";
        input.condition = "size > 1";
        input.widgetKind = 7;
        input.libraryIndex = 2;
        input.uid = 11;
        input.extraStrings.push_back("note");
        input.minimum = -1.0f;
        input.maximum = 2.0f;
        input.step = 0.125f;
        input.flags = 0x18;
        input.affectedOutputs = {5, 9};
        input.options.push_back(InputEnumEntry{2, "two"});
        m->generation().inputs.push_back(input);
        for (uint8_t i = 0; i < 16; ++i) m->generation().contentHash.bytes[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    // The generator name is a parameter because an empty stored name reads back as the material's
    // own, "Wall". The fatal size checks come before the index accesses they guard.
    void expectFilled(GeneratedMaterial* m, const char* generator = "checker") {
        ASSERT_EQ(m->outputTextures().size(), 1);
        EXPECT_EQ(m->outputTextures()[0].instanceId, 77);
        EXPECT_EQ(m->package().instanceId, 88);
        EXPECT_EQ(m->reservedSettingA(), 3);
        EXPECT_EQ(m->reservedSettingB(), 4);
        EXPECT_FALSE(m->reservedFlag());
        EXPECT_EQ(m->generationMode(), 4);
        EXPECT_EQ(m->animationUpdateRate(), 60);
        EXPECT_EQ(m->generation().generatorName, generator);
        ASSERT_EQ(m->generation().inputs.size(), 1u);
        const InputRecord& input = m->generation().inputs[0];
        EXPECT_EQ(input.identifier, "colorA");
        EXPECT_EQ(input.label, "Colour A");
        EXPECT_EQ(input.extraText, "extra");
        EXPECT_EQ(input.condition, "size > 1");
        EXPECT_EQ(input.widgetKind, 7);
        EXPECT_EQ(input.value.components[2], 0.75f);
        EXPECT_EQ(input.type, 3);
        EXPECT_EQ(input.libraryIndex, 2u);
        EXPECT_EQ(input.uid, 11u);
        ASSERT_EQ(input.extraStrings.size(), 1u);
        EXPECT_EQ(input.extraStrings[0], "note");
        EXPECT_EQ(input.minimum, -1.0f);
        EXPECT_EQ(input.maximum, 2.0f);
        EXPECT_EQ(input.step, 0.125f);
        EXPECT_EQ(input.flags, 0x18u);
        EXPECT_EQ(input.affectedOutputs, (AffectedOutputSet{5, 9}));
        ASSERT_EQ(input.options.size(), 1u);
        EXPECT_EQ(input.options[0].value, 2);
        EXPECT_EQ(input.options[0].label, "two");
        EXPECT_EQ(m->generation().contentHash.bytes[15], 46);
    }
};

TEST_F(PersistenceTest, TheMaterialWritesAndReadsTheHandWrittenBytesNativeAndSwapped) {
    GeneratedMaterial* written = filledMaterial();
    written->setReservedSettings(3, 4, false);
    // Writing is compared in native order, reading in both. Since the expected bytes are built by
    // hand, an error made alike in writing and reading can't cancel itself out as it could in a
    // round trip.
    EXPECT_EQ(writeStreamed(written, kArchiveMemoryCopy), handWrittenMaterial(false, 77, 88, 0, "checker"));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        GeneratedMaterial* read = newMaterial("Other");
        readStreamed(read, handWrittenMaterial(swapped, 77, 88, 0, "checker"), kArchiveMemoryCopy, swapped);
        expectFilled(read);
    }
}

TEST_F(PersistenceTest, AfterTransferRules) {
    struct Case {
        const char* name;
        uint32_t storedFlags;
        const char* storedGenerator;
        bool repeatAffected;
        uint32_t wantFlags;
        const char* wantGenerator;
    };
    // Streamed reads take generationMode from its own field after moving the legacy bit.
    const Case cases[] = {
        {"the inputs-edited bit reads clear", 0x20000 | 0x4, "checker", false, 0x4, "checker"},
        {"the legacy bit is dropped", 0x1, "checker", false, 0, "checker"},
        {"an empty generator name reads as the material's name", 0, "", false, 0, "Wall"},
        {"a repeated affected output reads once", 0, "checker", true, 0, "checker"},
    };
    // Each case stores mode 4. For the second one this shows the order of the rules: the legacy
    // bit 0x1 alone would give mode 1, but the mode's own field is read afterwards and wins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedMaterial* read = newMaterial("Wall");
        readStreamed(read, handWrittenMaterial(false, 77, 88, c.storedFlags, c.storedGenerator, c.repeatAffected),
                     kArchiveMemoryCopy, false);
        EXPECT_EQ(read->flags(), c.wantFlags);
        EXPECT_EQ(read->generationMode(), 4);
        EXPECT_EQ(read->generation().generatorName, c.wantGenerator);
        EXPECT_EQ(read->generation().inputs[0].affectedOutputs, (AffectedOutputSet{5, 9}));
    }
}

TEST_F(PersistenceTest, WritingStoresTheInputsEditedBitAndClearsItInMemory) {
    GeneratedMaterial* m = filledMaterial();
    m->setReservedSettings(3, 4, false);
    // 0x20000 is the inputs-edited bit and 0x1000 one that must survive. The stream gets 0x21000,
    // while the object keeps 0x1000, so writing changes the object and the flags have to be
    // checked after it.
    m->generation().flags = 0x20000 | 0x1000;
    EXPECT_EQ(writeStreamed(m, kArchiveMemoryCopy), handWrittenMaterial(false, 77, 88, 0x21000, "checker"));
    EXPECT_EQ(m->flags(), 0x1000u);
}

TEST_F(PersistenceTest, AnInputStoredCachedReadsUncachedAndDirty) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        GeneratedMaterial* read = newMaterial();
        // Stores 0x14. The cached bit 0x4 is cleared, the dirty bit 0x8 is set and 0x10 is left
        // alone, which makes 0x18.
        readStreamed(read, handWrittenMaterial(swapped, 77, 88, 0, "checker", false, 0x4 | 0x10), kArchiveMemoryCopy,
                     swapped);
        EXPECT_EQ(read->generation().inputs[0].flags, 0x18u);
    }
}

TEST_F(PersistenceTest, TheConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    GeneratedMaterial* written = filledMaterial();
    written->setReservedSettings(3, 4, false);
    StoredObject stored;
    generateSchemaForObject(written, &stored.tree, 0);
    // The schema comes from the live object but the bytes don't: they carry the inputs-edited bit
    // and an empty generator name, so the rules after a transfer have work to do on this path too.
    stored.bytes = toByteArray(handWrittenMaterial(false, 77, 88, 0x20000, ""));
    GeneratedMaterial* read = newMaterial("Wall");
    // The returned count equals the stored size, so the conversion consumed every byte. A field
    // skipped at the end would otherwise go unnoticed.
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
    expectFilled(read, "Wall");
    EXPECT_EQ(read->flags(), 0u);
    EXPECT_EQ(read->generation().inputs[0].flags, 0x18u);
}

// Old data: the legacy bit and no generationMode; version 2 with one reserved setting.
struct OldGeneratedMaterial {
    // Passed to setVersion before the first field. With version 2 the single reservedSetting
    // stands for both of today's settings.
    int32_t version = 2;
    int32_t reservedSetting = 7;
    // With no generationMode stored, bit 0x1 decides it: the value 5 reads as mode 1 and flags
    // 0x4.
    uint32_t flags = 0x1 | 0x4;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(version);
        kind.field("reservedSetting", reservedSetting);
        kind.field("flags", flags);
    }
};

TEST_F(PersistenceTest, ConvertingReadsOfOldData) {
    OldGeneratedMaterial old;
    StoredObject stored = storeRecord(old, kClassNameGeneratedMaterial);
    GeneratedMaterial* read = newMaterial();
    // Values that differ from each expected result, so the checks show that the conversion really
    // set them: 1 and 2 both become 7, and false becomes true.
    read->setReservedSettings(1, 2, false);
    convertObject(stored, read);
    EXPECT_EQ(read->generationMode(), 1);
    EXPECT_EQ(read->flags(), 0x4u);
    EXPECT_EQ(read->reservedSettingA(), 7);
    EXPECT_EQ(read->reservedSettingB(), 7);
    EXPECT_TRUE(read->reservedFlag()) << "an absent flag reads as true";
    EXPECT_EQ(read->generation().generatorName, "Wall");
}

// Notes the ids in the order of the visits and answers with a different one, id + 1000, so a test
// can check both that a reference was visited and that the answer was stored back: 77 becomes
// 1077.
class RecordingFunctor : public ReferenceFunctor {
public:
    InstanceId operator()(InstanceId id, uint32_t) override {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST_F(PersistenceTest, TheRemapVisitsOutputsPackageAndInputTexturesInOrder) {
    GeneratedMaterial* m = filledMaterial();
    m->generation().inputs[0].value.texture.instanceId = 99;
    // Emptied to show that a remap, like a read, fills in the material's name.
    m->generation().generatorName.clear();
    RecordingFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    m->transferRemap(remapper);
    // Fatal, because the range below starts three elements before the end. Just the tail is
    // compared, as the material's own base fields may have references that are visited earlier.
    ASSERT_GE(functor.seen.size(), 3u);
    const std::vector<InstanceId> tail(functor.seen.end() - 3, functor.seen.end());
    EXPECT_EQ(tail, (std::vector<InstanceId>{77, 88, 99}));
    EXPECT_EQ(m->outputTextures()[0].instanceId, 1077);
    EXPECT_EQ(m->package().instanceId, 1088);
    EXPECT_EQ(m->generation().inputs[0].value.texture.instanceId, 1099);
    EXPECT_EQ(m->generation().generatorName, "Wall");
}

TEST_F(PersistenceTest, ThePackageRoundTripsInEveryKind) {
    GeneratorPackage* package = makePackage();
    const std::vector<uint8_t> sample = genpackage::samplePackage();
    for (bool swapped : {false, true}) {
        ByteBuilder b(swapped);
        // The package is stored as its name, a byte count and the raw bytes. The swap affects the
        // count but not the bytes, so the same sample must come back in both orders.
        b.text("sample").align().u32(static_cast<uint32_t>(sample.size()));
        for (uint8_t byte : sample) b.u8(byte);
        b.align();
        if (!swapped) {
            EXPECT_EQ(writeStreamed(package, kArchiveMemoryCopy), b.bytes);
        }
        auto* read = static_cast<GeneratorPackage*>(
            createObjectOfClass(GeneratorPackage::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // The object is created by hand, so it gets its defaults before the read, as does the one
        // for the converting read below.
        read->resetToDefaults();
        readStreamed(read, b.bytes, kArchiveMemoryCopy, swapped);
        ASSERT_NE(read->data(), nullptr);
        EXPECT_EQ(toVector(read->data()->packageBytes), sample);
    }
    StoredObject stored;
    generateSchemaForObject(package, &stored.tree, 0);
    stored.bytes = toByteArray(writeStreamed(package, kArchiveMemoryCopy));
    auto* converted = static_cast<GeneratorPackage*>(
        createObjectOfClass(GeneratorPackage::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    converted->resetToDefaults();
    convertObject(stored, converted);
    EXPECT_EQ(toVector(converted->data()->packageBytes), sample);
}

TEST_F(PersistenceTest, ASecondLinkedProgramUnderOneNameIsRefused) {
    GeneratorPackage* package = makePackage();
    // The two programs differ in length as well as content, so a replacement would show in both
    // checks: the size would drop to 2, and index 2, where the first holds 3, would lie past the
    // end of the second.
    const uint8_t first[3] = {1, 2, 3};
    const uint8_t second[2] = {9, 9};
    EXPECT_TRUE(package->data()->storeLinked("checker", first, sizeof first));
    EXPECT_FALSE(package->data()->storeLinked("checker", second, sizeof second));
    ASSERT_TRUE(package->data()->hasLinked("checker"));
    EXPECT_EQ(package->data()->linkedSize("checker"), sizeof first);
    EXPECT_EQ(package->data()->findLinked("checker")[2], 3);
    EXPECT_EQ(package->data()->findLinked("tint"), nullptr);
}

}  // namespace
}  // namespace engine::test
