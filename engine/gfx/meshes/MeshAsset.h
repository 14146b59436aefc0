#pragma once
// The persistent mesh (class 43): a named asset whose geometry (vertices,
// 16-bit indices, submeshes, skin) lives in a reference-counted block that
// draw records and deformation jobs hold while the mesh is edited: every edit
// unshares the block first. The asset keeps bounds, blend shapes, bone names,
// state bits, derived caches, its prebuilt handles and the components that
// draw it, which it tells of changes by message.
//
// Main thread, except that other holders of the shared block read it anywhere
// and release it with an atomic decrement.

#include <cstdint>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/text/InternedString.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/meshes/ResourceUserLink.h"
#include "gfx/meshes/VertexData.h"
#include "math/Bounds.h"
#include "math/Color.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "objects/entities/NamedAsset.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class ArchiveReader;
class MeshGpuBuffers;
class ArchiveWriter;
class ConvertingReader;
class ReferenceRemapper;
class EntityComponent;
class SchemaTreeBuilder;
struct MessageDescriptor;

enum SubMeshTopology : int32_t {
    kTopologyTriangles = 0,
    kTopologyTriangleStrip = 1,
    kTopologyQuads = 2,
    kTopologyLines = 3,
    kTopologyLineStrip = 4,
    kTopologyPoints = 5,
};

struct SubMeshRecord {
    uint32_t altFirstByte = 0;
    uint32_t altIndexCount = 0;
    AABB localBounds{};
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    int32_t topology = kTopologyTriangles;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;

    // {topology, first byte, count, 0, first vertex, vertex count}; a quad
    // submesh without the flag, or a strip with it, draws its triangle-list form.
    void getDrawRange(DrawRange& out, bool stripFlag) const;
};

struct BoneWeightRecord {
    float weight[4] = {};
    int32_t boneIndex[4] = {};
};
struct TwoBoneWeightRecord {
    float weight[2] = {};
    int32_t boneIndex[2] = {};
};

// Skin influences per vertex that the derived arrays and the skinning kernels serve.
constexpr int32_t kSkinOneBone = 1;
constexpr int32_t kSkinTwoBones = 2;
constexpr int32_t kSkinFourBones = 4;

struct MeshSkinData {
    explicit MeshSkinData(MemoryLabel label)
        : bindPoses(label), boneWeights(label), twoBoneWeights(label), oneBoneIndices(label) {}
    // The records for 1, 2 or 4 influences (int32 bone indices, TwoBoneWeightRecord,
    // BoneWeightRecord), the first two derived on first use; null without bone
    // weights or for another count. Two-bone weights are the first two
    // renormalised to sum 1; a vertex whose first two weights are both 0 gets (1, 0).
    const void* getSkinWeights(int32_t influences);
    // Empties the two derived arrays (their storage freed).
    void clearDerived();
    DynamicArray<Matrix4x4> bindPoses;
    DynamicArray<BoneWeightRecord> boneWeights;
    DynamicArray<TwoBoneWeightRecord> twoBoneWeights;
    DynamicArray<int32_t> oneBoneIndices;
};

// The geometry block; count 1 when made, label kMemMesh, 16-aligned.
class MeshSharedData final : public RefCountedData {
public:
    explicit MeshSharedData(MemoryLabel skinLabel) : skin(skinLabel) {}
    static MeshSharedData* create(MemoryLabel skinLabel);
    // Every channel, the indices, the submeshes and all four skin arrays.
    MeshSharedData* copy() const;
    // One atomic decrement; destroyed and freed at 0. Null does nothing.
    static void release(MeshSharedData* block);

    VertexData vertexData;
    DynamicArray<uint8_t> indexBytes = DynamicArray<uint8_t>(kMemMesh);
    DynamicArray<SubMeshRecord> subMeshes{kMemVertexData};
    MeshSkinData skin;
};

struct BlendShapeVertex {
    Vector3 position;
    Vector3 normal;
    Vector3 tangent;
    uint32_t index = 0;
};

