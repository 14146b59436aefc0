/*
 * Runs the life cycle of the visibility components and ties them to the renderer registry and the
 * occlusion service. A gate whose entity is active joins a shared linked list at setup and leaves
 * it on deactivation or destruction; a gate with an index also sends its effective state to the
 * registry as it comes and goes. Settings ask for a registry rebuild at setup and again when
 * destroyed, and find their data asset through an instance id. The asset owns one service handle,
 * which setData replaces and the destructor gives back.
 */
#include "drawing/occlusion/VisibilityComponents.h"

#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "drawing/nodes/RendererRegistry.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// The address of a descriptor stands for its class: registration, classDescriptor and the
// isDerivedFrom tests below refer to these same objects.
ClassDescriptor gOcclusionRegionDescriptor{};
ClassDescriptor gVisibilityGateDescriptor{};
ClassDescriptor gSceneVisibilitySettingsDescriptor{};
ClassDescriptor gVisibilityDataAssetDescriptor{};

constexpr int32_t kSceneVisibilitySettingsSlot = 24;

// Head of an intrusive list, newest gate first: linking A and then B gives B, A. The list owns no
// gate, so a gate has to unlink itself before its memory goes.
VisibilityGate* gGateList = nullptr;

// With no registry the state is dropped; the gate sends it again at its next finishSetup or
// setOpen.
void pushGateState(int32_t gateIndex, bool open) {
    if (RendererRegistry* registry = findRendererRegistry()) registry->setGateState(gateIndex, open);
}

void requestRegistryRebuild() {
    if (RendererRegistry* registry = findRendererRegistry()) registry->requestRebuild();
}

bool entityActive(const EntityComponent& component) {
    GameEntity* entity = component.getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

}  // namespace

// ---- OcclusionRegion ----

ClassDescriptor* OcclusionRegion::staticDescriptor() { return &gOcclusionRegionDescriptor; }
const ClassDescriptor* OcclusionRegion::classDescriptor() const { return &gOcclusionRegionDescriptor; }

void registerOcclusionRegionClass() {
    registerClassRecord(makeClassRegistration(&gOcclusionRegionDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<OcclusionRegion>, kClassNameOcclusionRegion,
                                              kClassIdOcclusionRegion, sizeof(OcclusionRegion), false));
}

// ---- VisibilityGate ----

VisibilityGate::~VisibilityGate() { unlink(); }

ClassDescriptor* VisibilityGate::staticDescriptor() { return &gVisibilityGateDescriptor; }
const ClassDescriptor* VisibilityGate::classDescriptor() const { return &gVisibilityGateDescriptor; }

void registerVisibilityGateClass() {
    registerClassRecord(makeClassRegistration(&gVisibilityGateDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<VisibilityGate>, kClassNameVisibilityGate,
                                              kClassIdVisibilityGate, sizeof(VisibilityGate), false));
}

VisibilityGate* getVisibilityGateList() { return gGateList; }

void VisibilityGate::link() {
    if (linked_) return;
    next_ = gGateList;
    previous_ = nullptr;
    if (gGateList != nullptr) gGateList->previous_ = this;
    gGateList = this;
    linked_ = true;
}

// The destructor calls this too, and a gate that has already left returns at the flag. A null
// previous_ marks the first gate, so the head moves on instead of a neighbour's pointer.
void VisibilityGate::unlink() {
    if (!linked_) return;
    if (previous_ != nullptr) {
        previous_->next_ = next_;
    } else {
        gGateList = next_;
    }
    if (next_ != nullptr) next_->previous_ = previous_;
    next_ = previous_ = nullptr;
    linked_ = false;
}

void VisibilityGate::finishSetup(int32_t mode) {
    EntityComponent::finishSetup(mode);
    // A repeated call leaves a linked gate in place but still pushes its state. An inactive gate
    // stays out of the list and pushes open.
    if (!linked_ && entityActive(*this)) link();
    if (gateIndex != -1) pushGateState(gateIndex, isOpen());
}

// Pushes open whatever the flag says, so a closed state does not outlast the active gate. The flag
// itself is kept, and a later finishSetup can push it again.
void VisibilityGate::leaveData() {
    if (gateIndex != -1) pushGateState(gateIndex, true);
    unlink();
}

void VisibilityGate::deactivate(int32_t mode) {
    leaveData();
    EntityComponent::deactivate(mode);
}

void VisibilityGate::aboutToBeDestroyed() {
    leaveData();
    EntityComponent::aboutToBeDestroyed();
}

