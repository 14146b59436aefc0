#pragma once
// Sprites (class 213): a rectangle of a texture with a pivot, a scale from
// texture pixels to world units and a border, turned into a small triangle
// mesh whose texture coordinates address the rectangle. The mesh is a plain
// rectangle or a tight polygon over the opaque pixels. The geometry lives in a
// reference-counted block shared copy-on-write with the render nodes that
// draw it; sprite renderers link themselves to the sprite they draw.
//
// Threads: main thread. Render jobs read the geometry block of a node and
// take or drop references atomically.
// Memory: geometry blocks kMemSpriteGeometry, their arrays kMemSmallArray.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "math/Bounds.h"
#include "objects/entities/NamedAsset.h"
#include "objects/model/RefCountedData.h"
#include "objects/serialize/ObjectReference.h"
#include "renderers/sprites/PolygonPaths.h"
#include "renderers/sprites/SpriteVertex.h"

namespace engine {

class SpriteAsset;
class SpriteQuadRenderer;
class TextureBase;

constexpr float kDefaultSpritePixelsToUnits = 100.0f;
// Both sides at least this many pixels before a tight mesh is traced.
constexpr float kMinTightSpriteSize = 32.0f;
// The tolerance scripts pass when they create a sprite (automatic).
constexpr float kScriptSpriteTolerance = -1.0f;
// The depths of a sprite's bounding box.
constexpr float kSpriteBoundsFrontDepth = -0.1f;
constexpr float kSpriteBoundsBackDepth = 0.1f;

// Bits of SpriteRenderData::settings.
constexpr uint32_t kSpriteSettingPacked = 1u << 0;
constexpr uint32_t kSpriteSettingModeShift = 2;
constexpr uint32_t kSpriteSettingModeMask = 0xFu << kSpriteSettingModeShift;
constexpr uint32_t kSpriteSettingTightMesh = 1u << 6;

enum SpriteUVMode : uint32_t {
    kSpriteUVPlain = 0,
    kSpriteUVMirrorU = 1,
    kSpriteUVMirrorV = 2,
    kSpriteUVMirrorBoth = 3,
    kSpriteUVSwapAxes = 4,
};

class SpriteGeometryData final : public RefCountedData {
public:
    SpriteGeometryData() = default;
    SpriteGeometryData(const SpriteGeometryData& other);
    // A new block (count 1), null when memory is short.
    static SpriteGeometryData* create();
    SpriteGeometryData* copy() const;
    void release() { RefCountedData::release(kMemSpriteGeometry); }

    DynamicArray<SpriteVertex> vertices = DynamicArray<SpriteVertex>(kMemSmallArray);
    DynamicArray<uint16_t> indices = DynamicArray<uint16_t>(kMemSmallArray);
};

// What a sprite draws; embedded in the asset.
struct SpriteRenderData {
    SpriteRenderData();
    ~SpriteRenderData();
    SpriteRenderData(const SpriteRenderData&) = delete;
    SpriteRenderData& operator=(const SpriteRenderData&) = delete;

    ObjectReference texture;
    ObjectReference alphaTexture;
    float textureRect[4] = {};
    float textureRectOffset[2] = {};
    uint32_t settings = 0;
    float uvTransform[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    uint8_t uvDirty = 1;
    SpriteGeometryData* geometry = nullptr;

    // Made when absent; null only when memory is short.
    SpriteGeometryData* getGeometry();
    // A private block before a change (the shared one loses a reference).
    SpriteGeometryData* unshareGeometry();
    bool isUVDirty() const { return uvDirty != 0; }
    uint32_t uvMode() const { return (settings & kSpriteSettingModeMask) >> kSpriteSettingModeShift; }
    void setUVMode(uint32_t mode) {
        settings = (settings & ~kSpriteSettingModeMask) | ((mode << kSpriteSettingModeShift) & kSpriteSettingModeMask);
    }

    // The two triangles of rect about the pivot offset, in world units.
    void buildQuad(const float rect[4], const float rectOffset[2], float pixelsToUnits);
    // Positions from points in pixels from rect's origin; coordinates at once when the texture resolves.
    void setVertices(const Vector2* points, int32_t count, const float pivot[2], const float rect[4],
                     float pixelsToUnits);
    void setIndices(const uint16_t* indices, int32_t count);
    // When stale or forced and the texture resolves: recomputes the coordinates.
    void refreshUVs(bool force, const float pivot[2], const float rect[4]);
    // Every vertex's coordinate by the mode (textures of 0 size leave them).
    void computeUVs(TextureBase& texture, const float pivot[2], const float rect[4]);

    template <typename Kind>
    void transferFields(Kind& kind);
};

class SpriteAsset final : public NamedAsset, public SpriteOutlineSource {
public:
    SpriteAsset(MemoryLabel label, int32_t mode);
    ~SpriteAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // meshType 0: the rectangle mesh, 1: a tight mesh where the texture allows.
    void initialize(TextureBase* texture, const float rect[4], const float pivot[2], float pixelsToUnits,
                    uint32_t extrude, int32_t meshType, const float border[4], float tolerance, bool useOutline,
                    PolygonPathList* outlinePaths);
    // Recomputes stale coordinates when the texture resolves; the mode is unused.
    void finishSetup(int32_t mode) override;
    // Tells the linked renderers to forget this sprite.
    void prepareForDestruction() override;
    void detachRenderers();

