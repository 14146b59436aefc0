#pragma once
// The base of every drawable component (class 25, abstract). It owns what all
// renderers share: the material slots, the per-renderer shader values (shared
// copy-on-write with render nodes), the render transform and bounds, the place
// in the renderer registry, the sort key inside a draw group and the stored
// fields every renderer class writes first. Its second interface, the draw
// info, is what the registry, culling and the node builders see.
//
// Registration is lazy: becoming drawable only queues the renderer on the
// pending list, and processPendingRenderers (called by the render loop)
// does the registry work; removal is immediate.
//
// Threads: main thread. Render jobs read the render data, registry entries
// and materials of registered renderers; the property table's count changes
// only atomically and a shared table is never changed.
// Memory: property tables kMemShaderRuntime, module objects kMemPropertyBinding.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/RendererMaterialSlots.h"
#include "objects/entities/EntityComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class DetailLevelGroup;
class MaterialAsset;
class PropertyTable;
class RendererBase;
class TransformComponent;

// A link of the pending or the deferred list; the sentinels have no owner.
struct RendererListNode {
    RendererListNode* next = nullptr;
    RendererListNode* previous = nullptr;
    RendererBase* owner = nullptr;
    bool isLinked() const { return next != nullptr; }
    void unlink() {
        if (next == nullptr) return;
        next->previous = previous;
        previous->next = next;
        next = nullptr;
        previous = nullptr;
    }
};

// The pending-list link sits right after the component's own fields, in the
// object's first cache line beside its class pointer: the pending pass walks
// the links and calls through the class pointer, one line a renderer.
struct RendererPendingLink {
    RendererListNode pendingNode_;
};

class RendererBase : public EntityComponent,
                     protected RendererPendingLink,
                     public RendererDrawInfo,
                     public RendererMaterialSlots {
public:
    RendererBase(int32_t rendererKind, MemoryLabel label, int32_t mode);
    ~RendererBase() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static RendererBase* fromDrawInfo(RendererDrawInfo* drawInfo) { return static_cast<RendererBase*>(drawInfo); }

    // ---- Component life ----
    void prepareForDestruction() override;
    void finishSetup(int32_t mode) override;
    // One material slot.
    void resetToDefaults() override;
    void deactivate(int32_t mode) override;
    // The component must be listed by its entity; the combined count is cut to the material count.
    virtual void checkConsistency();

    // The stored base fields (RendererBaseTransfer.cpp); concrete classes store theirs after.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // ---- Scene membership ----
    // The concrete class fills renderData.localBounds.
    virtual void updateLocalBounds() = 0;
    virtual void addToScene();
    virtual void removeFromScene();
    virtual void refreshSceneRegistration();
    // Stores the request; true when the renderer now wants to be registered.
    bool setVisible(bool request);
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_ != 0; }
    bool isVisibleRequested() const { return visible_ != 0; }
    // True: linked at the tail of the pending list (once); false: unlinked.
    void queueForUpdate(bool queue);
    bool isQueued() const { return pendingNode_.isLinked(); }
    void markDirtyInScene();
    void markTransformAndBoundsDirty();
    void updateRegistryEntry();
    void updateRegistryDetailLevel();
    virtual void updateRegistryStaticFlag();
    int32_t registryIndex() const { return registryIndex_; }
    bool isVisibleNow() const { return (renderData.renderFlags & kRenderFlagVisibleNow) != 0; }

    // ---- Transforms ----
    // Inside a combined mesh: the combined root, else the fallback transform;
    // otherwise the entity's transform (null without one).
    TransformComponent* getRenderTransform() const;
    void getWorldToLocal(Matrix4x4& out) const;
    void getLocalToWorld(Matrix4x4& out) const;
    void setCombinedSubmeshRange(uint16_t first, uint16_t count);
    void clearCombinedSubmeshRange();
    void setCombinedRootTransform(ObjectReference transform) { combinedRootTransform_ = transform; }
    ObjectReference combinedRootTransform() const { return combinedRootTransform_; }

    // ---- Materials and shader values ----
    void setMaterialCount(int32_t count);
    void resetMaterials() { setMaterialCount(1); }
    // The caller keeps index below the count.
    void setMaterialAt(ObjectReference material, int32_t index) { materials_[index] = material; }
    ObjectReference materialAt(int32_t index) const { return materials_[index]; }
    const DynamicArray<ObjectReference>& materials() const { return materials_; }
    // The slot's material made for this renderer on first access.
    MaterialAsset* getOwnMaterialAt(int32_t index, bool quiet);
    // Copy-on-write: a private table, made empty when there is none.
    PropertyTable* getWritablePropertyOverrides();
    virtual void setPropertyOverrides(const PropertyTable& source);
    void releasePropertyOverrides();
    PropertyTable* propertyOverrides() const { return renderData.propertyOverrides; }

    // ---- Sorting and lighting ----
    void setDrawGroupId(int32_t id);
    void setDrawGroupByName(const EngineString& name);
    EngineString getDrawGroupName() const;
    void setOrderInGroup(int16_t order);
    int32_t drawGroupId() const { return drawGroupId_; }
    int16_t orderInGroup() const { return orderInGroup_; }
    int16_t drawGroupOrder() const { return drawGroupOrder_; }
    void setMotionVectorMode(int32_t mode);
    void setShadowCasterMode(int32_t mode);
    void setReceivesShadows(bool receives);
    bool receivesShadows() const { return (renderData.renderFlags & kRenderFlagReceivesShadows) != 0; }

    // ---- Detail levels (set and cleared only by the group) ----
    DetailLevelGroup* detailLevelGroup() const { return detailLevelGroup_; }
    void setDetailLevelGroup(DetailLevelGroup* group) { detailLevelGroup_ = group; }

    // ---- The draw info ----
    void onBecameVisible() override;
    void onBecameInvisible() override;
    int32_t getLayer() const override;
    int32_t getMaterialCount() const override { return materials_.size(); }
    void getMaterialReference(ObjectReference& out, int32_t index) const override;
    // From whichever dirty byte is set: the render transform's matrix and type
    // flags, the concrete class's local bounds, then the world bounds.
    void updateBounds() override;
    EntityComponent* ownerComponent() const override { return const_cast<RendererBase*>(this); }
    void setRegistryIndex(int32_t index) override { registryIndex_ = index; }
    void refreshRegistryEntry() override { updateRegistryEntry(); }

    // ---- The material layer's view ----
    const PropertyTable* getPropertyBlock() const override { return renderData.propertyOverrides; }
    const ObjectReference* getMaterialReference(int32_t index) const override;

    using EntityComponent::getInstanceId;

