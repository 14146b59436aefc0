/*
 * Checks the six frustum planes taken from a matrix, and that saved device matrices come back
 * together with the planes derived from them. The restore test works on a live device: it captures
 * the state, overwrites matrices and planes, then restores. The overwriting step matters, since
 * without it leftover values could pass for restored ones.
 */
#include <gtest/gtest.h>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/geometry/GeometryTestSupport.h"

namespace engine::test {
namespace {

TEST(ProjectionState, TheIdentityGivesTheFacesOfTheUnitCube) {
    Matrix4x4 identity;
    identity.setIdentity();
    Plane planes[6];
    extractFrustumPlanes(identity, planes);
    // Each row is a normal and a distance, pointing inwards: (1, 0, 0, 1) gives x + 1, which is 0
    // on the face x = -1 and positive inside.
    const float expected[6][4] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {0, 1, 0, 1},
                                  {0, -1, 0, 1}, {0, 0, 1, 1},  {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(planes[i].normal.x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(planes[i].normal.y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(planes[i].normal.z, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(planes[i].distance, expected[i][3]) << i;
    }
}

TEST(ProjectionState, PlanesAreNormalised) {
    Matrix4x4 scaled;
    scaled.setIdentity();
    scaled.m[0] = 3.0f;  // x scaled by 3: left = (3, 0, 0, 1) / 3
    Plane planes[6];
    extractFrustumPlanes(scaled, planes);
    EXPECT_FLOAT_EQ(planes[0].normal.x, 1.0f);
    EXPECT_FLOAT_EQ(planes[0].distance, 1.0f / 3.0f);
}

TEST(ProjectionState, RestoreSetsTheMatricesBackAndTheirPlanes) {
    GeometryDeviceScope device;
    Matrix4x4 projection;
    projection.setPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    Matrix4x4 view;
    view.setIdentity();
    // This offset and the world one below differ from the identity, so a matrix that is not
    // restored shows up.
    view.m[14] = -5.0f;
    Matrix4x4 world;
    world.setIdentity();
    world.m[12] = 2.0f;
    device->setProjectionMatrix(&projection);
    device->setViewMatrix(&view);
    device->setWorldMatrix(&world);
    updateDeviceFrustumPlanes(*device);
    float planesBefore[6][4];
    // Copies 24 floats, six planes of four, which relies on the planes lying side by side from
    // plane 0 on.
    std::memcpy(planesBefore, device->builtinValues().vectors[kBuiltinVectorFrustumPlane0], sizeof(planesBefore));

    SavedMatrixState saved;
    saved.capture(*device);
    // Replaces the view as well as the projection, which is why the view offset reads 0 below.
    setOrthoProjection(-1.0f, 100.0f, *device);
    Matrix4x4 other;
    other.setIdentity();
    device->setWorldMatrix(&other);
    updateDeviceFrustumPlanes(*device);
    EXPECT_EQ(device->getViewMatrix()->m[14], 0.0f);
    EXPECT_FLOAT_EQ(device->getProjectionMatrix()->m[0], 2.0f);  // x over (0, 1)
    // No plane update is called after this, so the planes compared below have to be set by the
    // restore itself.
    saved.restore();

    EXPECT_EQ(device->getViewMatrix()->m[14], -5.0f);
    EXPECT_EQ(device->getWorldMatrix()->m[12], 2.0f);
    EXPECT_FLOAT_EQ(device->getProjectionMatrix()->m[0], projection.m[0]);
    const float* planesAfter = device->builtinValues().vectors[kBuiltinVectorFrustumPlane0];
    for (int i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ(planesAfter[i], (&planesBefore[0][0])[i]) << i;
}

}  // namespace
}  // namespace engine::test
