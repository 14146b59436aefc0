/*
 * Checks the exact bytes that renderers, polylines and mesh slots write, and what three ways of
 * reading make of them: in the same byte order, byte-swapped, and converting by schema. Expected
 * streams are built by hand and placed behind the component base's part, which the component
 * writes itself. The converting tests inherit these helpers and add a schema built from a live
 * object. The last test leaves streams aside and shifts lightmap indices across live renderers.
 */
#include <gtest/gtest.h>

#include "app/settings/SceneTextureSettings.h"
#include "gfx/meshes/MeshStoredForm.h"
#include "objects/serialize/ArchiveFlags.h"
#include "renderers/PolylineRenderer.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

class RendererPersistenceTest : public RendererTest {
protected:
    // Writer, readers and schema builder share these flags, so they agree on which fields are in
    // the stream.
    static constexpr uint32_t kFlags = kArchiveMemoryCopy;

    static std::vector<uint8_t> written(ReflectedObject& object) {
        DynamicArray<uint8_t> bytes(kMemDefault);
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(kFlags);
        writer.stream.attach(&sink);
        object.transferWrite(writer);
        // The stream is finished before the array is copied, so that the result holds the complete
        // output.
        writer.stream.finish();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The component base's part alone.
    static std::vector<uint8_t> writtenComponentBase(EntityComponent& component) {
        DynamicArray<uint8_t> bytes(kMemDefault);
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(kFlags);
        writer.stream.attach(&sink);
        // The qualified call switches off virtual dispatch; a plain call would write the derived
        // renderer's fields as well.
        component.EntityComponent::transferWrite(writer);
        writer.stream.finish();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The swapped flag and transferReadSwapped belong together: the flag tells the archive about
    // the byte order, and the call selects the matching read path.
    static void read(ReflectedObject& object, const std::vector<uint8_t>& bytes, bool swapped) {
        DynamicArray<uint8_t> copy(kMemDefault);
        for (uint8_t b : bytes) copy.push_back(b);
        ByteArrayPageSource source(&copy);
        ArchiveReader reader(kFlags | (swapped ? kArchiveSwapped : 0), kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
        if (swapped) {
            object.transferReadSwapped(reader);
        } else {
            object.transferRead(reader);
        }
        // Detached while the source and its bytes are still alive, as both are locals of this
        // function.
        reader.stream.detach();
    }
    // A reference takes three 32-bit words, 12 bytes, with the instance id in the first and zeros
    // in the other two.
    static void reference(StreamBytes& s, int32_t id) { s.word(uint32_t(id)).word(0).word(0); }

    // The stored base fields in order, with their widths and alignments.
    static StreamBytes baseFields(bool big, uint8_t flagByte, const std::vector<int32_t>& materials) {
        StreamBytes s;
        s.big = big;
        // Six single bytes come first and are then padded, so that the 16-bit indices start on an
        // aligned offset.
        s.byte(1).byte(flagByte).byte(flagByte).byte(flagByte).byte(flagByte).byte(flagByte).align();
        // Lightmap index 7, then 0xFFFF for a second lightmap that is not set.
        s.u16(7).u16(0xFFFF);
        // Two scale and offset vectors of four floats: the first as the test sets it, the second
        // at its default of scale 1 and offset 0.
        for (float f : {2.0f, 3.0f, 0.25f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}) s.f32(f);
        // The array is stored as a count followed by that many references, so the offsets after it
        // depend on the number of materials.
        s.word(uint32_t(materials.size()));
        for (int32_t id : materials) reference(s, id);
        s.u16(1).u16(2);
        reference(s, 0);
        reference(s, 0);
        reference(s, 0);
        s.align();
        // The order in the group is a signed 16-bit field, so -3 is stored as 0xFFFD and then
        // padded.
        s.word(0).u16(uint16_t(-3)).align();
        return s;
    }
};

// Only the shadow and motion vector modes are set to 1 here. The other three flag bytes are
// expected to be 1 from the renderer's defaults, so a changed default fails this test too.
TEST_F(RendererPersistenceTest, BaseFieldsAreStoredInOrderWithTheirWidths) {
    auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    renderer->setMaterialCount(2);
    renderer->setMaterialAt(ObjectReference{11}, 0);
    renderer->setMaterialAt(ObjectReference{12}, 1);
    renderer->setLightmapIndex(7, 0);
    renderer->setLightmapScaleOffset(Vector4{2.0f, 3.0f, 0.25f, 0.5f}, 0);
    renderer->setCombinedSubmeshRange(1, 2);
    renderer->setOrderInGroup(-3);
    renderer->setShadowCasterMode(1);
    renderer->setMotionVectorMode(1);
    StreamBytes expected = baseFields(false, 1, {11, 12});
    reference(expected, 0);  // the extra-streams mesh
    const std::vector<uint8_t> bytes = written(*renderer);
    // The base part comes from the component's own writer, so this test fixes the renderer's
    // fields and not those of the base.
    std::vector<uint8_t> whole = writtenComponentBase(*renderer);
    whole.insert(whole.end(), expected.bytes.begin(), expected.bytes.end());
    EXPECT_EQ(bytes, whole);
}

// 0xFE has its lowest bit clear and its two lowest bits equal to 2. The two-bit modes therefore
// read as 2 and the one-bit shadow flag as false, while the upper bits must not spill into
// neighbouring flags.
TEST_F(RendererPersistenceTest, ReadsKeepOnlyTheLowBitsOfFlagBytesInBothByteOrders) {
    for (bool big : {false, true}) {
        auto* source = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
        // The same prefix goes in front of both streams without being swapped, so it has to read
        // alike in either byte order.
        const std::vector<uint8_t> prefix = writtenComponentBase(*source);
        StreamBytes fields = baseFields(big, 0xFE, {21});
        reference(fields, 0);
        std::vector<uint8_t> bytes = prefix;
        bytes.insert(bytes.end(), fields.bytes.begin(), fields.bytes.end());

        auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
        read(*renderer, bytes, big);
        const RendererRenderData& data = renderer->renderData;
        EXPECT_EQ(data.shadowCasterMode(), 2) << big;
        EXPECT_FALSE(renderer->receivesShadows()) << big;
        EXPECT_EQ((data.renderFlags >> kRenderFlagMotionVectorShift) & 3u, 2u) << big;
        EXPECT_EQ((data.renderFlags >> kRenderFlagLightProbeShift) & 3u, 2u) << big;
        EXPECT_EQ((data.renderFlags >> kRenderFlagReflectionProbeShift) & 3u, 2u) << big;
        EXPECT_EQ(data.rendererKind(), kRendererKindRigidMesh) << "bits outside the stored ones stay";
        // This field shows that swapping took place: read in the wrong order, 7 would be 0x0700,
        // or 1792. The 0xFFFF beside it looks the same both ways.
        EXPECT_EQ(data.lightmapIndex(), 7) << big;
        EXPECT_EQ(data.secondLightmapIndex(), 0xFFFF) << big;
        EXPECT_EQ(data.lightmapScaleOffset.y, 3.0f) << big;
        ASSERT_EQ(renderer->getMaterialCount(), 1) << big;
        EXPECT_EQ(renderer->materialAt(0).instanceId, 21) << big;
        EXPECT_EQ(data.combinedFirstSubmesh, 1) << big;
        EXPECT_EQ(data.combinedSubmeshCount, 2) << big;
        EXPECT_EQ(renderer->orderInGroup(), -3) << big;
        EXPECT_TRUE(renderer->isEnabled()) << big;
    }
}

TEST_F(RendererPersistenceTest, PolylineStoresPointsLookAndSpaceAfterTheBase) {
    auto* line = make<PolylineRenderer>(*PolylineRenderer::staticDescriptor());
    line->resetToDefaults();
    line->setPositionCount(3);
    line->setPosition(1, Vector3(1, 2, 3));
    line->setPosition(2, Vector3(-4, 0.5f, 8));
    line->setUseWorldSpace(false);
    line->editLineParameters().capSteps = 3;
    line->editLineParameters().widthScale = 2.5f;

    // The polyline's part: the points, the look as its own writer stores it, the flag byte.
    StreamBytes points;
    // Point 0 is never set by the test, so its three zeros are what setPositionCount and the
    // defaults leave there.
    points.word(3);
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, -4.0f, 0.5f, 8.0f}) points.f32(f);
    DynamicArray<uint8_t> look(kMemDefault);
    {
        ByteArrayPageSink sink(&look);
        ArchiveWriter writer(kFlags);
        writer.stream.attach(&sink);
        // The look is written by its own writer, so the test fixes its place in the stream and not
        // its inner layout.
        writeField(writer, line->lineParameters());
        writer.stream.finish();
    }
    const std::vector<uint8_t> bytes = written(*line);
    std::vector<uint8_t> tail = points.bytes;
    tail.insert(tail.end(), look.begin(), look.end());
    // The world space flag is one byte, 0 for false, followed by three bytes of padding.
    tail.insert(tail.end(), {0, 0, 0, 0});
    ASSERT_GE(bytes.size(), tail.size());
    // Compared from the end, because the base fields in front have a test of their own.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<ptrdiff_t>(tail.size()), bytes.end()), tail);

    // Read back into a renderer whose blocks a geometry job still holds.
    auto* copy = make<PolylineRenderer>(*PolylineRenderer::staticDescriptor());
    copy->resetToDefaults();
    PolylineParameters* held = copy->pointBlock();
    LineParameters* heldLook = copy->lineParametersSlot();
    // The extra references stand for the job. They force the read to put its values into new
    // blocks, since writing in place would change the data the job is working on.
    held->retain();
    heldLook->retain();
    read(*copy, bytes, false);
    EXPECT_EQ(held->points.size(), 2) << "the job's points stay as they were";
    EXPECT_EQ(heldLook->capSteps, 0);
    // The test gives back its references after the last look at the held blocks, as it may be
    // their last holder.
    PolylineParameters::release(held);
    LineParameters::release(heldLook);
    ASSERT_EQ(copy->positionCount(), 3);
    EXPECT_EQ(copy->getPosition(2), Vector3(-4, 0.5f, 8));
    EXPECT_FALSE(copy->useWorldSpace());
    EXPECT_EQ(copy->lineParameters().capSteps, 3);
    EXPECT_EQ(copy->lineParameters().widthScale, 2.5f);
    EXPECT_EQ(copy->stripVertexCount(), 6u + 20u);
}

// Setting the mesh on the slot also reaches the renderer on the same entity, but only the slot
// stores it. A renderer read back alone therefore has reference 0, while the slot's copy has the
// mesh's id.
TEST_F(RendererPersistenceTest, SlotStoresItsMeshAndTheRendererDoesNot) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    GameEntity* entity = entityNamed("stored");
    MeshSlotComponent* slot = addSlot(entity);
    RigidMeshRenderer* renderer = addRenderer(entity);
    slot->setMeshObject(mesh);
    ASSERT_EQ(renderer->getMeshReference().instanceId, mesh->getInstanceId());
    const std::vector<uint8_t> slotBytes = written(*slot);
    StreamBytes tail;
    reference(tail, mesh->getInstanceId());
    ASSERT_GE(slotBytes.size(), tail.bytes.size());
    // The mesh reference is the slot's last field, and 12 is the size of one stored reference.
    EXPECT_TRUE(std::equal(tail.bytes.begin(), tail.bytes.end(), slotBytes.end() - 12));

