// The sample scene's mesh: read from the file the tool writes, then set up
// and uploaded by the OpenGL back end.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshDeviceBuffers.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/meshes/renderers/RigidMeshRenderer.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "sampledata/SampleData.h"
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

    // The mesh of the scene file, read as the loader reads objects.
    MeshAsset* readSampleMesh() {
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
        MeshAsset* mesh = nullptr;
        for (int64_t id : ids) {
            if (reader->classOfObject(id) != MeshAsset::staticDescriptor()) continue;
            EXPECT_EQ(mesh, nullptr) << "one mesh";
            mesh = static_cast<MeshAsset*>(
                createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
            const SchemaTree* tree = nullptr;
            bool throughSchema = false;
            reader->readObject(id, true, &tree, &throughSchema, mesh);
        }
        reader->release();
        return mesh;
    }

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
    ASSERT_GE(classes.size(), 5u);
    const std::vector<const ClassDescriptor*> last(classes.end() - 5, classes.end());
    const std::vector<const ClassDescriptor*> expected = {
        MeshAsset::staticDescriptor(), GameEntity::staticDescriptor(), TransformComponent::staticDescriptor(),
        MeshSlotComponent::staticDescriptor(), RigidMeshRenderer::staticDescriptor()};
    EXPECT_EQ(last, expected);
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
