#include "gfx/meshes/MeshAsset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/containers/HandleTable.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/MeshClasses.h"
#include "objects/entities/EntityTestHelpers.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"

namespace engine::test {
namespace {

inline ClassDescriptor gMeshUserDescriptor;

// A component that records the mesh messages it receives.
class MeshUser final : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    // A user leaves the mesh's list when it goes, as every mesh user does.
    ~MeshUser() override { node.unlink(); }
    const ClassDescriptor* classDescriptor() const override { return &gMeshUserDescriptor; }
    std::vector<std::string> messages;
    MeshUserNode node;
    bool unlinkOnChange = false;
};

void record(ReflectedObject* receiver, const char* name, MessageArgument& argument) {
    auto* user = static_cast<MeshUser*>(receiver);
    user->messages.push_back(std::string(name) + (argument.object<MeshAsset>() != nullptr ? " with mesh" : ""));
    if (user->unlinkOnChange) user->node.unlink();
}

void registerMeshUserClass() {
    registerTestClass(&gMeshUserDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<MeshUser>,
                      "MeshUser", 394, sizeof(MeshUser), false);
}

struct RecordingExtension final : GraphicsExtensionInterface {
    uintptr_t createHandle(int32_t kind, const uint8_t*, uint32_t size) override {
        calls.push_back("create " + std::to_string(kind) + " " + std::to_string(size));
        return static_cast<uintptr_t>(100 + kind);
    }
    void releaseHandleA(uintptr_t handle) override { calls.push_back("release A " + std::to_string(handle)); }
    void releaseHandleB(uintptr_t handle) override { calls.push_back("release B " + std::to_string(handle)); }
    std::vector<std::string> calls;
};

class MeshAssetTest : public EntityFixture {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addMeshClassRegistrations();
            addClassRegistrationFunction(&registerMeshUserClass);
        }
        added = true;
        EntityFixture::SetUp();
        MessageDispatchTable& table = getMessageDispatchTable();
        table.addHandler(gMeshUserDescriptor, messages::MeshDataChangedMessage,
                         [](ReflectedObject* r, int32_t, MessageArgument& a) { record(r, "data", a); }, nullptr);
        table.addHandler(gMeshUserDescriptor, messages::MeshBoundsChangedMessage,
                         [](ReflectedObject* r, int32_t, MessageArgument& a) { record(r, "bounds", a); }, nullptr);
        table.addHandler(gMeshUserDescriptor, messages::MeshDestroyedMessage,
                         [](ReflectedObject* r, int32_t, MessageArgument& a) { record(r, "destroyed", a); }, nullptr);
        buildMessageHandlerBits();
        savedCaps_ = *getGpuCaps();
    }
    void TearDown() override {
        setGraphicsExtensionInterface(nullptr);
        getGpuCaps()->halfVertexChannels = savedCaps_.halfVertexChannels;
        getGpuCaps()->signedByteVertexChannels = savedCaps_.signedByteVertexChannels;
        getGpuCaps()->swappedColorOrder = savedCaps_.swappedColorOrder;
        EntityFixture::TearDown();
    }

    MeshAsset* makeMesh() { return make<MeshAsset>(*MeshAsset::staticDescriptor()); }
    MeshUser* addUser(MeshAsset* mesh) {
        auto* user = make<MeshUser>(gMeshUserDescriptor);
        user->node.component = user;
        mesh->addUser(user->node);
        return user;
    }

    // Positions (and whatever else the mask names) in stream 0, in the given formats.
    static void layOut(MeshAsset* mesh, uint32_t vertices, uint32_t mask, const ChannelFormat* formats = nullptr) {
        const uint32_t streams[4] = {kAllChannelsMask, 0, 0, 0};
        mesh->unshareSharedData();
        mesh->sharedData()->vertexData.resize(vertices, mask, 0, streams,
                                              formats != nullptr ? formats : defaultChannelFormats);
    }
    static void setPositions(MeshAsset* mesh, const std::vector<Vector3>& positions) {
        layOut(mesh, static_cast<uint32_t>(positions.size()), channelBit(kChannelPosition));
        const StridedChannel at = mesh->getPositionsBegin();
        copyFloat3ToChannel(&positions[0].x, &positions[0].x + 3 * positions.size(), at.pointer, at.stride);
    }
    static void setIndices(MeshAsset* mesh, const std::vector<uint16_t>& indices) {
        DynamicArray<uint8_t>& bytes = mesh->sharedData()->indexBytes;
        bytes.resizeZeroed(static_cast<int32_t>(indices.size() * 2), kMemMesh);
        if (!indices.empty()) std::memcpy(bytes.data(), indices.data(), indices.size() * 2);
        mesh->sharedData()->subMeshes[0].indexCount = static_cast<uint32_t>(indices.size());
    }

