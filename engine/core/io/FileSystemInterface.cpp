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

void setFileSystem(FileSystemInterface* fileSystem) { gFileSystem.store(fileSystem, std::memory_order_release); }

}  // namespace engine
