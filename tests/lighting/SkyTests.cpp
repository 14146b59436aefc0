// The sky: the sphere's build stages, the cached device buffers, the cube
// table, the sky transform and lighting values on a null device, and the sky
// component's stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/null/NullDevice.h"
#include "lighting/LightingClasses.h"
#include "lighting/SkyMeshes.h"
#include "lighting/sky/SkyMaterialComponent.h"
#include "lighting/sky/SkyRendering.h"
#include "objects/entities/EntityTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "support/RecordingDevice.h"

namespace engine::test {
namespace {

// Texture coordinates are compared by bytes, so they must be exact copies of the position, while
// the length gets a small tolerance for rounding. A failed ASSERT here leaves only this helper;
// the calling test goes on.
void expectUnitWhiteAndUvIsPosition(const DynamicArray<SkyVertex>& vertices) {
    for (int32_t i = 0; i < vertices.size(); ++i) {
        const SkyVertex& v = vertices[i];
        const float length = std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] +
                                       v.position[2] * v.position[2]);
        ASSERT_NEAR(length, 1.0f, 1e-5f) << "vertex " << i;
        ASSERT_EQ(v.color, 0xFFFFFFFFu) << "vertex " << i;
        ASSERT_EQ(std::memcmp(v.position, v.uv, sizeof(v.uv)), 0) << "vertex " << i;
    }
}

TEST(SkySphere, EachStageHasItsTriangleCountAndUnitWhiteVertices) {
    struct Stage {
        int32_t rounds;
        int32_t horizonPasses;
        int32_t triangles;
    };
    // Three rounds multiply the 8 starting triangles by 4 * 4 * 4, giving 512. The horizon passes
    // then add 448 and 720 more, since they cut only part of the sphere.
    const Stage stages[] = {{0, 0, 8}, {3, 0, 512}, {3, 1, 960}, {3, 2, 1680}};
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.triangles);
        DynamicArray<SkyVertex> vertices(kMemDefault);
        buildSkySphereVertices(vertices, stage.rounds, stage.horizonPasses);
        EXPECT_EQ(vertices.size(), stage.triangles * 3);
        expectUnitWhiteAndUvIsPosition(vertices);
    }
}

TEST(SkySphere, HorizonPassesOnlyCutTrianglesNearTheHorizon) {
    DynamicArray<SkyVertex> vertices(kMemDefault);
    // The default arguments give the last stage, three rounds and two horizon passes: 1680
    // triangles or 5040 vertices.
    buildSkySphereVertices(vertices);
    // Triangles wholly above |y| = 0.5 stay as subdivision left them: the
    // polar caps keep their 512-triangle density while the band thickens.
    int32_t polar = 0;
    for (int32_t i = 0; i < vertices.size(); i += 3) {
        // No |y| on the unit sphere exceeds 1, so 1 is a neutral start for the minimum. Taking the
        // absolute value counts both caps together.
        float lowest = 1.0f;
        for (int32_t k = 0; k < 3; ++k) lowest = std::fmin(lowest, std::fabs(vertices[i + k].position[1]));
        if (lowest > 0.5f) ++polar;
    }
    DynamicArray<SkyVertex> subdivided(kMemDefault);
    buildSkySphereVertices(subdivided, 3, 0);
    int32_t polarBefore = 0;
    for (int32_t i = 0; i < subdivided.size(); i += 3) {
        float lowest = 1.0f;
        for (int32_t k = 0; k < 3; ++k) lowest = std::fmin(lowest, std::fabs(subdivided[i + k].position[1]));
        if (lowest > 0.5f) ++polarBefore;
    }
    // Without this check the equality below would also hold if neither sphere had a polar
    // triangle.
    EXPECT_GT(polar, 0);
    EXPECT_EQ(polar, polarBefore);
}

class SkyDeviceTest : public ::testing::Test {
protected:
    // The mesh cache outlives a single test, so it is emptied here, while the device member still
    // exists and before the next test expects a vertex count of 0.
    void TearDown() override { destroySkyMeshes(); }
    RecordingDevice device;
};

TEST_F(SkyDeviceTest, TheSphereBufferIsBuiltOnceAndAgainWhenLost) {
    EXPECT_EQ(getSkySphereVertexCount(), 0);
    DeviceBuffer* sphere = buildSkySphereMesh();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(getSkySphereVertexCount(), 5040);
    EXPECT_EQ(sphere->capacity, 5040 * 28);
    // Remembering the count lets the next calls tell reuse (no change) from a rebuild (exactly one
    // more upload).
    const int32_t uploads = device.bufferUploadCount();
    EXPECT_EQ(buildSkySphereMesh(), sphere) << "a valid buffer is reused";
    EXPECT_EQ(device.bufferUploadCount(), uploads);

    DynamicArray<SkyVertex> expected(kMemDefault);
    buildSkySphereVertices(expected);
    EXPECT_EQ(std::memcmp(device.bufferBytes(sphere), expected.data(), 5040 * 28), 0);

    // The cache still holds the buffer at this point, so the next build has to check that it is
    // valid and not merely that it is there.
    NullDevice::loseBuffer(sphere);
    ASSERT_NE(buildSkySphereMesh(), nullptr);
    EXPECT_EQ(device.bufferUploadCount(), uploads + 1) << "a lost buffer is built again";
    EXPECT_EQ(getSkySphereVertexCount(), 5040);

    // The cube buffer is cached beside the sphere, hence 2, and a single destroySkyMeshes call
    // drops both and clears the vertex count.
    ASSERT_NE(getSkyCubeVertexBuffer(), nullptr);
    EXPECT_EQ(cachedSkyMeshCount(), 2);
    destroySkyMeshes();
    EXPECT_EQ(cachedSkyMeshCount(), 0);
    EXPECT_EQ(getSkySphereVertexCount(), 0);
}

