/*
 * Builds mount paths from entry names in three steps, each function calling the one before: folder
 * name, mount folder, full entry path.
 */
#include "loading/ArchiveFolders.h"

#include "core/text/PathUtils.h"
#include "files/archives/ArchiveMountBackend.h"

namespace engine {

StdString archiveFolderName(std::string_view name) {
    StdString folder;
    if (name.starts_with(kPackedAssetsEntryPrefix) || name.starts_with(kCustomPackEntryPrefix)) {
        folder.assign(name.data(), name.size());
    } else if (name.starts_with(kScenePackEntryPrefix)) {
        folder = fileNameWithoutExtension(name);
    } else {
        // Returns before the suffix is added, so an unknown prefix yields no stray slash;
        // "scene-pack-1/Town.bin" instead yields "Town/".
        return folder;
    }
    folder += kArchiveFolderSuffix;
    return folder;
}

StdString archiveMountFolder(std::string_view name) {
    StdString folder(archives::kArchiveMountPrefix);
    folder += archiveFolderName(name);
    return folder;
}

StdString archiveEntryPath(std::string_view firstEntryName, std::string_view entryName) {
    return appendPathComponent(archiveMountFolder(firstEntryName), entryName);
}

}  // namespace engine
