// The sample scene's mesh and the shader, texture and material it draws with:
// read from the file the tool writes, then set up and uploaded by the OpenGL
// back end.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshDeviceBuffers.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/meshes/renderers/RigidMeshRenderer.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleShaders.h"
#include "shell/EngineEntry.h"
#include "support/ReportCapture.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

class SampleMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools::startSampleDataClasses();
        folder_ = ::testing::TempDir() + "sample-mesh-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        tools::stopSampleDataClasses();
        std::filesystem::remove_all(folder_);
    }

    // The one object of the class in the scene file, read as the loader reads
    // objects (references to other objects stay unresolved).
    ReflectedObject* readSceneObject(const ClassDescriptor* type) {
        tools::SampleDataOptions options;
        options.folder = folder_;
        EXPECT_TRUE(tools::writeSampleData(options));
        std::ifstream file(folder_ + "/" + kFirstSceneFilePath, std::ios::binary);
        const std::vector<char> contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        DynamicArray<uint8_t> bytes(kMemDefault);
        bytes.resizeZeroed(static_cast<int32_t>(contents.size()), kMemDefault);
        if (!contents.empty()) std::memcpy(bytes.data(), contents.data(), contents.size());
        ByteArrayPageSource source(&bytes);
        ObjectFileReader* reader = ObjectFileReader::create();
        CompanionBlob* companions[3] = {nullptr, nullptr, nullptr};
        if (reader->openSource(&source, false, companions, 0, 0, kObjectFileWholeSource) != kObjectFileOpen) {
            reader->release();
            ADD_FAILURE() << "the scene file does not open";
            return nullptr;
        }
        DynamicArray<int64_t> ids(kMemDefault);
        reader->listObjects(ids);
        ReflectedObject* object = nullptr;
        for (int64_t id : ids) {
            if (reader->classOfObject(id) != type) continue;
            EXPECT_EQ(object, nullptr) << "one " << type->name;
            object = createObjectOfClass(type, 0, kMemDefault, kCreateRegisterLocked);
            const SchemaTree* tree = nullptr;
            bool throughSchema = false;
            reader->readObject(id, true, &tree, &throughSchema, object);
        }
        reader->release();
        return object;
    }
    MeshAsset* readSampleMesh() { return static_cast<MeshAsset*>(readSceneObject(MeshAsset::staticDescriptor())); }

    // The classes of the scene file's objects, in id order.
    std::vector<const ClassDescriptor*> sceneClasses() {
        tools::SampleDataOptions options;
        options.folder = folder_;
        EXPECT_TRUE(tools::writeSampleData(options));
        std::ifstream file(folder_ + "/" + kFirstSceneFilePath, std::ios::binary);
        const std::vector<char> contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        DynamicArray<uint8_t> bytes(kMemDefault);
        bytes.resizeZeroed(static_cast<int32_t>(contents.size()), kMemDefault);
        if (!contents.empty()) std::memcpy(bytes.data(), contents.data(), contents.size());
        ByteArrayPageSource source(&bytes);
        ObjectFileReader* reader = ObjectFileReader::create();
        CompanionBlob* companions[3] = {nullptr, nullptr, nullptr};
        std::vector<const ClassDescriptor*> classes;
        if (reader->openSource(&source, false, companions, 0, 0, kObjectFileWholeSource) == kObjectFileOpen) {
            DynamicArray<int64_t> ids(kMemDefault);
            reader->listObjects(ids);
            for (int64_t id : ids) classes.push_back(reader->classOfObject(id));
        }
        reader->release();
        return classes;
    }

    std::string folder_;
};

TEST_F(SampleMeshTest, TheSceneHoldsAnEntityThatDrawsTheSampleMesh) {
    const std::vector<const ClassDescriptor*> classes = sceneClasses();
    ASSERT_GE(classes.size(), 8u);
    const std::vector<const ClassDescriptor*> last(classes.end() - 8, classes.end());
    const std::vector<const ClassDescriptor*> expected = {
        ShaderAsset::staticDescriptor(),       FlatTexture::staticDescriptor(),
        MaterialAsset::staticDescriptor(),     MeshAsset::staticDescriptor(), GameEntity::staticDescriptor(), TransformComponent::staticDescriptor(),
        MeshSlotComponent::staticDescriptor(), RigidMeshRenderer::staticDescriptor()};
    EXPECT_EQ(last, expected);
}

// The material holds a texture for the shader's one texture property; the renderer has one material.
TEST_F(SampleMeshTest, TheEntityDrawsWithTheTexturedMaterial) {
    auto* material = static_cast<MaterialAsset*>(readSceneObject(MaterialAsset::staticDescriptor()));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->getName(), tools::kSampleMaterialName);
    const SavedMaterialProperties& saved = material->savedProperties();
    ASSERT_EQ(saved.textures.size(), 1u);
    EXPECT_EQ(saved.textures.begin()->first, propertyIdOf(tools::kUnlitTexturedTextureName));
    destroyObjectIgnoringFiles(material);

    auto* renderer = static_cast<RigidMeshRenderer*>(readSceneObject(RigidMeshRenderer::staticDescriptor()));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getMaterialCount(), 1);
    destroyObjectIgnoringFiles(renderer);
}

