/*
 * Checks how a command list encodes commands into its byte stream and which side state recording
 * keeps next to it: the draw count, the value-command flag, the property blocks and the
 * temporaries. Records follow one another as kind, payload and, for array kinds, elements;
 * recordsOf walks them with the stream's own size functions and gives tests the offsets from which
 * they read raw bytes. Most tests stop after recording; the copy test also runs prepare, since
 * temporaries are taken there and not while recording.
 */
#include "render/commands/RenderCommandList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "render/commands/CommandListFixture.h"
#include "render/commands/RenderCommandStream.h"

namespace engine::test {
namespace {

// The records of a stream: kind and start offset of each.
struct Record {
    int32_t kind;
    size_t offset;
};

// Steps from record to record by computing each length from the kind, so an offset is right only
// if all the lengths before it are.
std::vector<Record> recordsOf(const RenderCommandList& list) {
    std::vector<Record> records;
    const uint8_t* data = list.stream().data();
    for (size_t offset = 0; offset < list.stream().usedSize();) {
        int32_t kind;
        std::memcpy(&kind, data + offset, 4);
        records.push_back({kind, offset});
        uint32_t bytes = fixedPayloadSize(kind);
        if (arrayElementSize(kind) != 0) {
            int32_t count;
            // The count is the second payload word: 4 bytes of kind and 4 of the first word put it
            // at offset + 8.
            std::memcpy(&count, data + offset + 8, 4);
            bytes += static_cast<uint32_t>(count) * arrayElementSize(kind);
        }
        // An array of 3 floats takes 4 + 8 + 12 = 24 bytes and the next record follows directly; a
        // single float takes 4 + 8 = 12 and the next starts 16 bytes on.
        offset = alignRecordOffset(offset + 4 + bytes);
    }
    return records;
}

using RenderCommandListTest = CommandListFixture;

TEST_F(RenderCommandListTest, EachKindRecordsItsPayloadWithPointerSlotsWidenedAndRecordsAligned) {
    // The payload sizes in 4-byte words, and the resolved-pointer slots among them.
    struct Case {
        int32_t kind;
        uint32_t wordBytes;
        uint32_t pointerSlots;
    };
    const Case cases[] = {{0, 24, 2},  {1, 92, 2}, {2, 96, 2}, {3, 96, 2}, {4, 28, 2}, {5, 28, 1}, {6, 196, 18},
                          {7, 52, 4},  {8, 28, 0}, {9, 36, 0}, {10, 4, 0}, {11, 8, 0}, {12, 20, 0}, {13, 68, 0},
                          {14, 20, 1}, {15, 8, 0}, {16, 8, 0}, {17, 8, 0}, {18, 8, 0}, {19, 20, 1}, {20, 8, 0}};
    for (const Case& c : cases) {
        // wordBytes already counts 4 bytes for each pointer slot, so only the difference is added:
        // with 8-byte pointers kind 0 takes 24 + 2 x 4 = 32 bytes and kind 6 takes 196 + 18 x 4 =
        // 268.
        EXPECT_EQ(fixedPayloadSize(c.kind), c.wordBytes + c.pointerSlots * (sizeof(void*) - 4)) << c.kind;
    }
    EXPECT_EQ(arrayElementSize(16), 4u);
    EXPECT_EQ(arrayElementSize(17), 16u);
    EXPECT_EQ(arrayElementSize(18), 64u);

    const Matrix4x4 matrix = Matrix4x4::identity();
    const float colour[4] = {1, 0, 0, 1};
    const float floats[3] = {1, 2, 3};
    const RenderTargetIdentifier target = builtin(kTargetActive);
    list->drawRenderer(nullptr, nullptr, 0, -1);
    list->releaseTemporaryRenderTexture(7);
    list->setGlobalFloat(3, 1.0f);
    list->setGlobalFloatArray(4, floats, 3);
    list->clearRenderTarget(7, colour, 1.0f, 0);
    list->setGlobalMatrix(5, matrix);
    list->setRenderTarget(target, 0, -1, 0);
    list->issueDeviceEvent(1, 2);

    const std::vector<Record> records = recordsOf(*list);
    ASSERT_EQ(records.size(), 8u);
    // One kind for each recording call above, in the same order; the size assertion before it
    // keeps the loop from reading past this array.
    const int32_t kinds[] = {0, 10, 11, 16, 8, 13, 5, 20};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, kinds[i]);
        EXPECT_EQ(records[i].offset % kRecordAlignment, 0u) << i;
    }
    // 4 + 4 = 8 after the kind-10 record, then kind 11 (4 + 8) is padded to 16.
    EXPECT_EQ(records[2].offset - records[1].offset, 8u);
    EXPECT_EQ(records[3].offset - records[2].offset, 16u);
    EXPECT_EQ(records[4].offset - records[3].offset, alignRecordOffset(4 + 8 + 12));
}