protected:
    RendererListNode& pendingNode() { return pendingNode_; }

private:
    void recomputeSortKey() { renderData.sortKey = makeSortKey(drawGroupOrder_, orderInGroup_); }
    bool wantsRegistration();
    template <typename Kind>
    void transferBaseFields(Kind& kind);

    int32_t registryIndex_ = -1;
    DynamicArray<ObjectReference> materials_;
    ObjectReference combinedRootTransform_;
    DetailLevelGroup* detailLevelGroup_ = nullptr;
    // Every live renderer, for the passes that visit them all.
    RendererListNode liveNode_;
    uint8_t enabled_ = 1;
    uint8_t visible_ = 1;
    int32_t drawGroupId_ = 0;
    int16_t orderInGroup_ = 0;
    int16_t drawGroupOrder_ = 0;
};

// Refreshes the queued renderers, the most recently queued first. With
// includeDeferred, those queued again during the last pass go first.
void processPendingRenderers(bool includeDeferred);
// The pending and deferred lists' lengths (tests and statistics).
int32_t pendingRendererCount();
int32_t deferredRendererCount();
// Every live renderer, newest first.
void forEachRenderer(void (*visit)(RendererBase* renderer, void* context), void* context);

// The transform of a hidden entity that places combined renderers whose root
// is gone; made on first use, released with all objects at shut-down.
TransformComponent* getFallbackTransform();

// The slot index of a name "<prefix>[n]": n, or -1 without the prefix or a
// bracket, or when n's digits overflow a 32-bit slot index.
int32_t parseBracketIndex(const char* name, const char* prefix);

// The animation module's binders of renderer properties, made and handed to
// the module when it is installed (class set-up), in this order: material
// slots (21), shader values (22), receivesShadows (26), each under the renderer
// base's class id; freed at class shut-down.
void createRendererBinders();
void destroyRendererBinders();

void registerRendererBaseClass();

}  // namespace engine