// Stored as two u32 and two bytes, aligned to 4 (12 bytes).
struct BlendShapeFrame {
    static constexpr const char* kTypeName = "BlendShapeFrame";
    static constexpr uint32_t kMinimumStoredSize = 12;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint8_t hasNormals = 0;
    uint8_t hasTangents = 0;
};
void readBlendShapeFrame(ArchiveReader& reader, BlendShapeFrame& frame);
void readBlendShapeFrameSwapped(ArchiveReader& reader, BlendShapeFrame& frame);
void writeBlendShapeFrame(ArchiveWriter& writer, const BlendShapeFrame& frame);
void schemaTreeBlendShapeFrame(SchemaTreeBuilder& builder, const char* name, const BlendShapeFrame& frame);
void safeReadBlendShapeFrame(ConvertingReader& reader, const char* name, BlendShapeFrame& frame);
// The u32 count and the bytes, unpadded: the caller aligns.
void writeByteVector(ArchiveWriter& writer, const DynamicArray<uint8_t>& bytes);

struct BlendShapeChannel {
    InternedString name;
    uint32_t nameHash = 0;
    int32_t firstFrame = 0;
    int32_t frameCount = 0;
};

struct BlendShapeData {
    // The channel's name; the empty text for an index outside the channels.
    const char* getChannelName(int32_t index) const;
    // The first channel of that name (exact, case-sensitive) or stored hash; -1 when none.
    int32_t findChannelByName(const char* name) const;
    int32_t findChannelByHash(uint32_t hash) const;
    // Zero-fills each given output (vertexCount × 3 floats), then writes the
    // frame's deltas at their vertex indices; normals and tangents only when
    // the frame has them. Vertices at or past vertexCount are skipped.
    void expandFrame(Vector3* positions, Vector3* normals, Vector3* tangents, const BlendShapeFrame& frame,
                     uint32_t vertexCount) const;
    // Everything freed; all four arrays empty.
    void clear();

    DynamicArray<BlendShapeVertex> vertices{kMemSmallArray};
    DynamicArray<BlendShapeFrame> frames{kMemSmallArray};
    std::vector<BlendShapeChannel> channels;
    DynamicArray<float> fullWeights = DynamicArray<float>(kMemSmallArray);
};

// Two opaque handles the graphics extension makes from a mesh's stored blobs.
struct MeshPrebuiltData {
    uintptr_t reserved[2] = {};
    uintptr_t handleA = 0;
    uintptr_t handleB = 0;
    int32_t dirty = 0;

    bool hasHandles() const { return handleA != 0 || handleB != 0; }
    // Kind 1 from the first blob, kind 0 from the second; nothing for empty blobs or without the extension.
    void build(const uint8_t* first, uint32_t firstSize, const uint8_t* second, uint32_t secondSize);
    // B, then A, through the extension; both 0 afterwards.
    void release();
};

// Intrusive list nodes, linked by their owners; the mesh never frees them.
struct MeshUserNode {
    MeshUserNode* previous = this;
    MeshUserNode* next = this;
    EntityComponent* component = nullptr;
    bool isLinked() const { return next != this; }
    void unlink();
};

// State bits.
constexpr uint32_t kMeshVertexDataChanged = 1u << 0;
constexpr uint32_t kMeshIndexDataChanged = 1u << 1;
constexpr uint32_t kMeshDynamicBuffers = 1u << 2;
constexpr uint32_t kMeshSecondUsageFlag = 1u << 3;
constexpr uint32_t kMeshColoursInDeviceOrder = 1u << 4;

// {pointer, stride}: stride 0 for a channel in another format, {null, 1} without data.
using StridedChannel = ChannelIterator;

// setIndices options.
constexpr uint32_t kIndicesAre16Bit = 1u << 0;
constexpr uint32_t kIndicesKeepSubMeshBounds = 1u << 5;

// The results of appendSubMeshTriangleList.
constexpr int32_t kTrianglesSubMeshOutOfRange = 1;
constexpr int32_t kTrianglesUnsupportedTopology = 4;
constexpr int32_t kTrianglesAppended = 8;

