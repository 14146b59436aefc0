/*
 * Checks the stored form of a compute program by comparing written bytes with streams put together
 * by hand, and by reading such streams back. The fixture pairs each sample program with a function
 * that builds its bytes in either byte order, so a change to one of the pair needs the same change
 * in the other. The samples never go through finishSetup, since only the description is
 * transferred. Further tests cover odd thread group counts, counts too large for the stream, and a
 * read that is guided by a schema.
 */
#include <gtest/gtest.h>

#include "gfx/device/compute/ComputeTestSupport.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SchemaTree.h"

namespace engine::test {
namespace {

class ComputeProgramTransferTest : public ComputeObjectsTest {
protected:
    // One variant of one kernel without bindings.
    ComputeProgram* bareProgram() {
        ComputeProgram* program = makeProgram();
        program->setName("cs");
        ComputeVariant& v = program->variants().emplace_back();
        v.rendererKind = 2;
        v.apiProfile = 7;
        v.deviceFlag = 1;
        ComputeKernel& k = v.kernels.emplace_back();
        k.nameId = propertyIdOf("Main");
        for (uint8_t b : {0xA1, 0xB2, 0xC3}) k.code.push_back(b);
        k.threadGroupSize = {{8, 4, 1}};
        return program;
    }

    // The argument selects the byte order of the 32-bit numbers, text lengths included; single
    // bytes are the same in both.
    static std::vector<uint8_t> bareBytes(bool big) {
        ByteBuilder b(big);
        // A text is a 32-bit length followed by its characters, then padding to 4: "cs" takes 4 +
        // 2 + 2 = 8 bytes.
        b.text("cs").align();
        // One variant, then its renderer kind 2 and its profile 7.
        b.u32(1).u32(2).u32(7);
        b.u32(1).text("Main").align();
        // Five empty lists in stored order: constant buffers, textures, samplers, buffers and
        // random-write targets.
        b.u32(0).u32(0).u32(0).u32(0).u32(0);
        b.u32(3).u8(0xA1).u8(0xB2).u8(0xC3).align();
        // The group size is stored as a list, so its length 3 comes before the three values.
        b.u32(3).u32(8).u32(4).u32(1);
        // The number of constant buffers of the variant, which follows the kernels.
        b.u32(0);
        // The variant's flag is one byte, padded to 4 so that a following variant starts aligned.
        b.u8(1).u8(0).u8(0).u8(0);
        return b.bytes;
    }

    // Every record kind: a binding of each list, a sampler, a constant buffer.
    ComputeProgram* fullProgram() {
        ComputeProgram* program = bareProgram();
        ComputeVariant& v = program->variants()[0];
        ComputeKernel& k = v.kernels[0];
        // One binding goes into four lists, so the stream holds the same record four times and the
        // position of each list has to be told by the counts around it.
        ComputeBinding b;
        b.nameId = propertyIdOf("Param");
        b.secondaryNameId = propertyIdOf("_Second");
        b.bindPoint = 3;
        b.params = {11, 12};
        k.constantBufferBindings.push_back(b);
        k.textureBindings.push_back(b);
        k.bufferBindings.push_back(b);
        k.randomWriteBindings.push_back(b);
        k.samplers.push_back({0x21, 4});
        ComputeConstantBuffer& buffer = v.constantBuffers.emplace_back();
        buffer.nameId = propertyIdOf("Param");
        buffer.byteSize = 48;
        // The numbers differ from each other, so two fields exchanged in the transfer would change
        // the bytes.
        buffer.parameters.push_back({propertyIdOf("_Scale"), 9, 16, 2, 1, 4});
        return program;
    }

    static std::vector<uint8_t> fullBytes(bool big) {
        ByteBuilder b(big);
        b.text("cs").align().u32(1).u32(2).u32(7).u32(1).text("Main").align();
        // Writes a list of one binding: the count, both names, the bind point 3 and the two
        // params.
        auto binding = [&] { b.u32(1).text("Param").align().text("_Second").align().u32(3).u32(11).u32(12); };
        binding();                      // constant buffers
        binding();                      // textures
        // Samplers sit between textures and buffers in the stream, although the sample program
        // adds them last.
        b.u32(1).u32(0x21).u32(4);      // samplers
        binding();                      // buffers
        binding();                      // random-write targets
        b.u32(3).u8(0xA1).u8(0xB2).u8(0xC3).align();
        b.u32(3).u32(8).u32(4).u32(1);
        // One constant buffer with its name and its size of 48 bytes, then the number of its
        // parameters.
        b.u32(1).text("Param").align().u32(48).u32(1);
        b.text("_Scale").align().u32(9).u32(16).u32(2).u32(1).u32(4);
        b.u8(1).align();
        return b.bytes;
    }

