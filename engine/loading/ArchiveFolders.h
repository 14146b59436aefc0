#pragma once
// Where the object files of a downloaded archive are mounted: a folder under
// the archive mount backend's prefix named after the archive's first entry.
// Entries of packed assets and of custom packs name the folder themselves;
// entries of scene packs give it the last component of their path without its
// extension; any other entry gives no folder, so its files lie directly under
// the mount root. The texts are part of the data format.
//
// Pure functions of their argument; any thread.

#include <string_view>

#include "core/memory/LabelAllocator.h"

namespace engine {

constexpr const char kPackedAssetsEntryPrefix[] = "packed-assets-";
constexpr const char kCustomPackEntryPrefix[] = "custom-pack-";
constexpr const char kScenePackEntryPrefix[] = "scene-pack-";
constexpr const char kArchiveFolderSuffix[] = "/";

// Empty when the name begins with none of the three prefixes.
StdString archiveFolderName(std::string_view firstEntryName);
// The mount prefix followed directly by the folder name.
StdString archiveMountFolder(std::string_view firstEntryName);
// The path under which an entry of the archive whose first entry is
// `firstEntryName` is opened: its mount folder and the entry name joined by
// exactly one '/'. Whoever opens, forgets or closes such a file uses this.
StdString archiveEntryPath(std::string_view firstEntryName, std::string_view entryName);

}  // namespace engine
