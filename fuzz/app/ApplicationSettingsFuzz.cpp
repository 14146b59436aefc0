// Reads arbitrary bytes as the stored form of the application settings,
// streamed (native or byte-swapped) or through the class's own schema (the
// converting read), then validates and writes them again. Whatever the bytes,
// the read must end without a crash, an out-of-bounds access or an allocation
// the window could not pay for, and the corrections must hold afterwards: the
// colour space is 0 or 1, six stack-trace modes at least, field 56 is never 0
// and no splash aspect is negative.
//
// Input: one selector byte (modulo 3: native, swapped, converting), then the
// object's stream. Seeds: the streams of default and filled settings.

#include <cmath>
#include <cstdint>
#include <string>

#include "StreamedReadFuzzing.h"
#include "app/AppClasses.h"
#include "app/settings/ApplicationSettings.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

enum Mode : uint8_t { kNative, kSwapped, kConverting, kModeCount };

ApplicationSettings* createSettings() {
    static bool ready = [] {
        addAppClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        runStartupHooks();
        return true;
    }();
    (void)ready;
    auto* settings = static_cast<ApplicationSettings*>(createObjectOfClass(
        ApplicationSettings::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    settings->resetToDefaults();
    return settings;
}

// The class's own tree, made once.
SchemaTree& currentTree() {
    static SchemaTree* tree = [] {
        auto* made = new SchemaTree(kMemSchema);
        ApplicationSettings* settings = createSettings();
        generateSchemaForObject(settings, made, 0);
        destroyObjectIgnoringFiles(settings);
        return made;
    }();
    return *tree;
}

void readConverting(ApplicationSettings* settings, DynamicArray<uint8_t>& bytes) {
    ConvertingReader reader;
    ByteArrayPageSource source(&bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    reader.prepare(currentTree().root(), 0, size, 0, settings->getMemoryLabel()).attach(&source, 0, size);
    transferSafeReadAsRoot(settings, reader);
    reader.stream.detach();
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(settings, &again, 0);
}

void addSeed(const char* name, ApplicationSettings* settings) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(settings, &bytes, 0);
    for (uint8_t mode = 0; mode < kModeCount; ++mode) {
        // Every mode starts from the native bytes; read swapped, their counts and lengths are what differs.
        fuzz::SeedBytes seed;
        seed.u8(mode);
        seed.bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size())));
        const std::string seedName = std::string(name) + "-mode" + std::to_string(mode);
        seed.save(seedName.c_str());
    }
}

}  // namespace

void writeFuzzSeeds() {
    ApplicationSettings* defaults = createSettings();
    addSeed("default-settings", defaults);
    ApplicationSettings* filled = createSettings();
    filled->folderGroupName = "Studio";
    filled->folderApplicationName = "A game";
    filled->activeColorSpace_ = 1;
    filled->logStackTraceModes.push_back(2);
    filled->logStackTraceModes.push_back(0);
    for (float duration : {1.0f, 2.5f}) filled->splashSettings.logos.emplace_back().duration = duration;
    filled->field86.push_back(ObjectReference{});
    filled->field93 = "last";
    addSeed("filled-settings", filled);
    destroyObjectIgnoringFiles(defaults);
    destroyObjectIgnoringFiles(filled);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Mode mode = static_cast<Mode>(data[0] % kModeCount);
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ApplicationSettings* settings = createSettings();
    if (mode == kConverting) {
        readConverting(settings, bytes);
    } else {
        fuzz::readStreamedThenWrite(settings, bytes, mode == kSwapped);
    }
    ENGINE_FUZZ_CHECK(settings->field56 != 0);
    ENGINE_FUZZ_CHECK(!(settings->splashSettings.landscapeBackgroundAspect < 0.0f));
    ENGINE_FUZZ_CHECK(!(settings->splashSettings.portraitBackgroundAspect < 0.0f));
    settings->validate();
    ENGINE_FUZZ_CHECK(settings->activeColorSpace() == 0 || settings->activeColorSpace() == 1);
    ENGINE_FUZZ_CHECK(settings->logStackTraceModes.size() >= kLogSeverityCount);
    (void)settings->isAspectRatioAllowed(static_cast<int32_t>(size), 768);
    destroyObjectIgnoringFiles(settings);
    return 0;
}
