/*
 * Checks the parser that turns the bytes of a compiled program into a ProgramDescription, together
 * with its readers for counted strings and channel bindings. Most tests fill a
 * CompiledProgramBlobFields, let compiledProgramBlob write the bytes and parse the result,
 * sometimes after cutting them or changing the tag. A refused blob yields null. An accepted one
 * yields a description that the caller must give to ProgramDescription::destroy.
 */
#include "gfx/device/shaders/CompiledProgramBlob.h"

#include <gtest/gtest.h>

#include "gfx/device/programs/ProgramTestSupport.h"

namespace engine::test {
namespace {

class CompiledProgramBlobTest : public ProgramRegistriesTest {
protected:
    // A blob of every record kind: keywords, bytecode, channels, the default
    // block, one constant buffer and a resource of each kind (7 among them).
    static CompiledProgramBlobFields fullSpec() {
        CompiledProgramBlobFields blobFields;
        blobFields.programType = 17;
        blobFields.headerWords[0] = 0xDEADBEEF;
        blobFields.keywords = {"BLOB_ALPHA", "BLOB_BETA"};
        blobFields.bytecode = {1, 2, 3, 4, 5, 6};
        blobFields.extraChannelMask = 0x100;
        // Pairs of channel and slot. Channels 3 and 5 compete for slot 12, and channel 4 has no
        // slot.
        blobFields.channelBindings = {{0, 0}, {3, 12}, {4, -1}, {5, 12}};
        // The numbers after each name are four words w0 to w3, the array size and the location.
        // The 9 marks the word that must not be used: _Tint has w3 0 and takes its dimension 4
        // from w2, _Frame has w3 1 and takes its 4 from w1.
        blobFields.constantBuffers = {
            {"$Globals", 64, {{"_Tint", 3, 9, 4, 0, 0, 16}, {"_Frame", 3, 4, 9, 1, 2, 32}}},
            {"Custom", 20, {{"_Wave", 3, 1, 2, 0, 3, 0}}},
        };
        blobFields.resources = {
            {"_MainTex", kProgramResourceTexture, 2, blobTextureWord(-1, 5)},
            {"ignored", 7, 1, 2},
            {"_Noise", kProgramResourceTexture, 3, blobTextureWord(4, 2)},
            {"Custom", kProgramResourceConstantBuffer, 6, 99},
            {"_Items", kProgramResourceBuffer, 2, 0},
            {"_Out", kProgramResourceRandomWrite, 1, 7},
        };
        return blobFields;
    }

