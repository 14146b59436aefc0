#pragma once
// A file system that has nothing: every query answers false, zero or empty,
// every open fails and nothing is listed. The test fakes derive from it and
// override only what they serve.

#include "core/io/FileSystemInterface.h"

namespace engine::test {

class NullFileSystem : public FileSystemInterface {
public:
    StdString resolvePath(const char*) override { return StdString(); }
    bool isHandledByMount(const char*) override { return false; }
    bool exists(const char*) override { return false; }
    bool isDirectory(const char*) override { return false; }
    uint64_t fileSize(const char*) override { return 0; }
    bool createDirectory(const char*) override { return false; }
    bool createFile(const char*) override { return false; }
    bool deletePath(const char*, bool) override { return false; }
    bool copyFile(const char*, const char*) override { return false; }
    bool fileTime(const char*, uint64_t*) override { return false; }
    bool setAttributes(const char*, uint32_t, uint32_t) override { return false; }
    bool isProtected(const char*) override { return false; }
    bool applyOperation(const char*, uint32_t) override { return false; }
    OpenFile* openFile(const char*, FileOpenMode, MemoryLabel) override { return nullptr; }
    void enumerate(const char*, bool, FileSystemEntryList*) override {}
    StdString dataFolder() override { return StdString(); }
    void setDataFolder(const char*) override {}
    StdString primaryLocation() override { return StdString(); }
    StdString secondaryLocation() override { return StdString(); }
    StdString lastErrorText() override { return StdString(); }
};

}  // namespace engine::test
