// Reads arbitrary bytes as a BuildConfiguration's stored form, natively or
// byte-swapped: three string lists, the flag bytes, two texts, the class and
// script type hash tables and the device kinds. Whatever the bytes, the read
// must end without a crash, an out-of-bounds access or an allocation the
// window could not pay for; the class hashes come out sorted, unknown class
// ids keep a placeholder, and the object writes again.
//
// Input: one selector byte (bit 0: byte-swapped), then the object's stream.
// Stored data older than the oldest readable version ends the process by
// design; such inputs are skipped after the same head read the object makes.
// Seeds: the writer's streams of a default and of a filled configuration.

#include <cstdint>
#include <functional>

#include "StreamedReadFuzzing.h"
#include "app/AppClasses.h"
#include "app/settings/BuildConfiguration.h"
#include "core/text/VersionNumber.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/StringListTransfers.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// The stored fields up to the data version, read as the object reads them.
struct StoredHead {
    StringList lists[3];
    uint8_t flags[14] = {};
    StdString dataVersion;
    template <typename Kind>
    void transferFields(Kind& kind) {
        for (StringList& list : lists)
            kind.field(list);
        for (uint8_t& flag : flags)
            kind.field(flag);
        kind.align();
        kind.field(dataVersion);
    }
};

bool isTooOld(DynamicArray<uint8_t>& bytes, bool swapped) {
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    StoredHead head;
    if (swapped) {
        StreamReadKind<true> kind{reader};
        head.transferFields(kind);
    } else {
        StreamReadKind<false> kind{reader};
        head.transferFields(kind);
    }
    reader.stream.detach();
    return VersionNumber(head.dataVersion.c_str()).isLessThan(VersionNumber(kMinimumDataVersion));
}

BuildConfiguration* createConfiguration() {
    static bool ready = [] {
        addAppClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        return true;
    }();
    (void)ready;
    return static_cast<BuildConfiguration*>(
        createObjectOfClass(BuildConfiguration::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

void addStreamSeed(const char* name, const DynamicArray<uint8_t>& bytes) {
    for (uint8_t swapped : {0, 1}) {
        DynamicArray<uint8_t> seed(kMemDefault);
        seed.push_back(swapped);
        for (uint8_t byte : bytes)
            seed.push_back(byte);
        std::string seedName = std::string(name) + (swapped ? "-swapped" : "-native");
        fuzz::addSeed(seedName.c_str(), seed.data(), static_cast<size_t>(seed.size()));
    }
}

void checkRead(const BuildConfiguration& config) {
    const BuildConfiguration::ClassHashTable& table = config.classTypeHashes();
    for (size_t i = 1; i < table.size(); ++i) {
        const bool ordered = std::less<const ClassDescriptor*>()(table[i - 1].type, table[i].type) ||
                             (table[i - 1].type == table[i].type && !identifierLess(table[i].hash, table[i - 1].hash));
        ENGINE_FUZZ_CHECK(ordered);
    }
    // Every recorded class is found, with the hash of its first record.
    for (size_t i = 0; i < table.size(); ++i) {
        if (i > 0 && table[i - 1].type == table[i].type) continue;
        ENGINE_FUZZ_CHECK(config.lookupClassTypeHash(table[i].type) == table[i].hash);
    }
}

}  // namespace

void writeFuzzSeeds() {
    BuildConfiguration* config = createConfiguration();
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(config, &bytes, 0);
    addStreamSeed("default-configuration", bytes);

    // A filled form: scenes, plug-ins, names, texts, class hashes with no
    // class, a known and an unknown class, ascending script keys, device kinds.
    DynamicArray<uint8_t> filled(kMemDefault);
    ArchiveWriter writer(0);
    ByteArrayPageSink sink(&filled);
    writer.stream.attach(&sink);
    StringList scenes{"Content/Intro.scene", "Content/Levels/One.scene"};
    StringList plugins{"audio"};
    StringList names{"a", ""};
    writeStringVector(writer, scenes);
    writeStringVector(writer, plugins);
    writeStringVector(writer, names);
    for (int i = 0; i < 14; ++i)
        writer.writeValue(static_cast<uint8_t>(i & 1));
    writer.align4();
    writeField(writer, StdString("2.4.1b3"));
    writer.align4();
    writeField(writer, StdString("notes"));
    writer.align4();
    writer.writeValue(uint32_t(3));
    for (int32_t id : {-1, static_cast<int32_t>(kClassIdInputAxisManager), 9999}) {
        writer.writeValue(id);
        for (int i = 0; i < 16; ++i)
            writer.writeValue(static_cast<uint8_t>(id + i));
    }
    writer.writeValue(uint32_t(2));
    for (uint8_t key : {1, 2}) {
        for (int i = 0; i < 16; ++i)
            writer.writeValue(static_cast<uint8_t>(i == 0 ? key : 0));
        for (int i = 0; i < 16; ++i)
            writer.writeValue(static_cast<uint8_t>(key * 16 + i));
    }
    writer.writeValue(uint32_t(2));
    writer.writeValue(int32_t(17));
    writer.writeValue(int32_t(2));
    writer.stream.finish();
    addStreamSeed("filled-configuration", filled);
    destroyObjectIgnoringFiles(config);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    if (isTooOld(bytes, swapped)) return 0;
    BuildConfiguration* config = createConfiguration();
    fuzz::readStreamedThenWrite(config, bytes, swapped);
    config->finishSetup(0);
    ENGINE_FUZZ_CHECK(config->sceneDataFileNames().size() == config->scenePaths().size());
    checkRead(*config);
    destroyObjectIgnoringFiles(config);
    ENGINE_FUZZ_CHECK(getBuildConfigurationAccess() == nullptr);
    return 0;
}
