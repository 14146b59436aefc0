#pragma once
// A file system held in memory, for tests of code that reads through
// getFileSystem(). It counts opens and closes per path, logs every read, and can
// hold reads: while held, a read blocks until released, so a test can queue
// work behind it and see in which order the reader is served.
//
//     engine::test::FakeFileSystem files;   // installs itself, restores on exit
//     files.addFile("a.bin", bytes);
//
// Threads: every operation takes the fake's lock; reads may run on any thread.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/memory/Memory.h"
#include "support/NullFileSystem.h"

namespace engine::test {

class FakeFileSystem final : public NullFileSystem {
public:
    struct ReadRecord {
        std::string path;
        uint64_t offset;
        uint64_t size;
    };

    FakeFileSystem() : previous_(getFileSystem()) { setFileSystem(this); }
    ~FakeFileSystem() override { setFileSystem(previous_); }

    void addFile(const std::string& path, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = std::move(bytes);
    }
    // A file whose byte at offset i is patternByte(i); the bytes are made on demand.
    void addPatternFile(const std::string& path, uint64_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        patternFiles_[path] = size;
    }
    static uint8_t patternByte(uint64_t offset) { return static_cast<uint8_t>((offset * 131u + (offset >> 8)) & 0xff); }

    // The size fileSize answers for `path`, whatever its bytes: reads past the
    // real bytes come up short.
    void claimSize(const std::string& path, uint64_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        claimedSizes_[path] = size;
    }

    // Reads block from now on until releaseReads.
    void holdReads() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void releaseReads() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until `count` reads are blocked in a hold.
    void waitForBlockedReads(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return blocked_ >= count; });
    }
    // Waits until `count` reads have started in total.
    void waitForReads(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return reads_.size() >= count; });
    }

    int opens(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return opens_[path];
    }
    int closes(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return closes_[path];
    }
    int openNow() {
        std::lock_guard<std::mutex> lock(mutex_);
        return openNow_;
    }
    std::vector<ReadRecord> reads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

    StdString resolvePath(const char* path) override { return StdString(path); }
    bool isHandledByMount(const char*) override { return true; }
    bool exists(const char* path) override { return knownSize(path) != kMissing; }
    uint64_t fileSize(const char* path) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto found = claimedSizes_.find(path); found != claimedSizes_.end()) return found->second;
        }
        uint64_t size = knownSize(path);
        return size == kMissing ? 0 : size;
    }
    StdString lastErrorText() override { return StdString("fake"); }

    OpenFile* openFile(const char* path, FileOpenMode mode, MemoryLabel label) override {
        if (mode != FileOpenMode::read || knownSize(path) == kMissing) return nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++opens_[path];
            ++openNow_;
        }
        void* block = memAllocate(sizeof(File), alignof(File), label, 0, ENGINE_MEM_SITE);
        return new (block) File(this, path);
    }

private:
    static constexpr uint64_t kMissing = ~0ull;

    uint64_t knownSize(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto found = files_.find(path); found != files_.end()) return found->second.size();
        if (auto found = patternFiles_.find(path); found != patternFiles_.end()) return found->second;
        return kMissing;
    }

    class File final : public OpenFile {
    public:
        File(FakeFileSystem* owner, std::string path) : owner_(owner), path_(std::move(path)) {}
        ~File() override { close(); }
        bool close() override {
            if (!open_) return true;
            open_ = false;
            std::lock_guard<std::mutex> lock(owner_->mutex_);
            ++owner_->closes_[path_];
            --owner_->openNow_;
            return true;
        }
        bool isOpen() const override { return open_; }
        bool read(uint64_t, void*, uint64_t* count) override {
            *count = 0;
            return false;
        }
        bool readAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override {
            std::unique_lock<std::mutex> lock(owner_->mutex_);
            owner_->reads_.push_back(ReadRecord{path_, offset, size});
            owner_->changed_.notify_all();
            if (owner_->held_) {
                ++owner_->blocked_;
                owner_->changed_.notify_all();
                owner_->changed_.wait(lock, [&] { return !owner_->held_; });
                --owner_->blocked_;
            }
            uint64_t total = 0;
            const std::vector<uint8_t>* bytes = nullptr;
            if (auto found = owner_->files_.find(path_); found != owner_->files_.end()) {
                bytes = &found->second;
                total = bytes->size();
            } else {
                total = owner_->patternFiles_[path_];
            }
            uint64_t n = offset < total ? std::min(size, total - offset) : 0;
            for (uint64_t i = 0; i < n; ++i) {
                static_cast<uint8_t*>(buffer)[i] = bytes ? (*bytes)[offset + i] : patternByte(offset + i);
            }
            *count = n;
            return true;
        }
        bool write(uint64_t, const void*, uint64_t* count) override {
            *count = 0;
            return false;
        }
        uint64_t size() override { return owner_->fileSize(path_.c_str()); }

    private:
        FakeFileSystem* owner_;
        std::string path_;
        bool open_ = true;
    };

    FileSystemInterface* previous_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<std::string, uint64_t> patternFiles_;
    std::map<std::string, uint64_t> claimedSizes_;
    std::map<std::string, int> opens_;
    std::map<std::string, int> closes_;
    std::vector<ReadRecord> reads_;
    int openNow_ = 0;
    int blocked_ = 0;
    bool held_ = false;
};

}  // namespace engine::test
