#pragma once
// Fixtures shared by the virtual file system's tests.
//
// RecordingBackend is a memory backend with its own root that counts attaches,
// detaches, closes and reads, logs the order in which backends are asked, and
// fails the operations a test chooses. FileSystemTest creates the process's file
// system for one test; TemporaryFolder makes a fresh folder on disk.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hash/Hash128.h"
#include "core/log/Log.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/MemoryBackend.h"

namespace engine::vfs::test {

enum FailFlags : uint32_t {
    kFailOpen = 1,
    kFailRead = 2,
    kFailWrite = 4,
    kFailMove = 8,      // move refuses with a backend error of its own
    kNoMove = 16,       // move is not provided (15)
    kShortWrite = 32,   // writes move at most one byte
    kFailExists = 64,
};

class RecordingBackend final : public MemoryBackend {
public:
    // `log` collects "<name>:<operation>" for order tests; may be null.
    RecordingBackend(const char* root, const char* name = "", std::vector<std::string>* log = nullptr)
        : MemoryBackend(root), name_(name), log_(log) {}

    void attach(FileHandle& handle) override {
        ++attaches;
        MemoryBackend::attach(handle);
    }
    void detach(FileHandle& handle) override {
        ++detaches;
        MemoryBackend::detach(handle);
    }
    bool open(FileHandle& handle, uint32_t mode, uint32_t flags) override {
        note("open");
        ++opens;
        if (fail & kFailOpen) return false;
        return MemoryBackend::open(handle, mode, flags);
    }
    bool close(FileHandle& handle) override {
        ++closes;
        if (handle.openStream) ++closesWithStream;
        return MemoryBackend::close(handle);
    }
    bool read(FileHandle& handle, uint64_t count, void* buffer, uint64_t* done) override {
        if (recordReads) readSizes.push_back(count);
        if (fail & kFailRead) {
            *done = 0;
            return false;
        }
        return MemoryBackend::read(handle, count, buffer, done);
    }
    bool write(FileHandle& handle, uint64_t count, const void* buffer, uint64_t* done) override {
        if (fail & kFailWrite) {
            *done = 0;
            return false;
        }
        return MemoryBackend::write(handle, (fail & kShortWrite) && count > 1 ? 1 : count, buffer, done);
    }
    bool move(FileHandle& source, FileHandle& destination) override {
        note("move");
        ++moves;
        if (fail & kNoMove) return notProvided(source);
        if (fail & kFailMove) {
            source.lastError = 99;
            return false;
        }
        return MemoryBackend::move(source, destination);
    }
    bool copy(FileHandle& source, FileHandle& destination) override {
        ++copies;
        return MemoryBackend::copy(source, destination);
    }
    bool claimsPath(const char* path) override {
        note("claimsPath");
        return MemoryBackend::claimsPath(path);
    }
    bool isOwnPath(const char* path) override {
        note("isOwnPath");
        return MemoryBackend::isOwnPath(path);
    }
    bool exists(FileHandle& handle) override {
        note("exists");
        return !(fail & kFailExists) && MemoryBackend::exists(handle);
    }
    bool createFile(FileHandle& handle) override {
        note("createFile");
        return MemoryBackend::createFile(handle);
    }
    bool isDirectory(FileHandle& handle) override {
        note("isDirectory");
        return MemoryBackend::isDirectory(handle);
    }
    uint64_t getSize(FileHandle& handle) override {
        note("getSize");
        return MemoryBackend::getSize(handle);
    }
    bool enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t* reserved,
                   uint32_t filter) override {
        note("enumerate");
        return MemoryBackend::enumerate(handle, entries, recursive, reserved, filter) && !(fail & kFailRead);
    }
    void toFullPath(EngineString* out, const char* path) override {
        note("toFullPath");
        if (changesFullPath) {
            MemoryBackend::toFullPath(out, path);
        } else {
            *out = path;
        }
    }

    // Writes a file of this backend directly.
    void putFile(const char* path, const std::string& bytes);
    void putFolder(const char* path) { findOrCreateNode(path, true); }
    std::string fileText(const char* path);

    uint32_t fail = 0;
    bool changesFullPath = false;
    // Counted from any thread; the read sizes and the log only from one.
    std::atomic<int> attaches{0};
    std::atomic<int> detaches{0};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> closesWithStream{0};
    std::atomic<int> moves{0};
    std::atomic<int> copies{0};
    bool recordReads = true;
    std::vector<uint64_t> readSizes;

private:
    void note(const char* operation) {
        if (log_) log_->push_back(name_ + ":" + operation);
    }

    std::string name_;
    std::vector<std::string>* log_;
};

// Creates the process's file system for one test and destroys it afterwards.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { fileSystem = createFileSystem(); }
    void TearDown() override {
        fileSystem->setBaseFolder("");
        destroyFileSystem();
    }

    FileSystem* fileSystem = nullptr;
};

// A file system with a recording backend mounted under "rec:".
class RecordingFileSystemTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        ASSERT_TRUE(fileSystem->mount(&recorder));
    }
    void TearDown() override {
        fileSystem->unmount(&recorder);
        FileSystemTest::TearDown();
    }

    RecordingBackend recorder{"rec:"};
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder() {
        Hash128 id;
        id.generateGuid();
        path = std::filesystem::temp_directory_path().string() + "/engine_vfs_" + hash128ToHexString(id).c_str();
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }

    std::string path;
};

// Collects the log lines (logMessagef and the like) printed while alive and keeps them off the console.
class LogLineCapture {
public:
    LogLineCapture() : previous_(setPrintHook(&LogLineCapture::collect)) { text().clear(); }
    ~LogLineCapture() { setPrintHook(previous_); }
    bool contains(const char* part) const {
        std::lock_guard<std::mutex> hold(mutex());
        return text().find(part) != std::string::npos;
    }
    bool empty() const {
        std::lock_guard<std::mutex> hold(mutex());
        return text().empty();
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex());
        text().clear();
    }

private:
    static std::string& text() {
        static std::string lines;
        return lines;
    }
    static std::mutex& mutex() {
        static std::mutex lock;
        return lock;
    }
    static bool collect(int32_t, const char* format, va_list arguments) {
        char line[2048];
        std::vsnprintf(line, sizeof(line), format, arguments);
        std::lock_guard<std::mutex> hold(mutex());
        text() += line;
        return false;
    }

    PrintHook previous_;
};

// Reads or writes a whole file through the file system.
std::string readWholeFile(const char* path);
bool writeWholeFile(const char* path, const std::string& bytes);

}  // namespace engine::vfs::test