// The shader compiles on OpenGL into a supported pass and the texture uploads its 4 x 4 texels.
TEST_F(SampleMeshTest, TheTexturedShaderAndTextureSetUpOnOpenGl) {
    ReportCapture capture;
    installGlBackend();
    GraphicsDevice* device = createGlDevice(0);
    if (device == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
    auto* gl = static_cast<GlDevice*>(device);
    setCurrentGraphicsDevice(device);
    setRealGraphicsDevice(device);
    installShaderAssetServices();
    createShaderPassContext();
    createTextureUploadQueue();
    const GlLiveCounts before = gl->liveCounts();

    auto* shader = static_cast<ShaderAsset*>(readSceneObject(ShaderAsset::staticDescriptor()));
    ASSERT_NE(shader, nullptr);
    shader->finishSetup(kSetupAfterLoad);
    EXPECT_STREQ(shader->getName(), tools::kUnlitTexturedShaderName);
    EXPECT_TRUE(shader->isSupported());
    EXPECT_EQ(gl->liveCounts().programs, before.programs + 2) << "its vertex and fragment programs";

    auto* texture = static_cast<FlatTexture*>(readSceneObject(FlatTexture::staticDescriptor()));
    ASSERT_NE(texture, nullptr);
    texture->finishSetup(kSetupAfterLoad);
    EXPECT_STREQ(texture->getName(), tools::kSampleTextureName);
    EXPECT_EQ(texture->getDataWidth(), 4);
    EXPECT_EQ(texture->getDataHeight(), 4);
    EXPECT_NE(texture->gpuTextureId(), 0u);
    EXPECT_EQ(gl->liveCounts().textures, before.textures + 1);
    EXPECT_EQ(capture.count(), 0u);

    destroyObjectIgnoringFiles(texture);
    destroyObjectIgnoringFiles(shader);
    releaseFallbackRuntimeData();
    clearShaderQueues();
    EXPECT_EQ(gl->liveCounts().textures, before.textures) << "the texture gives its GPU texture back";
    destroyTextureUploadQueue();
    destroyShaderPassContext();
    setCurrentGraphicsDevice(nullptr);
    setRealGraphicsDevice(nullptr);
    gl->deletingDestructor(0);
    memFree(gl, kMemDeviceObjects);
}

TEST_F(SampleMeshTest, TheSampleCubeLoadsAndUploadsOnOpenGl) {
    ReportCapture capture;
    MeshAsset* mesh = readSampleMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->getName(), tools::kSampleMeshName);
    ASSERT_EQ(mesh->vertexCount(), 24u);
    EXPECT_EQ(mesh->sharedData()->indexBytes.size(), 72);
    ASSERT_EQ(mesh->getSubMeshCount(), 1);
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].indexCount, 36u);
    EXPECT_EQ(mesh->bounds().extent.y, 0.5f);
    EXPECT_EQ(mesh->getPrimitiveCount(), 12);
    EXPECT_EQ(capture.count(), 0u);

    installGlBackend();
    GraphicsDevice* device = createGlDevice(0);
    if (device == nullptr) {
        destroyObjectIgnoringFiles(mesh);
        GTEST_SKIP() << "no OpenGL 4.5 core context here";
    }
    auto* gl = static_cast<GlDevice*>(device);
    setCurrentGraphicsDevice(device);
    setRealGraphicsDevice(device);
    VertexDeclarationCache::createIfMissing();
    const int32_t buffersBefore = gl->liveCounts().buffers;

    mesh->finishSetup(0);
    mesh->uploadToDevice();
    const MeshGpuBuffers* buffers = mesh->gpuBuffers();
    ASSERT_NE(buffers, nullptr);
    EXPECT_NE(buffers->vertexStreams[0].buffer, nullptr);
    EXPECT_EQ(buffers->vertexStreams[0].stride, 36u) << "position, normal, colour and UV0 in one stream";
    EXPECT_NE(buffers->indexBuffer, nullptr);
    EXPECT_EQ(gl->liveCounts().buffers, buffersBefore + 2);
    DrawStreamBindings bindings;
    EXPECT_TRUE(mesh->getDrawStreams(bindings, mesh->sharedData()->vertexData.channelMask(), nullptr, false));
    EXPECT_EQ(capture.count(), 0u);

    destroyObjectIgnoringFiles(mesh);
    EXPECT_EQ(gl->liveCounts().buffers, buffersBefore) << "the mesh gives its buffers back";
    VertexDeclarationCache::destroy();
    setCurrentGraphicsDevice(nullptr);
    setRealGraphicsDevice(nullptr);
    gl->deletingDestructor(0);
    memFree(gl, kMemDeviceObjects);
}

}  // namespace
}  // namespace engine::test