TEST_F(RenderCommandListTest, TheStreamStartsAt256BytesAndGrowsInStepsOf8192) {
    EXPECT_EQ(list->stream().capacity(), kStreamFirstCapacity);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list->stream().data()) % 64, 0u);
    std::vector<Matrix4x4> matrices(200, Matrix4x4::identity());
    list->setGlobalMatrixArray(1, matrices.data(), 2);  // 4 + 8 + 128 fits
    EXPECT_EQ(list->stream().capacity(), 256u);
    // Starts at 144, the 140 bytes before it rounded up, and needs 4 + 8 + 256 = 268 more, so it
    // ends at 412, past the first 256 bytes.
    list->setGlobalMatrixArray(1, matrices.data(), 4);
    EXPECT_EQ(list->stream().capacity(), 256u + 8192u);
    list->setGlobalMatrixArray(1, matrices.data(), 200);  // 12 800 bytes more than fit: one larger step
    EXPECT_GE(list->stream().capacity(), list->stream().usedSize());
    const std::vector<Record> records = recordsOf(*list);
    ASSERT_EQ(records.size(), 3u);
    float last[16];
    // The 12 bytes are the kind, the first payload word and the count; 199 x 64 then skips to the
    // last matrix, whose diagonal shows that the tail of the array arrived in the grown buffer.
    std::memcpy(last, list->stream().data() + records[2].offset + 12 + 199 * 64, sizeof last);
    EXPECT_EQ(last[0], 1.0f);
    EXPECT_EQ(last[5], 1.0f);
}

TEST_F(RenderCommandListTest, AnArrayTooLargeForOneRecordIsReportedAndLeftOut) {
    const Matrix4x4 few[2] = {Matrix4x4::identity(), Matrix4x4::identity()};
    list->setGlobalFloat(1, 1.0f);
    const size_t before = list->stream().usedSize();
    ReportCapture capture;
    // Only two matrices stand behind the pointer, so the count has to be refused before any value
    // is read.
    list->setGlobalMatrixArray(2, few, 0x7FFFFFFF);  // 64 x count wraps a 32-bit size
    list->setGlobalVectorArray(3, nullptr, 4);      // no values: an empty array
    EXPECT_TRUE(capture.contains("cannot record an array of 2147483647 values"));
    const std::vector<Record> records = recordsOf(*list);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].kind, kCommandSetGlobalVectorArray);
    // Padding goes in front of a record, not behind it, so the used size ends unpadded: the float
    // ends at 12, the empty array starts at 16 and ends at 16 + 4 + 8 = 28.
    EXPECT_EQ(list->stream().usedSize(), alignRecordOffset(before) + 4 + 8);
}

TEST_F(RenderCommandListTest, DrawCountsTheItemDrawsAndValueCommandsSetTheFlag) {
    const Matrix4x4 matrix = Matrix4x4::identity();
    const float colour[4] = {};
    // A procedural draw is not among the counted ones, and neither it, the clear nor the shadow
    // change sets the value flag.
    list->drawProcedural(matrix, nullptr, -1, 0, 3, 1, nullptr);
    list->clearRenderTarget(1, colour, 1.0f, 0);
    list->setShadowSamplingMode(builtin(kTargetActive), 1);
    EXPECT_EQ(list->drawCount(), 0);
    EXPECT_FALSE(list->hasValueCommands());
    list->drawRenderer(nullptr, nullptr, 0, 0);
    list->drawMesh(matrix, nullptr, nullptr, 0, 0, nullptr);
    list->drawMeshInstanced(nullptr, 0, nullptr, 0, matrix.m, 1, nullptr);
    EXPECT_EQ(list->drawCount(), 3);
    EXPECT_FALSE(list->hasValueCommands());

    for (int32_t kind = 11; kind <= 18; ++kind) {
        // A new list for each kind, because a flag already set by an earlier value command would
        // hide a kind that fails to set it.
        RenderCommandList* values = RenderCommandList::create(kMemScriptCommandLists);
        const Vector4 vector(1, 2, 3, 4);
        switch (kind) {
            case 11: values->setGlobalFloat(1, 1.0f); break;
            case 12: values->setGlobalVector(1, vector); break;
            case 13: values->setGlobalMatrix(1, matrix); break;
            case 14: values->setGlobalTexture(1, builtin(kTargetActive)); break;
            case 15: values->setGlobalBuffer(1, 9); break;
            case 16: values->setGlobalFloatArray(1, &vector.x, 2); break;
            case 17: values->setGlobalVectorArray(1, &vector, 1); break;
            case 18: values->setGlobalMatrixArray(1, &matrix, 1); break;
        }
        EXPECT_TRUE(values->hasValueCommands()) << kind;
        values->releaseReference();
    }
}

