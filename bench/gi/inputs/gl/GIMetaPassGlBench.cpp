// The GI sample system's meta pass on the OpenGL device (Mesa's software
// rasteriser, two threads): its plane and cube with the sample's GI lit
// shader and materials into their 16 x 16 atlas at twice its size, read back
// and reordered to RGBA (renderGIMetaTarget, albedo), beside the same two
// meshes drawn with the same meta pass and material values into a target of
// the same size kept from the start, then drawn again in wireframe
// (glPolygonMode), read back with glReadPixels (alpha first) and reordered to
// RGBA in a plain loop. Goal: at most 1.2x the peer. A second row of the
// peer makes the back buffer active again after each read-back, as the meta
// pass does at its end (on the software rasteriser each change of target
// waits for its threads).

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstdint>
#include <vector>

#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/inputs/GIMetaPass.h"
#include "math/Matrix4x4.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RigidMeshRenderer.h"
#include "sampledata/SampleScene.h"
#include "sampledata/SampleShaders.h"
#include "support/SoftwareGl.h"
#include "tools/SampleGlDevice.h"

namespace {

using namespace engine;

constexpr int32_t kTarget = 2 * tools::kGISampleAtlasSize;

struct MetaObject {
    MaterialAsset* material = nullptr;
    MeshAsset* mesh = nullptr;
    Vector4 placement;
};

struct SampleSystem {
    SampleSystem() {
        device = test::startSampleGlDevice();
        if (device == nullptr) return;
        createRenderTargetPool();

        ShaderAsset* shader = test::loadSampleShader(tools::sampleLitGIShaderBytes());
        if (!shader->isSupported()) return;
        MaterialAsset* ground = MaterialAsset::createForShader(shader, 0);
        ground->setVector(propertyIdOf(tools::kSampleColorPropertyName), Vector4(0.5f, 0.5f, 0.5f, 1.0f));
        MaterialAsset* cube = MaterialAsset::createForShader(shader, 0);
        cube->setVector(propertyIdOf(tools::kSampleColorPropertyName), Vector4(0.6f, 0.6f, 0.6f, 1.0f));
        cube->setVector(propertyIdOf(tools::kSampleEmissionColorPropertyName), tools::kGISampleEmission);
        cube->setOptionWord(tools::kGISampleEmissiveOptionWord);
        add(tools::buildSamplePlaneMesh(), ground, tools::kGISamplePlanePlacement);
        add(tools::buildSampleMesh(), cube, tools::kGISampleCubePlacement);
        peerTarget = getTemporaryRenderTargetPool()->getTemporary(kTarget, kTarget, 0, 0, 0, 0, 0, 1);
        ready = peerTarget != nullptr;
    }

