// The procedural readers of text and raw bytes: a preset text applied to a
// material, an input condition evaluated against it, and a generator
// package read by the stand-in library and, when it reads, every generator
// computed. Whatever the input, nothing may crash, hang or read out of
// bounds; a package that reads must write back to the same bytes.
//
// Input: one selector byte (0: preset, 1: condition, 2: package), then the
// text or the bytes.
// Seeds: a material's exported preset, conditions using every operator,
// and the genpackage sample packages in both layouts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "genpackage/PackageWriter.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "gfx/device/DeviceClasses.h"
#include "procedural/library/GenerationLibrary.h"
#include "procedural/manager/ProceduralClasses.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/InputConditions.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// A material with inputs of every kind the conditions and presets meet; not set up.
GeneratedMaterial* fixtureMaterial() {
    static GeneratedMaterial* material = [] {
        addDeviceClassRegistrations();
        addProceduralClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        auto* m = static_cast<GeneratedMaterial*>(
            createObjectOfClass(GeneratedMaterial::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        m->resetToDefaults();
        m->setName("fixture");
        const int32_t types[] = {kInputFloat1, kInputFloat2, kInputFloat3, kInputFloat4, kInputInt1,
                                 kInputImage,  kInputInt2,   kInputInt3,   kInputInt4,   77};
        const char* names[] = {"f1", "f2", "f3", "f4", "i1", "image", "i2", "i3", "i4", "bad"};
        for (int i = 0; i < 10; ++i) {
            InputRecord input;
            input.identifier = names[i];
            input.label = std::string("L") + names[i];
            input.type = types[i];
            input.widgetKind = i == 0 ? kWidgetBoolean : (i == 4 ? kWidgetEnumeration : 1);
            if (i == 4) input.options = {{1, "a"}, {3, "b"}};
            if (i == 1) input.flags |= kInputClamp;
            m->generation().inputs.push_back(input);
        }
        return m;
    }();
    return material;
}

void* allocate(void*, size_t size, size_t) { return std::malloc(size); }
void release(void*, void* block) { std::free(block); }

void computePackage(const uint8_t* data, size_t size) {
    genlib::PackageContents contents;
    if (genlib::readGeneratorPackage(data, size, &contents) != genlib::kLibraryOk) return;
    const std::vector<uint8_t> again = genlib::writeGeneratorPackage(contents);
    ENGINE_FUZZ_CHECK(again.size() == size && std::memcmp(again.data(), data, size) == 0);
    genlib::GeneratorContext context = nullptr;
    genlib::createGeneratorContext(&context, nullptr, genlib::kGeneratorVersion, 0);
    genlib::setGeneratorCallback(context, genlib::kCallbackAllocate, reinterpret_cast<void (*)()>(&allocate));
    genlib::setGeneratorCallback(context, genlib::kCallbackFree, reinterpret_cast<void (*)()>(&release));
    for (const genlib::PackageGenerator& generator : contents.generators) {
        genlib::PackageContents one;
        one.generators.push_back(generator);
        // Big outputs would only make the run slow: a few small ones are enough.
        size_t pixels = 0;
        for (const genlib::PackageOutput& output : generator.outputs) pixels += size_t(output.width) * output.height;
        if (pixels > 65536) continue;
        const std::vector<uint8_t> bytes = genlib::writeGeneratorPackage(one);
        genlib::GeneratorHandle handle = nullptr;
        if (genlib::createGeneratorInstance(&handle, context, bytes.data(), bytes.size(), 0) != 0) continue;
        std::vector<uint32_t> uids;
        for (const genlib::PackageOutput& output : generator.outputs) uids.push_back(output.uid);
        genlib::queueInstanceOutputs(handle, 0, uids.data(), static_cast<uint32_t>(uids.size()), 0);
        genlib::computeInstance(handle, 0);
        genlib::releaseGeneratorInstance(handle);
    }
    genlib::destroyGeneratorContext(context);
}

}  // namespace

void writeFuzzSeeds() {
    GeneratedMaterial* m = fixtureMaterial();
    m->generation().inputs[3].value.components[2] = 0.25f;
    const StdString preset = m->exportPreset();
    fuzz::addSeed("preset", std::string(1, '\0') + std::string(preset.data(), preset.size()));
    const char* conditions[] = {"f1 && (i1 == 3 || !f2.y) ", "-f4.w * 2 >= [f3.z - 1] / 4 != false",
                                "Lf1 <= 0.5 && true", "+1 - -2 < 3"};
    int n = 0;
    for (const char* condition : conditions) {
        const std::string name = "condition-" + std::to_string(n++);
        fuzz::addSeed(name.c_str(), std::string(1, '\1') + condition);
    }
    const std::vector<uint8_t> package = genpackage::samplePackage();
    fuzz::addSeed("package", std::string(1, '\2') + std::string(package.begin(), package.end()));
    // The second layout: an output with its mip chain.
    const std::vector<uint8_t> withMips = genpackage::sampleScenePackage();
    fuzz::addSeed("package-mips", std::string(1, '\2') + std::string(withMips.begin(), withMips.end()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    GeneratedMaterial* material = fixtureMaterial();
    material->pendingGenerations() = 0;
    switch (data[0] % 3) {
        case 0: material->applyPreset(text, length); break;
        case 1: evaluateConditionText(text, length, material); break;
        default: computePackage(data + 1, length); break;
    }
    return 0;
}