TEST_F(RenderCommandListTest, CopiesTakeTheStreamBlocksAndNameButNoTemporaries) {
    PropertyTable block(kMemShaderRuntime);
    block.setFloat(propertyIdOf("_Tint"), 0.5f, 0);
    const Matrix4x4 matrix = Matrix4x4::identity();
    list->drawMesh(matrix, nullptr, nullptr, 0, 0, &block);
    list->setGlobalFloat(1, 2.0f);
    list->getTemporaryRenderTexture(propertyIdOf("_Temp"), 16, 16, 0, 0, 1, 0, 1);
    RenderItemQueue queue(kMemRenderRecords);
    list->prepare(*getShaderPassContext(), queue);
    ASSERT_EQ(list->temporaries().size(), 1);

    RenderCommandList* copy = RenderCommandList::createCopy(*list);
    EXPECT_STREQ(copy->name(), "frame");
    EXPECT_EQ(copy->drawCount(), 1);
    EXPECT_TRUE(copy->hasValueCommands());
    ASSERT_EQ(copy->stream().usedSize(), list->stream().usedSize());
    EXPECT_EQ(std::memcmp(copy->stream().data(), list->stream().data(), list->stream().usedSize()), 0);
    ASSERT_EQ(copy->propertyBlocks().size(), 1);
    // The blocks are duplicated, not shared: a different object with the same value in it.
    EXPECT_NE(copy->propertyBlocks()[0], list->propertyBlocks()[0]);
    EXPECT_EQ(copy->propertyBlocks()[0]->getFloatAt(0), 0.5f);
    // The original's prepare took the texture, so it stays with the original to give back.
    EXPECT_EQ(copy->temporaries().size(), 0);

    list->clear();
    EXPECT_EQ(list->stream().usedSize(), 0u);
    EXPECT_EQ(list->drawCount(), 0);
    EXPECT_FALSE(list->hasValueCommands());
    EXPECT_EQ(list->propertyBlocks().size(), 0);
    EXPECT_EQ(list->temporaries().size(), 1);  // clearing leaves the temporaries to releaseTemporaries
    list->releaseTemporaries();
    EXPECT_EQ(list->temporaries().size(), 0);
    copy->releaseReference();
}

TEST_F(RenderCommandListTest, AnInstancedDrawCarriesTheGivenBlockAndTheMatricesInItsOwnBlock) {
    PropertyTable block(kMemShaderRuntime);
    const PropertyNameId tint = propertyIdOf("_Tint");
    block.setFloat(tint, 0.25f, 0);
    Matrix4x4 matrices[3] = {Matrix4x4::identity(), Matrix4x4::identity(), Matrix4x4::identity()};
    // A mark in the last matrix only: in the flat array it lies at 2 x 16 + 12 = 44, which the
    // check below reads to see that the order and the full length were kept.
    matrices[2].m[12] = 7.0f;
    list->drawMeshInstanced(nullptr, 0, nullptr, 0, matrices[0].m, 3, &block);
    list->drawMeshInstanced(nullptr, 0, nullptr, 0, matrices[0].m, 1, nullptr);
    ASSERT_EQ(list->propertyBlocks().size(), 2);
    const PropertyTable& instances = *list->propertyBlocks()[0];
    EXPECT_TRUE(instances.contains(tint));
    const int32_t position = instances.findEntry(kPropertyMatrix, instanceObjectToWorldId());
    ASSERT_GE(position, 0);
    const PropertyArrayRef array = instances.getArrayAt(position);
    ASSERT_EQ(array.count, 3);
    EXPECT_EQ(static_cast<const float*>(array.data)[2 * 16 + 12], 7.0f);
    EXPECT_EQ(list->propertyBlocks()[1]->entryCount(), 1);  // without a block: only the matrices
}

}  // namespace
}  // namespace engine::test
