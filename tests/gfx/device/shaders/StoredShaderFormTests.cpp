/*
 * Checks how shader assets are stored and read back, mostly by comparing against bytes spelled out
 * by hand. Builder functions come in pairs: one fills a record, the other writes the bytes that
 * record must give, in native or swapped order, so a layout change has to be made in both. The
 * first fixture sets up the tag, keyword and property registries that turn names into ids. The
 * second adds a null device, because the device kind and API version decide which program set a
 * read decodes. Later tests read the same data through a schema tree and compare the result with
 * the streamed read, or start from records of an older layout.
 */
#include "gfx/device/shaders/StoredShaderForm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/io/Compression.h"
#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "shaders/StoredShaderWriter.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Gives each test its own registries. Ids from propertyIdOf, tagNameToId and keywordIndexForName
// are handed out at run time, so expectations look them up again by name instead of holding fixed
// numbers.
class StoredShaderTest : public ::testing::Test {
protected:
    // Shuts down before it initialises, so a test starts with empty registries whatever ran
    // earlier. TheRendererPicksItsSet also calls this by hand between its cases.
    void SetUp() override {
        shutdownShaderRegistries();
        initShaderRegistries();
        createPropertyNameRegistry();
    }
    // Undoes SetUp in reverse: the property names were created last and go first.
    void TearDown() override {
        destroyPropertyNameRegistry();
        shutdownShaderRegistries();
    }

    // Reads with `read` and checks that exactly the bytes were consumed.
    template <typename F>
    static void readAll(const std::vector<uint8_t>& bytes, bool swapped, F&& read, bool expectFit = true) {
        // The source keeps a pointer to this array and the reader pulls from the source, so both
        // locals must stay alive until detach().
        DynamicArray<uint8_t> array = toByteArray(bytes);
        ByteArrayPageSource source(&array);
        // The flag set here and the template argument that `read` passes to readField must both
        // come from the same `swapped` value; the callers derive both from one bool.
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemShaderRuntime);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
        read(reader);
        if (expectFit) {
            EXPECT_FALSE(reader.stream.failed());
            // The position returned by detach() must equal the input size. This catches a reader
            // that stops early, which failed() alone would not show.
            EXPECT_EQ(reader.stream.detach(), bytes.size());
        } else {
            reader.stream.detach();
        }
    }

    // Byte order is a template argument of readField, so the runtime bool has to branch into two
    // instantiations. Errors in single entries are collected in the pass, while a misread length
    // fails the checks in readAll.
    static PassRecord readPass(const std::vector<uint8_t>& bytes, bool swapped) {
        PassRecord pass;
        readAll(bytes, swapped, [&](ArchiveReader& r) {
            if (swapped) {
                readField<true>(r, pass);
            } else {
                readField<false>(r, pass);
            }
        });
        return pass;
    }
};

// ---- Expected bytes ----

void value(ByteBuilder& b, float v, const char* property = "<no property>") { b.f32(v).text(property).align(); }

// A state block at its defaults but for the given name and one blend factor.
void defaultStateBlock(ByteBuilder& b, const char* name, const char* dstProperty) {
    // Strings are followed by an align because their length is arbitrary and the next field starts
    // on a four-byte boundary.
    b.text(name).align();
    // Eight blend targets of seven values each. The first is the source factor 1, the second the
    // destination factor, the last the write mask 15. Only target 0 can carry a property name, in
    // its destination factor; the others get the "<no property>" text.
    for (int t = 0; t < 8; ++t) {
        value(b, 1);
        if (t == 0) {
            value(b, 0, dstProperty);
        } else {
            value(b, 0);
        }
        value(b, 1);
        value(b, 0);
        value(b, 0);
        value(b, 0);
        value(b, 15);
    }
    b.u8(0).align();
    // These four loops give 6 + 12 + 6 + 4 = 28 further values, each a zero followed by the "<no
    // property>" text.
    for (int i = 0; i < 6; ++i) value(b, 0);
    for (int i = 0; i < 12; ++i) value(b, 0);
    for (int i = 0; i < 6; ++i) value(b, 0);
    for (int i = 0; i < 4; ++i) value(b, 0);
    b.text("<no property>").align();
    // stateIntA is 0 and stateIntB is -1, which as an unsigned word is 0xFFFFFFFF.
    b.u32(0).u32(0xFFFFFFFFu);
    // Tags are stored as text, key then value, after a count. The ids the registry gave them do
    // not reach the bytes, so they may differ between runs.
    b.u32(1).text("PassMode").align().text("Always").align();
    b.u32(0);
    b.u8(0).align();
}

// One vector parameter named `name`, keyword list as given, no other lists.
void description(ByteBuilder& b, int32_t blob, int32_t nameIndex, std::vector<uint16_t> keywords) {
    // A blob index of -1 passes through the cast as 0xFFFFFFFF.
    b.u32(static_cast<uint32_t>(blob));
    // One channel pair, 7 to 3, padded to four bytes, then the mask with one bit for each channel:
    // channel 7 gives 0x80.
    b.u32(1).u8(7).u8(3).align().u32(1u << 7);
    // The 16-bit keywords are not padded on their own; the two bytes after them share the align.
    // With one keyword, 2 + 1 + 1 bytes fill a word exactly; with none, the two bytes get two
    // bytes of padding.
    b.u32(static_cast<uint32_t>(keywords.size()));
    for (uint16_t k : keywords) b.u16(k);
    b.u8(0xFD).u8(15).align();                        // profile -3, type 15
    // The parameter's name is stored as an index into the name table of the pass. The 0xFF is the
    // data type -1 as a signed byte, and the 4 after it is the dimension.
    b.u32(1).u32(static_cast<uint32_t>(nameIndex)).u32(4).u32(0).u8(0xFF).u8(4).align();  // vector params
    b.u32(0);                                         // matrix params
    b.u32(0).u32(0).u32(0).u32(0).u32(0);             // textures, buffers, cbs, cb bindings, random writes
}

