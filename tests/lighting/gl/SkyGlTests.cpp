// The sky drawn for a camera on the OpenGL device: a one-pass sky material
// (fixture GLSL colouring each direction of the sphere) seen by a camera at
// the origin looking down -z, against a golden image.

#include <gtest/gtest.h>

#include <cstring>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/SkyMeshes.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/sky/SkyRendering.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

// Builds a sky material from GLSL, lets drawSkybox draw it for a camera described by a
// SkyCameraView, and compares the pixels read back. The fixture brings up the device and the blit
// world before any shader or target is made, and takes them down in reverse after the sky meshes.
// Beside the picture, the test checks the vertex count of the sphere and that drawing leaves the
// device's projection matrix as it was.
constexpr int32_t kSize = 64;

constexpr const char kSkyVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 3) in vec3 direction;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 0) out vec3 seen;
void main() {
    seen = direction;
    gl_Position = engObjectToClip * vec4(position, 1.0);
}
)";

// Up is light blue, the horizon white, down brown; +x reddens.
constexpr const char kSkyFragment[] = R"(#version 450
layout(location = 0) in vec3 seen;
layout(location = 0) out vec4 result;
void main() {
    vec3 d = normalize(seen);
    vec3 sky = d.y >= 0.0 ? mix(vec3(1.0), vec3(0.3, 0.5, 1.0), d.y) : mix(vec3(1.0), vec3(0.4, 0.25, 0.1), -d.y);
    result = vec4(sky + vec3(0.3 * max(d.x, 0.0), 0.0, 0.0), 1.0);
}
)";

// The camera's projection callback: the caller chooses the near plane, while the field of view,
// the square aspect and the far plane of 100 are fixed. The far plane repeats the camera's farClip
// below.
void perspective(const void*, int32_t, float nearPlane, Matrix4x4* out) {
    out->setPerspective(90.0f, 1.0f, nearPlane, 100.0f);
}

class GlSkyTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
    }
    // GoogleTest runs this even when SetUp skipped, hence the test for a null device.
    void TearDown() override {
        if (device_ == nullptr) return;
        // Has to run while the device still exists.
        destroySkyMeshes();
        blitgl::stopBlitWorld(device_);
        test::stopGlTestDevice(device_);
    }

    MaterialAsset* skyMaterial() {
        StoredShaderForm form;
        PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
        pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
        // The camera sits inside the sphere; with culling off, the winding of its triangles does
        // not matter.
        pass.stateBlock.cullMode = {0, kNoPropertyId};
        addGlslStage(pass, 1, kGlslVertexProgramType, 0);
        addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
        CompiledProgramBlobFields vertexFields;
        vertexFields.programType = kGlslVertexProgramType;
        // The first texture coordinate channel feeds location 3, which kSkyVertex reads as a
        // three-component direction.
        vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelUV0, 3}};
        BlobMember matrix;
        matrix.name = "engObjectToClip";
        matrix.rows = 4;
        matrix.columns = 4;
        matrix.isMatrix = 1;
        // Matches the location of engObjectToClip in kSkyVertex.
        matrix.location = 0;
        vertexFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, {matrix}});
        CompiledProgramBlobFields fragmentFields;
        fragmentFields.programType = kGlslFragmentProgramType;
        const ProgramSetBlobs set{kGlslProgramSetType,
                                 {glslProgramBlob(vertexFields, kSkyVertex), glslProgramBlob(fragmentFields, kSkyFragment)}};
        auto* shader = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        blitgl::readShader(shader, storedShaderBytes("Tests/Sky", form, {set}));
        shader->finishSetup(kSetupAfterLoad);
        EXPECT_TRUE(shader->isSupported());
        return MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    }

    GlDevice* device_ = nullptr;
};

TEST_F(GlSkyTest, TheSkySphereSeenByACamera) {
    RenderTargetTexture* target =
        getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, 2, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    setActiveRenderTarget(target, 0, -1, 0, 0);
    // The sky's colours are all brighter than black, so a gap in the sphere would show in the
    // image.
    const float black[4] = {0, 0, 0, 1};
    device_->clear(kClearAll, black, kClearDepthFar, 0);
    // Looking down -z, turned a little upwards so that the horizon crosses the frame.
    Matrix4x4 view;
    // 0.3 radians is about 17 degrees, well inside the 45 degrees between the view's centre and
    // its edge, so the horizon stays in the picture.
    view.setTR(Vector3(0.0f, 0.0f, 0.0f), axisAngleToQuaternion(Vector3(1.0f, 0.0f, 0.0f), 0.3f));
    device_->setViewMatrix(&view);
    SkyCameraView camera;
    camera.nearClip = 0.3f;
    camera.farClip = 100.0f;
    camera.projectionWithNear = &perspective;
    // Copies the matrix rather than keeping the pointer, which would show the device's present
    // value and make the comparison below pass whatever happened. The comparison is byte for byte,
    // so a matrix that is merely close fails.
    const Matrix4x4 before = *device_->getProjectionMatrix();
    drawSkybox(skyMaterial(), camera);
    EXPECT_EQ(getSkySphereVertexCount(), 5040);
    EXPECT_EQ(std::memcmp(device_->getProjectionMatrix(), &before, sizeof(before)), 0) << "matrices restored";

    golden::Image image;
    image.width = kSize;
    image.height = kSize;
    image.rgba.assign(size_t(kSize) * kSize * 4, 0);
    DeviceImage pixels;
    // Points into the image's own vector, which must not be resized until the read is done. A row
    // is 64 x 4 = 256 bytes, the whole image 16384.
    pixels.pixels = image.rgba.data();
    pixels.width = kSize;
    pixels.height = kSize;
    pixels.rowBytes = kSize * 4;
    pixels.format = kTexFormatRGBA32;
    ASSERT_TRUE(device_->readPixels(pixels, 0, 0, kSize, kSize, 0, 0));
    golden::expectMatchesGolden(image, "gl-sky-sphere-camera");
    getTemporaryRenderTargetPool()->release(target);
}

}  // namespace
}  // namespace engine
