/*
 * Recognises a data folder by the files in it, searches for one beside the program and keeps the
 * answer in a single heap-allocated string. Readers go through getDataFolderPath, which searches
 * only while that string is absent. keepDataFolderPath fills it from a given folder instead, and
 * releaseDataFolderPath returns to the unsearched state.
 */
#include "shell/DataFolder.h"

#include <cstring>

#include <new>

#include "core/io/FileHelpers.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "files/vfs/FileSystem.h"
#include "platform/FileSystemCalls.h"

namespace engine {

namespace {

constexpr MemoryLabel kDataFolderCacheLabel = kMemString;

EngineString* gDataFolderPathCache = nullptr;

EngineString toEngineString(const StdString& text) { return EngineString(text.data(), text.size()); }

bool isFileIn(const char* folder, const char* name) { return isFile(appendPathComponent(folder, name).c_str()); }

}  // namespace

bool isDataFolder(const char* folder) {
    if (folder == nullptr) return false;
    return isFileIn(folder, kSettingsFileName) || isFileIn(folder, kMainDataFileName);
}

EngineString findDataFolderBeside(const char* programPath, const char* programFolder) {
    // A program at /games/Demo.exe gives the candidate /games/Demo_data, which is tried before the
    // two fixed names. Null paths are treated as empty text.
    StdString candidate = deletePathExtension(programPath != nullptr ? programPath : "");
    candidate += kDataFolderSuffix;
    if (isDataFolder(candidate.c_str())) return toEngineString(candidate);
    const char* folder = programFolder != nullptr ? programFolder : "";
    for (const char* name : {kDataFolderName10, kDataFolderName4}) {
        candidate = appendPathComponent(folder, name);
        if (isDataFolder(candidate.c_str())) return toEngineString(candidate);
    }
    return EngineString();
}

EngineString findDataFolder() {
    vfs::FileSystem* fileSystem = vfs::getFileSystem();
    if (fileSystem == nullptr) return EngineString();
    EngineString programPath;
    EngineString programFolder;
    fileSystem->getProgramPath(&programPath);
    fileSystem->getProgramFolder(&programFolder);
    return findDataFolderBeside(programPath.c_str(), programFolder.c_str());
}

EngineString getDataFolderPath() {
    if (gDataFolderPathCache == nullptr) {
        // An empty result is kept as well, so a failed search is not repeated until the kept path
        // is released or replaced.
        EngineString found = findDataFolder();
        void* block = memAllocateSimple(sizeof(EngineString), kDataFolderCacheLabel, alignof(EngineString),
                                        ENGINE_MEM_SITE);
        // Without memory for the copy the caller still gets the answer, and the next call searches
        // again.
        if (block == nullptr) return found;
        gDataFolderPathCache = new (block) EngineString(found.c_str(), found.size(), kDataFolderCacheLabel);
    }
    return EngineString(gDataFolderPathCache->c_str(), gDataFolderPathCache->size());
}

void keepDataFolderPath(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return;
    // The old path goes first, so the argument must not point into it. If the allocation below
    // fails, no path is kept and the next getDataFolderPath searches beside the program.
    releaseDataFolderPath();
    void* block = memAllocateSimple(sizeof(EngineString), kDataFolderCacheLabel, alignof(EngineString), ENGINE_MEM_SITE);
    if (block == nullptr) return;
    gDataFolderPathCache = new (block) EngineString(folder, std::strlen(folder), kDataFolderCacheLabel);
}

void releaseDataFolderPath() {
    if (gDataFolderPathCache == nullptr) return;
    // The string was built by placement new in a labelled block, so it is destroyed by hand and
    // the block freed under the same label.
    gDataFolderPathCache->~EngineString();
    memFree(gDataFolderPathCache, kDataFolderCacheLabel);
    gDataFolderPathCache = nullptr;
}

StdString describeMissingSettingsFile(const char* folder) {
    const char* path = folder != nullptr ? folder : "";
    char reason[256];
    platform::PathInfo info;
    bool reached = platform::queryPath(path, &info);
    if (reached && info.exists && info.isFolder) {
        // Looking at a file needs no permission on the file itself: a refusal
        // here is the folder's, which cannot be searched.
        reached = platform::queryPath(appendPathComponent(path, kSettingsFileName).c_str(), &info);
        if (reached) return formatString("The data folder '%s' holds no settings file '%s'", path, kSettingsFileName);
    }
    if (!reached) {
        platform::describeSystemError(platform::lastSystemError(), reason, sizeof(reason));
        return formatString("The data folder '%s' cannot be read: %s", path, reason);
    }
    // Reached only when the first query succeeded but did not find a folder, so info still
    // describes the path itself.
    if (!info.exists) return formatString("The data folder '%s' does not exist", path);
    return formatString("The data folder '%s' is not a folder", path);
}

EngineString resolveDataFolderEntry() {
    const EngineString folder = getDataFolderPath();
    const StdString subfolder = appendPathComponent(folder.c_str(), kDataSubfolderName);
    const StdString entry = appendPathComponent(subfolder, kDataSubfolderEntryName);
    // Only the inner entry is checked; the subfolder is returned without a test, so callers cannot
    // take its existence for granted.
    return toEngineString(isDirectory(entry.c_str()) ? entry : subfolder);
}

}  // namespace engine
