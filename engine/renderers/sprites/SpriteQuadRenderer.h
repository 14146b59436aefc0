#pragma once
// The renderer of one sprite (class 212, renderer kind 3): draws a
// SpriteAsset at its entity's transform, tinted and optionally mirrored. Its
// nodes carry a SpriteNodeData record that holds a reference on the sprite's
// geometry block; they draw through the device's dynamic geometry, one at a
// time or as batches whose chunks device jobs fill.
//
// Threads: main thread, except the deferring builder (render jobs; reads only)
// and the chunk fills (device jobs; write only their own memory).
// Memory: batch blocks kMemFrame, freed by the jobs' completion.

#include <atomic>
#include <cstdint>

#include "objects/model/PropertyBinder.h"
#include "renderers/RendererBase.h"
#include "renderers/sprites/SpriteAsset.h"

namespace engine {

class MaterialAsset;
struct RenderJobChunk;
struct RenderNode;
struct RenderNodeRunEntry;

// What a sprite node draws.
struct SpriteNodeData {
    SpriteGeometryData* geometry = nullptr;  // holds a reference, or null
    uint8_t mirrorX = 0;
    uint8_t mirrorY = 0;
    float color[4] = {};
};

// Batches: chunks of up to 64 sprites, at most 128 chunks, and fewer than
// 32000 indices and at most 65535 vertices a batch.
constexpr int32_t kSpriteBatchChunkSprites = 64;
constexpr int32_t kSpriteBatchMaxChunks = 128;
constexpr uint32_t kSpriteBatchIndexLimit = 32000;
constexpr uint32_t kSpriteBatchVertexLimit = 65535;
// The bytes of one vertex as sprites draw it: position, colour, texture coordinate.
constexpr uint32_t kSpriteVertexStride = 24;

// The default material of new sprite renderers, from the default shader
// table; lighting installs it. Declarations only: until then renderers start
// without a material.
using DefaultSpriteMaterialHook = MaterialAsset* (*)();
inline std::atomic<DefaultSpriteMaterialHook> gDefaultSpriteMaterialHook{nullptr};
inline void installDefaultSpriteMaterialHook(DefaultSpriteMaterialHook hook) {
    gDefaultSpriteMaterialHook.store(hook, std::memory_order_release);
}
inline DefaultSpriteMaterialHook getDefaultSpriteMaterialHook() {
    return gDefaultSpriteMaterialHook.load(std::memory_order_acquire);
}

class SpriteQuadRenderer final : public RendererBase {
public:
    SpriteQuadRenderer(MemoryLabel label, int32_t mode);
    ~SpriteQuadRenderer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void setSprite(InstanceId sprite);
    ObjectReference getSpriteReference() const { return sprite_; }
    SpriteAsset* cachedSprite() const { return cachedSprite_; }
    void setColor(const float color[4]);
    const float* color() const { return color_; }
    void setMirror(bool x, bool y);
    bool mirrorX() const { return mirrorX_ != 0; }
    bool mirrorY() const { return mirrorY_ != 0; }

    void refreshSpriteLink();
    void updateMaterialProperties();
    // The sprite forgets this renderer (it is going away).
    void clearSpriteLink() { cachedSprite_ = nullptr; }
    SpriteAsset::RendererLink& spriteLinkNode() { return link_; }

    void finishSetup(int32_t mode) override;
    void prepareForDestruction() override;
    // One material: the default sprite material.
    void resetToDefaults() override;
    AABB computeLocalBounds() const;
    void updateLocalBounds() override;
    void updateBounds() override;
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // Fills a node's sprite data (a reference on geometry with vertices and indices).
    void writeNodeData(SpriteNodeData& data) const;

private:
    template <typename Kind>
    void transferSpriteFields(Kind& kind);

    ObjectReference sprite_;
    float color_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t mirrorX_ = 0;
    uint8_t mirrorY_ = 0;
    SpriteAsset* cachedSprite_ = nullptr;
    SpriteAsset::RendererLink link_;
};

// The colour's bytes as the device reads them (linear in the linear colour space).
uint32_t packSpriteColor(const float color[4]);

// The kind-3 builders.
void buildSpriteNodes(RenderJobChunk& chunk);
void buildSpriteNodesDeferring(RenderJobChunk& chunk);

// Node callbacks.
bool drawSpriteNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t);
void drawSpriteNodeBatch(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                         const uint32_t* passChannels);
void releaseSpriteNode(RenderNode* nodes, int32_t index);

// Writes one sprite's vertices through the matrix (colour packed) and its
// indices offset by firstVertex; returns the vertices written.
uint32_t writeSpriteGeometry(const SpriteGeometryData& geometry, const Matrix4x4& matrix, uint32_t packedColor,
                             uint32_t firstVertex, uint8_t* vertices, uint16_t* indices);

// Animation curves of object references swap a renderer's sprite: the
// binding the animation module gets under (212, 23) when it is installed.
class SpriteAnimationBinding final : public PropertyBinder {
public:
    static constexpr const char* kAttributeName = "sprite";
    // Exactly the sprite attribute, and only for object-reference curves (flag set).
    bool matchesAttribute(const char* name, bool flag, PropertyBinding* out) const;
    int32_t getTargetClassId() const;
    InstanceId getValue(const PropertyBinding& binding) const;
    void setValue(const PropertyBinding& binding, InstanceId sprite) const;

    bool bind(const char* path, bool flag, PropertyBinding* binding) override {
        return matchesAttribute(path, flag, binding);
    }
    int32_t valueType(PropertyBinding*) override { return -1; }
    float getFloat(const PropertyBinding*) override { return 0.0f; }
    void setFloat(const PropertyBinding*, float) override {}
    const char* nameForPath(const char* path) override;
    const char* propertyName() override { return kAttributeName; }
};
constexpr int32_t kSpriteAnimationBindingKind = 23;
// The binding while the module holds it; null otherwise. Creation does
// nothing without the module or when the binding exists.
SpriteAnimationBinding* spriteAnimationBinding();
void createSpriteAnimationBinding();
void releaseSpriteAnimationBinding();

ReflectedObject* createSpriteQuadRenderer(MemoryLabel label, int32_t mode);
void registerSpriteQuadRendererClass();

}  // namespace engine
