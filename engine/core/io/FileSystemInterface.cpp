/*
 * Keeps the process-wide file system pointer, ends files opened through it, and copies out its
 * data folder.
 */
#include "core/io/FileSystemInterface.h"

#include <atomic>

#include "core/memory/Memory.h"

namespace engine {

namespace {

std::atomic<FileSystemInterface*> gFileSystem{nullptr};

}  // namespace

void destroyOpenFile(OpenFile* file, MemoryLabel label) {
    if (!file) return;
    file->~OpenFile();
    memFree(file, label);
}

FileSystemInterface* getFileSystem() { return gFileSystem.load(std::memory_order_acquire); }

// The release store pairs with the acquire load in getFileSystem, so a thread that sees the
// pointer also sees the object's finished construction.
void setFileSystem(FileSystemInterface* fileSystem) { gFileSystem.store(fileSystem, std::memory_order_release); }

EngineString getFileSystemBaseFolder() {
    FileSystemInterface* fileSystem = getFileSystem();
    if (fileSystem == nullptr) return EngineString();
    const StdString folder = fileSystem->dataFolder();
    return EngineString(folder.c_str(), folder.size());
}

}  // namespace engine
