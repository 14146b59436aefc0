// Reads arbitrary bytes as the stored form of a generator package or of a
// generated material: streamed, byte-swapped or through the converting read
// against the class's own schema. Whatever the bytes, the read must end
// without a crash or an out-of-bounds access and the object must write
// again; a read material then answers its input getters, evaluates every
// input's condition, and takes back its own exported preset.
//
// Input: one selector byte (bit 0: byte-swapped; bit 1: 0 package,
// 1 material; bits 2-4, when not 0, the stored version of a converting read
// instead), then the stream.
// Seeds: the writer's streams of the sample package and of a material whose
// inputs have conditions, options, extra strings and affected outputs.

#include <cstdint>

#include "genpackage/PackageWriter.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "procedural/manager/ProceduralClasses.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratorPackage.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

ReflectedObject* createProceduralObject(int32_t which) {
    static bool ready = [] {
        addDeviceClassRegistrations();
        addProceduralClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createPropertyNameRegistry();
        initKeywordRegistry();
        createTagRegistry();
        setCurrentGraphicsDevice(createNullDevice(0));
        return true;
    }();
    (void)ready;
    const ClassDescriptor* type = which == 0 ? GeneratorPackage::staticDescriptor() : GeneratedMaterial::staticDescriptor();
    ReflectedObject* object = createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked);
    object->resetToDefaults();
    return object;
}

void exercise(GeneratedMaterial& material) {
    const InputList inputs = material.generation().inputs;
    for (const InputRecord& input : inputs) {
        const char* name = input.identifier.c_str();
        material.getInputEnum(name);
        material.getInputVector(name);
        material.isInputVisible(name);
        material.setInputFloat(name, 0.5f);
    }
    const StdString preset = material.exportPreset();
    ENGINE_FUZZ_CHECK(material.applyPreset(preset.data(), preset.size()));
}

}  // namespace

void writeFuzzSeeds() {
    auto* package = static_cast<GeneratorPackage*>(createProceduralObject(0));
    package->setName("sample");
    const std::vector<uint8_t> bytes = genpackage::samplePackage();
    package->setBytes(bytes.data(), bytes.size());
    fuzz::addStreamSeeds("package", 0, package);
    destroyObjectIgnoringFiles(package);

    auto* material = static_cast<GeneratedMaterial*>(createProceduralObject(1));
    material->setName("wall");
    material->outputTextures().push_back(ObjectReference{5});
    material->generation().generatorName = "checker";
    InputRecord size;
    size.identifier = "size";
    size.type = kInputInt1;
    size.widgetKind = kWidgetEnumeration;
    size.options = {{1, "one"}, {2, "two"}};
    size.affectedOutputs = {3, 7};
    size.extraStrings.push_back("note");
    InputRecord colour;
    colour.identifier = "colorA";
    colour.type = kInputFloat4;
    colour.condition = "size > 1 && !(size == 2) || -size.x < [3 * 2]";
    material->generation().inputs = {size, colour};
    fuzz::addStreamSeeds("material", 1, material);
    destroyObjectIgnoringFiles(material);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const int32_t which = (data[0] >> 1) & 1;
    const int32_t version = (data[0] >> 2) & 7;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createProceduralObject(which);
    if (version != 0) {
        fuzz::convertAtStoredVersion(object, bytes, version);
    } else {
        fuzz::readStreamedThenWrite(object, bytes, swapped);
    }
    if (which == 1) exercise(*static_cast<GeneratedMaterial*>(object));
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(object, &again, 0);
    destroyObjectIgnoringFiles(object);
    return 0;
}
