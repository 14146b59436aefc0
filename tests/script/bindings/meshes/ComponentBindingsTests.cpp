#include <gtest/gtest.h>

#include <vector>

#include "MeshesTestSupport.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "lighting/effects/FlareAsset.h"
#include "lighting/effects/FlareSourceComponent.h"
#include "lighting/lights/ProjectorComponent.h"
#include "objects/model/ObjectRegistry.h"
#include "lighting/sky/SkyMaterialComponent.h"

namespace engine::test {
namespace {

class ComponentBindingsTest : public MeshBindingTest {};

TEST_F(ComponentBindingsTest, SkyAndProjectorMaterialsRoundTrip) {
    MaterialAsset* material = makeMaterial("sky");
    auto* sky = make<SkyMaterialComponent>("sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(boolean("Components", "SkyMaterial", {wrap(sky), wrap(material)}));
    EXPECT_EQ(sky->materialId(), material->getInstanceId());
    EXPECT_TRUE(boolean("Components", "SkyMaterial", {wrap(sky), static_cast<ScriptObject*>(nullptr)}));
    EXPECT_EQ(sky->materialId(), 0);
    auto* projector = make<ProjectorComponent>("projector");
    EXPECT_TRUE(boolean("Components", "ProjectorMaterial", {wrap(projector), wrap(material)}));
    EXPECT_EQ(projector->getMaterial(), material);
}

// Every projector write ends with the projector's consistency check.
TEST_F(ComponentBindingsTest, ProjectorWritesAreMadeConsistent) {
    auto* projector = make<ProjectorComponent>("projector");
    ASSERT_NE(projector, nullptr);
    call("Components", "Projector", {wrap(projector), 0.5f, 20.0f, 45.0f, 0});
    EXPECT_EQ(projector->nearClip(), 0.5f);
    EXPECT_EQ(projector->farClip(), 20.0f);
    EXPECT_EQ(projector->fieldOfView(), 45.0f);
    EXPECT_EQ(projector->aspect(), 2.0f);
    EXPECT_EQ(projector->orthoHalfHeight(), 3.0f);
    EXPECT_FALSE(projector->orthographic());
    call("Components", "Projector", {wrap(projector), -1.0f, -5.0f, 45.0f, 0});
    EXPECT_GT(projector->nearClip(), 0.0f) << "a perspective near plane stays in front";
    EXPECT_GT(projector->farClip(), projector->nearClip());
    call("Components", "Projector", {wrap(projector), -1.0f, -5.0f, 45.0f, 1});
    EXPECT_TRUE(projector->orthographic());
    EXPECT_EQ(projector->nearClip(), -1.0f) << "an orthographic one may lie behind";
}

TEST_F(ComponentBindingsTest, OcclusionRegionAndGateKeepWhatIsWritten) {
    auto* region = make<OcclusionRegion>("region");
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(floats("Components", "Region", {wrap(region)}), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(region->regionSize.y, 5.0f);
    auto* gate = make<VisibilityGate>("gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(boolean("Components", "Gate", {wrap(gate), 0}));
    EXPECT_EQ(gate->open, 0);
    EXPECT_TRUE(boolean("Components", "Gate", {wrap(gate), 1}));
}

// The flare source's writes land on the component; a null asset clears it.
TEST_F(ComponentBindingsTest, FlareSourceWritesReachTheComponent) {
    auto* source = make<FlareSourceComponent>("flare source");
    ASSERT_NE(source, nullptr);
    auto* flare = static_cast<FlareAsset*>(
        createObjectOfClass(FlareAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ASSERT_NE(flare, nullptr);
    keep(flare);
    EXPECT_EQ(floats("Components", "Flare", {wrap(source), wrap(flare)}),
              (std::vector<float>{0.25f, 0.5f, 1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(source->getFlare(), flare);
    EXPECT_EQ(source->brightness(), 0.75f);
    EXPECT_EQ(source->fadeSpeed(), 4.0f);
    EXPECT_EQ(source->color().b, 1.0f);
    EXPECT_EQ(floats("Components", "Flare", {wrap(source), static_cast<ScriptObject*>(nullptr)})[4], 1.0f);
    EXPECT_EQ(source->flareId(), 0);
}

}  // namespace
}  // namespace engine::test