    static ProgramDescription* parse(const std::vector<uint8_t>& bytes) {
        return parseCompiledProgramBlob(bytes.data(), bytes.data() + bytes.size());
    }
};

TEST_F(CompiledProgramBlobTest, AFullBlobBecomesItsDescription) {
    const std::vector<uint8_t> bytes = compiledProgramBlob(fullSpec());
    // The type can be read by itself, without building a description.
    EXPECT_EQ(readCompiledProgramType(bytes.data(), bytes.data() + bytes.size()), 17);
    ProgramDescription* d = parse(bytes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->programProfile, kAnyProgramProfile);
    EXPECT_EQ(d->programType, 17);
    EXPECT_TRUE(d->keywords.isEnabled(keywordIndexForName("BLOB_ALPHA")));
    EXPECT_TRUE(d->keywords.isEnabled(keywordIndexForName("BLOB_BETA")));
    EXPECT_EQ(d->keywords.count(), 2);
    EXPECT_EQ(bytesOf(d->bytecode), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // Slot 12 is named twice: the later channel replaces the earlier; slot -1 only sets its bit.
    ASSERT_EQ(d->channelBindings.pairs.size(), 2);
    EXPECT_EQ(d->channelBindings.pairs[0].channel, 0);
    EXPECT_EQ(d->channelBindings.pairs[1].channel, 5);
    EXPECT_EQ(d->channelBindings.pairs[1].slot, 12);
    // Bits 0, 3, 4 and 5 come from the channels and 0x100 from the extra mask. Channel 3 keeps its
    // bit although channel 5 replaced its pair.
    EXPECT_EQ(d->channelBindings.mask, 0x1u | 0x8u | 0x10u | 0x20u | 0x100u);

    // The first record is the default block: w3 0 reads columns (w2), else rows (w1).
    ASSERT_EQ(d->vectorParams.size(), 1);
    EXPECT_STREQ(d->vectorParams[0].name.c_str(), "_Tint");
    EXPECT_EQ(d->vectorParams[0].dimension, 4);
    EXPECT_EQ(d->vectorParams[0].location, 16);
    ASSERT_EQ(d->matrixParams.size(), 1);
    EXPECT_EQ(d->matrixParams[0].dimension, 4);
    EXPECT_EQ(d->matrixParams[0].arraySize, 2);
    EXPECT_EQ(d->matrixParams[0].nameIndex, -1);
    // Two buffers went in, but the first one's members moved to the description's own lists, so
    // only "Custom" is left.
    ASSERT_EQ(d->constantBuffers.size(), 1);
    EXPECT_STREQ(d->constantBuffers[0].name.c_str(), "Custom");
    EXPECT_EQ(d->constantBuffers[0].byteSize, 20);
    ASSERT_EQ(d->constantBuffers[0].vectorMembers.size(), 1);
    EXPECT_EQ(d->constantBuffers[0].vectorMembers[0].dimension, 2);
    EXPECT_EQ(d->constantBuffers[0].vectorMembers[0].arraySize, 3);

    // b = 0xFFFFFF05: no sampler, dimension 5; the kind-7 record is skipped.
    ASSERT_EQ(d->textureBindings.size(), 2);
    EXPECT_EQ(d->textureBindings[0].samplerIndex, -1);
    EXPECT_EQ(d->textureBindings[0].dimension, 5);
    EXPECT_EQ(d->textureBindings[0].textureUnit, 2);
    EXPECT_STREQ(d->textureBindings[1].name.c_str(), "_Noise");
    EXPECT_EQ(d->textureBindings[1].samplerIndex, 4);
    ASSERT_EQ(d->constantBufferBindings.size(), 1);
    // The bind point 6 comes from the resource record named "Custom", not from the buffer record
    // of that name.
    EXPECT_EQ(d->constantBufferBindings[0].bindPoint, 6);
    ASSERT_EQ(d->bufferBindings.size(), 1);
    EXPECT_EQ(d->bufferBindings[0].slot, 2);
    ASSERT_EQ(d->randomWriteBindings.size(), 1);
    EXPECT_EQ(d->randomWriteBindings[0].secondValue, 7);
    ProgramDescription::destroy(d);
}

TEST_F(CompiledProgramBlobTest, ShortTruncatedAndWronglyTaggedBlobsAreRefused) {
    const std::vector<uint8_t> full = compiledProgramBlob(fullSpec());
    // Every cut of the blob ends inside a record the reader needs.
    for (size_t length = 0; length < full.size(); ++length) {
        // Each cut starts again from the full blob. Length 0 is included, where begin equals end
        // and the reader must not touch even the first word.
        const std::vector<uint8_t> cut(full.begin(), full.begin() + length);
        EXPECT_EQ(parse(cut), nullptr) << length;
    }

    // The four bytes are the tag 0x0C044BEA in little-endian order. The tag is right but nothing
    // follows it, so the type reads as 0 and the parse is refused.
    const std::vector<uint8_t> magicOnly = {0xEA, 0x4B, 0x04, 0x0C};
    EXPECT_EQ(readCompiledProgramType(magicOnly.data(), magicOnly.data() + 4), 0);
    EXPECT_EQ(parse(magicOnly), nullptr);

    CompiledProgramBlobFields wrongTag = fullSpec();
    // Differs from the right tag only in its lowest bit, while the rest of the blob stays
    // complete.
    wrongTag.magic = 0x0C044BEB;
    const std::vector<uint8_t> wrong = compiledProgramBlob(wrongTag);
    EXPECT_EQ(readCompiledProgramType(wrong.data(), wrong.data() + wrong.size()), 0);
    EXPECT_EQ(parse(wrong), nullptr);

    // Bytecode of 5 with exactly 5 bytes left: the copy works, the padding
    // passes the end, the next read fails.
    CompiledProgramBlobFields blobFields;
    blobFields.bytecode = {9, 9, 9, 9, 9};
    std::vector<uint8_t> bytes = compiledProgramBlob(blobFields);
    // Seven words and the length word come first, so the bytecode starts at byte 32. The blob is
    // cut at 37, while the padding would move the reader on to 40.
    const size_t bytecodeAt = 7 * 4 + 4;
    bytes.resize(bytecodeAt + 5);
    EXPECT_EQ(parse(bytes), nullptr);
}

TEST_F(CompiledProgramBlobTest, CountedStringsNeverReadPastTheEnd) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool accepted;
        size_t advance;
        const char* text;
    };
    // 0xFFFFFFFE + 3 is 1 in 32 bits and rounds down to 0, and 0xFFFFFFFD + 3 is 0 at once. A
    // bounds check on the rounded length would accept both, although only four bytes follow.
    const Case cases[] = {
        {{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}, true, 12, "hello"},
        {{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0}, false, 0, ""},  // padding missing
        {{0, 0, 0, 0}, true, 4, ""},
        {{0, 0, 0}, false, 0, ""},
        {{0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}, false, 0, ""},  // rounding would wrap 32 bits
        {{0xFD, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}, false, 0, ""},
    };
    for (const Case& c : cases) {
        const uint8_t* cursor = c.bytes.data();
        EngineString text(kMemShaderRuntime);
        EXPECT_EQ(readCountedString(cursor, c.bytes.data() + c.bytes.size(), text), c.accepted) << c.bytes.size();
        // The cursor moves by the length word, text and padding together, 4 + 5 + 3 = 12 for
        // "hello". After a refusal it must not have moved, even if the length word itself could be
        // read.
        EXPECT_EQ(static_cast<size_t>(cursor - c.bytes.data()), c.advance);
        if (c.accepted) {
            EXPECT_STREQ(text.c_str(), c.text);
        }
    }
}

TEST_F(CompiledProgramBlobTest, ANegativeChannelSetsTheBitOfItsNonNegativeRemainder) {
    struct Case {
        int32_t channel;
        uint32_t mask;
    };
    // The bit is the channel modulo 32, brought into 0 to 31: -1 and -33 both give 31, -32 gives 0
    // and 37 gives 5. In C++ -1 % 32 is -1, which is no valid shift count, so the remainder has to
    // be corrected first.
    for (const Case& c : {Case{-1, 1u << 31}, Case{-33, 1u << 31}, Case{-32, 1u}, Case{37, 1u << 5}}) {
        CompiledProgramBlobFields blobFields;
        blobFields.channelBindings = {{c.channel, 3}};
        ProgramDescription* d = parse(compiledProgramBlob(blobFields));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->channelBindings.mask, c.mask) << c.channel;
        ProgramDescription::destroy(d);
    }
}