// The description the builder above writes, with a parameter called `name`.
void addDescription(PassRecord& pass, int stage, int32_t blob, const char* name) {
    // Each number here has its counterpart in description(): profile -3, type 15, channel pair 7
    // and 3, and the parameter's 4, 0, -1, 4. Changing one side alone breaks the byte comparison.
    ProgramDescription& d = pass.programs[stage].variants.emplace_back();
    d.embeddedBlobIndex = blob;
    d.programProfile = -3;
    d.programType = 15;
    ChannelBindingList::add(d.channelBindings, 7, 3, false, nullptr);
    addProgramVectorParam(d, name, 4, 0, -1, 4);
}

// The record that samplePassBytes() spells out by hand. fullForm() also uses it as its first pass,
// so an edit here reaches the converting test too.
PassRecord samplePass() {
    PassRecord pass;
    pass.passType = 0;
    pass.stateBlock.name.assign("Main", 4);
    pass.stateBlock.blendTargets[0].dstColorFactor.propertyId = propertyIdOf("_DstBlend");
    pass.stateBlock.tags.set(tagNameToId("PassMode"), tagNameToId("Always"));
    pass.stageMask = 0x6;  // stages 1 and 2
    addDescription(pass, 1, 0, "_Color");
    addDescription(pass, 2, 1, "_Color");
    // Only stage 2 gets the keyword, which lets the read test tell the two masked stages apart:
    // one keyword there, none in stage 1.
    pass.programs[2].variants[0].keywords.enable(keywordIndexForName("FANCY"));
    // Stage 3 is listed but not in the mask: stored, its names not interned.
    addDescription(pass, 3, -1, "_Unmasked");
    pass.trailingFlag = 1;
    pass.usePassText.assign("Other/PASS", 10);
    return pass;
}

// Names are numbered while walking the masked stages. Stage 1 meets "_Color" first and gives it 0;
// stage 2 meets "FANCY" and gives it 1. The table is then written in text order, where 'F' comes
// before '_', so each entry carries its index beside its text.
std::vector<uint8_t> samplePassBytes(bool big) {
    ByteBuilder b(big);
    // "FANCY" sorts before "_Color"; indices keep first-met order.
    b.u32(2).text("FANCY").align().u32(1).text("_Color").align().u32(0);
    b.u32(0);
    defaultStateBlock(b, "Main", "_DstBlend");
    // The mask is followed by the variant lists of stages 1 to 5, each led by its count. A list is
    // present whether or not its stage is in the mask; 0x6 covers stages 1 and 2 only.
    b.u32(0x6);
    b.u32(1);
    description(b, 0, 0, {});
    b.u32(1);
    // Keyword 1 is the table index of "FANCY", not the number the keyword registry gave it.
    description(b, 1, 0, {1});
    b.u32(1);
    description(b, -1, -1, {});  // stage 3: its name index is never assigned
    // Stages 4 and 5 have no variants but still store their zero counts.
    b.u32(0).u32(0);
    b.u8(1).align();
    // Three texts follow the flag, and the sample fills only the first, usePassText. Empty texts
    // still take their place in the bytes.
    b.text("Other/PASS").align().text("").align().text("").align();
    b.u32(0);
    return b.bytes;
}

// The writer is checked in native order, the reader in both. The name "_Unmasked" is lost on the
// way, since stage 3 stores -1 for it; writing the record again still gives the same bytes because
// the unresolved name is stored as -1 once more.
TEST_F(StoredShaderTest, PassRecordIsWrittenAndReadByteExactInBothOrders) {
    PassRecord pass = samplePass();
    EXPECT_EQ(storedPassBytes(pass), samplePassBytes(false));

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        PassRecord read = readPass(samplePassBytes(swapped), swapped);
        EXPECT_STREQ(read.stateBlock.name.c_str(), "Main");
        EXPECT_EQ(read.stateBlock.blendTargets[0].dstColorFactor.propertyId, propertyIdOf("_DstBlend"));
        EXPECT_EQ(read.stateBlock.blendTargets[1].writeMask.value, 15.0f);
        // The only negative word in the state block, so it also shows that the sign survives the
        // swapped read.
        EXPECT_EQ(read.stateBlock.stateIntB, -1);
        EXPECT_EQ(read.stateBlock.tags.find(tagNameToId("PassMode"), -1), tagNameToId("Always"));
        EXPECT_EQ(read.stageMask, 0x6u);
        const ProgramDescription& d2 = read.programs[2].variants[0];
        EXPECT_EQ(d2.embeddedBlobIndex, 1);
        EXPECT_EQ(d2.programProfile, -3);
        EXPECT_EQ(d2.programType, 15);
        // Stops the test here if the list has another size, as the next lines index its first
        // element.
        ASSERT_EQ(d2.channelBindings.pairs.size(), 1);
        EXPECT_EQ(d2.channelBindings.pairs[0].channel, 7);
        EXPECT_EQ(d2.channelBindings.pairs[0].slot, 3);
        EXPECT_EQ(d2.channelBindings.mask, 1u << 7);
        EXPECT_STREQ(d2.vectorParams[0].name.c_str(), "_Color");
        EXPECT_EQ(d2.vectorParams[0].dataType, -1);
        EXPECT_EQ(d2.vectorParams[0].dimension, 4);
        EXPECT_TRUE(d2.keywords.isEnabled(keywordIndexForName("FANCY")));
        EXPECT_EQ(d2.keywords.count(), 1);
        EXPECT_EQ(read.programs[1].variants[0].keywords.count(), 0);
        // Not in the mask: the index -1 is not resolved.
        EXPECT_STREQ(read.programs[3].variants[0].vectorParams[0].name.c_str(), "");
        EXPECT_EQ(read.trailingFlag, 1);
        EXPECT_STREQ(read.usePassText.c_str(), "Other/PASS");
        // Reading and writing again gives the same bytes.
        EXPECT_EQ(storedPassBytes(read), samplePassBytes(false));
    }
}