private:
    GpuCaps savedCaps_;
};

TEST_F(MeshAssetTest, ANewMeshHasOneEmptySubmeshAndEverythingToUpload) {
    MeshAsset* mesh = makeMesh();
    ASSERT_EQ(mesh->getSubMeshCount(), 1);
    const SubMeshRecord& subMesh = mesh->sharedData()->subMeshes[0];
    EXPECT_EQ(subMesh.indexCount, 0u);
    EXPECT_EQ(subMesh.topology, kTopologyTriangles);
    EXPECT_EQ(mesh->vertexCount(), 0u);
    EXPECT_EQ(mesh->bounds().extent.x, 0.0f);
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged | kMeshIndexDataChanged);
    EXPECT_EQ(mesh->meshHandle(), 0u);
    mesh->finishSetup(0);
    EXPECT_NE(mesh->meshHandle(), 0u) << "the handle comes at set-up";
}

TEST_F(MeshAssetTest, AnEditUnsharesTheBlockAnotherHolderKeeps) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{1, 2, 3}, {4, 5, 6}});
    mesh->sharedData()->skin.boneWeights.resize(2);
    MeshSharedData* own = mesh->sharedData();
    layOut(mesh, 3, channelBit(kChannelPosition));
    EXPECT_EQ(mesh->sharedData(), own) << "an unshared block is not copied";

    MeshSharedData* held = mesh->acquireSharedData();
    layOut(mesh, 5, channelBit(kChannelPosition));
    EXPECT_NE(mesh->sharedData(), held);
    EXPECT_EQ(held->vertexData.vertexCount(), 3u);
    EXPECT_EQ(held->skin.boneWeights.size(), 2);
    EXPECT_EQ(mesh->sharedData()->skin.boneWeights.size(), 2) << "the copy holds all four skin arrays";
    EXPECT_EQ(mesh->vertexCount(), 5u);
    float first;
    std::memcpy(&first, held->vertexData.getChannelIterator(kChannelPosition, 1).pointer, 4);
    EXPECT_EQ(first, 4.0f);
    EXPECT_EQ(held->referenceCount(), 1);
    MeshSharedData::release(held);
}

TEST_F(MeshAssetTest, TheReleaseSequenceTellsUsersAndGivesEverythingBack) {
    RecordingExtension extension;
    setGraphicsExtensionInterface(&extension);
    MeshAsset* mesh = makeMesh();
    const uint8_t blob[3] = {1, 2, 3};
    mesh->buildPrebuiltData(blob, 3, blob, 2);
    mesh->finishSetup(0);
    const uint32_t handle = mesh->meshHandle();
    ASSERT_NE(handle, 0u);
    MeshUser* user = addUser(mesh);
    mesh->setStateFlags(0);
    mesh->prepareForDestruction();
    EXPECT_EQ(user->messages, (std::vector<std::string>{"destroyed with mesh"}));
    EXPECT_FALSE(mesh->hasUsers());
    EXPECT_FALSE(user->node.isLinked());
    EXPECT_EQ(extension.calls,
              (std::vector<std::string>{"create 1 3", "create 0 2", "release B 100", "release A 101"}));
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged | kMeshIndexDataChanged);
    EXPECT_EQ(mesh->sharedData(), nullptr);
    EXPECT_EQ(mesh->meshHandle(), 0u);
    EXPECT_EQ(getMeshHandleTable()->allocateIndex(), handle) << "the handle went back to the table";
    getMeshHandleTable()->free(handle);
}

