#pragma once
// What the render loop knows of a drawable: the render data copied into every
// render node (matrices, bounds, sort key, lightmap and probe settings, render
// flags) and the draw info's own table of operations, through which the
// registry, culling and the node builders reach the drawable. Every renderer
// component embeds one as its second interface.
//
// Threads: changed on the main thread; render jobs read the render data of
// registered drawables and never call updateBounds (they hand dirty drawables
// back to the main thread).

#include <cstdint>

#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "objects/model/InstanceId.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class CameraView;
class EntityComponent;
class PropertyTable;
class RenderItemQueue;
class RendererDrawInfo;
struct RenderNodeFillRequest;

// renderFlags fields.
constexpr uint32_t kRenderFlagKindMask = 0x3Fu;                // bits 0-5
constexpr uint32_t kRenderFlagShadowCasterShift = 6;           // bits 6-7
constexpr uint32_t kRenderFlagShadowCasterMask = 0x3u << 6;
constexpr uint32_t kRenderFlagReceivesShadows = 1u << 8;
constexpr uint32_t kRenderFlagPreviousDeformation = 1u << 9;   // node copies only
constexpr uint32_t kRenderFlagMotionVectorShift = 10;          // bits 10-11
constexpr uint32_t kRenderFlagMotionVectorMask = 0x3u << 10;
constexpr uint32_t kRenderFlagVisibleNow = 1u << 12;
constexpr uint32_t kRenderFlagFixedProbeTetrahedron = 1u << 13;
constexpr uint32_t kRenderFlagReflectionProbeShift = 14;       // bits 14-15
constexpr uint32_t kRenderFlagReflectionProbeMask = 0x3u << 14;
constexpr uint32_t kRenderFlagLightProbeShift = 16;            // bits 16-17
constexpr uint32_t kRenderFlagLightProbeMask = 0x3u << 16;

// What a draw info starts with besides its kind: shadow casting 1, receives
// shadows, motion mode 1.
constexpr uint32_t kRenderFlagDrawInfoDefaults = 0x540u;

// Renderer kinds (renderFlags bits 0-5); below kRendererKindStandalone a node
// records its component's instance id.
constexpr int32_t kRendererKindRigidMesh = 1;
constexpr int32_t kRendererKindDeformableMesh = 2;
constexpr int32_t kRendererKindSpriteQuad = 3;
constexpr int32_t kRendererKindGeneratedGeometry = 5;
constexpr int32_t kRendererKindPolyline = 6;
constexpr int32_t kRendererKindBillboardCard = 8;
constexpr int32_t kRendererKindStandalone = 9;
constexpr int32_t kRendererKindCount = 16;

// Graphics-API kinds whose devices run compute work beside drawing.
inline bool isComputeCapableDeviceType(int32_t kind) { return kind == 8 || kind == 11 || kind == 17; }

constexpr uint32_t kDefaultSortKey = 0x80008000u;
constexpr uint16_t kNoLightmap = 0xFFFF;
// The render loop binds no lightmap for this index either.
constexpr uint16_t kNoLightmapBound = 0xFFFE;

// The sort key of a draw-group order and an order inside the group: an
// unsigned comparison orders by group, then by order in group.
inline uint32_t makeSortKey(int32_t drawGroupOrder, int32_t orderInGroup) {
    return ((static_cast<uint32_t>(drawGroupOrder + 0x8000) & 0xFFFFu) << 16) |
           (static_cast<uint32_t>(orderInGroup + 0x8000) & 0xFFFFu);
}

// Copied into render nodes as one block: the order of the fields is fixed.
struct RendererRenderData {
    Matrix4x4 localToWorld;
    Matrix4x4 previousLocalToWorld;
    AABB worldBounds{};
    AABB localBounds{};
    // The render transform chain's type flags; bit 2 = odd number of mirrors.
    uint32_t transformTypeFlags = 0;
    uint16_t combinedFirstSubmesh = 0;
    // 0 = not part of a combined mesh; never above the material count.
    uint16_t combinedSubmeshCount = 0;
    uint32_t sortKey = kDefaultSortKey;
    // Per-renderer shader values, shared copy-on-write; null = none. A node's
    // copy holds one reference.
    PropertyTable* propertyOverrides = nullptr;
    Vector4 lightmapScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
    Vector4 secondLightmapScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
    // The texture-set index word: low half the first lightmap (atlas 0) index,
    // high half the second's; 0xFFFF = none. One word, so that scene loading
    // shifts both halves of every renderer in one place.
    uint32_t lightmapIndexWord = 0xFFFFFFFFu;
    // Last light-probe tetrahedron found, start of the next search; -1 none.
    int32_t probeTetrahedronHint = -1;
    uint32_t renderFlags = 0;