// A channel read as 32-bit floats: the stored values in place when the channel
// holds at least the asked dimension of floats, else a converted copy (label
// kMemScratch) with the missing components 0 and 4 readable bytes after its
// last element. Null pointer for an absent channel or a vertex block that was freed.
struct FloatChannelView {
    const uint8_t* pointer = nullptr;
    uint32_t stride = 0;
    DynamicArray<float> converted = DynamicArray<float>(kMemScratch);
};
bool viewChannelAsFloats(const VertexData& data, int32_t channel, uint32_t dimension, FloatChannelView& out);

// The stream masks of meshes with bone weights or blend shapes: what skinning
// and blend shapes rewrite (position, normal, tangent) in a stream of its own.
extern const uint32_t skinnedStreamMasks[kVertexStreamCount];

class MeshAsset final : public NamedAsset {
public:
    MeshAsset(MemoryLabel label, int32_t mode);
    ~MeshAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // The stored form, version 8 (MeshAssetTransfer.cpp). Every read ends by
    // checking that the geometry fits together (checkStoredGeometry).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    // 0 stores the geometry as it is; a level above 0 stores it quantised.
    uint8_t meshCompression() const { return meshCompression_; }
    void setMeshCompression(uint8_t level) { meshCompression_ = level; }

    // The release sequence.
    void prepareForDestruction() override;
    // Uploads (freeing what an unreadable mesh no longer needs), then takes the mesh's handle.
    void finishSetup(int32_t mode) override;

    MeshSharedData* sharedData() const { return sharedData_; }
    // The block with one more reference, for a holder that releases it later.
    MeshSharedData* acquireSharedData();
    void unshareSharedData();

    // ---- Device buffers ----
    MeshGpuBuffers* gpuBuffers() const { return gpuBuffers_; }
    MeshGpuBuffers* acquireGpuBuffers();
    void unshareGpuBuffers();
    // Uploads what changed since the last upload.
    void uploadToDevice();
    // Dynamic meshes only: a lost stream or index buffer marks its data changed.
    void checkGpuBuffersLost();
    // The bindings and declaration for drawing the requested channels, with
    // the extra mesh's streams after this one's; with keep, the caller's index
    // buffer and streams stay and the mesh's streams follow them (no defaults
    // or declaration). False, with empty bindings, before an upload or
    // without vertices.
    bool getDrawStreams(DrawStreamBindings& bindings, uint32_t requestedMask, MeshAsset* extra, bool keep);
    void getSubMeshDrawRange(DrawRange& out, int32_t subMesh, bool stripFlag) const;

    // ---- Change notification ----
    void markChanged(uint32_t channelMask, bool indicesChanged);
    void markDynamic();
    void notifyUsers(const MessageDescriptor& message);
    void recalculateSubMeshBounds(int32_t subMesh);
    void recalculateSubMeshBoundsAndNotify(int32_t subMesh);
    void setBounds(const Vector3& center, const Vector3& extent);
    const AABB& bounds() const { return bounds_; }
    // Inline: one-frame draws clamp their sub-mesh by it.
    int32_t getSubMeshCount() const { return sharedData_ != nullptr ? sharedData_->subMeshes.size() : 0; }
    int32_t getPrimitiveCount() const;
    // Null when there are no indices or the submesh starts at or past their end.
    const uint16_t* getSubMeshIndexPointer(int32_t subMesh) const;
    uintptr_t getPrebuiltHandleA() const { return prebuilt_.handleA; }
    uintptr_t getPrebuiltHandleB() const { return prebuilt_.handleB; }
    void buildPrebuiltData(const uint8_t* first, uint32_t firstSize, const uint8_t* second, uint32_t secondSize) {
        prebuilt_.build(first, firstSize, second, secondSize);
    }
    const MeshPrebuiltData& prebuiltData() const { return prebuilt_; }