    auto* copy = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    read(*copy, written(*renderer), false);
    EXPECT_EQ(copy->getMeshReference().instanceId, 0);
    auto* slotCopy = make<MeshSlotComponent>(*MeshSlotComponent::staticDescriptor());
    read(*slotCopy, slotBytes, false);
    EXPECT_EQ(slotCopy->getMeshReference().instanceId, mesh->getInstanceId());
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

class RendererConvertingReadTest : public RendererPersistenceTest {
protected:
    // A converting read of the bytes against the schema the shape builds.
    static void readConverting(ReflectedObject& object, ReflectedObject& shape, const std::vector<uint8_t>& bytes) {
        DynamicArray<uint8_t> copy(kMemDefault);
        for (uint8_t b : bytes) copy.push_back(b);
        // The schema has to describe the bytes as they were written, so the shape passed in should
        // be the object that wrote them, or one with the same layout.
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(kFlags, &tree, &shape, 0);
        builder.beginNode(kSchemaRootName, kClassNameRigidMeshRenderer, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ByteArrayPageSource source(&copy);
        ConvertingReader reader;
        const uint32_t length = static_cast<uint32_t>(copy.size());
        reader.prepare(tree.root(), 0, length, kFlags, kMemDefault).attach(&source, 0, length);
        // The root field must be opened before transferSafeRead, because the object's fields are
        // looked up by name beneath it; endField closes it again.
        ASSERT_NE(reader.beginField(kSchemaRootName, kClassNameRigidMeshRenderer, nullptr, true), kFieldAbsent);
        object.transferSafeRead(reader);
        reader.endField();
        reader.stream.detach();
    }
};

// The fields set here get values that can be told from an empty stream, so a field missed by the
// lookup would keep its default and show.
TEST_F(RendererConvertingReadTest, ConvertingReadFindsEveryFieldByName) {
    auto* source = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    source->setMaterialCount(2);
    source->setMaterialAt(ObjectReference{31}, 1);
    source->setLightmapIndex(9, 1);
    source->setCombinedSubmeshRange(3, 1);
    source->setOrderInGroup(12);
    source->setShadowCasterMode(3);
    source->setReceivesShadows(false);
    const std::vector<uint8_t> bytes = written(*source);

    auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    readConverting(*renderer, *source, bytes);
    EXPECT_EQ(renderer->getMaterialCount(), 2);
    EXPECT_EQ(renderer->materialAt(1).instanceId, 31);
    EXPECT_EQ(renderer->renderData.secondLightmapIndex(), 9);
    EXPECT_EQ(renderer->renderData.combinedFirstSubmesh, 3);
    EXPECT_EQ(renderer->renderData.combinedSubmeshCount, 1);
    EXPECT_EQ(renderer->orderInGroup(), 12);
    EXPECT_EQ(renderer->renderData.shadowCasterMode(), 3);
    EXPECT_FALSE(renderer->receivesShadows());
    // Writing the copy again covers the fields that are not checked one by one.
    EXPECT_EQ(written(*renderer), bytes);
}

// The first lightmap index grows by 10, from 4 to 14, and the second by 1, from 2 to 3. The
// renderer marked persistent keeps 4, although it had the same first index.
TEST_F(RendererConvertingReadTest, SceneTextureShiftsReachEveryLiveRendererButPersistentOnes) {
    auto* moved = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    auto* kept = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
    moved->setLightmapIndex(4, 0);
    moved->setLightmapIndex(2, 1);
    kept->setLightmapIndex(4, 0);
    kept->setPersistent(true);
    shiftRendererTextureIndices(3, 10, 0, 1);
    EXPECT_EQ(moved->renderData.lightmapIndex(), 14);
    EXPECT_EQ(moved->renderData.secondLightmapIndex(), 3);
    EXPECT_EQ(kept->renderData.lightmapIndex(), 4);
    EXPECT_EQ(kept->renderData.secondLightmapIndex(), 0xFFFF);
}

}  // namespace
}  // namespace engine::test
