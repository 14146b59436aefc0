// The sample scene's objects, its cube mesh and the shaders and materials its
// entities draw with: read from the file the tool writes, then set up and
// uploaded by the OpenGL back end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "core/memory/Memory.h"
#include "gfx/cubemaps/CubemapFiltering.h"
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
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "procedural/library/GenerationLibrary.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratedTexture.h"
#include "procedural/materials/GeneratorPackage.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/transform/TransformComponent.h"
#include "render/camera/CameraComponent.h"
#include "renderers/RigidMeshRenderer.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleScene.h"
#include "sampledata/SampleShaders.h"
#include "shell/DataFolder.h"
#include "shell/EngineEntry.h"
#include "support/ReportCapture.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

// Writes the sample data into a temporary folder, reads single objects back out of its files and
// checks their stored values, and in two tests also sets them up on an OpenGL device. Each read
// goes through readSceneObject, which writes the data again, opens the file from memory and
// returns one detached object that the test destroys when done. The tests that need a device
// create it themselves, skip where there is none, and take the services down before the device.
// Sample classes are started before each test and stopped after it, so objects and devices have to
// be gone by the end of the test body.
class SampleMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools::startSampleDataClasses();
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process share the name in turn, which works because TearDown removes the folder.
        folder_ = ::testing::TempDir() + "sample-mesh-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        tools::stopSampleDataClasses();
        std::filesystem::remove_all(folder_);
    }

    // The one object of the class in the scene file (of that name, when given),
    // read as the loader reads objects (references to other objects stay unresolved).
    ReflectedObject* readSceneObject(const ClassDescriptor* type, const char* name = nullptr,
                                     const char* fileName = kFirstSceneFilePath) {
        // The data is written anew on each call, so no call relies on an earlier one. The files
        // stay in the folder until TearDown, and the crunched texture test uses that to open the
        // resource file after its read.
        tools::SampleDataOptions options;
        options.folder = folder_;
        EXPECT_TRUE(tools::writeSampleData(options));
        std::ifstream file(folder_ + "/" + fileName, std::ios::binary);
        // The extra parentheses round the first iterator keep this from being parsed as a function
        // declaration.
        const std::vector<char> contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        DynamicArray<uint8_t> bytes(kMemDefault);
        bytes.resizeZeroed(static_cast<int32_t>(contents.size()), kMemDefault);
        // A file that is absent or empty gives no contents, and data() may then be null, which
        // memcpy must not be given even for zero bytes.
        if (!contents.empty()) std::memcpy(bytes.data(), contents.data(), contents.size());
        // The source is built on the address of bytes and the reader is opened on the address of
        // the source, so both locals have to stay in place until the reader is released.
        ByteArrayPageSource source(&bytes);
        ObjectFileReader* reader = ObjectFileReader::create();
        CompanionBlob* companions[3] = {nullptr, nullptr, nullptr};
        // A failed open still has to release the reader. The caller gets null along with the
        // recorded failure, so it must check the pointer before using it.
        if (reader->openSource(&source, false, companions, 0, 0, kObjectFileWholeSource) != kObjectFileOpen) {
            reader->release();
            ADD_FAILURE() << "the scene file does not open";
            return nullptr;
        }
        DynamicArray<int64_t> ids(kMemDefault);
        reader->listObjects(ids);
        ReflectedObject* object = nullptr;
        for (int64_t id : ids) {
            // Descriptors are compared for identity, so an object of a derived class is passed
            // over. A generated material, for example, has to be asked for by its own class.
            if (reader->classOfObject(id) != type) continue;
            ReflectedObject* read = createObjectOfClass(type, 0, kMemDefault, kCreateRegisterLocked);
            const SchemaTree* tree = nullptr;
            bool throughSchema = false;
            reader->readObject(id, true, &tree, &throughSchema, read);
            // A shader takes its name from its stored form when it is set up.
            if (name != nullptr && read->isDerivedFrom(*ShaderAsset::staticDescriptor())) read->finishSetup(kSetupAfterLoad);
            if (name != nullptr && std::strcmp(read->getName(), name) != 0) {
                destroyObjectIgnoringFiles(read);
                continue;
            }
            // The loop goes on after a match so that a second object with the same class and name
            // is reported rather than overlooked.
            EXPECT_EQ(object, nullptr) << "one " << type->name;
            object = read;
        }
        // The object is used after the reader is gone, so a test can inspect it without keeping
        // the file open.
        reader->release();
        return object;
    }
    MeshAsset* readSampleMesh() {
        return static_cast<MeshAsset*>(readSceneObject(MeshAsset::staticDescriptor(), tools::kSampleMeshName));
    }

    // The classes of the scene file's objects, in id order.
    std::vector<const ClassDescriptor*> sceneClasses() {
        // Only the class of each object is asked for and no object is created, so the caller has
        // nothing to destroy.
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
        // A file that does not open gives an empty list, which the test notices because each count
        // it expects is at least one.
        if (reader->openSource(&source, false, companions, 0, 0, kObjectFileWholeSource) == kObjectFileOpen) {
            DynamicArray<int64_t> ids(kMemDefault);
            reader->listObjects(ids);
            for (int64_t id : ids) classes.push_back(reader->classOfObject(id));
        }
        reader->release();
        return classes;
    }

    // Holds no trailing slash, so the file paths built from it add their own.
    std::string folder_;
};