    // ---- Editing (MeshEditing.cpp) ----
    // The re-layout every edit uses: channels wanted and not present, and the
    // recreated ones, take `formats`; present and unwanted ones go. Nothing
    // happens when neither the count nor the channels change.
    void resizeVertexData(uint32_t count, uint32_t wantedChannels, uint32_t recreateChannels,
                          const ChannelFormat formats[kVertexChannelCount],
                          const uint32_t streamLayout[kVertexStreamCount]);
    void resizeVertexDataWithFormats(uint32_t count, uint32_t wantedChannels, uint32_t recreateChannels,
                                     const ChannelFormat formats[kVertexChannelCount]);
    void resizeVertexDataDefault(uint32_t count, uint32_t wantedChannels);
    // Refused (reported with the mesh) above 65535 vertices or below an index
    // in use; the bounds follow only when the count changes.
    void setVertices(const Vector3* positions, uint32_t count);
    // Null or 0 removes the channel; another count than the vertices' is
    // reported without an object.
    void setNormals(const Vector3* normals, uint32_t count);
    void setTangents(const Vector4* tangents, uint32_t count);
    // Set 0..3, dimension 1..4 floats; anything else does nothing.
    void setTexCoords(int32_t set, const float* data, int32_t dimension, uint32_t count);
    void setColors32(const ColorRGBA32* colors, uint32_t count);
    void setColors(const ColorRGBAf* colors, uint32_t count);
    // Area-weighted: unnormalised cross products summed, then normalised.
    void recalculateNormals();
    // Options kIndicesAre16Bit and kIndicesKeepSubMeshBounds. False and a
    // report naming the mesh when refused; the geometry is then unchanged.
    bool setIndices(const void* indices, uint32_t count, int32_t subMesh, int32_t topology, uint32_t options);
    bool setIndices32(const uint32_t* indices, uint32_t count, int32_t subMesh, int32_t topology,
                      bool recalculateBounds);
    bool setIndices16(const uint16_t* indices, uint32_t count, int32_t subMesh, int32_t topology,
                      bool recalculateBounds);
    void setSubMeshCount(int32_t count, bool recalculateBounds);
    void recalculateSubMeshVertexRange(int32_t subMesh);
    // Triangle lists of 32-bit indices; the lists are emptied first except by
    // appendSubMeshTriangles, which reports a bad submesh or topology.
    void appendAllTriangles(DynamicArray<uint32_t>& list) const;
    bool appendSubMeshTriangles(DynamicArray<uint32_t>& list, int32_t subMesh) const;
    void getSubMeshTriangles(DynamicArray<uint32_t>& list, int32_t subMesh) const;
    void getSubMeshIndices(DynamicArray<uint32_t>& list, int32_t subMesh) const;
    bool getTriangle(uint32_t index, uint32_t out[3]) const;
    // 0 records remove the weights; another count than the vertices' is refused.
    bool setBoneWeights(const BoneWeightRecord* records, uint32_t count);
    void setBindPoses(const Matrix4x4* matrices, uint32_t count);
    void recalculateBounds();
    void recalculateBoundsAndNotify();
    void clear(bool keepVertexLayout);
    void assignTransformed(MeshAsset& source, const Matrix4x4& matrix);
    // Device formats and colour order, the upload, then (unreadable, without
    // bone weights and blend shapes) the CPU copies freed unless kept.
    void uploadMeshData(bool markNoLongerReadable);

    // ---- Skin caches (MeshSkinCaches.cpp) ----
    // Every bone index of every record is at least 0 and below boneCount;
    // the largest index (or that one is negative) is remembered until the skin changes.
    bool boneIndicesBelow(int32_t boneCount);
    // One bone-space box per bind pose, covering the vertices the bone
    // influences (and their blend-shape positions); recomputed only when the
    // bind-pose count changed. Empty, with a report, when a bone index is
    // negative or not below the bind-pose count.
    const DynamicArray<CornerBox>& getBoneBounds();
    const void* getSkinWeights(int32_t influences);
    // A device copy of getSkinWeights(influences), made once (32, 16 or 4
    // bytes per vertex); null without weights or without a device index buffer.
    DeviceBuffer* getSkinWeightBuffer(int32_t influences);
    // Drops every cache above: called whenever bone weights, bind poses or positions change.
    void clearSkinDerivedData();
    // The three device weight buffers, destroyed through the current device.
    void releaseSkinningBuffers();

