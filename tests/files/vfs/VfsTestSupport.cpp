/*
 * Carries whole files between strings and the file system so that tests can prepare and compare
 * contents. The free functions go through VfsFile; the RecordingBackend helpers call
 * MemoryBackend's functions by qualified name, which bypasses the recorder's overrides and so
 * their counting and forced failures.
 */
#include "VfsTestSupport.h"

#include "files/vfs/VfsFile.h"

namespace engine::vfs::test {

std::string readWholeFile(const char* path) {
    VfsFile file;
    if (!file.openPath(path, kFileModeRead, 0)) return "<missing>";
    std::string bytes(file.getSize(), '\0');
    uint64_t done = 0;
    // An empty file skips the read and yields an empty string, distinct from the two marker texts.
    if (!bytes.empty() && !file.read(bytes.size(), bytes.data(), &done)) return "<unreadable>";
    bytes.resize(done);
    return bytes;
}

bool writeWholeFile(const char* path, const std::string& bytes) {
    VfsFile file;
    // The first step that fails ends the chain, and a failed close also makes the result false.
    return file.openPath(path, kFileModeWrite, 0) && file.writeAll(bytes.size(), bytes.data()) && file.close();
}

void RecordingBackend::putFile(const char* path, const std::string& bytes) {
    FileHandle handle;
    std::strncpy(handle.path, path, kMaxPathLength);
    MemoryBackend::attach(handle);
    ASSERT_TRUE(MemoryBackend::open(handle, kFileModeWrite, 0));
    uint64_t done = 0;
    ASSERT_TRUE(MemoryBackend::write(handle, bytes.size(), bytes.data(), &done));
    MemoryBackend::close(handle);
    handle.pathBackend = nullptr;
}

std::string RecordingBackend::fileText(const char* path) {
    FileHandle handle;
    std::strncpy(handle.path, path, kMaxPathLength);
    MemoryBackend::attach(handle);
    if (!MemoryBackend::open(handle, kFileModeRead, 0)) return "<missing>";
    std::string bytes(MemoryBackend::getSize(handle), '\0');
    uint64_t done = 0;
    MemoryBackend::read(handle, bytes.size(), bytes.data(), &done);
    MemoryBackend::close(handle);
    handle.pathBackend = nullptr;
    return bytes;
}

}  // namespace engine::vfs::test