// Bad entries must not stop the read. readPass also requires that the stream has not failed and
// that each byte was consumed, so a refused pair or an unknown index has to be passed over at its
// full length.
TEST_F(StoredShaderTest, ReadRefusesInvalidChannelPairsAndLeavesUnknownIndicesUnset) {
    ByteBuilder b;
    b.u32(1).text("_Known").align().u32(0);
    b.u32(0);
    defaultStateBlock(b, "", "<no property>");
    b.u32(0x2);
    b.u32(1);
    b.u32(0xFFFFFFFFu);
    // Two pairs, 0 to 1 and 7 to 3, with the mask 0x81 for bits 0 and 7. The first is refused and
    // leaves one entry in readErrors; the second is kept.
    b.u32(2).u8(0).u8(1).u8(7).u8(3).align().u32(0x81);
    b.u32(2).u16(0).u16(9);  // 9 is in no table entry
    b.u8(0).u8(0).align();
    // Two vector parameters with name indices 0 and 5. The table has only index 0, so the second
    // keeps an empty name. Each has 4 + 4 + 4 + 1 + 1 = 14 bytes and is padded to 16.
    b.u32(2).u32(0).u32(0).u32(0).u8(0).u8(0).align().u32(5).u32(0).u32(0).u8(0).u8(0).align();
    // Six empty lists: the matrix parameters and the five that description() also writes as zeros.
    b.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (int stage = 2; stage <= 5; ++stage) b.u32(0);
    b.u8(0).align().text("").align().text("").align().text("").align().u32(0);

    PassRecord pass = readPass(b.bytes, false);
    const ProgramDescription& d = pass.programs[1].variants[0];
    ASSERT_EQ(d.channelBindings.pairs.size(), 1);
    EXPECT_EQ(d.channelBindings.pairs[0].channel, 7);
    EXPECT_EQ(pass.readErrors.size(), 1);
    EXPECT_STREQ(d.vectorParams[0].name.c_str(), "_Known");
    EXPECT_STREQ(d.vectorParams[1].name.c_str(), "");
    // Index 0 names "_Known", which becomes a keyword; 9 is nothing.
    EXPECT_EQ(d.keywords.count(), 1);
    EXPECT_TRUE(d.keywords.isEnabled(keywordIndexForName("_Known")));
}

// The keys go in as "Queue", "Q", "A" and must come out as "A", "Q", "Queue", so the stored order
// depends on the text and not on the order of insertion.
TEST_F(StoredShaderTest, TagMapsAreSortedShorterFirstAndKeepTheFirstOfEqualKeys) {
    TagMap tags;
    tags.set(tagNameToId("Queue"), tagNameToId("Geometry"));
    tags.set(tagNameToId("Q"), tagNameToId("x"));
    tags.set(tagNameToId("A"), tagNameToId("y"));
    std::vector<uint8_t> bytes = [&] {
        DynamicArray<uint8_t> array(kMemDefault);
        ByteArrayPageSink sink(&array);
        ArchiveWriter writer;
        writer.stream.attach(&sink);
        writeField(writer, tags);
        writer.stream.finish();
        return toVector(array);
    }();
    ByteBuilder expected;
    expected.u32(3);
    expected.text("A").align().text("y").align();
    expected.text("Q").align().text("x").align();
    expected.text("Queue").align().text("Geometry").align();
    EXPECT_EQ(bytes, expected.bytes);

    for (bool swapped : {false, true}) {
        // In spite of its name this builder writes swapped bytes only in the second round; the
        // first round uses native order.
        ByteBuilder big(swapped);
        // Both entries have the key "K". The read keeps "first" and drops "second", yet still has
        // to consume the second entry for the size check in readAll to hold.
        big.u32(2).text("K").align().text("first").align().text("K").align().text("second").align();
        TagMap read;
        readAll(big.bytes, swapped, [&](ArchiveReader& r) {
            if (swapped) {
                readField<true>(r, read);
            } else {
                readField<false>(r, read);
            }
        });
        EXPECT_EQ(read.entries.size(), 1);
        EXPECT_EQ(read.find(tagNameToId("K"), -1), tagNameToId("first"));
    }
}

// Sorted position and index are separate things. "b", "a", "b", "ab" get 0, 1, 0, 2, while the
// entries end up as "a" (1), "ab" (2), "b" (0). Descriptions refer to names by index, so inserting
// into the sorted array must not renumber earlier names.
TEST_F(StoredShaderTest, InternedNamesKeepFirstMetIndicesInSortedOrder) {
    ProgramNameTable table;
    EXPECT_EQ(internProgramName(table, "b"), 0);
    EXPECT_EQ(internProgramName(table, "a"), 1);
    EXPECT_EQ(internProgramName(table, "b"), 0);
    EXPECT_EQ(internProgramName(table, "ab"), 2);
    ASSERT_EQ(table.entries.size(), 3);
    EXPECT_STREQ(table.entries[0].text.c_str(), "a");
    EXPECT_STREQ(table.entries[1].text.c_str(), "ab");
    EXPECT_STREQ(table.entries[2].text.c_str(), "b");
}