TEST_F(SampleMeshTest, TheSceneHoldsItsCameraLightsAndDrawnEntities) {
    const std::vector<const ClassDescriptor*> classes = sceneClasses();
    const auto countOf = [&](const ClassDescriptor* type) { return std::count(classes.begin(), classes.end(), type); };
    EXPECT_EQ(countOf(CameraComponent::staticDescriptor()), 1);
    EXPECT_EQ(countOf(LightComponent::staticDescriptor()), 2) << "the sun and the point light";
    EXPECT_EQ(countOf(RigidMeshRenderer::staticDescriptor()), 4) << "ground, cube and two spheres";
    EXPECT_EQ(countOf(MeshSlotComponent::staticDescriptor()), 4);
    // Four drawn entities need only three meshes because the two spheres share one.
    EXPECT_EQ(countOf(MeshAsset::staticDescriptor()), 3) << "plane, cube and sphere";
    EXPECT_EQ(countOf(MaterialAsset::staticDescriptor()), 5) << "four surfaces and the sky";
    EXPECT_EQ(countOf(FlatTexture::staticDescriptor()), 1) << "the patterned sphere's";
    EXPECT_EQ(countOf(ShaderAsset::staticDescriptor()), 4) << "lit, lit transparent, lit textured and sky";
    EXPECT_EQ(countOf(SceneEnvironmentSettings::staticDescriptor()), 1);
}

// The cube's material colours the lit shader white; the glass one is half transparent.
TEST_F(SampleMeshTest, TheMaterialsColourTheLitShaders) {
    struct Case {
        const char* material;
        Vector4 colour;
    };
    const Case cases[] = {{tools::kSampleMaterialName, Vector4(1, 1, 1, 1)},
                          {"SampleGlassMaterial", Vector4(0.2f, 0.35f, 1.0f, 0.5f)}};
    for (const Case& c : cases) {
        auto* material = static_cast<MaterialAsset*>(readSceneObject(MaterialAsset::staticDescriptor(), c.material));
        ASSERT_NE(material, nullptr) << c.material;
        const SavedMaterialProperties& saved = material->savedProperties();
        EXPECT_TRUE(saved.textures.empty()) << c.material;
        // Saved colours are keyed by property id, so the name is turned into its id for the
        // lookup. The iterator is checked against end() before it is read.
        const auto colour = saved.colors.find(propertyIdOf(tools::kSampleColorPropertyName));
        ASSERT_NE(colour, saved.colors.end()) << c.material;
        // Alpha and blue are the channels compared: 1 and 1 for the cube, 0.5 and 1 for the glass.
        // Alpha is what tells the two apart. Exact comparison works because the values are stored
        // and read back without arithmetic.
        EXPECT_EQ(colour->second.w, c.colour.w) << c.material;
        EXPECT_EQ(colour->second.z, c.colour.z) << c.material;
        destroyObjectIgnoringFiles(material);
    }
}

