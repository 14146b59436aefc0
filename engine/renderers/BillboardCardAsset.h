#pragma once
// A vertical card that stands in for an object seen from far away (class
// 226): its width, height and lift above the ground point, one atlas
// rectangle per view direction around the vertical axis, a cut-out outline
// (two-dimensional vertices and a triangle list) and its material.
//
// The card data live in a reference-counted block shared with the render
// nodes of the frame in flight; every setter copies a shared block first, so
// a node keeps drawing what it was given. Renderers using the asset listen
// for size changes and for its destruction.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Bounds.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "objects/entities/NamedAsset.h"
#include "objects/model/RefCountedData.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

struct Matrix4x4;
class PropertyTable;
struct Vector3;

class BillboardCardData : public RefCountedData {
public:
    explicit BillboardCardData(MemoryLabel blockLabel)
        : label(blockLabel), imageRects(blockLabel), outlineVertices(blockLabel), outlineIndices(blockLabel) {}
    // Scalars copied, each array into new storage under its source's label.
    BillboardCardData(const BillboardCardData& other);

    MemoryLabel label;
    float cardWidth = 0.0f;
    float cardHeight = 0.0f;
    float baseOffset = 0.0f;
    DynamicArray<Vector4> imageRects;
    DynamicArray<Vector2> outlineVertices;
    DynamicArray<uint16_t> outlineIndices;
};

// Told by the asset; linked into its listener list by addListener.
class BillboardCardListener {
public:
    // The asset is going away: forget it.
    virtual void assetDestroyed() = 0;
    virtual void assetChanged() = 0;

protected:
    ~BillboardCardListener() = default;

private:
    friend class BillboardCardAsset;
    BillboardCardListener* previousListener_ = nullptr;
    BillboardCardListener* nextListener_ = nullptr;
    bool listening_ = false;
};

class BillboardCardAsset : public NamedAsset {
public:
    static constexpr int32_t kClassVersion = 2;

    BillboardCardAsset(MemoryLabel label, int32_t mode);
    ~BillboardCardAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Size 0, no images, no outline.
    void resetToDefaults() override;
    // Tells every listener to forget the asset, then drops the data.
    void prepareForDestruction() override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    float getCardWidth() const { return data_->cardWidth; }
    float getCardHeight() const { return data_->cardHeight; }
    float getBaseOffset() const { return data_->baseOffset; }
    int32_t getImageCount() const { return data_->imageRects.size(); }
    int32_t getVertexCount() const { return data_->outlineVertices.size(); }
    int32_t getIndexCount() const { return data_->outlineIndices.size(); }
    // An unchanged value does nothing; otherwise the listeners are told.
    void setCardWidth(float width);
    void setCardHeight(float height);
    void setBaseOffset(float offset);
    // Listeners are not told: they depend on the sizes alone.
    void setImageRects(const Vector4* rects, int32_t count);
    void setOutlineVertices(const Vector2* vertices, int32_t count);
    void setOutlineIndices(const uint16_t* indices, int32_t count);
    ObjectReference material() const { return material_; }
    void setMaterial(ObjectReference material) { material_ = material; }
    // Centre (0, base + height / 2, 0), extent (width / 2, height / 2, width / 2).
    void getLocalBounds(AABB& out) const;

    // Clears the table (keeping its storage), writes the card values and the
    // camera vectors of this camera, and recomputes the table's hash.
    void fillProperties(PropertyTable& table, const Matrix4x4& worldToCamera, const Vector3& cameraPosition) const;

    // The shared block, for render nodes (which retain it); null after pre-destruction.
    BillboardCardData* data() const { return data_; }
    // Copies the block when it is shared.
    void unshareData();

    void addListener(BillboardCardListener* listener);
    void removeListener(BillboardCardListener* listener);
    void notifyListeners();

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void releaseData();

    BillboardCardData* data_ = nullptr;
    ObjectReference material_;
    BillboardCardListener* firstListener_ = nullptr;
};

// Images flagged in version-1 data have their rectangle's size scaled by this.
constexpr float kLegacyImageSizeScale = -1.0f;

void registerBillboardCardAssetClass();

}  // namespace engine
