/*
 * Builds test fixtures in memory and writes them to disk: scene files, a compressed container and
 * a download cache entry. Scenes and container content both come from an ObjectFileWriter filled
 * with root entities, so the object registry must be ready before either is built. Each writer
 * reports failure by returning false and leaves behind whatever it had already written.
 */
#include "scenedata/SceneFixtureData.h"

#include <filesystem>
#include <fstream>

#include "core/hash/Crc32.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/containers/ContainerFormat.h"
#include "objectfiles/ObjectFileWriter.h"

namespace engine::tools {

const char kFirstSceneFile[] = "level0";
const char kSecondSceneFile[] = "level1";
const char kCachedDownloadUrl[] = "https://downloads.example/content/pack.bundle";
const char kCachedDownloadFile[] = "pack.data";
const char kCollectionContainerFile[] = "props.container";
const char kCollectionObjectFile[] = "packed-assets-props";

namespace {

// Truncates an existing file. A failed open sets the stream's fail state, which makes the write do
// nothing and the result false, so one check covers both.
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

// A failure on the first file stops the chain, so the second is then not attempted.
bool writeSceneFixtureFiles(const std::string& folder) {
    return writeEntitySceneFile(folder + "/" + kFirstSceneFile, kFirstSceneRoots) &&
           writeEntitySceneFile(folder + "/" + kSecondSceneFile, kSecondSceneRoots);
}

bool writeCollectionContainer(const std::string& path, uint32_t* crc) {
    ObjectFileWriter objects;
    addRootEntities(objects, kCollectionEntities);
    const Bytes content = objects.build();
    // Taken over the uncompressed object file, not the container's bytes, and set before the
    // container is opened, so the caller gets it even when writing fails.
    if (crc != nullptr) *crc = crcFinalize(crcUpdate(kCrcStart, content.data(), content.size()));
    containers::BlockCompressedWriter writer;
    // The order matters: blocks are begun before content goes in, and the entry then names the
    // range from 0 to content.size(), the whole of what was written.
    return writer.open(path.c_str(), true) && writer.beginIndependentBlocks(kCompressionLz4, 1, 0x10000) &&
           writer.write(content.data(), content.size()) &&
           writer.addFile(kCollectionObjectFile, containers::kEntryObjectFile, 0, content.size()) &&
           writer.finish(nullptr);
}

bool writeCachedDownload(const std::string& entryFolder, int64_t time) {
    std::error_code failed;
    // The error_code form reports failure without throwing, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(entryFolder, failed);
    if (failed) return false;
    if (!writeBytes(entryFolder + "/" + kCachedDownloadFile, Bytes(64, 0x5a))) return false;
    cache::CacheFileNames names(kMemFiles);
    names.push_back(EngineString(kCachedDownloadFile));
    return cache::writeCacheInfoFile(entryFolder.c_str(), names, time) != 0;
}

}  // namespace engine::tools