TEST_F(CompiledProgramBlobTest, ValidationRefusesPairsOutsideTheTableAndListsEachErrorOnce) {
    struct Case {
        int32_t channel;
        int32_t slot;
        bool valid;
    };
    // Channels and slots don't simply match: 1 goes with slot 2 and 2 with slot 1, so {1, 1} is
    // refused. Channel 9 is accepted with no slot, with 12 and with 27, while slot 28 is refused.
    const Case cases[] = {{9, -1, true}, {9, 12, true}, {9, 27, true}, {0, 0, true},  {1, 2, true},
                          {2, 1, true},  {3, 3, true},  {7, 11, true}, {0, 1, false}, {8, 3, false},
                          {3, 28, false}, {1, 1, false}};
    ProgramErrorList errors;
    // One list serves all the cases, so pairs accepted earlier are already in it when a later one
    // is checked.
    ChannelBindingList list;
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelBindingList::add(list, c.channel, c.slot, true, &errors), c.valid)
            << c.channel << " " << c.slot;
    }
    // One error for each refused pair. {0, 1} and {1, 1} share a slot but still count as two.
    EXPECT_EQ(errors.size(), 4);
    EXPECT_FALSE(ChannelBindingList::add(list, 8, 3, true, &errors));
    EXPECT_EQ(errors.size(), 4);  // an equal record is not added twice
    // Ordered by value (the slot) when flags and the third texts agree.
    EXPECT_EQ(errors[0].value, 1);
    EXPECT_EQ(errors[3].value, 28);
    // Refused pairs leave no bit.
    EXPECT_EQ(list.mask & (1u << 8), 0u);
}

}  // namespace
}  // namespace engine::test
