/*
 * Builds small scenes with visibility data for the tests. A test makes an asset from a data
 * description and its scene records, then drawables and gates, and last the scenes, because a
 * scene lists the others by instance id. The scene id ties it together: it has to equal the id of
 * one of the asset's records, which says which part of the renderer and gate tables belongs to
 * that scene. The fixture owns the drawables, while components, gates and assets belong to the
 * object model.
 */
#pragma once
// Shared fixture of the occlusion tests: the object model with the four
// visibility classes, the occlusion service installed, a scene list and the
// renderer registry; drawables whose owners are real components (occlusion
// regions stand in for renderer components: the registry only asks a
// drawable's owner for its instance id).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drawing/nodes/RendererDrawInfo.h"
#include "drawing/nodes/RendererRegistry.h"
#include "drawing/occlusion/OcclusionService.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectModelTestHelpers.h"
#include "occlusion/OcclusionDataWriter.h"

namespace engine::test {

// Remembers the index the registry last gave it, so a test can compare that with the entry's real
// position. The owner is a plain pointer and is not deleted here.
class OwnedDrawInfo final : public RendererDrawInfo {
public:
    explicit OwnedDrawInfo(EntityComponent* owner) : RendererDrawInfo(kRendererKindRigidMesh), owner_(owner) {}
    EntityComponent* ownerComponent() const override { return owner_; }
    void setRegistryIndex(int32_t index) override { registryIndex = index; }
    int32_t registryIndex = -1;

private:
    EntityComponent* owner_;
};

inline void registerVisibilityClassesForTests() {
    registerOcclusionRegionClass();
    registerVisibilityGateClass();
    registerVisibilityDataAssetClass();
    registerSceneVisibilitySettingsClass();
}

class OcclusionFixture : public ObjectModelFixture {
protected:
    void SetUp() override {
        static bool added = false;
        // The flag is static and so outlives a single test: the function is added once per
        // process, before the first object model is set up.
        if (!added) addClassRegistrationFunction(&registerVisibilityClassesForTests);
        added = true;
        ObjectModelFixture::SetUp();
        installOcclusionService();
        createSceneList();
    }
    void TearDown() override {
        destroySceneList();
        // The registry goes before the drawables it points to. The service goes last, so it still
        // exists while the object model destroys the assets that hold its data handles.
        releaseRendererRegistry();
        drawables.clear();
        ObjectModelFixture::TearDown();
        removeOcclusionService();
        EXPECT_EQ(getVisibilityGateList(), nullptr);
    }

    OcclusionServiceInterface& service() { return *getOcclusionService(); }
    RendererRegistry& registry() { return *getRendererRegistry(); }

    VisibilityDataAsset* makeAsset(const OcclusionDataDescription& data,
                                   const std::vector<SceneVisibilityRecord>& records) {
        auto* asset = create<VisibilityDataAsset>(*VisibilityDataAsset::staticDescriptor());
        const std::vector<uint8_t> bytes = writeOcclusionData(data);
        asset->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        for (const SceneVisibilityRecord& record : records) asset->sceneRecords.push_back(record);
        return asset;
    }
    // Describes the slices of the tables one scene owns. For example, record(0xB, 2, 2, 1, 1)
    // gives scene 0xB the renderers 2 and 3 and gate 1.
    static SceneVisibilityRecord record(uint32_t id, int32_t firstRenderer, int32_t renderers, int32_t firstGate,
                                        int32_t gates) {
        SceneVisibilityRecord r;
        r.firstRenderer = firstRenderer;
        r.rendererCount = renderers;
        r.firstGate = firstGate;
        r.gateCount = gates;
        r.sceneId.words[0] = id;
        return r;
    }
    // A loaded scene whose settings name the asset with this id and these objects.
    SceneEntry* makeScene(VisibilityDataAsset* asset, uint32_t id, const std::vector<InstanceId>& renderers,
                          const std::vector<InstanceId>& gates) {
        SceneEntry* scene = getSceneList()->createEmptyScene();
        SceneVisibilitySettings* settings = settingsOf(scene);
        EXPECT_NE(settings, nullptr);
        // EXPECT_NE records the failure but does not leave the function, so the null case needs
        // its own return.
        if (settings == nullptr) return scene;
        // A null asset gives id 0, which makes a scene without visibility data.
        settings->visibilityData.instanceId = asset != nullptr ? asset->getInstanceId() : 0;
        settings->sceneId.words[0] = id;
        // The order of the lists matters: a renderer's table index is the record's first index
        // plus its position here.
        for (InstanceId renderer : renderers) settings->staticRenderers.push_back(ObjectReference{renderer});
        for (InstanceId gate : gates) settings->gates.push_back(ObjectReference{gate});
        return scene;
    }
    static SceneVisibilitySettings* settingsOf(SceneEntry* scene) {
        // The settings are the scene's manager object in slot 0. The type is checked before the
        // cast, and an id that resolves to nothing or to another class gives null.
        ReflectedObject* object = resolveInstanceId(scene->perSceneManager(0));
        return object != nullptr && object->isDerivedFrom(*SceneVisibilitySettings::staticDescriptor())
                   ? static_cast<SceneVisibilitySettings*>(object)
                   : nullptr;
    }
    // A drawable registered in the registry, owned by a fresh component.
    OwnedDrawInfo* addDrawable() {
        auto* owner = create<OcclusionRegion>(*OcclusionRegion::staticDescriptor());
        // Each drawable is allocated separately, so the returned pointer stays valid when the
        // vector grows.
        drawables.push_back(std::make_unique<OwnedDrawInfo>(owner));
        OwnedDrawInfo* drawable = drawables.back().get();
        drawable->registryIndex = registry().add(drawable);
        return drawable;
    }
    static InstanceId idOf(const OwnedDrawInfo* drawable) { return drawable->ownerComponent()->getInstanceId(); }
    // A gate on an active entity of its own, open or closed.
    VisibilityGate* makeGate(bool open) {
        auto* entity = create<GameEntity>(*GameEntity::staticDescriptor());
        // The entity is active and the gate's state is set before the component is added, so the
        // gate joins with both already in place.
        entity->setActiveFlag(true);
        auto* gate = create<VisibilityGate>(*VisibilityGate::staticDescriptor());
        gate->open = open ? 1 : 0;
        entity->addComponent(gate);
        return gate;
    }

    std::vector<std::unique_ptr<OwnedDrawInfo>> drawables;
};

}  // namespace engine::test