// These defaults matter beyond construction: a converting read leaves them in place for fields the
// stored record lacks. Target 7 is the last one, so checking it shows that the defaults reach the
// end of the array.
TEST_F(StoredShaderTest, NewStateBlocksStartFromKnownValues) {
    StateBlockRecord block;
    EXPECT_EQ(block.stateIntA, 0);
    EXPECT_EQ(block.stateIntB, -1);
    EXPECT_EQ(block.level, 0);
    EXPECT_EQ(block.blendTargets[7].srcColorFactor.value, kDefaultBlendSourceFactor);
    EXPECT_EQ(block.blendTargets[7].writeMask.value, kDefaultBlendWriteMask);
    EXPECT_EQ(block.blendTargets[7].writeMask.propertyId, kNoPropertyId);
}

// What an older build stored: blend values in the block itself, no targets,
// no per-target flag, none of the int fields.
struct Version1StateBlock {
    EngineString name;
    BlendTargetState blend;
    StateValue depthWrite{1, kNoPropertyId};
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The version stored here is what tells the converting read that this is the old layout,
        // whose blend values must be moved.
        kind.setVersion(1);
        kind.field("name", name);
        kind.align();
        // Transfers the blend fields straight into the block, so in the schema they are siblings
        // of "name" and not children of a node of their own.
        blend.transferFields(kind);
        kind.field("depthWrite", depthWrite);
    }
};

// Stores a record together with its schema and converts it back under the same type name, first in
// the current layout, then in the old one.
TEST_F(StoredShaderTest, ConvertingReadsTakeVersion2AsStoredAndMoveVersion1BlendIntoTargetZero) {
    StateBlockRecord current;
    current.blendTargets[3].colorOp = {4, propertyIdOf("_Op")};
    current.separateBlendTargets = 1;
    current.stateIntA = 7;
    current.tags.set(tagNameToId("PassMode"), tagNameToId("Always"));
    StoredObject stored = storeRecord(current, "StateBlock");
    StateBlockRecord read;
    convertRecord(stored, "StateBlock", read);
    EXPECT_EQ(read.blendTargets[3].colorOp.value, 4.0f);
    EXPECT_EQ(read.blendTargets[3].colorOp.propertyId, propertyIdOf("_Op"));
    EXPECT_EQ(read.separateBlendTargets, 1);
    EXPECT_EQ(read.stateIntA, 7);
    EXPECT_EQ(read.tags.find(tagNameToId("PassMode"), -1), tagNameToId("Always"));

    Version1StateBlock old;
    old.name.assign("Old", 3);
    old.blend.dstColorFactor = {10, kNoPropertyId};
    // Value 0 with a property differs from the default mask in both parts, so the checks below can
    // tell target 0 from the targets that keep their defaults.
    old.blend.writeMask = {0, propertyIdOf("_Mask")};
    StoredObject oldStored = storeRecord(old, "StateBlock");
    StateBlockRecord converted;
    // Set to 1 beforehand so that the 0 expected below shows the conversion clearing the flag, not
    // a default left untouched.
    converted.separateBlendTargets = 1;
    convertRecord(oldStored, "StateBlock", converted);
    EXPECT_STREQ(converted.name.c_str(), "Old");
    EXPECT_EQ(converted.blendTargets[0].dstColorFactor.value, 10.0f);
    EXPECT_EQ(converted.blendTargets[0].writeMask.propertyId, propertyIdOf("_Mask"));
    EXPECT_EQ(converted.separateBlendTargets, 0);
    EXPECT_EQ(converted.depthWrite.value, 1.0f);
    // Only target 0 receives the old blend values. Targets 1 to 7 keep their constructed ones, so
    // the old destination factor 10 must not show up in them.
    for (int t = 1; t < 8; ++t) {
        EXPECT_EQ(converted.blendTargets[t].writeMask.value, kDefaultBlendWriteMask);
        EXPECT_EQ(converted.blendTargets[t].srcColorFactor.value, kDefaultBlendSourceFactor);
        EXPECT_EQ(converted.blendTargets[t].dstColorFactor.value, 0.0f);
    }
    // Fields the old block lacks keep their constructed values.
    EXPECT_EQ(converted.stateIntA, 0);
    EXPECT_EQ(converted.stateIntB, -1);
    EXPECT_EQ(converted.level, 0);
}

// ---- Program sets ----

class ProgramSetTest : public StoredShaderTest {
protected:
    // Installs a fresh null device as both current and real device and remembers the ones it
    // replaces. Call it once between SetUp and TearDown: a second call would overwrite device_ and
    // record the first test device as the previous one.
    void useDevice(int32_t kind, int32_t apiMajor) {
        device_ = new NullDevice(0, kind);
        previousCurrent_ = getCurrentGraphicsDevice();
        previousReal_ = getRealGraphicsDevice();
        setCurrentGraphicsDevice(device_);
        setRealGraphicsDevice(device_);
        getGpuCaps()->apiMajorVersion = apiMajor;
    }
    // Puts the previous devices back before deleting, so the globals do not point to a deleted
    // device. It leaves device_ as it is, so code that calls this by hand must clear the pointer
    // before the framework calls it again. The registries go last, through the base class.
    void TearDown() override {
        if (device_ != nullptr) {
            setCurrentGraphicsDevice(previousCurrent_);
            setRealGraphicsDevice(previousReal_);
            delete device_;
            getGpuCaps()->resetToDefaults();
        }
        StoredShaderTest::TearDown();
    }

    static std::vector<uint8_t> blob(int32_t type) {
        CompiledProgramBlobFields blobFields;
        blobFields.programType = type;
        // The type is repeated as the last byte of the code, so blob(15) and blob(16) differ in
        // content as well as in their type field.
        blobFields.bytecode = {1, 2, 3, static_cast<uint8_t>(type)};
        return compiledProgramBlob(blobFields);
    }

    // An asset starts with its name, which is consumed and dropped here along with its padding
    // before the form is read. The fit check also covers the fields stored after the program sets.
    static StoredShaderForm read(const std::vector<uint8_t>& bytes, bool swapped = false, bool expectFit = true) {
        StoredShaderForm form;
        readAll(bytes, swapped, [&](ArchiveReader& r) {
            EngineString name;
            if (swapped) {
                readField<true>(r, name);
                r.align4();
                readStoredShaderForm<true>(r, form);
            } else {
                readField<false>(r, name);
                r.align4();
                readStoredShaderForm<false>(r, form);
            }
        }, expectFit);
        return form;
    }

