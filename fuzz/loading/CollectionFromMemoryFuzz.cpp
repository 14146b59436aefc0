// Makes an asset collection from arbitrary bytes as a script hands them over:
// the bytes are extracted into a temporary download folder, opened, mounted,
// their object files registered and checked against the build, the collection
// attached, its first objects loaded, and then everything unloaded with its
// objects. Whatever the bytes, nothing may crash, read out of bounds or
// allocate what the input could not pay for; a creation that failed leaves no
// collection, and one that succeeded unloads cleanly.
//
// Input: the container's bytes (containers claiming more than a few megabytes
// are skipped, as the container targets do).
// Seeds: the scene fixture writer's collection container, and the same
// container cut after its header and after its directory.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/vfs/FileSystem.h"
#include "loading/ArchiveFolders.h"
#include "loading/AssetCollection.h"
#include "loading/AssetCollectionCreateOperation.h"
#include "loading/LoadingClasses.h"
#include "loading/SceneUnloading.h"
#include "objects/entities/EngineClasses.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "scenedata/SceneFixtureData.h"
#include "support/ContainerClaims.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// A scratch folder of the process for the download cache's temporary folders.
const std::string& scratchFolder() {
    static const std::string folder = [] {
        std::string path = (std::filesystem::temp_directory_path() / "engine-collection-fuzz").string();
        std::filesystem::create_directories(path + "/cache");
        setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
        return path;
    }();
    return folder;
}

void setUpOnce() {
    static bool done = [] {
        scratchFolder();
        vfs::createFileSystem();
        addLoadingClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createObjectFileManager();
        return true;
    }();
    (void)done;
}

std::string containerBytes() {
    const std::string path = scratchFolder() + "/seed.container";
    if (!tools::writeCollectionContainer(path)) fuzz::failCheck("the collection writer failed", __FILE__, __LINE__);
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

void writeFuzzSeeds() {
    setUpOnce();
    const std::string bytes = containerBytes();
    fuzz::addSeed("collection-container", bytes);
    fuzz::addSeed("cut-after-header", std::string_view(bytes).substr(0, 64));
    fuzz::addSeed("cut-in-the-data", std::string_view(bytes).substr(0, bytes.size() / 2));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpOnce();
    if (fuzz::claimsTooMuch(data, size)) return 0;
    MemoryContainerLoadOperation* operation = AssetCollectionCreateOperation::createForMemory(0);
    operation->setCheckCompatibility(false);
    AssetCollectionCreateOperation::runMemoryLoadNow(operation, data, size);
    AssetCollection* collection = AssetCollectionCreateOperation::resultCollection(*operation);
    ENGINE_FUZZ_CHECK(collection == nullptr || operation->errorCode() == kContainerLoadNoError);
    operation->release();
    if (collection == nullptr) return 0;
    ENGINE_FUZZ_CHECK(collection->archiveReader() != nullptr);
    const StdString path = archiveEntryPath(tools::kCollectionObjectFile, tools::kCollectionObjectFile);
    if (ObjectFileManager* files = getObjectFileManager()) {
        for (int64_t localId = 1; localId <= 4; ++localId) {
            loadObjectForInstanceId(files->instanceIdForFileObject(path.c_str(), localId));
        }
    }
    unloadAssetCollection(collection, true);
    return 0;
}
