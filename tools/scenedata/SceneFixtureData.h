#pragma once
// The fixture data folders of the scene, application and download-cache
// binding tests: two scene files of root entities, a container of an asset
// collection, and a download cache folder with one cached version of a download. Test code only; the object
// registry and its classes must be set up before the scenes are written.

#include <cstdint>
#include <string>

namespace engine::tools {

// The scene files: kFirstSceneFile holds kFirstSceneRoots root entities,
// kSecondSceneFile kSecondSceneRoots.
extern const char kFirstSceneFile[];
extern const char kSecondSceneFile[];
constexpr int32_t kFirstSceneRoots = 3;
constexpr int32_t kSecondSceneRoots = 2;

// Writes both scene files into the folder (which must exist). False when a file cannot be written.
bool writeSceneFixtureFiles(const std::string& folder);

// A scene file of `entities` root entities at the path.
bool writeEntitySceneFile(const std::string& path, int32_t entities);

// The asset-collection container: one object file entry of
// kCollectionEntities root entities (entity i at local id 2i + 1), stored in
// LZ4 blocks that the runtime reads in place.
extern const char kCollectionContainerFile[];
extern const char kCollectionObjectFile[];
constexpr int32_t kCollectionEntities = 2;

// Writes the container at the path; its content's CRC-32 goes to `crc` when
// given. False when it cannot be written.
bool writeCollectionContainer(const std::string& path, uint32_t* crc = nullptr);

// The cached download of the cache fixture: its address, the hash's four words and its one file.
extern const char kCachedDownloadUrl[];
constexpr uint32_t kCachedDownloadHash[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
extern const char kCachedDownloadFile[];

// Writes the entry folder of the cached download (its file and its info file,
// last used at `time`) into the cache folder; false when it cannot.
bool writeCachedDownload(const std::string& entryFolder, int64_t time);

}  // namespace engine::tools