    static void expectSameDescription(ComputeProgram* a, ComputeProgram* b) {
        // Sizes are asserted before the loops so that no index runs past the shorter list. A
        // failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(a->variants().size(), b->variants().size());
        for (int32_t i = 0; i < a->variants().size(); ++i) {
            const ComputeVariant& x = a->variants()[i];
            const ComputeVariant& y = b->variants()[i];
            EXPECT_EQ(x.rendererKind, y.rendererKind);
            EXPECT_EQ(x.apiProfile, y.apiProfile);
            EXPECT_EQ(x.deviceFlag, y.deviceFlag);
            ASSERT_EQ(x.kernels.size(), y.kernels.size());
            for (int32_t k = 0; k < x.kernels.size(); ++k) {
                const ComputeKernel& p = x.kernels[k];
                const ComputeKernel& q = y.kernels[k];
                EXPECT_EQ(p.nameId, q.nameId);
                EXPECT_EQ(std::vector<uint8_t>(p.code.begin(), p.code.end()),
                          std::vector<uint8_t>(q.code.begin(), q.code.end()));
                EXPECT_EQ(std::vector<int32_t>(p.threadGroupSize.values, p.threadGroupSize.values + 3),
                          std::vector<int32_t>(q.threadGroupSize.values, q.threadGroupSize.values + 3));
                ASSERT_EQ(p.randomWriteBindings.size(), q.randomWriteBindings.size());
                for (int32_t r = 0; r < p.randomWriteBindings.size(); ++r) {
                    EXPECT_EQ(p.randomWriteBindings[r].secondaryNameId, q.randomWriteBindings[r].secondaryNameId);
                    EXPECT_EQ(p.randomWriteBindings[r].params.param1, q.randomWriteBindings[r].params.param1);
                }
                ASSERT_EQ(p.samplers.size(), q.samplers.size());
                for (int32_t s = 0; s < p.samplers.size(); ++s) EXPECT_EQ(p.samplers[s].sampler, q.samplers[s].sampler);
            }
            ASSERT_EQ(x.constantBuffers.size(), y.constantBuffers.size());
            for (int32_t c = 0; c < x.constantBuffers.size(); ++c) {
                EXPECT_EQ(x.constantBuffers[c].nameId, y.constantBuffers[c].nameId);
                ASSERT_EQ(x.constantBuffers[c].parameters.size(), y.constantBuffers[c].parameters.size());
                for (int32_t p = 0; p < x.constantBuffers[c].parameters.size(); ++p) {
                    const ComputeParameter& m = x.constantBuffers[c].parameters[p];
                    const ComputeParameter& n = y.constantBuffers[c].parameters[p];
                    EXPECT_EQ(m.nameId, n.nameId);
                    EXPECT_EQ(m.typeCode, n.typeCode);
                    EXPECT_EQ(m.offset, n.offset);
                    EXPECT_EQ(m.count, n.count);
                }
            }
        }
    }
};

TEST_F(ComputeProgramTransferTest, ABareKernelWritesHandWrittenBytesAndReadsBackInBothByteOrders) {
    ComputeProgram* program = bareProgram();
    // The writer is checked against the handmade bytes first, so the reads below do not depend on
    // the writer being right.
    EXPECT_EQ(writeStreamed(program, 0), bareBytes(false));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        ComputeProgram* read = makeProgram();
        // The flag must agree with the byte order of the stream, which is why one variable drives
        // both arguments.
        readStreamed(read, bareBytes(swapped), 0, swapped);
        EXPECT_STREQ(read->getName(), "cs");
        expectSameDescription(program, read);
    }
}

TEST_F(ComputeProgramTransferTest, NamesAreTextsAlignedToFourAndEveryRecordRoundTrips) {
    ComputeProgram* program = fullProgram();
    const std::vector<uint8_t> bytes = writeStreamed(program, 0);
    // "Param" at a multiple of 4 takes 4 + 5 + 3 bytes, right after the kernel's name.
    const std::vector<uint8_t> param = ByteBuilder().text("Param").align().bytes;
    ASSERT_EQ(param.size(), 12u);
    // The name takes 8 bytes, the four numbers 16, "Main" 8 and the list count 4, so the first
    // binding's name starts at 36.
    const size_t at = ByteBuilder().text("cs").align().u32(1).u32(2).u32(7).u32(1).text("Main").align().u32(1).bytes.size();
    // Guards the iterators in the next check, which would otherwise reach past the end of a short
    // stream.
    ASSERT_GT(bytes.size(), at + 12);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 12), param);

    ComputeProgram* read = makeProgram();
    readStreamed(read, bytes, 0, false);
    expectSameDescription(program, read);

    // Comparing the whole stream also covers the fields that the comparison helper leaves out.
    EXPECT_EQ(bytes, fullBytes(false));
    ComputeProgram* swapped = makeProgram();
    readStreamed(swapped, fullBytes(true), 0, true);
    expectSameDescription(program, swapped);
}

