// A scene file's materials are built over the shaders of the same file, in
// whichever order the file holds the two: the scene's shaders integrate with
// its other assets, ahead of the materials, not with the scene's own objects
// at the end of the load.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "LifecycleTestHelpers.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "objectfiles/ObjectFileWriter.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleShaders.h"
#include "shell/ApplicationState.h"
#include "shell/EngineEntry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Writes two data folders whose first scene files hold the same shader and material with their
// local ids swapped, then runs the engine on each folder from start to quit. After each load the
// material is looked up by name, and its shared data must point at the shader from the file, not
// at the cached fallback. The files have to be complete before the first start.
constexpr const char kMaterialName[] = "Tests/Scene Material";

// Where the scene file holds its shader and its material.
struct FileOrder {
    const char* name;
    int64_t shaderId;
    int64_t materialId;
};
// Row i belongs to folder i, both when writing and when running. In the second row the material
// has id 1 and the shader id 2.
constexpr FileOrder kOrders[] = {{"shader first", 1, 2}, {"material first", 2, 1}};

// Each folder's first scene file: the lit shader and a material drawing with
// it, at the order's local ids of the same file.
void writeShaderAndMaterialScenes(const std::vector<const ScratchFolder*>& folders) {
    tools::startSampleDataClasses();
    for (size_t i = 0; i < folders.size(); ++i) {
        // The folder index also picks the order, so there may be no more folders than rows in
        // kOrders.
        const FileOrder& order = kOrders[i];
        tools::ObjectFileWriter writer;
        tools::addSampleLitShader(writer, order.shaderId, false);
        // This shader's content is never written. It only gives the material an instance id to
        // refer to, which the reference table below turns into the real shader's place in the
        // file.
        auto* standIn = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        auto* material = static_cast<MaterialAsset*>(
            createObjectOfClass(MaterialAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        material->resetToDefaults();
        material->setName(kMaterialName);
        material->setShader(standIn);
        const std::map<InstanceId, StoredObjectReference> references = {
            {standIn->getInstanceId(), StoredObjectReference{0, order.shaderId}},
            {material->getInstanceId(), StoredObjectReference{0, order.materialId}},
        };
        writer.addObject(order.materialId, writer.addType(MaterialAsset::staticDescriptor()->classId),
                         tools::writeObjectBytes(material, references));
        destroyObjectIgnoringFiles(material);
        destroyObjectIgnoringFiles(standIn);
        // The shader is added first in both rows, so sorting by id is what puts the material ahead
        // in the second file.
        writer.sortObjectsByPathId();
        EXPECT_TRUE(tools::writeBytesToFile(writer.build(), folders[i]->at(kFirstSceneFilePath))) << order.name;
    }
    tools::stopSampleDataClasses();
}

// Returns the first loaded material whose name matches exactly, or null if there is none.
MaterialAsset* findMaterial(const char* name) {
    DynamicArray<ReflectedObject*> materials(kMemDefault);
    collectObjectsOfType(MaterialAsset::staticDescriptor(), materials, false);
    for (ReflectedObject* object : materials) {
        if (std::strcmp(object->getName(), name) == 0) return static_cast<MaterialAsset*>(object);
    }
    return nullptr;
}

using SceneMaterialLoadTest = EngineRunFixture;

TEST_F(SceneMaterialLoadTest, AMaterialIsBuiltOverItsOwnFilesShaderInEitherFileOrder) {
    ScratchFolder shaderFirst("scene-material-a");
    ScratchFolder materialFirst("scene-material-b");
    DataFolderContents contents;
    contents.builtinShaders = true;
    contents.sceneRoots = 0;
    writeDataFolder(shaderFirst, contents);
    writeDataFolder(materialFirst, contents);
    // Runs after writeDataFolder so that these scene files are the ones left in the folders.
    writeShaderAndMaterialScenes({&shaderFirst, &materialFirst});
    const ScratchFolder* folders[] = {&shaderFirst, &materialFirst};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(kOrders[i].name);
        // A fresh capture for each pass keeps one order's errors out of the other's count.
        ReportCapture capture;
        ASSERT_TRUE(startEngine(*folders[i]));
        EXPECT_EQ(startFirstScene(false), nullptr);
        EXPECT_TRUE(firstSceneLoaded());
        MaterialAsset* material = findMaterial(kMaterialName);
        ASSERT_NE(material, nullptr);
        ReflectedObject* shader = resolveInstanceId(material->getShaderRef().instanceId);
        ASSERT_NE(shader, nullptr);
        EXPECT_STREQ(shader->getName(), tools::kSampleLitShaderName);
        ASSERT_NE(material->sharedData(), nullptr);
        EXPECT_EQ(material->sharedData()->shader, shader) << "built over the fallback shader instead";
        EXPECT_NE(material->sharedData()->shader, getCachedFallbackShader());
        EXPECT_TRUE(material->hasProperty(propertyIdOf(tools::kSampleColorPropertyName)))
            << "the table holds the file's shader's properties";
        EXPECT_EQ(capture.countWithSeverity(kReportError), 0u);
        // The next pass starts the engine again in the same process, so this run has to end first.
        ASSERT_TRUE(requestQuit(true));
    }
}

}  // namespace
}  // namespace engine::test