TEST_F(MeshAssetTest, ChangesSetTheirBitsDropDerivedDataAndTellUsers) {
    MeshAsset* mesh = makeMesh();
    MeshUser* user = addUser(mesh);
    mesh->setStateFlags(0);
    mesh->boneBoundsCache().resize(2);
    mesh->markChanged(channelBit(kChannelColor), false);
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged);
    EXPECT_EQ(mesh->boneBoundsCache().size(), 2) << "a colour change keeps the bone bounds";
    mesh->markChanged(0, true);
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged | kMeshIndexDataChanged);
    EXPECT_TRUE(mesh->boneBoundsCache().empty());
    user->messages.clear();
    mesh->markDynamic();
    mesh->markDynamic();
    EXPECT_EQ(user->messages, (std::vector<std::string>{"data with mesh"})) << "dynamic once";
    EXPECT_TRUE(mesh->stateFlags() & kMeshDynamicBuffers);
    // A user that leaves while it is told does not stop the others hearing.
    MeshUser* second = addUser(mesh);
    user->unlinkOnChange = true;
    user->messages.clear();
    mesh->setBounds({1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(user->messages, (std::vector<std::string>{"bounds with mesh"}));
    EXPECT_EQ(second->messages, (std::vector<std::string>{"bounds with mesh"}));
    EXPECT_EQ(mesh->bounds().extent.y, 2.0f);
}

TEST_F(MeshAssetTest, PrimitivesCountPerTopology) {
    MeshAsset* mesh = makeMesh();
    DynamicArray<SubMeshRecord>& subMeshes = mesh->sharedData()->subMeshes;
    subMeshes.clear();
    for (auto [topology, count] : {std::pair{kTopologyTriangles, 6u}, std::pair{kTopologyQuads, 8u},
                                   std::pair{kTopologyLines, 4u}, std::pair{kTopologyPoints, 3u}}) {
        SubMeshRecord record;
        record.topology = topology;
        record.indexCount = count;
        subMeshes.push_back(record);
    }
    EXPECT_EQ(mesh->getPrimitiveCount(), 11);
}

TEST_F(MeshAssetTest, SubmeshBoundsCoverTheReferencedPositionsInAnyFormat) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {100, 100, 100}});
    setIndices(mesh, {0, 1, 2});
    mesh->recalculateSubMeshBounds(0);
    AABB bounds = mesh->sharedData()->subMeshes[0].localBounds;
    EXPECT_EQ(bounds.center.x, 1.0f);
    EXPECT_EQ(bounds.center.y, 2.0f);
    EXPECT_EQ(bounds.extent.y, 2.0f);
    EXPECT_EQ(bounds.extent.z, 0.0f);

    // Half-float positions, as a half-capable device keeps them.
    ChannelFormat halves[kVertexChannelCount];
    std::memcpy(halves, defaultChannelFormats, sizeof(halves));
    halves[kChannelPosition] = {kVertexFormatFloat16, 3};
    layOut(mesh, 4, channelBit(kChannelPosition), halves);
    EXPECT_EQ(mesh->getPositionsBegin().stride, 0u);
    mesh->recalculateSubMeshBounds(0);
    bounds = mesh->sharedData()->subMeshes[0].localBounds;
    EXPECT_EQ(bounds.center.x, 1.0f) << "read through a converting view";
    EXPECT_EQ(bounds.extent.y, 2.0f);

    setIndices(mesh, {});
    mesh->recalculateSubMeshBounds(0);
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].localBounds.extent.x, 0.0f);
    EXPECT_EQ(mesh->getSubMeshIndexPointer(0), nullptr);
}

