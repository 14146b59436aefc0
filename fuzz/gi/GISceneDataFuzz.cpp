// Activates a scene's GI data folder whose eight files (one system's six
// kinds, one probe set's two) hold arbitrary bytes, steps a frame, then
// deactivates it and steps again. Whatever the files hold, the activation
// must end without a crash or an out-of-bounds access, and once the manager
// is gone every block the GI library allocated must be freed again.
//
// Input: for each kind in GIDataKind order, a 16-bit little-endian length,
// then that many bytes (cut at the input's end).
// Seeds: tools/gidata's folder bytes, intact and with each damage on each kind.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/AppClasses.h"
#include "app/settings/SceneTextureSettings.h"
#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GIManager.h"
#include "gidata/GIDataWriter.h"
#include "lighting/probes/BakedProbeSet.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using namespace engine::gi;

namespace {

constexpr GIDataKind kKinds[] = {GIDataKind::RecordV16,     GIDataKind::SizedPayload, GIDataKind::RecordV12,
                                 GIDataKind::RecordV37,     GIDataKind::LibraryObject, GIDataKind::CellGrid,
                                 GIDataKind::RecordV30,     GIDataKind::HashList};

Hash128 filled(uint8_t value) {
    Hash128 hash;
    for (uint8_t& byte : hash.bytes) byte = value;
    return hash;
}

const Hash128 kDataHash = filled(0x41);
const Hash128 kSystemHash = filled(0x3f);
const Hash128 kProbeSetKey = filled(0x52);

Identifier16 id16(const Hash128& hash) {
    Identifier16 id;
    std::memcpy(id.bytes, hash.bytes, 16);
    return id;
}

const std::string& folder() {
    static const std::string path = std::filesystem::temp_directory_path().string() + "/engine_gi_scene_fuzz_" +
                                    std::to_string(static_cast<long>(getpid()));
    return path;
}

std::string fileOf(int32_t index) {
    const Hash128& hash = index < 6 ? kDataHash : kProbeSetKey;
    StdString extension = giDataExtensionWithVariant(kKinds[index], -1);
    return folder() + "/" + giDataFileName(hash, extension.c_str()).c_str();
}

void writeFile(const std::string& path, const uint8_t* bytes, size_t size) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fuzz::failCheck("GI data file", __FILE__, __LINE__);
    if (size > 0) std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

// The scene: one system in a 16-texel atlas, one probe set with a group at
// probe 1 of a 4-probe light-probe set; classes over the null device.
SceneTextureSettings* scene() {
    static SceneTextureSettings* settings = [] {
        addAppClassRegistrations();
        addTextureClassRegistrations();
        addClassRegistrationFunction(&registerBakedProbeSetClass);
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        static NullDevice device(0);
        setCurrentGraphicsDevice(&device);
        createTextureUploadQueue();
        vfs::createFileSystem();
        giLibraryUseAsynchronousUpdateThread(false);

        auto* made = static_cast<SceneTextureSettings*>(createObjectOfClass(
            SceneTextureSettings::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        auto* probes = static_cast<BakedProbeSet*>(
            createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        for (int32_t i = 0; i < 4; ++i) probes->positions().push_back(Vector3(float(i), 0, 0));
        probes->data().subsets.push_back(ProbeSubset{id16(kProbeSetKey), 1, 3});
        made->setProbeSet(probes);
        RealtimeGISceneData& description = made->embeddedRecord();
        RealtimeTextureEntry block;
        block.value = 16;
        block.entryHash = id16(filled(0x77));
        description.realtimeTextureEntries.push_back(block);
        RealtimeGISystem system;
        system.sourceHash = id16(kSystemHash);
        system.systemHash = id16(kDataHash);
        description.systems.push_back(system);
        description.dataHashes.push_back(id16(kProbeSetKey));
        setGlobalManager(kSceneTextureSettingsSlot, made);
        return made;
    }();
    return settings;
}

void put16(std::string& out, size_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

std::string folderBytes(int32_t damagedKind, tools::GIDamage damage) {
    tools::GISystemContents contents;
    std::string out;
    for (int32_t i = 0; i < 8; ++i) {
        contents.systemHash = i < 6 ? kSystemHash : kProbeSetKey;
        std::string bytes = tools::giKindBytes(kKinds[i], contents, i == damagedKind ? damage : tools::GIDamage::None);
        if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
        put16(out, bytes.size());
        out += bytes;
    }
    return out;
}

}  // namespace

void writeFuzzSeeds() {
    fuzz::addSeed("intact", folderBytes(-1, tools::GIDamage::None));
    const char* names[] = {"", "truncated", "foreign-magic", "other-version", "oversized"};
    for (int32_t kind = 0; kind < 8; ++kind) {
        for (int32_t damage = 1; damage < 5; ++damage) {
            std::string name = std::string(giDataExtension(kKinds[kind])) + "-" + names[damage];
            fuzz::addSeed(name.c_str(), folderBytes(kind, static_cast<tools::GIDamage>(damage)));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scene();
    for (int32_t i = 0; i < 8; ++i) {
        size_t length = 0;
        if (size >= 2) {
            length = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
            data += 2;
            size -= 2;
        } else {
            size = 0;
        }
        if (length > size) length = size;
        writeFile(fileOf(i), data, length);
        data += length;
        size -= length;
    }
    const int64_t liveBefore = giLibraryLiveBlocks();
    {
        GIManager manager(2);
        manager.loadSceneData(folder().c_str());
        manager.update();
        manager.loadSceneData("");
        manager.update();
        ENGINE_FUZZ_CHECK(manager.outputSetsByAtlas.empty());
    }
    ENGINE_FUZZ_CHECK(giLibraryLiveBlocks() == liveBefore);
    return 0;
}