    static StoredShaderForm smallForm() {
        StoredShaderForm form;
        form.parsedForm.name.assign("Test/Small", 10);
        SubShaderRecord& sub = form.parsedForm.subShaders.emplace_back();
        sub.level = 300;
        PassRecord& pass = sub.passes.emplace_back();
        // Bit 1 puts stage 1 in the mask. Without it the name "_Color" would be stored as index -1
        // and come back empty.
        pass.stageMask = 0x2;
        addProgramVectorParam(pass.programs[1].variants.emplace_back(), "_Color", 0, 0, 0, 4);
        PropertyDescriptionRecord& p = form.parsedForm.properties.emplace_back();
        p.name.assign("_Color", 6);
        p.defaultValue[0] = 0.5f;
        form.parsedForm.fallbackName.assign("Fallback", 8);
        // Starts at 0 so that the write test can see the stored byte come back as 1.
        form.dependenciesComplete = 0;
        return form;
    }

    // Owned by the fixture: made in useDevice, deleted in TearDown. Null means no device was
    // installed and there is nothing to restore.
    GraphicsDevice* device_ = nullptr;
    // Borrowed pointers, kept only to be put back.
    GraphicsDevice* previousCurrent_ = nullptr;
    GraphicsDevice* previousReal_ = nullptr;
};

TEST_F(ProgramSetTest, TheRendererPicksItsSet) {
    struct Case {
        int32_t kind;
        int32_t api;
        std::vector<uint32_t> types;
        int32_t index;
        bool reported;
    };
    const Case cases[] = {
        {4, 0, {8, 4}, 0, false},   // the null device takes set 0 without a search
        {2, 2, {4, 8}, 1, false},   // below API 3: type 8
        {2, 3, {8, 4}, 1, false},   // else type 4
        {2, 3, {1, 9}, 0, true},    // none: reported, set 0
    };
    for (const Case& c : cases) {
        // The trace packs both inputs into one number: kind 2 with API 3 shows as 203. The last
        // two cases share it and differ only in their type lists.
        SCOPED_TRACE(c.kind * 100 + c.api);
        useDevice(c.kind, c.api);
        ReportCapture capture;
        EXPECT_EQ(selectProgramSet(c.types.data(), static_cast<int32_t>(c.types.size())), c.index);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_TRUE(capture.contains("type 4"));
        }
        // Runs the fixture's own cycle so that each case gets a fresh device and fresh registries.
        // device_ must be cleared in between: after the last case the framework calls TearDown
        // once more, which would otherwise delete the same device twice. SetUp comes last so that
        // this final call has registries to shut down.
        TearDown();
        device_ = nullptr;
        SetUp();
    }
}

TEST_F(ProgramSetTest, ReadDecodesTheSelectedSetAndWriteStoresNone) {
    // Kind 2 at API 3 looks for type 4, which is the second set below. Set 0 holds a single blob,
    // so taking it by mistake would make getBlob(1) fail.
    useDevice(2, 3);
    StoredShaderForm form = smallForm();
    const std::vector<uint8_t> bytes =
        storedShaderBytes("small", form, {{8, {blob(13)}}, {4, {blob(15), blob(16)}}});
    // The local variable hides the fixture's read() from its own initialiser onwards, so the call
    // needs `this->`.
    StoredShaderForm read = this->read(bytes);
    const uint8_t* start = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(read.embeddedBlobs.getBlob(1, &start, &length));
    EXPECT_EQ(std::vector<uint8_t>(start, start + length), blob(16));
    // The set has blobs 0 and 1, so 2 is the first index out of range. The lookup must also reset
    // the pointer left by the call before.
    EXPECT_FALSE(read.embeddedBlobs.getBlob(2, &start, &length));
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(read.parsedForm.subShaders[0].level, 300);
    EXPECT_STREQ(read.parsedForm.subShaders[0].passes[0].programs[1].variants[0].vectorParams[0].name.c_str(),
                 "_Color");
    EXPECT_EQ(read.parsedForm.properties[0].defaultValue[0], 0.5f);

    // Written back: empty set lists and the complete byte 1; read again: no blobs.
    DynamicArray<uint8_t> array(kMemDefault);
    ByteArrayPageSink sink(&array);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    // The name and its padding come first because read() consumes them before the form.
    writeStringBytes(writer, "small", 5);
    writer.align4();
    writeStoredShaderForm(writer, read);
    writer.stream.finish();
    StoredShaderForm again = this->read(toVector(array));
    EXPECT_TRUE(again.embeddedBlobs.bytes.empty());
    EXPECT_EQ(again.dependenciesComplete, 1);
    EXPECT_STREQ(again.parsedForm.fallbackName.c_str(), "Fallback");
}