    SpriteRenderData& getRenderDataRecord() { return renderData_; }
    const SpriteRenderData& getRenderDataRecord() const { return renderData_; }
    bool hasTightMesh() const { return (renderData_.settings & kSpriteSettingTightMesh) != 0; }
    // False (reported, nothing changed) for too many points, a partial
    // triangle, an index past the points or a point outside the rectangle.
    bool setGeometry(const Vector2* points, int32_t pointCount, const uint16_t* indices, int32_t indexCount);

    AABB computeBounds(float offsetX, float offsetY, bool mirrorX, bool mirrorY) const;
    void getPadding(float out[4]) const;
    void getOuterUV(float out[4]) const;
    void getInnerUV(float out[4]) const;
    // The outline in world units (a negative extrude: the stored one).
    void getOutline(float tolerance, uint8_t alphaThreshold, bool keepHoles, PolygonPathList& paths,
                    int32_t extrude) override;

    const float* rect() const { return rect_; }
    const float* rectOffset() const { return rectOffset_; }
    const float* border() const { return border_; }
    const float* pivot() const { return pivot_; }
    float pixelsToUnits() const { return pixelsToUnits_; }
    uint32_t extrude() const { return extrude_; }
    bool customOutline() const { return customOutline_ != 0; }
    TextureBase* resolveTexture() const;

    // The renderers drawing this sprite (newest first).
    void addRendererLink(SpriteQuadRenderer& renderer);
    struct RendererLink {
        RendererLink* next = nullptr;
        RendererLink* previous = nullptr;
        SpriteQuadRenderer* owner = nullptr;
        bool isLinked() const { return next != nullptr; }
        void unlink();
    };
    int32_t linkedRendererCount() const;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <typename Kind>
    void transferSpriteFields(Kind& kind);
    // Why these points and indices are no sprite geometry (too many points, a
    // partial triangle, an index past the points); empty when they are one.
    static StdString findGeometryFault(int32_t pointCount, const uint16_t* indices, int32_t indexCount);
    // After a read: geometry that setGeometry would refuse is dropped, reported.
    void checkStoredGeometry();

    float rect_[4] = {};
    float rectOffset_[2] = {};
    float border_[4] = {};
    float pivot_[2] = {};
    SpriteRenderData renderData_;
    float pixelsToUnits_ = kDefaultSpritePixelsToUnits;
    uint32_t extrude_ = 0;
    uint8_t customOutline_ = 0;
    RendererLink renderers_;  // sentinel
};

// Arrays of 2-byte values in stored forms: a u32 count, then the values
// (swapped with Swapped); the converting read and the schema of such an array.
template <bool Swapped>
void readUInt16Array(ArchiveReader& reader, DynamicArray<uint16_t>& array);
void writeUInt16Array(ArchiveWriter& writer, const DynamicArray<uint16_t>& array);
void safeReadUInt16Array(ConvertingReader& reader, const char* name, DynamicArray<uint16_t>& array);
void schemaUInt16Array(SchemaTreeBuilder& builder, const char* name, const DynamicArray<uint16_t>& array,
                       uint32_t metaFlags);

// Marks every loaded sprite for a refresh of its texture coordinates.
void markAllSpriteAssetsUVDirty();
ReflectedObject* createSpriteAsset(MemoryLabel label, int32_t mode);
void registerSpriteAssetClass();

}  // namespace engine