// The left sphere's material is generated: the checker of its package's one
// generator, on load, from two colour inputs, into one output texture of the
// package's 64 x 64 output with its mip chain, which it shows as its main
// texture.
TEST_F(SampleMeshTest, TheSphereWearsTheGeneratedCheckerOfItsPackage) {
    auto* material = static_cast<GeneratedMaterial*>(
        readSceneObject(GeneratedMaterial::staticDescriptor(), tools::kSampleSphereMaterialName));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->generationMode(), kGenerationModeOnLoad);
    EXPECT_EQ(material->generation().generatorName, tools::kSampleCheckerGeneratorName);
    EXPECT_EQ(material->outputTextures().size(), 1);
    EXPECT_EQ(material->savedProperties().textures.count(propertyIdOf(tools::kSampleMainTexturePropertyName)), 1u);
    const struct {
        const char* identifier;
        Vector4 colour;
    } inputs[] = {{"colorA", tools::kSampleCheckerColourA}, {"colorB", tools::kSampleCheckerColourB}};
    // The size is asserted before the loop because the inputs are matched by index: colorA has to
    // come first and colorB second.
    ASSERT_EQ(material->generation().inputs.size(), std::size(inputs));
    for (size_t i = 0; i < std::size(inputs); ++i) {
        const InputRecord& input = material->generation().inputs[i];
        EXPECT_EQ(input.identifier, inputs[i].identifier);
        EXPECT_EQ(input.type, kInputFloat4);
        EXPECT_EQ(input.value.components[0], inputs[i].colour.x) << input.identifier.c_str();
        EXPECT_EQ(input.value.components[2], inputs[i].colour.z) << input.identifier.c_str();
    }
    destroyObjectIgnoringFiles(material);

    auto* texture = static_cast<GeneratedTexture*>(
        readSceneObject(GeneratedTexture::staticDescriptor(), tools::kSampleCheckerTextureName));
    ASSERT_NE(texture, nullptr);
    // References are not resolved in these reads, so the link between texture and package is
    // checked by value: this key and the uid of the package's output further down must both equal
    // the same constant.
    EXPECT_EQ(texture->outputRecord().key(), tools::kSampleCheckerOutputUid);
    destroyObjectIgnoringFiles(texture);

    auto* package = static_cast<GeneratorPackage*>(
        readSceneObject(GeneratorPackage::staticDescriptor(), tools::kSampleCheckerPackageName));
    ASSERT_NE(package, nullptr);
    ASSERT_NE(package->data(), nullptr);
    genlib::PackageContents contents;
    // This is a reference into the package's own data, so the package is destroyed only after the
    // last check.
    const DynamicArray<uint8_t>& bytes = package->data()->packageBytes;
    // The stored bytes are parsed by the generation library's reader, which shows that they form a
    // package it accepts and not merely that some bytes were kept. The two size assertions after
    // it guard the indexing of element 0.
    ASSERT_EQ(genlib::readGeneratorPackage(bytes.data(), static_cast<size_t>(bytes.size()), &contents), genlib::kLibraryOk);
    ASSERT_EQ(contents.generators.size(), 1u);
    ASSERT_EQ(contents.generators[0].outputs.size(), 1u);
    const genlib::PackageOutput& output = contents.generators[0].outputs[0];
    EXPECT_EQ(output.uid, tools::kSampleCheckerOutputUid);
    EXPECT_EQ(output.width, tools::kSampleCheckerSide);
    EXPECT_EQ(output.height, tools::kSampleCheckerSide);
    EXPECT_TRUE(output.mipChain);
    destroyObjectIgnoringFiles(package);
}