// An asset with one property, one subshader without passes, one set.
std::vector<uint8_t> bareAssetBytes(bool big, const RawProgramSets& sets) {
    // The layout of a whole asset in order: name, properties, subshaders, the form's texts,
    // dependencies, the four program set lists with their packed bytes, and the object references
    // with their flag.
    ByteBuilder b(big);
    b.text("bare").align();
    b.u32(1).text("_Tint").align().text("Tint").align().u32(1).text("x").align();
    // Type 2, flags 0x20, the four default values, then the default texture's name and its
    // dimension 2.
    b.u32(2).u32(0x20).f32(0.25f).f32(0).f32(0).f32(1).text("white").align().u32(2);
    // One subshader with no passes, one tag and level 300.
    b.u32(1).u32(0).u32(1).text("Queue").align().text("Geometry").align().u32(300);
    b.text("Bare").align().text("").align().text("Fallback").align();
    b.u32(1).text("key").align().text("Other").align();
    b.u8(1).align();
    auto words = [&](const std::vector<uint32_t>& list) {
        b.u32(static_cast<uint32_t>(list.size()));
        for (uint32_t w : list) b.u32(w);
    };
    // Four parallel lists, where entry i of each describes set i. They follow the asset's byte
    // order, like the other words.
    words(sets.types);
    words(sets.offsets);
    words(sets.compressedSizes);
    words(sets.decodedSizes);
    b.u32(static_cast<uint32_t>(sets.bytes.size()));
    // The packed bytes are copied as they are, whatever `big` says. In a swapped asset the table
    // inside them therefore stays in native order, and the reader must not swap it after decoding.
    for (uint8_t byte : sets.bytes) b.u8(byte);
    b.align();
    b.u32(0).u8(1).align();
    return b.bytes;
}

TEST_F(ProgramSetTest, AssetBytesAreExactAndTheSwappedReadKeepsTheBlobTableNative) {
    // Kind 4 takes set 0 without looking at the types.
    useDevice(4, 0);
    StoredShaderForm form;
    PropertyDescriptionRecord& p = form.parsedForm.properties.emplace_back();
    p.name.assign("_Tint", 5);
    p.secondText.assign("Tint", 4);
    p.textList.emplace_back().assign("x", 1);
    p.type = 2;
    p.flags = 0x20;
    p.defaultValue[0] = 0.25f;
    p.defaultValue[3] = 1;
    p.defaultTextureName.assign("white", 5);
    p.defaultTextureDimension = 2;
    SubShaderRecord& sub = form.parsedForm.subShaders.emplace_back();
    sub.tags.set(tagNameToId("Queue"), tagNameToId("Geometry"));
    sub.level = 300;
    form.parsedForm.name.assign("Bare", 4);
    form.parsedForm.fallbackName.assign("Fallback", 8);
    ShaderDependencyName& d = form.parsedForm.dependencies.emplace_back();
    d.key.assign("key", 3);
    d.shaderName.assign("Other", 5);
    form.parsedForm.suppressNoSubShaderMessage = 1;
    form.dependenciesComplete = 1;
    // Packed once and used for the written bytes and both expected layouts, so a difference in the
    // comparison cannot come from compressing twice.
    const RawProgramSets sets = packProgramSets({{4, {blob(15), blob(16)}}});
    EXPECT_EQ(storedShaderBytes("bare", form, sets), bareAssetBytes(false, sets));

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        StoredShaderForm read = this->read(bareAssetBytes(swapped, sets), swapped);
        const uint8_t* start = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(read.embeddedBlobs.getBlob(1, &start, &length));
        EXPECT_EQ(std::vector<uint8_t>(start, start + length), blob(16));
        const PropertyDescriptionRecord& r = read.parsedForm.properties[0];
        EXPECT_STREQ(r.textList[0].c_str(), "x");
        EXPECT_EQ(r.flags, 0x20u);
        EXPECT_EQ(r.defaultValue[0], 0.25f);
        EXPECT_EQ(r.defaultTextureDimension, 2);
        EXPECT_EQ(read.parsedForm.subShaders[0].level, 300);
        EXPECT_EQ(read.parsedForm.subShaders[0].tags.find(tagNameToId("Queue"), -1), tagNameToId("Geometry"));
        EXPECT_STREQ(read.parsedForm.dependencies[0].shaderName.c_str(), "Other");
        EXPECT_EQ(read.parsedForm.suppressNoSubShaderMessage, 1);
    }
}