    void setReadable(bool readable) { isReadable_ = readable ? 1 : 0; }
    void setKeepVertices(bool keep) { keepVertices_ = keep ? 1 : 0; }
    void setKeepIndices(bool keep) { keepIndices_ = keep ? 1 : 0; }
    DynamicArray<uint32_t>& boneNameHashes() { return boneNameHashes_; }
    uint32_t rootBoneNameHash() const { return rootBoneNameHash_; }
    void setRootBoneNameHash(uint32_t hash) { rootBoneNameHash_ = hash; }
    InstanceId ownerSlotId() const { return ownerSlotId_; }
    void setOwnerSlotId(InstanceId id) { ownerSlotId_ = id; }
    int32_t maxBoneIndexCache() const { return maxBoneIndexCache_; }

    // ---- Channel access ----
    bool isReadable() const { return isReadable_ != 0; }
    StridedChannel getPositionsBegin() const;
    StridedChannel getPositionsEnd() const;
    StridedChannel getNormalsChannel() const;
    StridedChannel getNormalsEnd() const;
    StridedChannel getColorsChannel() const;
    StridedChannel getColorsEnd() const;
    StridedChannel getTexCoordsBegin(int32_t set) const;
    StridedChannel getTangentsChannel() const;
    StridedChannel getTangentsEnd() const;
    // Whole channels into caller arrays, any stored format converted.
    void getVertices(Vector3* out) const;
    void getTexCoords(int32_t set, float* out, uint32_t components) const;
    void getColors32(uint8_t* out) const;
    void getColors(float* out) const;
    void removeChannel(int32_t channel);
    void fillChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channelMask);
    void getStreamLayoutForEdit(uint32_t out[kVertexStreamCount]) const;
    void adaptFormatsToDevice();
    void syncColorByteOrder(bool convert);
    void restoreColorByteOrder(bool convert);

    uint32_t vertexCount() const { return sharedData_ != nullptr ? sharedData_->vertexData.vertexCount() : 0; }
    uint32_t stateFlags() const { return stateFlags_; }
    void setStateFlags(uint32_t flags) { stateFlags_ = flags; }
    BlendShapeData& blendShapes() { return blendShapes_; }
    DynamicArray<CornerBox>& boneBoundsCache() { return boneBoundsCache_; }
    uint32_t meshHandle() const { return meshHandle_; }

    // Users and listeners link their own nodes; the mesh tells them of changes.
    void addUser(MeshUserNode& node);
    // Unlinked first when linked, then at the front of the users (the list head itself is left alone).
    void linkUser(MeshUserNode& node);
    // One-frame users of the data: dropped with it, told of shape changes.
    void addUserLink(ResourceUserLink& link) { userLinks_.add(link); }
    const ResourceUserList& userLinks() const { return userLinks_; }
    bool hasUsers() const { return users_.isLinked(); }

private:
    StridedChannel typedChannel(int32_t channel, uint32_t format, uint32_t minimumDimension, bool end) const;
    void tellListenersChanged();
    void swapStoredColours();
    // Persistence (MeshAssetTransfer.cpp).
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    void readStoredVerticesVersion5(ConvertingReader& transfer);
    void takeStoredBlobs(const DynamicArray<uint8_t>& blobA, const DynamicArray<uint8_t>& blobB);
    void checkStoredGeometry();

    MeshSharedData* sharedData_ = nullptr;
    MeshGpuBuffers* gpuBuffers_ = nullptr;
    uint8_t meshCompression_ = 0;
    uint8_t isReadable_ = 1;
    uint8_t keepVertices_ = 0;
    uint8_t keepIndices_ = 0;
    uint32_t stateFlags_ = kMeshVertexDataChanged | kMeshIndexDataChanged;
    AABB bounds_{};
    BlendShapeData blendShapes_;
    DynamicArray<uint32_t> boneNameHashes_;
    DynamicArray<CornerBox> boneBoundsCache_;
    uint32_t rootBoneNameHash_ = 0;
    int32_t maxBoneIndexCache_ = -1;
    // For 4, 2 and 1 influences.
    DeviceBuffer* skinBuffers_[3] = {};
    MeshPrebuiltData prebuilt_;
    uint32_t usageWord_ = 0;
    uint32_t meshHandle_ = 0;
    MeshUserNode users_;
    ResourceUserList userLinks_;
    InstanceId ownerSlotId_ = 0;
};

