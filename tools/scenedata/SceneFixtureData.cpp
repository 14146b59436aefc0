#include "scenedata/SceneFixtureData.h"

#include <filesystem>
#include <fstream>

#include "files/cache/CacheInfoFiles.h"
#include "objectfiles/ObjectFileWriter.h"

namespace engine::tools {

const char kFirstSceneFile[] = "level0";
const char kSecondSceneFile[] = "level1";
const char kCachedDownloadUrl[] = "https://downloads.example/content/pack.bundle";
const char kCachedDownloadFile[] = "pack.data";

namespace {

bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

}  // namespace

bool writeEntitySceneFile(const std::string& path, int32_t entities) {
    ObjectFileWriter writer;
    addRootEntities(writer, entities);
    return writeBytes(path, writer.build());
}

bool writeSceneFixtureFiles(const std::string& folder) {
    return writeEntitySceneFile(folder + "/" + kFirstSceneFile, kFirstSceneRoots) &&
           writeEntitySceneFile(folder + "/" + kSecondSceneFile, kSecondSceneRoots);
}

bool writeCachedDownload(const std::string& entryFolder, int64_t time) {
    std::error_code failed;
    std::filesystem::create_directories(entryFolder, failed);
    if (failed) return false;
    if (!writeBytes(entryFolder + "/" + kCachedDownloadFile, Bytes(64, 0x5a))) return false;
    cache::CacheFileNames names(kMemFiles);
    names.push_back(EngineString(kCachedDownloadFile));
    return cache::writeCacheInfoFile(entryFolder.c_str(), names, time) != 0;
}

}  // namespace engine::tools