TEST_F(MeshAssetTest, ABlendShapeFrameIsTwelveBytes) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    writeBlendShapeFrame(writer, BlendShapeFrame{5, 10, 1, 0});
    writer.stream.finish();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{5, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(MeshAssetTest, TypedChannelsInsistOnTheirFormatUntilTheDeviceFormatsAreAdopted) {
    MeshAsset* mesh = makeMesh();
    EXPECT_EQ(mesh->getPositionsBegin().stride, 0u) << "no position channel";
    layOut(mesh, 2, channelBit(kChannelPosition));
    mesh->sharedData()->vertexData.freeData();
    EXPECT_EQ(mesh->getPositionsBegin().pointer, nullptr);
    EXPECT_EQ(mesh->getPositionsBegin().stride, 1u) << "no data block";

    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    formats[kChannelPosition] = {kVertexFormatFloat16, 3};
    formats[kChannelNormal] = {kVertexFormatFloat16, 4};
    layOut(mesh, 2, channelBit(kChannelPosition) | channelBit(kChannelNormal), formats);
    EXPECT_EQ(mesh->getPositionsBegin().stride, 0u);
    getGpuCaps()->halfVertexChannels = false;
    mesh->adaptFormatsToDevice();
    EXPECT_EQ(mesh->getPositionsBegin().stride, 24u);
    EXPECT_EQ(mesh->sharedData()->vertexData.channel(kChannelNormal).format, kVertexFormatFloat32);
    EXPECT_EQ(mesh->sharedData()->vertexData.channel(kChannelNormal).dimension, 3) << "a normal keeps three";
}

TEST_F(MeshAssetTest, ColoursFollowTheDeviceByteOrder) {
    MeshAsset* mesh = makeMesh();
    layOut(mesh, 1, channelBit(kChannelPosition) | channelBit(kChannelColor));
    const StridedChannel colors = mesh->getColorsChannel();
    const uint8_t stored[4] = {128, 0, 255, 255};  // (255, 0, 128, 255) in the device's order
    std::memcpy(colors.pointer, stored, 4);
    mesh->setStateFlags(mesh->stateFlags() | kMeshColoursInDeviceOrder);
    float out[4];
    mesh->getColors(out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 128.0f / 255.0f);
    EXPECT_EQ(out[3], 1.0f);
    uint8_t bytes[4];
    mesh->getColors32(bytes);
    EXPECT_EQ(bytes[0], 255);

    getGpuCaps()->swappedColorOrder = false;
    mesh->syncColorByteOrder(false);
    EXPECT_FALSE(mesh->stateFlags() & kMeshColoursInDeviceOrder);
    EXPECT_EQ(colors.pointer[0], 128) << "without conversion only the flag changes";
    getGpuCaps()->swappedColorOrder = true;
    mesh->syncColorByteOrder(true);
    EXPECT_TRUE(mesh->stateFlags() & kMeshColoursInDeviceOrder);
    EXPECT_EQ(mesh->getColorsChannel().pointer[0], 255);
}

TEST_F(MeshAssetTest, EditsPutNewChannelsInStreamZeroUnlessTheMeshDeforms) {
    MeshAsset* mesh = makeMesh();
    const uint32_t streams[4] = {channelBit(kChannelPosition), channelBit(kChannelNormal), 0, 0};
    mesh->sharedData()->vertexData.resize(2, channelBit(kChannelPosition) | channelBit(kChannelNormal), 0, streams,
                                          defaultChannelFormats);
    uint32_t edit[4];
    mesh->getStreamLayoutForEdit(edit);
    EXPECT_EQ(edit[0], kAllChannelsMask & ~channelBit(kChannelNormal));
    EXPECT_EQ(edit[1], channelBit(kChannelNormal));
    mesh->sharedData()->skin.boneWeights.resize(2);
    mesh->getStreamLayoutForEdit(edit);
    EXPECT_EQ(edit[0], skinnedStreamMasks[0]);
    mesh->removeChannel(kChannelNormal);
    EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(kChannelNormal));
    EXPECT_TRUE(mesh->sharedData()->vertexData.hasChannel(kChannelPosition));
}

TEST(MeshKernelsTest, IndexRangesAndTransformedNormals) {
    const uint16_t indices[3] = {5, 2, 9};
    EXPECT_EQ(computeIndexRange(indices, 3).smallest, 2);
    EXPECT_EQ(computeIndexRange(indices, 3).largest, 9);
    EXPECT_EQ(computeIndexRange(indices, 0).smallest, 0xFFFF);
    EXPECT_EQ(computeIndexRange(indices, 0).largest, 0);

    Matrix3x3 scale;
    for (int i = 0; i < 9; ++i) scale[i] = 0.0f;
    scale[0] = 2.0f;  // only x survives
    const float normals[2][3] = {{3, 0, 0}, {0, 1e-7f, 0}};
    float out[2][3] = {{9, 9, 9}, {9, 9, 9}};
    transformNormalsNormalized(scale, reinterpret_cast<const uint8_t*>(normals), 12,
                               reinterpret_cast<const uint8_t*>(normals) + 24, reinterpret_cast<uint8_t*>(out), 12);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1][0], 0.0f);
    EXPECT_EQ(out[1][1], 0.0f) << "too short: the zero vector";
    const float tangent[4] = {0, 0, 5, -1};
    float tangentOut[4];
    Matrix3x3 identity;
    for (int i = 0; i < 9; ++i) identity[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    transformTangentsNormalized(identity, reinterpret_cast<const uint8_t*>(tangent), 16,
                                reinterpret_cast<const uint8_t*>(tangent) + 16, reinterpret_cast<uint8_t*>(tangentOut),
                                16);
    EXPECT_EQ(tangentOut[2], 1.0f);
    EXPECT_EQ(tangentOut[3], -1.0f) << "w is kept";
    EXPECT_EQ(swapColorRedBlue(0x11223344u), 0x11443322u);
}

}  // namespace
}  // namespace engine::test