// Expands each bone's box by the bind pose applied to every vertex it
// influences with a weight above 0: the position, or with blend-shape
// vertices the two corners of the box of the position and its moved
// positions. Bone indices outside 0..boneCount-1 and blend-shape vertices at
// or past vertexCount are skipped. Positions are three floats at the stride.
void computeBoneBounds(const Matrix4x4* bindPoses, int32_t boneCount, const uint8_t* positions, uint32_t stride,
                       const BoneWeightRecord* records, uint32_t vertexCount, const BlendShapeData* blendShapes,
                       CornerBox* boxes);

// Strided copy kernels between packed arrays and channel memory; each returns
// the destination after the last element.
uint8_t* copyFloat3ToChannel(const float* from, const float* fromEnd, uint8_t* to, uint32_t stride);
uint8_t* copyFloat2ToChannel(const float* from, const float* fromEnd, uint8_t* to, uint32_t stride);
uint8_t* copyFloat4ToChannel(const float* from, const float* fromEnd, uint8_t* to, uint32_t stride);
uint8_t* copyColor32ToChannel(const uint8_t* from, const uint8_t* fromEnd, uint8_t* to, uint32_t stride, bool swap);
float* copyChannelToFloat3(const uint8_t* from, uint32_t stride, uint32_t count, float* to);
uint8_t* copyChannelToColor32(const uint8_t* from, uint32_t stride, uint32_t count, uint8_t* to, bool swap);
void swapChannelColorsInPlace(uint8_t* at, uint32_t stride, uint32_t count);
float* copyChannelColorsToFloat4(const uint8_t* from, uint32_t stride, uint32_t count, float* to, bool swap);
// Bytes 0 and 2 exchanged.
uint32_t swapColorRedBlue(uint32_t color);

// Column-major M (row r, column c at r + 3c) times each vector, normalised;
// shorter than the minimum length gives the zero vector. Tangents keep their w.
void transformNormalsNormalized(const Matrix3x3& m, const uint8_t* from, uint32_t fromStride, const uint8_t* fromEnd,
                                uint8_t* to, uint32_t toStride);
void transformTangentsNormalized(const Matrix3x3& m, const uint8_t* from, uint32_t fromStride,
                                 const uint8_t* fromEnd, uint8_t* to, uint32_t toStride);

struct IndexRange {
    uint16_t smallest;
    uint16_t largest;
};
// {0xFFFF, 0} for no indices.
IndexRange computeIndexRange(const uint16_t* indices, uint32_t count);
// The box of three-float positions (of those the indices name below the
// vertex count); false when there is none. Each position is read as 16
// bytes: 4 bytes past the last one must be readable, as vertex blocks and
// converted views allow.
bool computeIndexedBounds(const uint8_t* positions, uint32_t stride, uint32_t vertexCount, const uint16_t* indices,
                          uint32_t count, Vector3& minimum, Vector3& maximum);
bool computePositionBounds(const uint8_t* positions, uint32_t stride, uint32_t count, Vector3& minimum,
                           Vector3& maximum);

// Appends a submesh's triangles (strips and quads expanded) to the list:
// kTrianglesAppended, or kTrianglesSubMeshOutOfRange / kTrianglesUnsupportedTopology
// with nothing appended; nothing either without index bytes.
int32_t appendSubMeshTriangleList(DynamicArray<uint32_t>& list, int32_t subMesh, const MeshSharedData& shared);
// The number of indices that list holds for the submesh.
uint32_t countSubMeshTriangleListIndices(const MeshSharedData& shared, int32_t subMesh);

// A private mesh for a mesh slot component: the current mesh when the
// component already owns it, else a copy (or, without CPU vertices, the mesh
// itself taken over).
MeshAsset* copyMeshForSlot(MeshAsset* currentMesh, EntityComponent* slotComponent);

// The module's handle table of meshes (label kMemSmallArray); made by the
// mesh class's start-up hook, its storage returned by its shut-down hook.
void createMeshHandleTableIfMissing();
class HandleTable;
HandleTable* getMeshHandleTable();

void registerMeshAssetClass();

}  // namespace engine
