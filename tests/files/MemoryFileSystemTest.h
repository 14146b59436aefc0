#pragma once
// A test fixture with the process's file system and its memory backend held,
// so tests keep their files under memoryPath.

#include <gtest/gtest.h>

#include <string>

#include "files/vfs/FileSystem.h"

namespace engine::vfs::test {

class MemoryFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fileSystem = createFileSystem();
        fileSystem->acquireMemoryBackend();
    }
    void TearDown() override {
        fileSystem->releaseMemoryBackend();
        fileSystem->setBaseFolder("");
        destroyFileSystem();
    }

    static std::string memoryPath(const char* name) { return std::string(kMemoryBackendRoot) + "/" + name; }

    FileSystem* fileSystem = nullptr;
};

}  // namespace engine::vfs::test