    uint16_t lightmapIndex() const { return static_cast<uint16_t>(lightmapIndexWord & 0xFFFFu); }
    uint16_t secondLightmapIndex() const { return static_cast<uint16_t>(lightmapIndexWord >> 16); }
    void setLightmapIndexHalf(int32_t which, uint16_t value) {
        const uint32_t shift = which == 0 ? 0 : 16;
        lightmapIndexWord = (lightmapIndexWord & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    }
    int32_t rendererKind() const { return static_cast<int32_t>(renderFlags & kRenderFlagKindMask); }
    int32_t shadowCasterMode() const {
        return static_cast<int32_t>((renderFlags & kRenderFlagShadowCasterMask) >> kRenderFlagShadowCasterShift);
    }
};

// The arguments of the hub's will-render lists.
using WillRenderCallback = void (*)(RendererDrawInfo** drawInfos, int32_t count, CameraView* camera,
                                    const Matrix4x4* worldToCamera);

// Stores one lightmap index half: -1 stores none; a value above 0xFFFF stores
// none and reports the limit 65535 (with the object, when given). True when
// the stored half changed.
bool storeLightmapIndex(RendererRenderData& data, int32_t which, int32_t value, InstanceId reportObject);

class RendererDrawInfo {
public:
    // The render data's defaults with the kind in bits 0-5, both dirty bytes
    // set and both references 0. Renderer components adjust the flags after.
    explicit RendererDrawInfo(int32_t rendererKind);
    RendererDrawInfo(const RendererDrawInfo&) = delete;
    RendererDrawInfo& operator=(const RendererDrawInfo&) = delete;
    virtual ~RendererDrawInfo();

    // Appends one node for this drawable to the queue at the request's index
    // and returns its index, or -1 for none. The base fills a plain node
    // (fillRenderItem); each renderer class adds its geometry.
    virtual int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request);
    // Invokes the hub's will-render list of this kind with (this drawable as a
    // one-element array, 1, the rendering camera or null, its world-to-camera
    // matrix or the identity).
    void notifyWillRender();
    // The render loop's visibility notices; the base sets and clears visibleNow.
    virtual void onBecameVisible();
    virtual void onBecameInvisible();
    // The layer 0-31 the drawable is culled by.
    virtual int32_t getLayer() const;
    virtual int32_t getMaterialCount() const;
    // Instance id 0 for an empty slot or past the end.
    virtual void getMaterialReference(ObjectReference& out, int32_t index) const;
    // combinedFirstSubmesh + slot, the slot clamped to combinedSubmeshCount - 1
    // inside a combined mesh.
    virtual int32_t getSubmeshForMaterial(int32_t slot) const;
    // Copies localToWorld into previousLocalToWorld; the render loop calls it
    // once per frame (the deformable renderer extends it).
    virtual void savePreviousWorldMatrix();
    // Just before the registry adds the drawable, and once a frame while it
    // is registered. A drawable whose override does work sets
    // preparesEachFrame before it is registered: the registry skips the
    // per-frame pass while no registered drawable has it set (the base
    // operation does nothing, so skipping it changes nothing).
    virtual void prepareForCulling() {}
    // Recomputes localToWorld, transformTypeFlags, localBounds and worldBounds
    // from whichever dirty byte is set; the caller clears both afterwards.
    virtual void updateBounds() {}
    // The mesh a combined renderer draws from; 0 for none.
    virtual InstanceId getCombinedMeshId() const { return 0; }

    // The component that embeds this draw info; null for a standalone drawable.
    virtual EntityComponent* ownerComponent() const { return nullptr; }
    // The registry's notices: the entry index moved (or -1), and a dirty
    // entry is to be refreshed (bounds, layer, static flag, detail levels).
    virtual void setRegistryIndex(int32_t) {}
    virtual void refreshRegistryEntry() {}

    // The owner's instance id for renderer kinds below 9, else 0.
    InstanceId ownerInstanceId() const;
    // Both refresh through updateBounds when a dirty byte is set, clearing both.
    const AABB& getWorldBounds();
    const AABB& getLocalBounds();
    bool isDirty() const { return transformDirty != 0 || boundsDirty != 0; }
    void refreshIfDirty();

    // -1 for none (0xFFFF); 0xFFFE reads as 65534.
    int32_t getLightmapIndex(int32_t which) const;
    // See storeLightmapIndex; reports name the owner.
    bool setLightmapIndex(int32_t value, int32_t which);
    // Stored only when a component differs (compared as doubles; NaN differs).
    void setLightmapScaleOffset(const Vector4& value, int32_t which);

    RendererRenderData renderData;
    uint8_t transformDirty = 1;
    uint8_t boundsDirty = 1;
    // See prepareForCulling; 0 for the base operation.
    uint8_t preparesEachFrame = 0;
    ObjectReference extraObjectReference;
    // A transform whose position replaces the world-bounds centre for probes.
    ObjectReference probeAnchor;

protected:
    // For draw infos whose set-up writes both matrices before anything reads
    // them: the same defaults, the matrices left zero instead of made identity.
    struct MatricesSetLater {};
    RendererDrawInfo(int32_t rendererKind, MatricesSetLater) {
        renderData.renderFlags =
            (static_cast<uint32_t>(rendererKind) & kRenderFlagKindMask) | kRenderFlagDrawInfoDefaults;
    }
};

}  // namespace engine
