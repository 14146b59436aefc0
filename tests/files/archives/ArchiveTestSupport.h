#pragma once
// Fixtures shared by the archive tests: containers written with the engine's
// writer into memory files, and the file system with its memory backend held.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/MemoryFileSystemTest.h"
#include "files/vfs/VfsFile.h"

namespace engine::archives::test {

struct ArchiveFile {
    std::string name;
    std::string bytes;
    uint32_t flags = 0;
};

// LZ4 blocks of 4096 bytes; files end to end in the given order.
inline void writeArchive(const std::string& path, const std::vector<ArchiveFile>& files) {
    containers::BlockCompressedWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), true));
    ASSERT_TRUE(writer.beginIndependentBlocks(kCompressionLz4, 5, 4096));
    uint64_t offset = 0;
    for (const ArchiveFile& file : files) {
        ASSERT_TRUE(writer.write(file.bytes.data(), file.bytes.size()));
        ASSERT_TRUE(writer.addFile(file.name.c_str(), file.flags, offset, file.bytes.size()));
        offset += file.bytes.size();
    }
    ASSERT_TRUE(writer.finish(nullptr));
}

inline std::string readWhole(vfs::VfsFile& file) {
    std::string bytes(file.getSize(), '\0');
    uint64_t done = 0;
    if (!bytes.empty() && !file.read(bytes.size(), bytes.data(), &done)) return "<unreadable>";
    bytes.resize(done);
    return bytes;
}

inline std::string readPath(const char* path) {
    vfs::VfsFile file;
    if (!file.openPath(path, vfs::kFileModeRead, 0)) return "<missing>";
    return readWhole(file);
}

// A reader opened on a memory file, with its file released (entry streams reopen it).
inline containers::BlockCompressedReader* openReader(const std::string& path, const char* mountName = nullptr) {
    containers::BlockCompressedReader* reader = containers::createBlockCompressedReader();
    EXPECT_EQ(reader->openPath(path.c_str(), 0), containers::kParseOk) << path;
    reader->setMountName(mountName);
    reader->releaseFile();
    return reader;
}

using ArchiveTest = vfs::test::MemoryFileSystemTest;

}  // namespace engine::archives::test
