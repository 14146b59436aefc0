#pragma once
// A backend made of member backends, asked from the last pushed to the first:
// path operations succeed at the first member that succeeds; enumerate asks
// every member into one list; isDirectory, the attribute queries, getTime and
// getSize go to the first member where the path exists; toFullPath gives the
// first member result that differs from the input. A member's successful open
// becomes the handle's backend, so the open file's operations go to it directly.
//
// The stack does not own its members. Push members before the stack is shared.

#include "files/vfs/FileSystemBackend.h"

namespace engine::vfs {

class BackendStack final : public FileSystemBackend {
public:
    BackendStack() = default;

    void push(FileSystemBackend* member);
    int32_t memberCount() const { return members_.size(); }

    bool open(FileHandle& handle, uint32_t mode, uint32_t flags) override;
    bool claimsPath(const char* path) override;
    bool isOwnPath(const char* path) override;
    void toFullPath(EngineString* out, const char* path) override;
    bool getParentFolder(const char* path, EngineString* out) override;
    bool createFile(FileHandle& handle) override;
    bool createDirectory(FileHandle& handle) override;
    bool remove(FileHandle& handle, bool recursive) override;
    bool exists(FileHandle& handle) override;
    bool setAttributes(FileHandle& handle, uint32_t mask, uint32_t value) override;
    bool lock(FileHandle& handle, uint32_t operation) override;
    bool isInUse(FileHandle& handle) override;
    bool copy(FileHandle& source, FileHandle& destination) override;
    bool move(FileHandle& source, FileHandle& destination) override;
    bool enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t* reserved,
                   uint32_t filter) override;
    bool isDirectory(FileHandle& handle) override;
    bool hasAttributeA(FileHandle& handle) override;
    bool hasAttributeB(FileHandle& handle) override;
    void getTime(uint64_t* out, FileHandle& handle) override;
    uint64_t getSize(FileHandle& handle) override;

private:
    template <typename Call>
    bool anyMember(Call call);
    // The newest member where the handle's path exists, or null.
    FileSystemBackend* memberWhereExists(FileHandle& handle);

    DynamicArray<FileSystemBackend*> members_{kMemFiles};
};

}  // namespace engine::vfs
