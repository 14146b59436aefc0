#pragma once
// The procedural tests' fixture: the materials' fixture with the procedural
// classes registered, a package holding the sample package of genpackage, and
// generated materials made from inputs given by the test.

#include <gtest/gtest.h>

#include <initializer_list>

#include "genpackage/PackageWriter.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratedTexture.h"
#include "procedural/materials/GeneratorPackage.h"
#include "procedural/manager/ProceduralClasses.h"

namespace engine::test {

inline InputRecord makeInput(const char* identifier, int32_t type, std::initializer_list<float> value = {},
                             const char* label = "") {
    InputRecord input;
    input.identifier = identifier;
    input.label = label;
    input.type = type;
    int i = 0;
    for (float v : value) input.value.components[i++] = v;
    return input;
}

// The output of the sample package's checker generator.
constexpr uint32_t kSampleOutputId = 100;

class ProceduralTest : public MaterialTest {
protected:
    void SetUp() override {
        addProceduralClassRegistrations();
        MaterialTest::SetUp();
    }

    GeneratorPackage* makePackage() {
        auto* package = static_cast<GeneratorPackage*>(
            createObjectOfClass(GeneratorPackage::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        package->resetToDefaults();
        package->setName("sample");
        const std::vector<uint8_t> bytes = genpackage::samplePackage();
        package->setBytes(bytes.data(), bytes.size());
        package->finishSetup(kSetupEntityByCode);
        return package;
    }

    // A set-up output texture (holding its placeholder when a device is current).
    GeneratedTexture* makeTexture(const char* name = "Wall_Diffuse") {
        auto* texture = static_cast<GeneratedTexture*>(
            createObjectOfClass(GeneratedTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        texture->resetToDefaults();
        texture->setName(name);
        // The sample checker's one output, a colour map, before linking.
        texture->outputRecord().uid = (uint64_t(kSampleOutputId) << 32) | kSampleOutputId;
        texture->outputRecord().sourceUid = kSampleOutputId;
        texture->outputRecord().imageKind = 1;
        texture->finishSetup(kSetupEntityByCode);
        return texture;
    }
    InstanceId makeTextureId() { return makeTexture()->getInstanceId(); }

    // Not set up: the test fills it and calls finishSetup (or not).
    GeneratedMaterial* newMaterial(const char* name = "Wall") {
        auto* material = static_cast<GeneratedMaterial*>(
            createObjectOfClass(GeneratedMaterial::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        material->resetToDefaults();
        material->setName(name);
        return material;
    }

    // A usable material: a package, one output texture and the inputs; set
    // up with mode 2 (nothing requested).
    GeneratedMaterial* makeMaterial(std::initializer_list<InputRecord> inputs, int32_t mode = 2) {
        GeneratedMaterial* material = newMaterial();
        material->package().instanceId = makePackage()->getInstanceId();
        material->outputTextures().push_back(ObjectReference{makeTextureId()});
        material->generation().generatorName = "checker";
        material->setGenerationMode(mode);
        for (const InputRecord& input : inputs) material->generation().inputs.push_back(input);
        material->finishSetup(kSetupEntityByCode);
        return material;
    }
};

}  // namespace engine::test