// The crunched pattern's material sets the lit shaders' texture; the
// texture's record holds the sizes of a 64 x 32 crunched DXT1 stream of seven
// levels and no pixels, which lie in the scene's resource file and decode as
// such a texture.
TEST_F(SampleMeshTest, TheCrunchedPatternTextureIsKeptInTheResourceFile) {
    auto* material = static_cast<MaterialAsset*>(
        readSceneObject(MaterialAsset::staticDescriptor(), tools::kSamplePatternMaterialName));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->savedProperties().textures.count(propertyIdOf(tools::kSampleMainTexturePropertyName)), 1u);
    destroyObjectIgnoringFiles(material);

    // Capturing starts after the material has been read, so the reports checked at the end come
    // from the texture's read and its decoding.
    ReportCapture capture;
    auto* texture = static_cast<FlatTexture*>(
        readSceneObject(FlatTexture::staticDescriptor(), tools::kSamplePatternTextureName));
    ASSERT_NE(texture, nullptr);
    const TextureImageData* store = texture->imageData();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->format, kTexFormatCrunchedDXT1);
    EXPECT_EQ(store->width, 64);
    EXPECT_EQ(store->height, 32);
    // The levels are 64x32, 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1, the shorter side stopping at 1
    // while the longer one goes on halving.
    EXPECT_EQ(store->mipCount, 7);
    EXPECT_EQ(store->imageCount, 1);
    EXPECT_FALSE(store->hasBytes());
    std::ifstream file(folder_ + "/" + tools::kSampleSceneResourceFileName, std::ios::binary);
    const std::vector<uint8_t> resource((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(resource.empty());
    EXPECT_EQ(texture->streamedData().path, tools::kSampleSceneResourceFileName);
    // An offset of 0 with the size of the whole file means that this one stream fills the resource
    // file, so the file's bytes can be handed to the decoder as they are.
    EXPECT_EQ(texture->streamedData().offset, 0u);
    EXPECT_EQ(texture->streamedData().size, resource.size());
    EXPECT_EQ(static_cast<size_t>(store->imageSize), resource.size());
    destroyObjectIgnoringFiles(texture);

    // Size and format are passed by address and changed by the decoder: they go in as the crunched
    // byte count and format and come out as those of the decoded blocks.
    uint32_t size = static_cast<uint32_t>(resource.size());
    int32_t format = kTexFormatCrunchedDXT1;
    uint8_t* blocks = decodeCrunchedTexture(resource.data(), &size, &format, 7, 64, 32, 1, kMemDefault);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(format, kTexFormatDXT1);
    // DXT1 takes 8 bytes for each 4x4 block, and a level smaller than a block still takes a whole
    // one: 1024 + 256 + 64 + 16 + 8 + 8 + 8 = 1384 bytes for the seven levels.
    EXPECT_EQ(size, static_cast<uint32_t>(fullMipChainSize(64, 32, kTexFormatDXT1)));
    // The decoded buffer belongs to the caller and is freed under the same memory label that was
    // passed to the decoder.
    memFree(blocks, kMemDefault);
    for (const std::string& message : capture.messages()) ADD_FAILURE() << message;
}

// Every shader of the scene and the built-in file's blit copy (plain and
// array), screen-space shadow and cube-map shaders compile on OpenGL into supported shaders.
TEST_F(SampleMeshTest, TheSceneShadersSetUpOnOpenGl) {
    ReportCapture capture;
    installGlBackend();
    GraphicsDevice* device = createGlDevice(0);
    // The skip returns from the test at once, so it comes before the device slots are filled and
    // the services created, while there is nothing to take down.
    if (device == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
    auto* gl = static_cast<GlDevice*>(device);
    // The device goes into its slots before the services are created. The end of the test runs the
    // other way round: services, slots, then the device itself.
    setCurrentGraphicsDevice(device);
    setRealGraphicsDevice(device);
    installShaderAssetServices();
    createShaderPassContext();
    createTextureUploadQueue();
    // Taken once the services exist, so that programs they may have made are not credited to a
    // shader below.
    const GlLiveCounts before = gl->liveCounts();

    struct Stored {
        const char* name;
        const char* file;
    };
    for (const Stored& stored : {Stored{tools::kSampleLitShaderName, kFirstSceneFilePath},
                                 Stored{tools::kSampleLitTransparentShaderName, kFirstSceneFilePath},
                                 Stored{tools::kSampleLitTexturedShaderName, kFirstSceneFilePath},
                                 Stored{tools::kSampleSkyShaderName, kFirstSceneFilePath},
                                 Stored{kBlitCopyShaderName, kBuiltinResourceFileInFolder},
                                 Stored{kBlitCopyArrayShaderName, kBuiltinResourceFileInFolder},
                                 Stored{tools::kSampleScreenShadowShaderName, kBuiltinResourceFileInFolder},
                                 Stored{kCubemapBlendShaderName, kBuiltinResourceFileInFolder},
                                 Stored{kCubemapFilterShaderName, kBuiltinResourceFileInFolder},
                                 Stored{kCubemapCopyShaderName, kBuiltinResourceFileInFolder}}) {
        const char* name = stored.name;
        // The compile happens inside this call, because the search by name finishes the setup of
        // the shaders it reads.
        auto* shader = static_cast<ShaderAsset*>(readSceneObject(ShaderAsset::staticDescriptor(), name, stored.file));
        ASSERT_NE(shader, nullptr) << name;
        EXPECT_TRUE(shader->isSupported()) << name;
        // Counted while the shader is still alive: support alone is a flag, whereas a higher count
        // shows that the device really holds a program.
        EXPECT_GT(gl->liveCounts().programs, before.programs) << name;
        destroyObjectIgnoringFiles(shader);
    }
    // Adding each message as its own failure puts the report's text into the test output, which a
    // bare count would not.
    for (const std::string& message : capture.messages()) ADD_FAILURE() << message;

    releaseFallbackRuntimeData();
    clearShaderQueues();
    destroyTextureUploadQueue();
    destroyShaderPassContext();
    setCurrentGraphicsDevice(nullptr);
    setRealGraphicsDevice(nullptr);
    // The destructor call leaves the memory in place, so it is returned separately under the
    // device's label.
    gl->deletingDestructor(0);
    memFree(gl, kMemDeviceObjects);
}

TEST_F(SampleMeshTest, TheSampleCubeLoadsAndUploadsOnOpenGl) {
    ReportCapture capture;
    // The mesh is read and its stored data checked before a device is asked for, so this half of
    // the test also runs on machines without OpenGL.
    MeshAsset* mesh = readSampleMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->getName(), tools::kSampleMeshName);
    // Six faces with four corners each make 24 vertices: corners are not shared between faces,
    // since each face has its own normal.
    ASSERT_EQ(mesh->vertexCount(), 24u);
    // Six faces of two triangles make 12 triangles and 36 indices, and at two bytes an index that
    // is 72 bytes.
    EXPECT_EQ(mesh->sharedData()->indexBytes.size(), 72);
    ASSERT_EQ(mesh->getSubMeshCount(), 1);
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].indexCount, 36u);
    // The extent is half the size, so 0.5 stands for a cube with edges of length 1.
    EXPECT_EQ(mesh->bounds().extent.y, 0.5f);
    EXPECT_EQ(mesh->getPrimitiveCount(), 12);
    EXPECT_EQ(capture.count(), 0u);

    installGlBackend();
    GraphicsDevice* device = createGlDevice(0);
    if (device == nullptr) {
        // The mesh already exists at this point and the skip leaves the function, so it has to be
        // destroyed first.
        destroyObjectIgnoringFiles(mesh);
        GTEST_SKIP() << "no OpenGL 4.5 core context here";
    }
    auto* gl = static_cast<GlDevice*>(device);
    setCurrentGraphicsDevice(device);
    setRealGraphicsDevice(device);
    VertexDeclarationCache::createIfMissing();
    // The baseline is taken before the upload, so the later differences count the mesh's buffers
    // alone.
    const int32_t buffersBefore = gl->liveCounts().buffers;

    mesh->finishSetup(0);
    mesh->uploadToDevice();
    const MeshGpuBuffers* buffers = mesh->gpuBuffers();
    ASSERT_NE(buffers, nullptr);
    EXPECT_NE(buffers->vertexStreams[0].buffer, nullptr);
    // Three floats of position, three of normal, four bytes of colour and two floats of UV give 12
    // + 12 + 4 + 8 = 36 bytes a vertex.
    EXPECT_EQ(buffers->vertexStreams[0].stride, 36u) << "position, normal, colour and UV0 in one stream";
    EXPECT_NE(buffers->indexBuffer, nullptr);
    // One buffer for the single vertex stream and one for the indices.
    EXPECT_EQ(gl->liveCounts().buffers, buffersBefore + 2);
    DrawStreamBindings bindings;
    // The mask asks for the channels the mesh itself stores, so the request does not depend on
    // what a particular shader reads.
    EXPECT_TRUE(mesh->getDrawStreams(bindings, mesh->sharedData()->vertexData.channelMask(), nullptr, false));
    EXPECT_EQ(capture.count(), 0u);

    // The mesh has to go while the device is still alive and current, because its buffers live
    // there. The count returning to the baseline shows that both were released.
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