// Damages one list at a time in an otherwise good set. The table ends up empty each time, and the
// rest of the asset still has to be read to its exact end. Sizes that contradict the data are
// reported; a zero size or an offset at the end counts as an empty set and stays quiet.
TEST_F(ProgramSetTest, InconsistentSetsLeaveTheTableEmptyWithAReport) {
    useDevice(4, 0);
    const std::vector<uint8_t> table = embeddedBlobTableBytes({blob(15)});
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the sets they are given.
        void (*spoil)(RawProgramSets&);
        size_t reports;
    };
    const Case cases[] = {
        {"lists of unequal length", [](RawProgramSets& s) { s.offsets.push_back(0); }, 1},
        {"compressed bytes past the end", [](RawProgramSets& s) { s.compressedSizes[0] += 64; }, 1},
        {"decoded size larger than the data", [](RawProgramSets& s) { s.decodedSizes[0] += 1; }, 1},
        {"decoded size smaller than the data", [](RawProgramSets& s) { s.decodedSizes[0] -= 1; }, 1},
        // Refused before 256 MiB are taken for it.
        {"decoded size no block can give", [](RawProgramSets& s) { s.decodedSizes[0] = 0x10000000u; }, 1},
        {"decoded size 0", [](RawProgramSets& s) { s.decodedSizes[0] = 0; }, 0},
        {"compressed size 0", [](RawProgramSets& s) { s.compressedSizes[0] = 0; }, 0},
        {"offset past the bytes", [](RawProgramSets& s) { s.offsets[0] = static_cast<uint32_t>(s.bytes.size()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredShaderForm form = smallForm();
        // Packed anew for each case, so that damage from one does not carry over to the next.
        RawProgramSets sets = packProgramSets({{4, {blob(15)}}});
        c.spoil(sets);
        ReportCapture capture;
        StoredShaderForm read = this->read(storedShaderBytes("s", form, sets));
        EXPECT_TRUE(read.embeddedBlobs.bytes.empty());
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.reports);
        // 0x10000000 is 268435456, the number the report must name. The case is found by its
        // label, so renaming the label in the table means renaming it here; otherwise this check
        // is skipped.
        if (std::strcmp(c.what, "decoded size no block can give") == 0) {
            EXPECT_TRUE(capture.contains("claims 268435456 decoded bytes"));
        }
    }
}

// Here the compression and the sizes are right and the table inside is damaged, so the refusal has
// to come from checking the decoded table.
TEST_F(ProgramSetTest, ABlobTablePastItsBytesIsRefused) {
    useDevice(4, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
    };
    std::vector<uint8_t> pairsPast = embeddedBlobTableBytes({blob(15)});
    const uint32_t many = 1000;
    // The first four bytes are the blob count. With 1000 in place of 1, the pairs alone would run
    // past the end of the table.
    std::memcpy(pairsPast.data(), &many, 4);
    std::vector<uint8_t> blobPast = embeddedBlobTableBytes({blob(15)});
    const uint32_t longer = static_cast<uint32_t>(blob(15).size()) + 1;
    // Byte 8 holds the length of the first blob, behind the count and the first word of its pair.
    // The only blob ends the table, so one byte more already goes past it. The copy is in native
    // order, as the table is.
    std::memcpy(blobPast.data() + 8, &longer, 4);
    const Case cases[] = {{"pairs past the table", pairsPast}, {"blob past the table", blobPast}, {"no count", {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pack the spoiled table as it is.
        Compressor* lz4 = createCompressor(kCompressionLz4, kMemDefault);
        std::vector<uint8_t> packed(lz4->getBound(static_cast<uint32_t>(c.table.size())));
        // Goes in as the room available and comes back as the size used, which is why only that
        // many bytes are copied into the sets below.
        uint32_t packedSize = static_cast<uint32_t>(packed.size());
        ASSERT_TRUE(lz4->compress(c.table.data(), static_cast<uint32_t>(c.table.size()), packed.data(), &packedSize, 1));
        destroyCodec(lz4, kMemDefault);
        RawProgramSets sets;
        sets.types = {4};
        sets.offsets = {0};
        sets.compressedSizes = {packedSize};
        sets.decodedSizes = {static_cast<uint32_t>(c.table.size())};
        sets.bytes.assign(packed.begin(), packed.begin() + packedSize);
        StoredShaderForm form = smallForm();
        ReportCapture capture;
        StoredShaderForm read = this->read(storedShaderBytes("s", form, sets));
        EXPECT_TRUE(read.embeddedBlobs.bytes.empty());
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
}


// ---- Converting read of the whole form ----

// A form with every record kind: two passes, all seven description lists,
// constant-buffer members, keywords, a refused channel pair, texts lists.
StoredShaderForm fullForm() {
    // Fills the record kinds with values that differ from their defaults, so that a field missed
    // by one of the two readers shows up in the comparison.
    StoredShaderForm form;
    ParsedShaderForm& parsed = form.parsedForm;
    parsed.name.assign("Full/Form", 9);
    parsed.extraName.assign("Extra", 5);
    parsed.fallbackName.assign("Fallback", 8);
    PropertyDescriptionRecord& p = parsed.properties.emplace_back();
    p.name.assign("_Tex", 4);
    p.textList.emplace_back().assign("a", 1);
    p.textList.emplace_back().assign("bcdef", 5);
    p.type = 4;
    p.defaultValue[2] = 2.5f;
    p.defaultTextureName.assign("grey", 4);
    p.defaultTextureDimension = 3;
    // Added only after the first property is complete; `p` is not used again once the array has
    // grown.
    parsed.properties.emplace_back().name.assign("_Second", 7);
    ShaderDependencyName& dependency = parsed.dependencies.emplace_back();
    dependency.key.assign("k", 1);
    dependency.shaderName.assign("Other/Shader", 12);
    parsed.suppressNoSubShaderMessage = 1;
    SubShaderRecord& sub = parsed.subShaders.emplace_back();
    sub.tags.set(tagNameToId("Queue"), tagNameToId("Transparent"));
    sub.level = 200;
    sub.passes.push_back(samplePass());
    PassRecord& pass = sub.passes.emplace_back();
    pass.passType = 2;
    pass.name.assign("Grab", 4);
    pass.grabTextureName.assign("_Grabbed", 8);
    pass.tags.set(tagNameToId("LightMode"), tagNameToId("Always"));
    pass.stateBlock.stateIntA = 9;
    pass.stateBlock.cullMode = {2, propertyIdOf("_Cull")};
    // 0x22 is bits 1 and 5, the two stages given variants below.
    pass.stageMask = 0x22;
    ProgramDescription& d = pass.programs[5].variants.emplace_back();
    d.embeddedBlobIndex = 1;
    d.programType = 16;
    // This pair is stored but refused when read, so only the pair 1 to 2 comes back.
    ChannelBindingList::add(d.channelBindings, 0, 1, false, nullptr);
    ChannelBindingList::add(d.channelBindings, 1, 2, false, nullptr);
    d.keywords.enable(keywordIndexForName("SHADOWS"));
    d.keywords.enable(keywordIndexForName("FOG"));
    addProgramVectorParam(d, "_V", 1, 2, 3, 4);
    addProgramMatrixParam(d, "_M", 5, 0, 1, 4);
    addProgramTextureBinding(d, "_Tex", 2, 7, 3);
    addProgramRandomWriteBinding(d, "_Out", 1, 9);
    addProgramBufferBinding(d, "_Buf", 4);
    addConstantBufferBinding(d, "Globals", 6);
    // Order matters from here on: vector and matrix parameters added after a constant buffer
    // become members of it. "_V" and "_M" above stay in the description's own lists, while "_InCb"
    // and "_CbMatrix" go into "Globals".
    addProgramConstantBuffer(d, "Globals", 96);
    addProgramVectorParam(d, "_InCb", 16, 0, 0, 3);
    addProgramMatrixParam(d, "_CbMatrix", 32, 2, 0, 4);
    pass.programs[1].variants.emplace_back().embeddedBlobIndex = 0;
    form.dependencies.push_back(ObjectReference{42});
    form.dependenciesComplete = true;
    return form;
}

// Turns a form into bytes so that two forms can be compared as a whole instead of field by field.
std::vector<uint8_t> parsedFormBytes(ParsedShaderForm& form) {
    DynamicArray<uint8_t> array(kMemDefault);
    ByteArrayPageSink sink(&array);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    writeParsedShaderForm(writer, form);
    writer.stream.finish();
    return toVector(array);
}

// The bytes come from the streaming writer and the tree from the schema functions, so the test
// fails if the two disagree about a field, its order or its padding.
TEST_F(ProgramSetTest, TheConvertingReadOfTheSchemaMatchesTheStreamedRead) {
    useDevice(4, 0);
    StoredShaderForm form = fullForm();
    const std::vector<uint8_t> bytes = storedShaderBytes("full", form, {{4, {blob(15), blob(16)}}});

    // The tree of the name and the form, as the asset's schema gives it.
    StoredObject stored;
    EngineString name;
    {
        SchemaTreeBuilder builder(0, &stored.tree, nullptr, 0);
        builder.beginNode(kSchemaRootName, "ShaderAsset", nullptr, 0);
        schemaField(builder, "name", name, 0);
        // Must mirror the padding after the name in the bytes, or each later field would be read
        // from the wrong offset.
        builder.align();
        // An empty form is enough here, since the tree describes types and not values.
        StoredShaderForm shape;
        schemaStoredShaderForm(builder, StoredShaderFields::of(shape));
        builder.endNode();
    }
    stored.bytes = toByteArray(bytes);
    StoredShaderForm converted;
    ReportCapture capture;
    const uint32_t end = readStored(stored, "ShaderAsset", 0, [&](ConvertingReader& reader) {
        convertField(reader, "name", name);
        convertStoredShaderForm(reader, StoredShaderFields::of(converted));
    });
    // The last field is a one-byte flag whose padding the converting read does not count. Rounding
    // up to a multiple of four adds it: an end of 101 becomes 104.
    EXPECT_EQ((end + 3) & ~3u, bytes.size());
    EXPECT_STREQ(name.c_str(), "full");

    StoredShaderForm streamed = this->read(bytes);
    EXPECT_EQ(parsedFormBytes(converted.parsedForm), parsedFormBytes(streamed.parsedForm));
    EXPECT_EQ(toVector(converted.embeddedBlobs.bytes), toVector(streamed.embeddedBlobs.bytes));
    // Without this check, two empty tables would pass the comparison above.
    EXPECT_FALSE(converted.embeddedBlobs.bytes.empty());
    ASSERT_EQ(converted.dependencies.size(), 1);
    EXPECT_EQ(converted.dependencies[0].instanceId, 42);
    EXPECT_TRUE(converted.dependenciesComplete);

    // What the bytes cannot show: names resolved, keywords set, the refused pair.
    const PassRecord& grab = converted.parsedForm.subShaders[0].passes[1];
    const ProgramDescription& d = grab.programs[5].variants[0];
    EXPECT_STREQ(d.constantBuffers[0].matrixMembers[0].name.c_str(), "_CbMatrix");
    EXPECT_STREQ(d.randomWriteBindings[0].name.c_str(), "_Out");
    EXPECT_EQ(d.textureBindings[0].samplerIndex, 7);
    EXPECT_TRUE(d.keywords.isEnabled(keywordIndexForName("FOG")));
    EXPECT_EQ(d.keywords.count(), 2);
    ASSERT_EQ(d.channelBindings.pairs.size(), 1);
    EXPECT_EQ(d.channelBindings.pairs[0].channel, 1);
    EXPECT_EQ(grab.readErrors.size(), 1);
    EXPECT_EQ(grab.stateBlock.stateIntA, 9);
    EXPECT_EQ(grab.stateBlock.cullMode.propertyId, propertyIdOf("_Cull"));
    EXPECT_STREQ(converted.parsedForm.properties[0].textList[1].c_str(), "bcdef");
    EXPECT_EQ(converted.parsedForm.properties[0].defaultTextureDimension, 3);
}

// An older asset that stored only its name and dependencies.
struct OldShaderAsset {
    EngineString name;
    DynamicArray<ObjectReference> dependencies = DynamicArray<ObjectReference>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The field names must be the ones the current form uses, as they are what the converting
        // read finds the data by.
        kind.field("name", name);
        kind.align();
        kind.field("dependencies", dependencies);
    }
};

// Covers stored data that lacks nearly all fields. The object references are still found although
// nothing else of the form surrounds them.
TEST_F(ProgramSetTest, AConvertingReadWithoutTheFieldsKeepsTheConstructedForm) {
    useDevice(4, 0);
    OldShaderAsset old;
    old.name.assign("old", 3);
    old.dependencies.push_back(ObjectReference{7});
    StoredObject stored = storeRecord(old, "ShaderAsset");
    StoredShaderForm converted;
    // Set beforehand to show that a missing field is left alone and not cleared. The old asset's
    // own name "old" must not land here either.
    converted.parsedForm.name.assign("Kept", 4);
    readStored(stored, "ShaderAsset", 0, [&](ConvertingReader& reader) {
        convertStoredShaderForm(reader, StoredShaderFields::of(converted));
    });
    EXPECT_STREQ(converted.parsedForm.name.c_str(), "Kept");
    EXPECT_TRUE(converted.embeddedBlobs.bytes.empty());
    ASSERT_EQ(converted.dependencies.size(), 1);
    EXPECT_EQ(converted.dependencies[0].instanceId, 7);
    EXPECT_FALSE(converted.dependenciesComplete);
}

}  // namespace
}  // namespace engine::test
