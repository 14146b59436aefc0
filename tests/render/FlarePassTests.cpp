// The cameras' flare pass: a flare layer adds and drops its camera's fades,
// and only a camera whose entity holds a running layer updates them.

#include "render/FlarePass.h"

#include <gtest/gtest.h>

#include "lighting/effects/FlareManager.h"
#include "lighting/effects/FlareSourceComponent.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraTestHelpers.h"

namespace engine::test {
namespace {

class FlarePassTest : public CameraFixture {
protected:
    FlareCameraLayer* addLayer(CameraComponent* camera) {
        auto* layer = make<FlareCameraLayer>(*FlareCameraLayer::staticDescriptor());
        camera->getEntity()->addComponentRaw(layer);
        layer->finishSetup(0);
        return layer;
    }
};

TEST_F(FlarePassTest, ALayerKeepsItsCamerasFadesWhileItRuns) {
    makeDevice();
    CameraComponent* camera = makeCamera("flares");
    CameraComponent* plain = makeCamera("plain");
    SurfaceRecord surface = surfaceOfSize(64, 64);
    targetSurface(camera, surface);
    camera->finishSetup(0);
    plain->finishSetup(0);
    FlareManager* manager = getOrCreateFlareManager();
    const int32_t entry = manager->allocateEntry();
    manager->setEntry(entry, 0, Vector3(0, 0, 5), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 0.5f, 1, 0);

    EXPECT_FALSE(cameraDrawsFlares(*camera));
    FlareCameraLayer* layer = addLayer(camera);
    ASSERT_TRUE(layer->running());
    EXPECT_TRUE(cameraDrawsFlares(*camera));
    EXPECT_FALSE(cameraDrawsFlares(*plain));
    ASSERT_NE(manager->cameraFades(camera), nullptr);
    EXPECT_EQ(manager->cameraFades(plain), nullptr);

    // A camera at the origin looking along +z sees the flare; no physics: it fades in.
    const FlareCameraView view = makeFlareCameraView(*camera);
    manager->updateOcclusion(view);
    EXPECT_FLOAT_EQ(manager->cameraFades(camera)[entry], 0.5f);
    // Far to the side: out of view, it fades out again.
    manager->setEntry(entry, 0, Vector3(50, 0, 5), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 0.5f, 1, 0);
    manager->updateOcclusion(view);
    EXPECT_FLOAT_EQ(manager->cameraFades(camera)[entry], 0.25f);

    EXPECT_EQ(view.camera, camera);
    EXPECT_EQ(view.nearClip, camera->getNearClipPlane());
    EXPECT_EQ(view.farClip, camera->getFarClipPlane());
    EXPECT_FALSE(view.worldSpace);
    // The jobs' copy of the conversion gives the camera's own viewport points.
    ASSERT_TRUE(view.hasViewportMapping);
    for (const Vector3& p : {Vector3(0, 0, 5), Vector3(1.5f, -2, 7), Vector3(50, 0, 5), Vector3(0, 0, -5)}) {
        const Vector3 want = camera->worldToViewportPoint(p);
        const Vector3 got = flareViewportPoint(view, p);
        EXPECT_EQ(got.x, want.x) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(got.y, want.y) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(got.z, want.z) << p.x << " " << p.y << " " << p.z;
    }

    layer->setEnabled(0);
    EXPECT_FALSE(cameraDrawsFlares(*camera));
    EXPECT_EQ(manager->cameraFades(camera), nullptr);
    manager->releaseEntry(entry);
}

}  // namespace
}  // namespace engine::test