    void add(MeshAsset* mesh, MaterialAsset* material, const Vector4& placement) {
        auto* renderer = static_cast<RigidMeshRenderer*>(
            createObjectOfClass(RigidMeshRenderer::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        ObjectReference meshReference;
        meshReference.instanceId = mesh->getInstanceId();
        renderer->setMeshReference(meshReference);
        renderer->setMaterialCount(1);
        ObjectReference reference;
        reference.instanceId = material->getInstanceId();
        renderer->setMaterialAt(reference, 0);
        gi::GIMetaEntry entry;
        entry.instanceId = renderer->getInstanceId();
        entry.atlasScaleOffset[0] = placement.x;
        entry.atlasScaleOffset[1] = placement.y;
        entry.atlasScaleOffset[2] = placement.z;
        entry.atlasScaleOffset[3] = placement.w;
        entries.push_back(entry);
        objects.push_back(MetaObject{material, mesh, placement});
    }

    GlDevice* device = nullptr;
    bool ready = false;
    DynamicArray<gi::GIMetaEntry> entries{kMemDefault};
    std::vector<MetaObject> objects;
    RenderTargetTexture* peerTarget = nullptr;
};

SampleSystem& sample() {
    static SampleSystem made;
    return made;
}

void BM_GIMetaPassSampleSystem(benchmark::State& state) {
    SampleSystem& s = sample();
    if (!s.ready) return state.SkipWithError("no OpenGL 4.5 core context here");
    ImageBuffer image(kTarget, kTarget, kTexFormatARGB32);
    for (auto _ : state) {
        if (!gi::renderGIMetaTarget(gi::GIMetaPassKind::Albedo, s.entries, gi::kGIMetaAlbedo, image))
            return state.SkipWithError("the meta pass failed");
        benchmark::DoNotOptimize(image.pixels[0]);
    }
}
BENCHMARK(BM_GIMetaPassSampleSystem)->Unit(benchmark::kMicrosecond);

// The same draws made directly: the meta pass's global values, the ortho
// projection, per object its placement, pass and mesh; fill, then lines.
void drawObjects(SampleSystem& s, GraphicsDevice& device, ShaderPassContext& context) {
    PropertyTable drawProperties(kMemDefault);
    for (const MetaObject& object : s.objects) {
        float* a = device.builtinValues().vectors[kBuiltinVectorLightmapScaleOffset];
        float* b = device.builtinValues().vectors[kBuiltinVectorDynamicLightmapScaleOffset];
        const float p[4] = {object.placement.x, object.placement.y, object.placement.z, object.placement.w};
        for (int32_t i = 0; i < 4; ++i) a[i] = b[i] = p[i];
        drawProperties.setVector(kPropertyIdVectorTag | kBuiltinVectorLightmapScaleOffset, object.placement, 0);
        drawProperties.setVector(kPropertyIdVectorTag | kBuiltinVectorDynamicLightmapScaleOffset, object.placement,
                                 0);
        const int32_t pass = gi::findMetaPassIndex(object.material);
        const uint32_t* channels = object.material->applyPass(pass, context, 0, true);
        if (channels == nullptr) continue;
        device.setDrawProperties(&drawProperties);
        drawMeshSubmeshWithExtraStreams(channels, *object.mesh, 0, 0, nullptr);
    }
}

// The peer; with a non-zero argument it also makes the back buffer active
// again after each read-back, as the meta pass does for its callers.
void BM_DirectDrawsAndReadPixels(benchmark::State& state) {
    SampleSystem& s = sample();
    if (!s.ready) return state.SkipWithError("no OpenGL 4.5 core context here");
    GraphicsDevice& device = *s.device;
    ShaderPassContext& context = *getShaderPassContext();
    std::vector<uint8_t> pixels(size_t(kTarget) * kTarget * 4);
    Matrix4x4 ortho;
    ortho.setOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    const Matrix4x4 identity = Matrix4x4::identity();
    for (auto _ : state) {
        setActiveRenderTarget(s.peerTarget, 0, -1, 0, 0);
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device.clear(kClearAll, clear, 1.0f, 0);
        device.setProjectionMatrix(&ortho);
        device.setViewMatrix(&identity);
        device.setWorldMatrix(&identity);
        context.properties.setVector(propertyIdOf(gi::kGIMetaControlName), Vector4(0, 1, 0, 0), 0);
        context.properties.setVector(propertyIdOf(gi::kGIMetaOutputName), Vector4(1, 0, 0, 0), 0);
        context.properties.setFloat(propertyIdOf(gi::kGIMetaDivisorName), 1.0f, 0);
        context.properties.setFloat(propertyIdOf(gi::kGIMetaConstantName), 1.0f, 0);
        context.properties.setFloat(propertyIdOf(gi::kGIMetaLinearName), 0.0f, 0);
        drawObjects(s, device, context);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawObjects(s, device, context);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glReadPixels(0, 0, kTarget, kTarget, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, pixels.data());
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t alpha = pixels[i];
            pixels[i] = pixels[i + 1];
            pixels[i + 1] = pixels[i + 2];
            pixels[i + 2] = pixels[i + 3];
            pixels[i + 3] = alpha;
        }
        benchmark::DoNotOptimize(pixels.data());
        if (state.range(0) != 0) setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    }
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
}
BENCHMARK(BM_DirectDrawsAndReadPixels)->Unit(benchmark::kMicrosecond)->ArgName("thenBackBuffer")->Arg(0)->Arg(1);

}  // namespace
