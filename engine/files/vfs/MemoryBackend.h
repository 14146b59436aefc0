#pragma once
// A complete file system held in memory. The file system creates it with its
// root text and mounts it while it has users; a path that contains the root is
// served here. Keys are the path after the root without leading or trailing
// separators, in small letters (A-Z only); listings show the name as it was
// written. Files keep their bytes in MemoryFileData: a copy shares the bytes
// until either side is opened for writing.
//
// A node is open for writing from a write-open until the last stream on its
// data closes; meanwhile a second write-open, a copy onto it and a move of it
// fail. Contents survive being unmounted.
//
// Threads: the mutex guards the node table and every node; streams read and
// write their data under the data's own mutex. The mutex is never held while
// the file system's mount lock is taken.

#include <map>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"
#include "files/vfs/StreamBackedBackend.h"

namespace engine::vfs {

class MemoryFileData;

struct MemoryFileNode {
    enum OpenState : uint32_t { kOpenForReading = 1, kOpenForWriting = 2, kClosed = 8 };

    MemoryFileData* data = nullptr;  // one reference; null for a folder
    uint64_t time = 0;
    uint32_t openState = kClosed;
    uint32_t attributes = 0;
    uint8_t sharedData = 0;      // another node references the data: clone before the next write-open
    EngineString originalName;   // the key text with its letter case, when it differs from the key
};

class MemoryBackend : public StreamBackedBackend {
public:
    explicit MemoryBackend(const char* root);
    ~MemoryBackend() override;

    MemoryFileNode* findNode(const char* path);
    MemoryFileNode* findOrCreateNode(const char* path, bool asFolder);
    const char* root() const { return root_.c_str(); }

    bool claimsPath(const char* path) override;
    bool isOwnPath(const char* path) override;
    void toFullPath(EngineString* out, const char* path) override;
    bool getParentFolder(const char* path, EngineString* out) override;
    bool open(FileHandle& handle, uint32_t mode, uint32_t flags) override;
    bool close(FileHandle& handle) override;
    uint64_t getSize(FileHandle& handle) override;
    bool exists(FileHandle& handle) override;
    bool isDirectory(FileHandle& handle) override;
    bool hasAttributeB(FileHandle& handle) override;
    bool isInUse(FileHandle& handle) override;
    void getTime(uint64_t* out, FileHandle& handle) override;
    bool setAttributes(FileHandle& handle, uint32_t mask, uint32_t value) override;
    bool createFile(FileHandle& handle) override;
    bool createDirectory(FileHandle& handle) override;
    bool remove(FileHandle& handle, bool recursive) override;
    bool copy(FileHandle& source, FileHandle& destination) override;
    bool move(FileHandle& source, FileHandle& destination) override;
    bool enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t* reserved,
                   uint32_t filter) override;

private:
    using NodeMap = std::map<EngineString, MemoryFileNode*, EngineString::Less,
                             LabelAllocator<std::pair<const EngineString, MemoryFileNode*>, kMemFiles>>;

    // The key (small letters) and the text (letter case kept) of a path.
    void normalizeKey(const char* path, EngineString* key, EngineString* text) const;
    MemoryFileNode* createNode(const EngineString& key, const EngineString& text, bool asFolder);
    void freeNode(NodeMap::iterator node, bool releaseData);
    // The keys of every node below the folder node, in key order.
    void collectKeysInside(NodeMap::iterator folder, DynamicArray<EngineString>* out);

    NodeMap nodes_;
    Mutex mutex_;
    EngineString root_;
};

}  // namespace engine::vfs