TEST_F(ComputeProgramTransferTest, AStoredThreadGroupCountOfTwoKeepsZAndMoreThanThreeKeepsThree) {
    for (uint32_t count : {2u, 5u}) {
        ByteBuilder b;
        b.text("cs").align().u32(1).u32(2).u32(7).u32(1).text("Main").align();
        // Five empty binding lists and an empty code list.
        b.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        b.u32(count);
        for (uint32_t i = 0; i < count; ++i) b.u32(10 + i);
        b.u32(0).u8(0).align();
        ComputeProgram* read = makeProgram();
        // The record exists before the read and holds known values, so a component that the stream
        // does not supply can be recognised.
        read->variants().emplace_back().kernels.emplace_back().threadGroupSize = {{1, 2, 3}};
        readStreamed(read, b.bytes, 0, false);
        const int32_t* size = read->variants()[0].kernels[0].threadGroupSize.values;
        EXPECT_EQ(size[0], 10);
        EXPECT_EQ(size[1], 11);
        // With two stored values the result is {10, 11, 3}. With five it is {10, 11, 12}, and the
        // values 13 and 14 must still be consumed, or 13 would be taken for the number of constant
        // buffers.
        EXPECT_EQ(size[2], count == 2 ? 3 : 12) << count;  // the list is resized, the record kept
    }
}

TEST_F(ComputeProgramTransferTest, ACountTheStreamCannotHoldIsRefusedWithOneReport) {
    ComputeProgram* read = makeProgram();
    // The stream ends right after the count, so not one of the announced variants is there. The
    // count has to be refused before anything is allocated for it.
    EXPECT_EQ(readRefusingCount(read, ByteBuilder().text("x").align().u32(0x40000000).bytes), 1u);
    EXPECT_TRUE(read->variants().empty());
    // The same check one level deeper: a valid variant whose kernel count is too large.
    const std::vector<uint8_t> kernels =
        ByteBuilder().text("x").align().u32(1).u32(2).u32(7).u32(0x10000000).bytes;
    EXPECT_EQ(readRefusingCount(read, kernels), 1u);
}

TEST_F(ComputeProgramTransferTest, TheConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    ComputeProgram* program = fullProgram();
    // A second variant after the first's flag byte and its alignment.
    ComputeVariant& second = program->variants().emplace_back();
    second.rendererKind = 8;
    second.apiProfile = 5;
    second.deviceFlag = 3;
    second.kernels.emplace_back().nameId = propertyIdOf("Other");
    StoredObject stored;
    generateSchemaForObject(program, &stored.tree, 0);
    stored.bytes = toByteArray(writeStreamed(program, 0));
    // The object's name is the first child of the root and the variants come next.
    SchemaTreeIterator variants = stored.tree.root().firstChild().nextSibling();
    EXPECT_EQ(texts(variants), std::string("variants:") + kSchemaVectorType);

    ComputeProgram* read = makeProgram();
    // The reader's position leaves out the object's last alignment (nothing is read after it).
    EXPECT_EQ((convertObject(stored, read) + 3) & ~3u, stored.bytes.size());
    expectSameDescription(program, read);
}

}  // namespace
}  // namespace engine::test
