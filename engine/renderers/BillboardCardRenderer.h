#pragma once
// The renderer of one billboard card (class 227, renderer kind 8): draws a
// BillboardCardAsset at its entity's position, upright whatever the
// transform's tilt; only the turn about the vertical axis (the yaw) and the
// x and y scales reach the card. Its nodes hold a reference on the card data.
//
// Cards of one asset drawn in one batch are merged: the batch is cut into
// groups of one card data each, small enough for 16-bit indices, whose
// vertices geometry jobs build straight into the device's per-frame geometry
// buffer. Each vertex carries the instance position (channel 0), one outline
// vertex (channel 3) and the instance's four parameters (channel 4); the
// billboard shaders turn it towards the camera.
//
// A card is not drawn when its scales are not positive, or when its outline
// has no vertices, more than 65535 of them, no indices, or an index past them.
//
// Threads: main (render) thread; the fill jobs run on workers and read only
// their job record, the instance list and the card data, holding references
// on both.
// Memory: instance lists and batch blocks kMemFrame; the batcher kMemRenderModules.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Vector3.h"
#include "renderers/BillboardCardAsset.h"
#include "renderers/RendererBase.h"

namespace engine {

class PropertyTable;
class VertexLayoutEntry;
struct RenderNode;
struct RenderNodeRunEntry;

// Channels 0, 3 and 4 (position, UV0, UV1).
constexpr uint32_t kBillboardCardChannelMask = 25;
constexpr const char* kBillboardKeywordName = "BILLBOARD_FACING";
// Instances of one job; a group of g instances gets max(1, g / this) jobs.
constexpr int32_t kBillboardInstancesPerJob = 512;
constexpr uint32_t kBillboardMaxGroupVertices = 65535;

// The card shader values' names.
constexpr const char* kBillboardImageParamsName = "_BillboardImageParams";      // (count, count / 2 pi, 0, 0)
constexpr const char* kBillboardSizeParamsName = "_BillboardSizeParams";        // (width, height, base, 0)
constexpr const char* kBillboardImageRectsName = "_BillboardImageRects";        // the atlas rectangles
constexpr const char* kBillboardRightName = "_BillboardRight";                  // right, w 0
constexpr const char* kBillboardFlatForwardName = "_BillboardFlatForward";      // flat forward, w 0
constexpr const char* kBillboardCameraParamsName = "_BillboardCameraParams";    // (position, view angle)

// What a card node draws (the data holds one reference of the node's).
struct BillboardCardNodeData {
    BillboardCardData* data = nullptr;
    float widthScale = 1.0f;
    float heightScale = 1.0f;
    float yaw = 0.0f;
    float fourth = 0.0f;
    InstanceId rendererId = 0;
};

// One card of a draw.
struct BillboardCardInstance {
    const BillboardCardData* data = nullptr;
    Vector3 position;
    float widthScale = 1.0f;
    float heightScale = 1.0f;
    float yaw = 0.0f;
    float fourth = 0.0f;
};

// A batch's instances, shared by its fill jobs; freed by the last release
// (kMemFrame).
class BillboardCardInstanceList final : public RefCountedData {
public:
    static BillboardCardInstanceList* create(int32_t capacity);
    DynamicArray<BillboardCardInstance> instances{kMemFrame};
};

// Made once at start-up beside the built-in vertex layouts.
struct BillboardCardBatcher {
    uint32_t vertexStride = 0;
    VertexLayoutEntry* layout = nullptr;
    int32_t keywordIndex = 0;
};
// Needs the vertex-declaration cache; a second call does nothing.
void createBillboardCardBatcher();
// Before the vertex-declaration cache goes.
void destroyBillboardCardBatcher();
// Null outside create .. destroy.
const BillboardCardBatcher* getBillboardCardBatcher();
// The card vertex's bytes (36).
uint32_t billboardCardVertexStride();

// 1 to 65535 outline vertices, at least one index, and every index below the vertex count.
bool isDrawableCardData(const BillboardCardData& data);
// The instances a group of this card data may take (0 when it is not drawable).
int32_t billboardGroupCapacity(const BillboardCardData& data);

// Writes instances [first, end): each one's indices (the outline's, plus its
// first vertex, from baseVertex on by the vertex count per instance), then
// each one's vertices (position, outline vertex, four parameters).
void fillCardGeometry(uint8_t* vertices, uint16_t* indices, const BillboardCardData& data,
                      const BillboardCardInstance* instances, int32_t first, int32_t end, uint32_t baseVertex);

// One group of a batch: `count` instances of one card data from `first` of
// the working order.
struct BillboardCardGroup {
    int32_t first = 0;
    int32_t count = 0;
};
// Orders `instances` into groups: the first instance not yet taken opens a
// group, and the later ones of the same card data are swapped forward behind
// it until the group holds its capacity. Writes the groups (at most `count`)
// and returns their number. A card data that is not drawable still forms its
// groups (one each), which the caller skips.
int32_t groupBillboardCards(BillboardCardInstance* instances, int32_t count, BillboardCardGroup* groups);

// The card values A, B and C of the data into the table.
void writeBillboardCardProperties(PropertyTable& table, const BillboardCardData& data);

// Node callbacks.
bool drawBillboardCardNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t);
void drawBillboardCardBatch(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                            const uint32_t* passChannels);
void releaseBillboardCardNode(RenderNode* nodes, int32_t index);
// One card at the device's world matrix; false when nothing was drawn.
bool drawSingleCard(const BillboardCardNodeData& node, const uint32_t* passChannels);

class BillboardCardRenderer : public RendererBase, private BillboardCardListener {
public:
    BillboardCardRenderer(MemoryLabel label, int32_t mode);
    ~BillboardCardRenderer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Stores a different reference and resolves it.
    void setAsset(ObjectReference asset);
    ObjectReference assetReference() const { return asset_; }
    BillboardCardAsset* cachedAsset() const { return cachedAsset_; }
    float widthScale() const { return widthScale_; }
    float heightScale() const { return heightScale_; }
    float yaw() const { return yaw_; }

    void finishSetup(int32_t mode) override;
    void prepareForDestruction() override;
    int32_t getMaterialCount() const override;
    void getMaterialReference(ObjectReference& out, int32_t index) const override;
    const ObjectReference* getMaterialReference(int32_t index) const override;
    void updateLocalBounds() override;
    // The transform's position, x and y scale and yaw; no tilt.
    void updateBounds() override;
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;
    // The node's card data (one reference taken) and parameters.
    void writeNodeData(BillboardCardNodeData& data) const;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    void assetDestroyed() override;
    void assetChanged() override;
    void resolveAsset();
    template <typename Kind>
    void transferCardFields(Kind& kind);

    ObjectReference asset_;
    BillboardCardAsset* cachedAsset_ = nullptr;
    float widthScale_ = 1.0f;
    float heightScale_ = 1.0f;
    float yaw_ = 0.0f;
    float fourth_ = 0.0f;
    mutable ObjectReference materialView_;
};

void registerBillboardCardRendererClass();

}  // namespace engine