TEST_F(SkyDeviceTest, EachCubeFaceLiesOnItsAxisWithDirectionsAsTextureCoordinates) {
    DeviceBuffer* cube = getSkyCubeVertexBuffer();
    ASSERT_NE(cube, nullptr);
    // 6 faces * 6 vertices * 6 floats * 4 bytes = 864.
    EXPECT_EQ(cube->capacity, 864);
    const auto* table = reinterpret_cast<const float*>(device.bufferBytes(cube));
    EXPECT_EQ(std::memcmp(table, skyCubeVertexTable(), 864), 0);
    for (int32_t face = 0; face < 6; ++face) {
        // Faces +z, -z, +x, -x, +y, -y.
        const int32_t axis = (face / 2 + 2) % 3;
        // The axis formula gives 2 (z) for faces 0 and 1, 0 (x) for 2 and 3, and 1 (y) for 4 and
        // 5. Within a pair the even face is on the positive side.
        const float side = face % 2 == 0 ? 1.0f : -1.0f;
        for (int32_t v = 0; v < 6; ++v) {
            // A vertex is six floats, the position and then the texture coordinate, so vertex + 3
            // is the coordinate and 12 bytes cover its three floats.
            const float* vertex = table + (face * 6 + v) * 6;
            EXPECT_EQ(vertex[axis], side) << "face " << face << " vertex " << v;
            EXPECT_EQ(std::memcmp(vertex, vertex + 3, 12), 0);
        }
    }
}

TEST_F(SkyDeviceTest, TheSkyProjectionIsInfiniteAndTheSkyFollowsTheCamera) {
    SkyCameraView camera;
    camera.position = Vector3(1.0f, 2.0f, 3.0f);
    camera.nearClip = 0.5f;
    camera.farClip = 100.0f;
    setSkyViewMatrices(device, camera);
    const Matrix4x4& projection = *device.getProjectionMatrix();
    // The depth terms do not use the far clip of 100; it shows up only in the world scale below.
    // Element 11 is -1, so clip w is the negated view z, as in a perspective projection.
    EXPECT_FLOAT_EQ(projection.m[10], kSkyInfiniteDepth);
    EXPECT_FLOAT_EQ(projection.m[11], -1.0f);
    EXPECT_FLOAT_EQ(projection.m[14], 0.5f * kSkyNearFactor * kSkyInfiniteOffset);
    const Matrix4x4& world = *device.getWorldMatrix();
    EXPECT_FLOAT_EQ(world.m[0], 100.0f * kSkyFarScale);
    // Elements 12 to 14 are the translation. They equal the camera position, which keeps the sky
    // centred on the camera.
    EXPECT_FLOAT_EQ(world.m[12], 1.0f);
    EXPECT_FLOAT_EQ(world.m[13], 2.0f);
    EXPECT_FLOAT_EQ(world.m[14], 3.0f);

    camera.orthographic = true;
    setSkyViewMatrices(device, camera);
    EXPECT_FLOAT_EQ(device.getProjectionMatrix()->m[0], 1.0f) << "an orthographic camera's sky starts from identity";
    // Even from identity the perspective term is written, so the orthographic sky is still drawn
    // with a perspective divide.
    EXPECT_FLOAT_EQ(device.getProjectionMatrix()->m[11], -1.0f);
}

TEST_F(SkyDeviceTest, ANullMaterialDrawsNothingAndLeavesTheMatrices) {
    Matrix4x4 world;
    // A scale of 2 differs from identity and from the sky's own scale, so a stray write to the
    // world matrix would show.
    world.setScale(Vector3(2.0f, 2.0f, 2.0f));
    device.setWorldMatrix(&world);
    const int32_t uploads = device.bufferUploadCount();
    drawSkybox(nullptr, SkyCameraView{});
    EXPECT_FLOAT_EQ(device.getWorldMatrix()->m[0], 2.0f);
    EXPECT_EQ(device.bufferUploadCount(), uploads);
    EXPECT_EQ(cachedSkyMeshCount(), 0);
}

class SkyComponentTest : public EntityFixture {
protected:
    void SetUp() override {
        // The lighting classes are registered before the base set-up runs, so they are in place
        // for whatever it prepares.
        addLightingClassRegistrations();
        EntityFixture::SetUp();
    }
};

TEST_F(SkyComponentTest, TheStoredFormIsTheToggleBaseThenTheMaterialReference) {
    auto* sky = make<SkyMaterialComponent>(*SkyMaterialComponent::staticDescriptor());
    EXPECT_TRUE(sky->isEnabled());
    EXPECT_EQ(sky->getMaterial(), nullptr);
    sky->setEnabled(false);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // One enabled byte, padding up to four bytes, then the reference as a 32-bit id and 64
        // zero bits. A new component starts enabled, so reading false proves that the byte was
        // used.
        const std::vector<uint8_t> bytes = ByteBuilder(swapped).u8(0).align().u32(0x2345).u64(0).bytes;
        auto* read = make<SkyMaterialComponent>(*SkyMaterialComponent::staticDescriptor());
        readStreamed(read, bytes, kArchiveMemoryCopy, swapped);
        EXPECT_FALSE(read->isEnabled());
        EXPECT_EQ(read->materialId(), 0x2345);
        EXPECT_EQ(read->getMaterial(), nullptr) << "no live material has that id";
        // Writing takes no swap argument, so only the unswapped bytes can be compared. The match
        // also shows that an id without a live material survives a read and a write.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, kArchiveMemoryCopy), bytes);
        }
    }
    sky->setMaterial(nullptr);
    EXPECT_EQ(sky->materialId(), 0);
}

}  // namespace
}  // namespace engine::test