// With open = 0 an active gate answers false, but the same gate under an inactive parent answers
// true. Calling setOpen(false) there stores 0 and still pushes true.
bool VisibilityGate::isOpen() const { return entityActive(*this) ? open != 0 : true; }

void VisibilityGate::setOpen(bool value) {
    open = value ? 1 : 0;
    if (gateIndex != -1) pushGateState(gateIndex, isOpen());
}

// ---- SceneVisibilitySettings ----

SceneVisibilitySettings::~SceneVisibilitySettings() { requestRegistryRebuild(); }

ClassDescriptor* SceneVisibilitySettings::staticDescriptor() { return &gSceneVisibilitySettingsDescriptor; }
const ClassDescriptor* SceneVisibilitySettings::classDescriptor() const {
    return &gSceneVisibilitySettingsDescriptor;
}

void registerSceneVisibilitySettingsClass() {
    registerClassRecord(makeClassRegistration(
        &gSceneVisibilitySettingsDescriptor, PerSceneManagerBase::staticDescriptor(),
        &createObjectFactory<SceneVisibilitySettings>, kClassNameSceneVisibilitySettings,
        kClassIdSceneVisibilitySettings, sizeof(SceneVisibilitySettings), false));
}

void SceneVisibilitySettings::finishSetup(int32_t mode) {
    PerSceneManagerBase::finishSetup(mode);
    getRendererRegistry()->requestRebuild();
}

// The reference holds only an id, so it is looked up on each call; the class test has to come
// before the static_cast.
VisibilityDataAsset* SceneVisibilitySettings::resolveData() const {
    ReflectedObject* object = visibilityData.instanceId != 0 ? resolveInstanceId(visibilityData.instanceId) : nullptr;
    if (object == nullptr || !object->isDerivedFrom(gVisibilityDataAssetDescriptor)) return nullptr;
    return static_cast<VisibilityDataAsset*>(object);
}

SceneVisibilitySettings* getOcclusionCullingSettings() {
    ReflectedObject* manager = getGlobalManager(kSceneVisibilitySettingsSlot);
    if (manager == nullptr || !manager->isDerivedFrom(gSceneVisibilitySettingsDescriptor)) return nullptr;
    return static_cast<SceneVisibilitySettings*>(manager);
}

// ---- VisibilityDataAsset ----

VisibilityDataAsset::~VisibilityDataAsset() { releaseData(); }

ClassDescriptor* VisibilityDataAsset::staticDescriptor() { return &gVisibilityDataAssetDescriptor; }
const ClassDescriptor* VisibilityDataAsset::classDescriptor() const { return &gVisibilityDataAssetDescriptor; }

void registerVisibilityDataAssetClass() {
    registerClassRecord(makeClassRegistration(&gVisibilityDataAssetDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<VisibilityDataAsset>, kClassNameVisibilityDataAsset,
                                              kClassIdVisibilityDataAsset, sizeof(VisibilityDataAsset), false));
}

// The result points into sceneRecords, so do not keep it across a new read of the asset.
const SceneVisibilityRecord* VisibilityDataAsset::findSceneRecord(const VisibilitySceneId& id) const {
    for (const SceneVisibilityRecord& record : sceneRecords) {
        if (record.sceneId == id) return &record;
    }
    return nullptr;
}

int32_t VisibilityDataAsset::getRendererTableSize() const {
    // Summed in 64 bits and then clamped: two records of 2,000,000,000 renderers give INT32_MAX
    // instead of overflowing, and a negative total gives 0.
    int64_t total = 0;
    for (const SceneVisibilityRecord& record : sceneRecords) total += record.rendererCount;
    return total < 0 ? 0 : total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// Clearing the handle makes a second call do nothing, so the destructor may follow an explicit
// release. Without a service the handle is only forgotten.
void VisibilityDataAsset::releaseData() {
    if (dataHandle == 0) return;
    if (OcclusionServiceInterface* service = getOcclusionService()) service->releaseData(dataHandle);
    dataHandle = 0;
}

void VisibilityDataAsset::setData(const uint8_t* bytes, uint32_t byteCount) {
    // The old handle goes first, so empty input, a missing service or a refused blob leaves the
    // asset with handle 0 and not with outdated data.
    releaseData();
    if (byteCount == 0) return;
    OcclusionServiceInterface* service = getOcclusionService();
    if (service == nullptr) {
        reportError("Visibility data was read while no occlusion service runs; the scene has no occlusion data", 0,
                    __FILE__, __LINE__, kReportWarning, getInstanceId());
        return;
    }
    dataHandle = service->loadData(bytes, byteCount);
}

}  // namespace engine
