/*
 * Gives each test its own root folder, named by a fresh GUID so that runs side by side do not
 * meet. A derived fixture calls this SetUp before using root or the file system, and this TearDown
 * after closing its files.
 */
#pragma once
// A fresh folder under the system's temporary folder with the virtual file
// system installed, for tests that load GI data files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/hash/Hash128.h"
#include "core/io/FileHelpers.h"
#include "core/text/StringUtils.h"
#include "files/vfs/FileSystem.h"
#include "platform/Environment.h"
#include "platform/Folder.h"

namespace engine::gi::test {

class GIFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(vfs::createFileSystem(), nullptr);
        Hash128 id;
        // A result of 0 means the GUID was made.
        ASSERT_EQ(id.generateGuid(), 0);
        root = std::string(textFromPlatformCall(&platform::temporaryFolder).c_str()) + "/engine_gi_" +
               hash128ToHexString(id).c_str();
        ASSERT_TRUE(platform::createFolder(root.c_str()));
    }
    void TearDown() override {
        // Deleting goes through the virtual file system, so it comes before destroyFileSystem.
        getFileSystem()->deletePath(root.c_str(), true);
        vfs::destroyFileSystem();
    }

    std::string path(const std::string& name) const { return root + "/" + name; }
    // Writes with stdio and replaces an existing file. A failed ASSERT leaves only this function,
    // and the calling test runs on.
    void writeBytes(const std::string& name, const std::string& bytes) {
        std::string full = path(name);
        FILE* file = std::fopen(full.c_str(), "wb");
        ASSERT_NE(file, nullptr) << full;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }

    std::string root;
};

// Hashes made with the same fill differ only in their first byte.
inline Hash128 hashFromByte(uint8_t first, uint8_t fill = 0x11) {
    Hash128 hash;
    for (uint8_t& byte : hash.bytes) byte = fill;
    hash.bytes[0] = first;
    return hash;
}

}  // namespace engine::gi::test
